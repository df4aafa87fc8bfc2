/*
 * Exercises SettingsState against real files: what it loads, what it writes back, and what becomes
 * of a file it cannot use. Each test that touches the disk starts with a Sandbox and puts its
 * files in place before constructing SettingsState, because the file is taken in at construction.
 * Constructing another SettingsState over the same Sandbox stands for a restart of the program.
 * Save results come back as a SaveOutcome, which the tests compare with the bytes actually on
 * disk.
 */
#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "settings/settings_state.h"

#include "support/json_compare.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// Opening with WriteOnly empties an existing file, so the new bytes replace the old ones
// completely. A short write counts as failure too.
bool write_bytes(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so a test that needs the difference
// has to check existence or size itself.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the first set-aside copy is expected. When that name is taken, the next copy goes to the
// same name with ".1" added.
QString bad_path() { return config_path() + u".bad"_s; }

// A private user folder and installation root.
class Sandbox {
public:
    // The members are built before this body runs, so the root folder exists when its path is
    // taken. On the way out the override is cleared first and the folder goes afterwards, which
    // leaves no override behind for the next test.
    Sandbox() { set_app_base_dir_override(_root.path()); }
    ~Sandbox() { set_app_base_dir_override({}); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    [[nodiscard]] QString root() const { return _root.path(); }

private:
    TempHome _home;
    QTemporaryDir _root;
};

} // namespace

class TestSettingsState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unusable_file_set_aside_once_data();
    void unusable_file_set_aside_once();
    void a_later_unusable_file_keeps_the_earlier_copy();
    void nothing_set_aside_data();
    void nothing_set_aside();
    void failed_copy_aside_blocks_the_save();
    void failed_save_keeps_the_file_and_is_announced_once();
    void stall_timeouts_reach_the_workers();
    void workers_see_a_change_before_the_window_hears_of_it();
    void switches_survive_a_restart_data();
    void switches_survive_a_restart();
};

void TestSettingsState::unusable_file_set_aside_once_data() {
    QTest::addColumn<QByteArray>("content");
    // The text after the three mark bytes is well-formed, so only the mark can make this row
    // unusable.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"language\": \"en\", \"mine\": 1}");
    QTest::newRow("comment") << QByteArray("{\"language\": \"en\", /* keep */ \"mine\": 1}");
    QTest::newRow("trailing text") << QByteArray("{\"language\": \"en\"} and more");
    QTest::newRow("cut short") << QByteArray("{\"language\": \"en\", \"mi");
    // The 100,000 opening brackets are all closed again, so depth is the only thing wrong with
    // this file.
    QTest::newRow("nested too deep") << "{\"x\": " + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
}

void TestSettingsState::unusable_file_set_aside_once() {
    QFETCH(QByteArray, content);
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), content));

    SettingsState settings;
    // Four of the five rows say "en", so getting "es" shows that nothing was picked out of a file
    // that failed as a whole.
    QCOMPARE(settings.language_mode(), u"es"_s); // the defaults
    QCOMPARE(settings.unusable_file(), config_path());
    QVERIFY(!settings.load_problem().isEmpty());

    // A changed value lets the check below tell a real save of the current settings from a file
    // that merely exists.
    settings.set_media_mode(u"mp3"_s);
    const SettingsState::SaveOutcome first = settings.save_current_config();
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.set_aside_path, bad_path());
    QCOMPARE(read_bytes(bad_path()), content);
    QCOMPARE(json::parse(read_bytes(config_path()).toStdString())["media_mode"], json("mp3"));

    // Later saves leave the copy alone.
    QVERIFY(write_bytes(bad_path(), "edited by the user"));
    // The copy was just given other bytes, so a second setting aside by the same object would show
    // up either as lost bytes or as a reported path.
    const SettingsState::SaveOutcome second = settings.save_current_config();
    QVERIFY(second.ok);
    QVERIFY(second.set_aside_path.isEmpty());
    QCOMPARE(read_bytes(bad_path()), QByteArray("edited by the user"));
}

void TestSettingsState::a_later_unusable_file_keeps_the_earlier_copy() {
    const Sandbox box;
    // Both rounds share one home. The second round overwrites the good file saved by the first,
    // and its own SettingsState then meets an unusable file while the ".bad" name is already
    // taken. The differing keys show which copy landed where.
    for (const QByteArray& content : {QByteArray("{\"first\": "), QByteArray("{\"second\": ")}) {
        QVERIFY(write_bytes(config_path(), content));
        SettingsState settings;
        QVERIFY(settings.save_current_config().ok);
    }
    QCOMPARE(read_bytes(bad_path()), QByteArray("{\"first\": "));
    QCOMPARE(read_bytes(bad_path() + u".1"_s), QByteArray("{\"second\": "));
}

void TestSettingsState::nothing_set_aside_data() {
    QTest::addColumn<QByteArray>("user_file"); // empty: none
    QTest::addColumn<QByteArray>("legacy_file"); // empty: none
    QTest::newRow("good file") << QByteArray(R"({"language": "en"})") << QByteArray();
    // With no legacy content the test takes the user-file branch, so this row writes a config file
    // of zero bytes rather than no file.
    QTest::newRow("empty file holds nothing to keep") << QByteArray("") << QByteArray();
    QTest::newRow("unusable legacy file is never written") << QByteArray() << QByteArray("{broken");
}

void TestSettingsState::nothing_set_aside() {
    QFETCH(QByteArray, user_file);
    QFETCH(QByteArray, legacy_file);
    const Sandbox box;
    // Exactly one of the two files is written per row. The legacy one lies in the installation
    // root, away from config_path().
    if (!legacy_file.isEmpty()) {
        QVERIFY(write_bytes(box.root() + u"/config.json"_s, legacy_file));
    } else {
        QVERIFY(write_bytes(config_path(), user_file));
    }
    SettingsState settings;
    const SettingsState::SaveOutcome outcome = settings.save_current_config();
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(outcome.set_aside_path.isEmpty());
    QVERIFY(!QFileInfo::exists(bad_path()));
    if (!legacy_file.isEmpty()) {
        // The save succeeded, yet the legacy file must still hold its original bytes, so the
        // settings went elsewhere.
        QCOMPARE(read_bytes(box.root() + u"/config.json"_s), legacy_file);
    }
}

void TestSettingsState::failed_copy_aside_blocks_the_save() {
    const Sandbox box;
    // The trailing comma is what makes this content unusable.
    const QByteArray content = "{\"mine\": 1,}";
    QVERIFY(write_bytes(config_path(), content));
    SettingsState settings;
    {
        // The limit lasts until the end of this block. Setting the file aside comes before writing
        // the new one, so running out of room here must stop the whole save.
        const ScopedWriteLimitForTesting disk(4);
        const SettingsState::SaveOutcome outcome = settings.save_current_config();
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(u"No space left on device"_s), qPrintable(outcome.error));
        QVERIFY(outcome.set_aside_path.isEmpty());
    }
    // The only copy of the user's file is still there, untouched.
    QCOMPARE(read_bytes(config_path()), content);
    QVERIFY(!QFileInfo::exists(bad_path()));
    // With room again the copy is made and the save goes through.
    const SettingsState::SaveOutcome later = settings.save_current_config();
    QVERIFY(later.ok);
    QCOMPARE(read_bytes(bad_path()), content);
}

void TestSettingsState::failed_save_keeps_the_file_and_is_announced_once() {
    const Sandbox box;
    SettingsState settings;
    QVERIFY(settings.save_current_config().ok);
    const QByteArray saved = read_bytes(config_path());
    QVERIFY(!saved.isEmpty());

    // Without a change the failed save would have the same content to write, and comparing the
    // bytes afterwards would prove nothing.
    settings.set_quality_mode(u"720p_or_less"_s);
    {
        const ScopedWriteLimitForTesting disk(0);
        const SettingsState::SaveOutcome first = settings.save_current_config();
        QVERIFY(!first.ok);
        // Only the first failure in a row carries this flag, which lets a caller tell the user
        // once. The good save further down starts the count afresh.
        QVERIFY(first.first_failure);
        QVERIFY2(first.error.contains(u"No space left on device"_s), qPrintable(first.error));
        const SettingsState::SaveOutcome second = settings.save_current_config();
        QVERIFY(!second.ok);
        QVERIFY(!second.first_failure);
    }
    QCOMPARE(read_bytes(config_path()), saved);
    QVERIFY(settings.save_current_config().ok);
    {
        const ScopedWriteLimitForTesting disk(0);
        QVERIFY(settings.save_current_config().first_failure); // announced again after a good save
    }
}

void TestSettingsState::stall_timeouts_reach_the_workers() {
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), R"({"download_stall_timeout": 45, "analysis_stall_timeout": 0})"));
    const SettingsState settings;
    const SettingsSnapshot snapshot = settings.shared()->snapshot();
    QCOMPARE(snapshot.download_stall_timeout, 45);
    // The file's 0 does not get through as it stands: workers receive 60, while the 45 above
    // arrives unchanged.
    QCOMPARE(snapshot.analysis_stall_timeout, 60);
    // Neither of the file's two keys concerns the update check, so this is the answer for an
    // absent setting.
    QVERIFY(config_engine_update_check(settings.config_data));
}

void TestSettingsState::workers_see_a_change_before_the_window_hears_of_it() {
    const Sandbox box;
    SettingsState settings;
    // What a reaction to the change would find workers reading.
    QStringList seen;
    // Sender and receiver live on the same thread, so the lambda runs inside the setter. If the
    // shared settings were updated after the signal, it would record the old value.
    QObject::connect(&settings, &SettingsState::media_mode_changed, &settings,
                     [&] { seen << settings.shared()->snapshot().media_mode; });
    QObject::connect(&settings, &SettingsState::language_mode_changed, &settings,
                     [&] { seen << settings.shared()->language(); });
    settings.set_media_mode(u"mp3"_s);
    settings.set_media_mode(u"mp3"_s); // no change, no signal
    settings.set_language_mode(u"en"_s);
    // Exact equality also covers the repeated call: a signal for it would add a second "mp3".
    QCOMPARE(seen, (QStringList{u"mp3"_s, u"en"_s}));
}

void TestSettingsState::switches_survive_a_restart_data() {
    QTest::addColumn<QByteArray>("property"); // of SettingsState
    QTest::addColumn<QByteArray>("key");      // in config.json
    QTest::addColumn<bool>("fallback");       // when the file has no such key
    // Property and key differ in this row, so the two columns cannot be merged into one.
    QTest::newRow("LED effect") << QByteArray("led_effect_enabled") << QByteArray("led_effect") << true;
    QTest::newRow("notice at a run's end") << QByteArray("notify_when_done") << QByteArray("notify_when_done") << true;
    QTest::newRow("clipboard watch") << QByteArray("clipboard_watch") << QByteArray("clipboard_watch") << false;
}

// Walks through three starts over one file: the fallback is read and flipped, the flipped value is
// read and turned back, and the last start reads the fallback again, this time from a stored key.
void TestSettingsState::switches_survive_a_restart() {
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, key);
    QFETCH(bool, fallback);
    const Sandbox box;
    // A file from before the switches existed.
    QVERIFY(write_bytes(config_path(), R"({"language": "en"})"));
    {
        SettingsState settings;
        QCOMPARE(settings.property(property.constData()).toBool(), fallback);
        // SIGNAL() puts a "2" before the signature, and the text form of QSignalSpy expects it.
        // The first row gives "2led_effect_enabled_changed()".
        const QByteArray signal = "2" + property + "_changed()"; // as SIGNAL() spells it
        QSignalSpy changed(&settings, signal.constData());
        // setProperty() returns false for a name that is not a declared property, so a misspelt
        // row fails here.
        QVERIFY(settings.setProperty(property.constData(), !fallback));
        QCOMPARE(changed.count(), 1);
        QVERIFY(settings.save_current_config().ok);
    }
    const json saved = json::parse(read_bytes(config_path()).toStdString());
    QCOMPARE(saved[key.toStdString()], json(!fallback));
    // Saving a switch must not drop what the older file already held.
    QCOMPARE(saved["language"], json("en"));
    {
        SettingsState settings;
        QCOMPARE(settings.property(property.constData()).toBool(), !fallback);
        // And back, for the next start.
        settings.setProperty(property.constData(), fallback);
        QVERIFY(settings.save_current_config().ok);
    }
    QCOMPARE(SettingsState().property(property.constData()).toBool(), fallback);
}

// The guiless main creates only a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSettingsState)
#include "test_settings_state.moc"
