/*
 * Checks how the settings record is loaded, repaired and saved, running the real functions against
 * files in temporary folders. Most tests build a Sandbox, put chosen bytes at config_path() or in
 * the installer's language file, call load_config or load_config_checked, and compare the record
 * with what is expected; many then save and read the file back. The sandbox changes process-wide
 * state (base folder and edition) and puts it back when it ends, so it has to exist before a path
 * is asked for. Table-driven tests take their rows from the slot of the same name ending in _data.
 * The remaining tests check the serializer and the value readers directly, with no files.
 */
#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "settings/config_store.h"

#include "support/json_compare.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// The keys of the defaults record (defaults_file below).
constexpr std::size_t DEFAULT_KEYS = 13;

// An mtime with nanoseconds that no clock would round to.
constexpr qint64 INSTALL_MTIME_NS = 1'700'000'000'123'456'789;
#ifdef Q_OS_WIN
// Windows keeps file times in steps of 100 ns.
constexpr qint64 INSTALL_MTIME_KEPT_NS = INSTALL_MTIME_NS - INSTALL_MTIME_NS % 100;
#else
// Here the full count is expected back, down to the last nanosecond, whereas the Windows branch
// expects the final 89 ns cut off: ...123'456'789 becomes ...123'456'700.
constexpr qint64 INSTALL_MTIME_KEPT_NS = INSTALL_MTIME_NS;
#endif

// Creates the parent folders first, since the settings folder does not exist in a fresh sandbox.
// Existing content is replaced. Empty bytes still create a file, because writing 0 of 0 bytes
// counts as success; the "empty file" rows depend on that. The file is closed when the function
// returns, so the next load sees the content.
bool write_bytes(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so a test that must tell them apart
// checks for existence separately.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool set_mtime_ns(const QString& path, qint64 ns) {
#ifdef Q_OS_WIN
    // The C++ library of MinGW sets whole seconds only: the file time itself, in 100 ns steps
    // since 1601.
    constexpr qint64 EPOCH_IN_FILETIME = 116'444'736'000'000'000;
    // The division drops what Windows cannot store. For INSTALL_MTIME_NS it gives
    // 17'000'000'001'234'567 ticks since 1970, and 133'444'736'001'234'567 once the offset to 1601
    // is added.
    const qint64 ticks = ns / 100 + EPOCH_IN_FILETIME;
    // FILETIME holds the 64-bit count as two 32-bit halves, the low one first.
    FILETIME when{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    // The right to write attributes is enough to change times, and OPEN_EXISTING makes a missing
    // file an error instead of creating one.
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The two null pointers leave the creation and access times as they are; only the last write
    // time changes.
    const bool set = SetFileTime(file, nullptr, nullptr, &when) != 0;
    CloseHandle(file);
    return set;
#else
    std::error_code error;
    const auto when = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns));
    // The epoch of file_clock is up to the C++ library, so the Unix time has to go through
    // from_sys. The overload with an error code reports failure through the return value instead
    // of throwing.
    std::filesystem::last_write_time(QFile::encodeName(path).toStdString(), std::chrono::file_clock::from_sys(when),
                                     error);
    return !error;
#endif
}

// Gives the text as a JSON string, quotes and escapes included. A Windows path such as C:\a comes
// out as "C:\\a", which is how the settings file has to spell it.
QByteArray json_text(const QString& text) { return QByteArray::fromStdString(json(text.toStdString()).dump()); }

// A private user folder, installation root and starting style for one test.
class Sandbox {
public:
    // The edition is remembered before it is replaced, because it belongs to the whole process.
    // "premium" is also the visual_style that defaults_file expects, so changing it here breaks
    // the byte-exact comparisons.
    Sandbox() {
        set_app_base_dir_override(_root.path());
        _previous_edition = app_edition();
        set_app_edition(u"premium"_s);
    }
    // The body runs before the members are destroyed, so the base folder override is gone before
    // the temporary folder it points to.
    ~Sandbox() {
        set_app_base_dir_override({});
        set_app_edition(_previous_edition);
    }
    // A copy would restore the process-wide state a second time, possibly in the middle of another
    // test.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] QString root() const { return _root.path(); }
    [[nodiscard]] QString home() const { return _home.path(); }
    [[nodiscard]] QString install_language_path() const { return _root.path() + u"/initial_language.txt"_s; }
    [[nodiscard]] QString legacy_path() const { return _root.path() + u"/config.json"_s; }

    // The installer's language file, with a known modification time.
    [[nodiscard]] bool install_language(const QByteArray& content, qint64 mtime_ns = INSTALL_MTIME_NS) const {
        // The order matters: writing the content sets the modification time to now, so the chosen
        // time has to be set afterwards.
        return write_bytes(install_language_path(), content) && set_mtime_ns(install_language_path(), mtime_ns);
    }

private:
    TempHome _home;
    QTemporaryDir _root;
    QString _previous_edition;
};

// Where downloads go when nothing says otherwise: inside the home folder's Videos folder when
// there is one, written the platform's way.
QString expected_download_dir() {
    // The home folder is looked up on each call, so the result follows the sandbox in use and
    // whether Videos exists at that moment.
    const QDir home(QDir::homePath());
    // A plain file called Videos does not count. With home /tmp/h the result is /tmp/h/Orlume
    // Downloads, or /tmp/h/Videos/Orlume Downloads when the folder is there.
    const QString base = QFileInfo(home.filePath(u"Videos"_s)).isDir() ? home.filePath(u"Videos"_s) : home.path();
    return QDir::toNativeSeparators(base + u"/Orlume Downloads"_s);
}

// The settings file a first save writes, line breaks as the platform's text files have them.
QByteArray defaults_file(const QByteArray& language, const QByteArray& signature) {
    // Spelled out by hand instead of going through serialize_config, so a change of indent, key
    // order or default value shows up as a difference. The language is placed between quotes here,
    // but the signature goes in as raw JSON: pass null as it is, and a text with its own quotes.
    // There is no line break after the closing brace.
    QByteArray text = "{\n"
           "  \"download_dir\": " +
           json_text(expected_download_dir()) +
           ",\n"
           "  \"quality_mode\": \"best\",\n"
           "  \"media_mode\": \"mp4\",\n"
           "  \"cookies_mode\": \"auto\",\n"
           "  \"visual_style\": \"premium\",\n"
           "  \"led_effect\": true,\n"
           "  \"language\": \"" +
           language +
           "\",\n"
           "  \"install_language_signature\": " +
           signature +
           ",\n"
           "  \"download_stall_timeout\": 120,\n"
           "  \"analysis_stall_timeout\": 60,\n"
           "  \"engine_update_check\": true,\n"
           "  \"notify_when_done\": true,\n"
           "  \"clipboard_watch\": false\n}";
#ifdef Q_OS_WIN
    // Only the line breaks between entries are affected, because json_text has already turned any
    // inside the path into escapes.
    text.replace("\n", "\r\n");
#endif
    return text;
}

// ordered_json iterates in insertion order, so the list shows the order in which the keys will be
// written, not an alphabetical one.
QStringList keys_of(const json& record) {
    QStringList keys;
    for (const auto& [key, value] : record.items()) {
        keys.append(QString::fromStdString(key));
    }
    return keys;
}

} // namespace

// Qt Test finds the tests through the private slots. A slot with a _data partner runs once for
// each row of it, and every run builds its own objects, so no row depends on what an earlier one
// left on disk.
class TestConfigStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first_save_of_defaults_is_byte_exact();
    void serialized_form_data();
    void serialized_form();
    void key_order_and_unknown_keys_survive();
    void default_language_data();
    void default_language();
    void install_language_data();
    void install_language();
    void install_language_applies_until_saved();
    void file_problems_give_defaults_data();
    void file_problems_give_defaults();
    void byte_order_mark_rejected_and_dropped_on_save();
    void output_mode_feeds_media_mode();
    void validation_of_style_and_language_data();
    void validation_of_style_and_language();
    void wrong_types_never_crash();
    void legacy_file_read_but_never_written();
    void failed_save_reports_and_keeps_the_file();
    void hostile_files_give_defaults_data();
    void hostile_files_give_defaults();
    void only_a_regular_file_is_read_as_settings_data();
    void only_a_regular_file_is_read_as_settings();
    void deepest_allowed_nesting_round_trips();
    void many_keys_load_in_linear_time();
    void unknown_choices_normalised_data();
    void unknown_choices_normalised();
    void truth_values_data();
    void truth_values();
    void config_text_data();
    void config_text();
};

void TestConfigStore::first_save_of_defaults_is_byte_exact() {
    const Sandbox box;
    const ConfigRecord record = load_config();
    // Loading alone must not create the file; it appears with the save below.
    QVERIFY(!QFileInfo::exists(config_path()));
    save_config(record);
    // With no installer file and no stored settings the language is Spanish and the signature is
    // null, not an empty text.
    QCOMPARE(read_bytes(config_path()), defaults_file("es", "null"));

    // With a Videos folder the downloads go inside it (Windows' home folder is the account's
    // own, not one a test can choose, and it has one).
#ifndef Q_OS_WIN
    QVERIFY(QDir(box.home()).mkdir(u"Videos"_s));
#endif
    // Asked again after the folder appeared, so the answer has to come from the disk at the time
    // of the call and not from an earlier result.
    QCOMPARE(default_download_dir(), QDir::toNativeSeparators(QDir::homePath() + u"/Videos/Orlume Downloads"_s));
}

void TestConfigStore::serialized_form_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty record") << QByteArray("{}") << false << QByteArray("{}");
    QTest::newRow("nesting, empty containers, two-space indent")
        << QByteArray(R"({"a": {"b": [1, {"c": null}], "e": {}, "f": []}, "g": false})") << false
        << QByteArray("{\n  \"a\": {\n    \"b\": [\n      1,\n      {\n        \"c\": null\n      }\n    ],\n"
                      "    \"e\": {},\n    \"f\": []\n  },\n  \"g\": false\n}");
    QTest::newRow("non-ASCII as itself, control characters escaped")
        << QByteArray("{\"t\\u00edtulo\": \"caf\xC3\xA9 \xE6\x97\xA5 \\\" \\\\ / \\n\\t\\b\\f\\r \\u0001 \\u007f\"}")
        << false << QByteArray("{\n  \"t\xC3\xADtulo\": \"caf\xC3\xA9 \xE6\x97\xA5 \\\" \\\\ / \\n\\t\\b\\f\\r \\u0001 \x7F\"\n}");
    // Real numbers in the shortest form that reads back to the same value.
    QTest::newRow("numbers keep their shortest form")
        << QByteArray(R"({"a": 1.0, "b": 1e15, "c": 1e16, "d": 0.0001, "e": 0.00001, "f": -0.0, "g": 0.1,)"
                      R"( "h": 123.456, "i": -42, "j": 18446744073709551615, "k": 2.5e-300})")
        << false
        << QByteArray("{\n  \"a\": 1.0,\n  \"b\": 1e+15,\n  \"c\": 1e+16,\n  \"d\": 0.0001,\n"
                      "  \"e\": 1e-05,\n  \"f\": -0.0,\n  \"g\": 0.1,\n  \"h\": 123.456,\n  \"i\": -42,\n"
                      "  \"j\": 18446744073709551615,\n  \"k\": 2.5e-300\n}");
    // The empty source is a marker: serialized_form builds this record in code, since no JSON text
    // can hold an infinity or a NaN.
    QTest::newRow("numbers JSON cannot spell are written as null")
        << QByteArray() << false << QByteArray("{\n  \"inf\": null,\n  \"nan\": null\n}");
    // The source "bad" is a marker too. The byte 0xFF is expected as U+FFFD, the three bytes EF BF
    // BD, so one broken text does not make the whole save fail.
    QTest::newRow("a text with a byte that is not UTF-8 keeps the file")
        << QByteArray("bad") << false << QByteArray("{\n  \"t\": \"a\xEF\xBF\xBD" "b\"\n}");
    // Only the line breaks between entries become CRLF. The one inside the text "x\ny" stays the
    // two-character escape.
    QTest::newRow("CRLF line ends")
        << QByteArray(R"({"a": [1], "b": "x\ny"})") << true
        << QByteArray("{\r\n  \"a\": [\r\n    1\r\n  ],\r\n  \"b\": \"x\\ny\"\r\n}");
}

void TestConfigStore::serialized_form() {
    QFETCH(QByteArray, source);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, expected);
    json record;
    // The two marker values from the table are handled first, because neither of them is valid
    // JSON and json::parse would throw.
    if (source.isEmpty()) {
        record["inf"] = std::numeric_limits<double>::infinity();
        record["nan"] = std::numeric_limits<double>::quiet_NaN();
    } else if (source == "bad") {
        // The literal is split because b is a hexadecimal digit: written in one piece, the escape
        // would swallow it.
        record["t"] = std::string("a\xFF" "b");
    } else {
        record = json::parse(source.toStdString());
    }
    QCOMPARE(serialize_config(record, crlf), expected);
}

void TestConfigStore::key_order_and_unknown_keys_survive() {
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), R"({"zeta": {"nested": [1, 2.5, "x"]}, "language": "en",
        "log_visible": true, "alpha": null, "quality_mode": "720p_or_less"})"));
    ConfigRecord record = load_config();
    // The 13 known keys come first in the order of the defaults, wherever the file had them;
    // language, second in the file, is seventh here. The unknown ones follow in file order: zeta,
    // log_visible, alpha.
    QCOMPARE(keys_of(record), (QStringList{u"download_dir"_s, u"quality_mode"_s, u"media_mode"_s, u"cookies_mode"_s,
                                           u"visual_style"_s, u"led_effect"_s, u"language"_s,
                                           u"install_language_signature"_s, u"download_stall_timeout"_s,
                                           u"analysis_stall_timeout"_s, u"engine_update_check"_s,
                                           u"notify_when_done"_s, u"clipboard_watch"_s, u"zeta"_s,
                                           u"log_visible"_s, u"alpha"_s}));
    QCOMPARE(record["quality_mode"], json("720p_or_less"));
    QCOMPARE(record["language"], json("en"));

    // What the window does on a save: known settings set, the rest left as read.
    record["details_visible"] = false;
    save_config(record);
    // A second round of load and save, since a key could survive the first pass and be lost or
    // moved when the written file is read again.
    save_config(load_config());
    const json reread = json::parse(read_bytes(config_path()).toStdString());
    QCOMPARE(reread["zeta"], json::parse(R"({"nested": [1, 2.5, "x"]})"));
    // A null value is still a stored setting: the key itself has to survive, not just read as null
    // when absent.
    QVERIFY(reread.contains("alpha") && reread["alpha"].is_null());
    // A key added by the program goes after those that were already in the file.
    QCOMPARE(keys_of(reread).last(), u"details_visible"_s);
}

void TestConfigStore::default_language_data() {
    QTest::addColumn<QByteArray>("environment"); // empty: unset
    QTest::addColumn<QByteArray>("install_file"); // empty: none
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing: spanish") << QByteArray() << QByteArray() << u"es"_s;
    // The environment is asked first: the file says "es", yet " EN " wins once trimmed and put in
    // lower case.
    QTest::newRow("environment trimmed and lower-cased") << QByteArray(" EN ") << QByteArray("es") << u"en"_s;
    QTest::newRow("unknown environment value falls to the file") << QByteArray("fr") << QByteArray("en") << u"en"_s;
    QTest::newRow("file with mark and line break") << QByteArray() << QByteArray("\xEF\xBB\xBF" "EN\r\n") << u"en"_s;
    QTest::newRow("file with another language") << QByteArray() << QByteArray("fr") << u"es"_s;
    // The whole content has to be the language code; one found inside a longer text is not picked
    // out.
    QTest::newRow("file with words around") << QByteArray() << QByteArray("lang=en") << u"es"_s;
    QTest::newRow("file that is not UTF-8") << QByteArray() << QByteArray("en\xFF") << u"es"_s;
}

void TestConfigStore::default_language() {
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, install_file);
    QFETCH(QString, expected);
    const Sandbox box;
    if (!environment.isEmpty()) {
        qputenv("ORLUME_DOWNLOADER_LANGUAGE", environment);
    }
    if (!install_file.isEmpty()) {
        QVERIFY(box.install_language(install_file));
    }
    // The leading colons are needed: inside the class the plain name means the test slot, which
    // hides the function under test. The same goes for config_text below.
    QCOMPARE(::default_language(), expected);
}

void TestConfigStore::install_language_data() {
    QTest::addColumn<QByteArray>("install_file"); // empty: none
    QTest::addColumn<QByteArray>("config");       // empty: none
    QTest::addColumn<QByteArray>("environment");  // empty: unset
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("signature");       // empty: null

    // A signature is the language code, a colon and the file's modification time in nanoseconds,
    // for example en:1700000000123456789. It uses the time as the file system kept it, so on
    // Windows it ends in 700.
    const QString current = u"en:"_s + QString::number(INSTALL_MTIME_KEPT_NS);
    QTest::newRow("no config: file's language and signature")
        << QByteArray("\xEF\xBB\xBF" "EN\n") << QByteArray() << QByteArray() << u"en"_s << current;
    QTest::newRow("earlier installation's signature: file imposes its language")
        << QByteArray("en") << QByteArray(R"({"language": "es", "install_language_signature": "en:1"})")
        << QByteArray() << u"en"_s << current;
    QTest::newRow("stored null differs from any signature")
        << QByteArray("en") << QByteArray(R"({"language": "es", "install_language_signature": null})")
        << QByteArray() << u"en"_s << current;
    // The stored signature matches the file, so this installation has already had its say and the
    // user's "es" stands.
    QTest::newRow("same signature: user's choice kept")
        << QByteArray("en") << (R"({"language": "es", "install_language_signature": ")" + current.toUtf8() + "\"}")
        << QByteArray() << u"es"_s << current;
    // A missing key is not the same as a stored null, which the row above treats as a difference.
    // Here the stored language stays, and the record takes on the current signature.
    QTest::newRow("no signature key: stored language kept")
        << QByteArray("en") << QByteArray(R"({"language": "es"})") << QByteArray() << u"es"_s << current;
    QTest::newRow("environment does not beat the stored language")
        << QByteArray() << QByteArray(R"({"language": "es"})") << QByteArray("en") << u"es"_s << QString();
    QTest::newRow("environment sets the default")
        << QByteArray() << QByteArray() << QByteArray("en") << u"en"_s << QString();
    // "english" is not a known code, so the file gives no signature, and the stored "en:1" passes
    // through unchanged instead of being cleared.
    QTest::newRow("invalid file plays no part")
        << QByteArray("english") << QByteArray(R"({"language": "es", "install_language_signature": "en:1"})")
        << QByteArray() << u"es"_s << u"en:1"_s;
}

void TestConfigStore::install_language() {
    QFETCH(QByteArray, install_file);
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, environment);
    QFETCH(QString, language);
    QFETCH(QString, signature);
    const Sandbox box;
    if (!install_file.isEmpty()) {
        QVERIFY(box.install_language(install_file));
    }
    if (!config.isEmpty()) {
        QVERIFY(write_bytes(config_path(), config));
    }
    if (!environment.isEmpty()) {
        qputenv("ORLUME_DOWNLOADER_LANGUAGE", environment);
    }
    const ConfigRecord record = load_config();
    QCOMPARE(::config_text(record, "language", u"?"_s), language);
    // An empty signature in the table means that a JSON null is expected, which config_text would
    // hide behind its fallback; hence the direct check.
    if (signature.isEmpty()) {
        QVERIFY(record["install_language_signature"].is_null());
    } else {
        QCOMPARE(::config_text(record, "install_language_signature", u"?"_s), signature);
    }
}

void TestConfigStore::install_language_applies_until_saved() {
    const Sandbox box;
    QVERIFY(box.install_language("en"));
    QVERIFY(write_bytes(config_path(), R"({"language": "es", "install_language_signature": "es:5"})"));
    // The stored "es:5" differs from the file's own signature, so the installer's language
    // replaces the stored one in the record. The settings file is not touched, which is why the
    // next load gives the same answer.
    QCOMPARE(load_config()["language"], json("en"));
    QCOMPARE(load_config()["language"], json("en")); // every start until a save

    ConfigRecord record = load_config();
    // This save stores the current signature next to the language. From then on the installer's
    // file counts as applied, so the switch to "es" below survives the next load.
    save_config(record);
    record["language"] = "es"; // the user switches back
    save_config(record);
    QCOMPARE(load_config()["language"], json("es"));

    // The installer writes the file again: new signature, its language again.
    QVERIFY(box.install_language("en", INSTALL_MTIME_NS + 1000));
    // The new time is 1000 ns later, ten of Windows' 100 ns steps, so the signature changes on
    // every platform although the file still says "en". That is enough to override the saved "es".
    QCOMPARE(load_config()["language"], json("en"));

    // A folder in place of the file, or a file that vanished: no pair at all.
    QVERIFY(QFile::remove(box.install_language_path()));
    QVERIFY(QDir().mkdir(box.install_language_path()));
    // The two values belong together: a language without a signature, or the reverse, is not a
    // valid answer.
    const auto [code, signature] = install_language_signature();
    QVERIFY(!code && !signature);
}

void TestConfigStore::file_problems_give_defaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("invalid JSON") << QByteArray(R"({"language": "en",})");
    QTest::newRow("trailing garbage") << QByteArray(R"({"language": "en"} x)");
    QTest::newRow("a list") << QByteArray(R"(["language", "en"])");
    QTest::newRow("a text") << QByteArray(R"("en")");
    QTest::newRow("null") << QByteArray("null");
    // 0xC3 opens a two-byte sequence, but 0x28 is an opening parenthesis and cannot continue it.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("{\"language\": \"en\", \"x\": \"\xC3\x28\"}");
    QTest::newRow("comments are not JSON") << QByteArray("{\"language\": \"en\" /* hi */}");
}

void TestConfigStore::file_problems_give_defaults() {
    QFETCH(QByteArray, content);
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), content));
    const ConfigRecord record = load_config();
    // Several of the files say "en", so "es" shows that nothing from a file with a problem reaches
    // the record, not even the part before the error.
    QCOMPARE(record["language"], json("es"));
    QCOMPARE(record.size(), DEFAULT_KEYS);
    QCOMPARE(read_bytes(config_path()), content); // the bad file stays until a save
}

void TestConfigStore::byte_order_mark_rejected_and_dropped_on_save() {
    const Sandbox box;
    // Both values differ from the defaults, so a load that skipped the mark and read on would be
    // noticed.
    QVERIFY(write_bytes(config_path(), "\xEF\xBB\xBF{\"language\": \"en\", \"media_mode\": \"mp3\"}"));
    const ConfigRecord record = load_config();
    QCOMPARE(record["language"], json("es"));
    QCOMPARE(record["media_mode"], json("mp4"));
    save_config(record);
    // The bytes are those of a first save, so neither the mark nor the "en" and "mp3" behind it
    // are carried over.
    QCOMPARE(read_bytes(config_path()), defaults_file("es", "null"));
}

void TestConfigStore::output_mode_feeds_media_mode() {
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), R"({"output_mode": "mp3"})"));
    const ConfigRecord record = load_config();
    QCOMPARE(record["media_mode"], json("mp3"));
    // The value taken from the older key sits at the usual third place of media_mode and is not
    // appended at the end.
    QCOMPARE(keys_of(record).indexOf(u"media_mode"_s), 2);
    save_config(record);
    const json saved = json::parse(read_bytes(config_path()).toStdString());
    QCOMPARE(saved["media_mode"], json("mp3"));
    // The older key is kept in the file like an unknown one. It does no harm on the next load,
    // because the media_mode saved beside it takes precedence.
    QCOMPARE(saved["output_mode"], json("mp3"));

    // A media_mode that is present wins over the older name.
    QVERIFY(write_bytes(config_path(), R"({"output_mode": "mp3", "media_mode": "jpeg"})"));
    QCOMPARE(load_config()["media_mode"], json("jpeg"));
}

void TestConfigStore::validation_of_style_and_language_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("language");
    QTest::newRow("unknown language and style") << QByteArray(R"({"language": "fr", "visual_style": "neon"})")
                                                << u"classic"_s << u"es"_s;
    QTest::newRow("style in capitals is no style") << QByteArray(R"({"visual_style": "Gamer", "language": "EN"})")
                                                   << u"classic"_s << u"es"_s;
    QTest::newRow("values of other types") << QByteArray(R"({"visual_style": 3, "language": ["en"]})")
                                           << u"classic"_s << u"es"_s;
    QTest::newRow("valid values kept") << QByteArray(R"({"visual_style": "gamer", "language": "en"})") << u"gamer"_s
                                       << u"en"_s;
}

void TestConfigStore::validation_of_style_and_language() {
    QFETCH(QByteArray, config);
    QFETCH(QString, style);
    QFETCH(QString, language);
    const Sandbox box;
    // Replaces the premium edition set by the sandbox. The sandbox still restores the edition it
    // found at the start, not this one.
    set_app_edition(u"classic"_s);
    QVERIFY(write_bytes(config_path(), config));
    const ConfigRecord record = load_config();
    QCOMPARE(::config_text(record, "visual_style", u"?"_s), style);
    QCOMPARE(::config_text(record, "language", u"?"_s), language);
}

void TestConfigStore::wrong_types_never_crash() {
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), R"({"download_dir": [], "quality_mode": 5, "media_mode": null,
        "cookies_mode": {"a": 1}, "led_effect": "false", "install_language_signature": 12,
        "details_visible": "", "log_visible": 2.5})"));
    const ConfigRecord record = load_config();
    // A list has no text form, so the caller's fallback is returned. Loading did not put the
    // default folder in its place, unlike quality_mode on the next line, where "best" comes back
    // instead of the "?" passed in.
    QCOMPARE(::config_text(record, "download_dir", u"fallback"_s), u"fallback"_s);
    QCOMPARE(::config_text(record, "quality_mode", u"?"_s), u"best"_s); // not a quality: the default
    QCOMPARE(::config_text(record, "media_mode", u"mp4"_s), u"mp4"_s);
    QCOMPARE(::config_text(record, "cookies_mode", u"auto"_s), u"auto"_s);
    QCOMPARE(config_truth(record, "led_effect", false), true); // a non-empty text counts as true
    // The fallback passed in is the opposite of the expected result, here and for the two other
    // switches, so a reader that merely returned its fallback would fail.
    QCOMPARE(config_truth(record, "details_visible", true), false);
    QCOMPARE(config_truth(record, "log_visible", false), true);
    save_config(record);
    // The repair made on loading reaches the file: the 5 is gone after a save.
    QCOMPARE(json::parse(read_bytes(config_path()).toStdString())["quality_mode"], json("best"));
}

void TestConfigStore::legacy_file_read_but_never_written() {
    const Sandbox box;
    const QByteArray legacy = R"({"quality_mode": "480p_or_less"})";
    QVERIFY(write_bytes(box.legacy_path(), legacy));
    ConfigRecord record = load_config();
    QCOMPARE(record["quality_mode"], json("480p_or_less"));
    record["quality_mode"] = "best";
    save_config(record);
    // Saving goes to the user's own file, even when the settings were read from the legacy one.
    QCOMPARE(read_bytes(box.legacy_path()), legacy);
    QCOMPARE(load_config()["quality_mode"], json("best"));

    // Once the user file exists the legacy one is not read, even when the user file is unusable.
    QVERIFY(write_bytes(config_path(), "garbage"));
    // The legacy file still says "480p_or_less", so "best" can only be the default.
    QCOMPARE(load_config()["quality_mode"], json("best"));
}

void TestConfigStore::failed_save_reports_and_keeps_the_file() {
    const Sandbox box;
    // A file where the user folder's parent should be: the folder cannot be created.
    QVERIFY(write_bytes(box.home() + u"/Orlume"_s, "in the way"));
    // Loading still has to give a usable record here; only the save may fail, and it has to say
    // why.
    WriteResult result = save_config(load_config());
    QVERIFY(!result.ok && !result.error.isEmpty());
    QVERIFY(!QFileInfo::exists(config_path()));

    // A folder where the file should be: the write fails.
    QVERIFY(QFile::remove(box.home() + u"/Orlume"_s));
    // mkpath turns the settings path itself into a folder, so the file cannot be put there.
    QVERIFY(QDir().mkpath(config_path()));
    result = save_config(load_config());
    QVERIFY(!result.ok && !result.error.isEmpty());
    QVERIFY(QFileInfo(config_path()).isDir());

    // A full disk: the old file stays whole (it used to become 0 bytes).
    QVERIFY(QDir().rmdir(config_path()));
    const QByteArray good = R"({"language": "en", "media_mode": "mp3"})";
    QVERIFY(write_bytes(config_path(), good));
    {
        // The limit ends with this block, so the checks that follow and later tests write normally
        // again.
        const ScopedWriteLimitForTesting disk(10);
        result = save_config(load_config());
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(u"No space left on device"_s), qPrintable(result.error));
    QCOMPARE(read_bytes(config_path()), good);
    // Hidden files are listed as well, so a temporary file left behind by the failed write would
    // be noticed.
    QCOMPARE(QDir(QFileInfo(config_path()).path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"config.json"_s});
}

namespace {

// A depth of 2 gives {"deep": [[]], "language": "en"}. The record around the lists is a level of
// its own, so the whole text is depth + 1 levels deep. The language comes after the nesting, so
// reading it proves that the load got past the lists.
QByteArray nested_lists(int depth) {
    return "{\"deep\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + ", \"language\": \"en\"}";
}

// A depth of 2 gives {"k": {"k": 1}}. Here the outermost object is the record itself, so the text
// is exactly depth levels deep, one fewer than nested_lists gives for the same number.
QByteArray nested_objects(int depth) {
    QByteArray text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"k\": ";
    }
    text += "1";
    text += QByteArray(depth, '}');
    return text;
}

} // namespace

void TestConfigStore::hostile_files_give_defaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem"); // a part of the reason given
    // Code that calls itself once per level could run out of stack at this depth, so the limit has
    // to be noticed before the nesting is followed down.
    QTest::newRow("lists nested 100,000 deep") << nested_lists(100'000) << u"deeper than 64"_s;
    QTest::newRow("objects nested 100,000 deep") << nested_objects(100'000) << u"deeper than 64"_s;
    QTest::newRow("one level too deep") << nested_lists(64) << u"deeper than 64"_s; // 64 lists inside the record
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"language\": \"en\"}") << u"byte-order mark"_s;
    QTest::newRow("comment") << QByteArray("{\"language\": \"en\" // mine\n}") << u"syntax error"_s;
    // A second JSON value after the first is an error too, although each would be valid alone.
    QTest::newRow("trailing text") << QByteArray("{\"language\": \"en\"}\n{}") << u"syntax error"_s;
    QTest::newRow("cut short") << QByteArray("{\"language\": \"en\", \"download_dir\": \"/ho") << u"syntax error"_s;
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
}

void TestConfigStore::hostile_files_give_defaults() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), content));
    // The checked load gives the same defaults as load_config, and adds which file could not be
    // used and why.
    const ConfigLoad load = load_config_checked();
    QCOMPARE(load.record["language"], json("es"));
    QCOMPARE(load.record.size(), DEFAULT_KEYS);
    QCOMPARE(load.unusable_path, config_path());
    QVERIFY2(load.problem.contains(problem), qPrintable(load.problem));
    QCOMPARE(read_bytes(config_path()), content);
}

void TestConfigStore::only_a_regular_file_is_read_as_settings_data() {
    QTest::addColumn<QString>("kind");
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing does
    // here.
    QTest::newRow("a FIFO, which would wait for a writer") << u"fifo"_s;
    // /dev/zero has no end, so reading all of it would never finish. The link also shows that the
    // kind of the target counts, not that of the link.
    QTest::newRow("a link to a device that never ends") << u"device"_s;
}

void TestConfigStore::only_a_regular_file_is_read_as_settings() {
#ifdef Q_OS_WIN
    QSKIP("FIFOs and devices in a folder are POSIX matters");
#else
    QFETCH(QString, kind);
    const Sandbox box;
    QVERIFY(QDir().mkpath(QFileInfo(config_path()).absolutePath()));
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(config_path()).constData(), 0600), 0);
    } else {
        // The target comes first and the name of the new link second.
        QVERIFY(QFile::link(u"/dev/zero"_s, config_path()));
    }

    // Each returns at all: the style is read before the window, the settings as it is made.
    QCOMPARE(detect_edition(), u"premium"_s);
    const ConfigLoad load = load_config_checked();
    QCOMPARE(load.record.size(), DEFAULT_KEYS);
    QCOMPARE(load.unusable_path, config_path());
    QVERIFY2(load.problem.contains(u"not a regular file"_s), qPrintable(load.problem));
    QString copy;
    // Setting the file aside has to be refused as well, since copying either kind would hang or
    // never end.
    QVERIFY(!set_aside_config_file(config_path(), &copy).ok);
    // Holds both when no name was given and when a name was given but nothing was created there.
    QVERIFY(!QFileInfo::exists(copy));

    // Only the FIFO goes on to a save; the link to the device ends with the checks above.
    if (kind == u"fifo") {
        // The next save puts a settings file in its place.
        QVERIFY(save_config(load.record).ok);
        QVERIFY(QFileInfo(config_path()).isFile());
        // An empty path means that the file was usable, or that there was none to complain about.
        QCOMPARE(load_config_checked().unusable_path, QString());
    }
#endif
}

void TestConfigStore::deepest_allowed_nesting_round_trips() {
    const Sandbox box;
    // The record itself is the first level: 63 lists inside it make 64.
    QVERIFY(write_bytes(config_path(), nested_lists(63)));
    const ConfigLoad load = load_config_checked();
    QVERIFY2(load.problem.isEmpty(), qPrintable(load.problem));
    QCOMPARE(load.record["language"], json("en"));
    // Writing has to accept the deepest nesting that reading allows; otherwise a file that loads
    // could no longer be saved.
    QVERIFY(save_config(load.record).ok);
    const ConfigLoad again = load_config_checked();
    QVERIFY2(again.problem.isEmpty(), qPrintable(again.problem));
    QCOMPARE(again.record["deep"], load.record["deep"]);
}

void TestConfigStore::many_keys_load_in_linear_time() {
    const Sandbox box;
    // ordered_json keeps its members in a plain sequence and looks keys up one by one. Adding
    // 100,000 keys with a lookup for each would take about 5 billion comparisons, which is the
    // quadratic cost this test guards against.
    constexpr int KEYS = 100'000;
    QByteArray text = "{";
    for (int i = 0; i < KEYS; ++i) {
        text += "\"key" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ", ";
    }
    // key7 appears a second time and language is one of the known keys, so neither adds to the
    // number of keys expected below.
    text += "\"key7\": \"last value wins\", \"language\": \"en\"}";
    QVERIFY(write_bytes(config_path(), text));

    // Processor time, not wall time: a busy machine must not make the figure (or the test) swing.
    const std::clock_t start = std::clock();
    const ConfigRecord record = load_config();
    const double load_ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    QVERIFY(save_config(record).ok);
    // Counted from the same start, so this figure includes the load; the save alone is the
    // difference between the two.
    const double total_ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    qInfo("100,000 keys: load %.0f ms, load and save %.0f ms of processor time", load_ms, total_ms);

    // 13 defaults and 100,000 numbered keys make 100,013.
    QCOMPARE(record.size(), std::size_t(DEFAULT_KEYS + KEYS));
    QCOMPARE(record["language"], json("en"));
    QStringList keys = keys_of(record);
    // The defaults take places 0 to 12, so the first key that only the file has is at 13.
    QCOMPARE(keys.at(DEFAULT_KEYS), u"key0"_s);
    QCOMPARE(keys.last(), u"key99999"_s);
    QCOMPARE(record["key7"], json("last value wins")); // a repeated key keeps its first place
    // The place is 13 + 7 = 20. The later value replaces the earlier one there instead of moving
    // the key to the end.
    QCOMPARE(keys.indexOf(u"key7"_s), DEFAULT_KEYS + 7);
    // Far beyond what linear work takes, far below the quadratic seconds.
    QVERIFY2(load_ms < 10'000, qPrintable(QString::number(load_ms)));
}

void TestConfigStore::unknown_choices_normalised_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("expected"); // the stored values after load (and after a save)
    QTest::newRow("unknown values")
        << QByteArray(R"({"media_mode": "avi", "quality_mode": "4k", "cookies_mode": "safari"})")
        << QByteArray(R"({"media_mode": "mp4", "quality_mode": "best", "cookies_mode": "auto"})");
    QTest::newRow("other types") << QByteArray(R"({"media_mode": 3, "quality_mode": null, "cookies_mode": ["chrome"]})")
                                 << QByteArray(R"({"media_mode": "mp4", "quality_mode": "best", "cookies_mode": "auto"})");
    QTest::newRow("case matters") << QByteArray(R"({"media_mode": "MP3", "cookies_mode": "Firefox"})")
                                  << QByteArray(R"({"media_mode": "mp4", "cookies_mode": "auto"})");
    QTest::newRow("known values kept")
        << QByteArray(R"({"media_mode": "jpeg", "quality_mode": "360p_or_less", "cookies_mode": "sin_cookies"})")
        << QByteArray(R"({"media_mode": "jpeg", "quality_mode": "360p_or_less", "cookies_mode": "sin_cookies"})");
    // The unknown "avi" is not accepted as a media_mode, but it stays under its own name, as read.
    QTest::newRow("older name with an unknown value")
        << QByteArray(R"({"output_mode": "avi"})") << QByteArray(R"({"media_mode": "mp4", "output_mode": "avi"})");
    // Zero is out of range, and a number written as a text is not converted, so both fall back to
    // the defaults of 120 and 60.
    QTest::newRow("timeouts out of range or not whole")
        << QByteArray(R"({"download_stall_timeout": 0, "analysis_stall_timeout": "30"})")
        << QByteArray(R"({"download_stall_timeout": 120, "analysis_stall_timeout": 60})");
    QTest::newRow("more timeouts that are no timeouts")
        << QByteArray(R"({"download_stall_timeout": -5, "analysis_stall_timeout": 2.5})")
        << QByteArray(R"({"download_stall_timeout": 120, "analysis_stall_timeout": 60})");
    QTest::newRow("timeouts kept") << QByteArray(R"({"download_stall_timeout": 300, "analysis_stall_timeout": 86400})")
                                   << QByteArray(R"({"download_stall_timeout": 300, "analysis_stall_timeout": 86400})");
    // The 0 is not merely read as false: the record and the saved file both hold a real boolean
    // afterwards.
    QTest::newRow("update check as a truth value")
        << QByteArray(R"({"engine_update_check": 0})") << QByteArray(R"({"engine_update_check": false})");
    QTest::newRow("update check off kept")
        << QByteArray(R"({"engine_update_check": false})") << QByteArray(R"({"engine_update_check": false})");
    QTest::newRow("notice and clipboard switches as truth values")
        << QByteArray(R"({"notify_when_done": "", "clipboard_watch": 1})")
        << QByteArray(R"({"notify_when_done": false, "clipboard_watch": true})");
}

void TestConfigStore::unknown_choices_normalised() {
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, expected);
    const Sandbox box;
    QVERIFY(write_bytes(config_path(), config));
    const ConfigRecord record = load_config();
    QVERIFY(save_config(record).ok);
    const json saved = json::parse(read_bytes(config_path()).toStdString());
    const json wanted = json::parse(expected.toStdString());
    // Only the keys named in the row are compared. Each must exist in the record and in the saved
    // file, because reading a missing key from a constant JSON object is undefined.
    for (const auto& [key, value] : wanted.items()) {
        QCOMPARE(record[key], value);
        QCOMPARE(saved[key], value);
    }
    // -1 is no valid timeout, so an equal result shows that the stored number was read and not the
    // fallback. Rows that do not mention the timeout compare the default.
    QCOMPARE(config_seconds(record, "download_stall_timeout", -1), record["download_stall_timeout"].get<int>());
    QCOMPARE(config_engine_update_check(record), record["engine_update_check"].get<bool>());
}

void TestConfigStore::truth_values_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("real zero") << QByteArray("0.0") << false;
    QTest::newRow("negative zero") << QByteArray("-0.0") << false;
    QTest::newRow("a number") << QByteArray("-1") << true;
    QTest::newRow("a fraction") << QByteArray("0.001") << true;
    QTest::newRow("empty text") << QByteArray(R"("")") << false;
    // Texts are judged by their length, not their meaning, so "false" and "0" both count as true.
    QTest::newRow("the text false") << QByteArray(R"("false")") << true;
    QTest::newRow("the text 0") << QByteArray(R"("0")") << true;
    QTest::newRow("empty list") << QByteArray("[]") << false;
    // For lists and objects too only emptiness matters; the 0 inside is not looked at.
    QTest::newRow("list") << QByteArray("[0]") << true;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("object") << QByteArray(R"({"a": null})") << true;
    QTest::newRow("null") << QByteArray("null") << false;
}

void TestConfigStore::truth_values() {
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    // JSON allows a bare value at the top level, so each cell can be parsed without a record
    // around it.
    QCOMPARE(truth_value(json::parse(value.toStdString())), expected);
}

void TestConfigStore::config_text_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("expected");
    // The trailing space is part of the value: nothing is trimmed.
    QTest::newRow("text as it is") << QByteArray(R"({"k": "caf\u00e9 "})") << u"café "_s;
    // The fallback is for values without a text form, not for empty ones.
    QTest::newRow("empty text is a text") << QByteArray(R"({"k": ""})") << u""_s;
    QTest::newRow("integer") << QByteArray(R"({"k": 720})") << u"720"_s;
    QTest::newRow("real") << QByteArray(R"({"k": 1.5})") << u"1.5"_s;
    QTest::newRow("boolean") << QByteArray(R"({"k": true})") << u"true"_s;
    QTest::newRow("null") << QByteArray(R"({"k": null})") << u"fallback"_s;
    QTest::newRow("list") << QByteArray(R"({"k": ["a"]})") << u"fallback"_s;
    QTest::newRow("object") << QByteArray(R"({"k": {"a": 1}})") << u"fallback"_s;
    QTest::newRow("missing") << QByteArray(R"({"other": "x"})") << u"fallback"_s;
    // The list contains the text "k", but that is an element and not a key. The lookup has to give
    // the fallback here, not throw.
    QTest::newRow("record not an object") << QByteArray(R"(["k"])") << u"fallback"_s;
}

void TestConfigStore::config_text() {
    QFETCH(QByteArray, record);
    QFETCH(QString, expected);
    QCOMPARE(::config_text(json::parse(record.toStdString()), "k", u"fallback"_s), expected);
}

// Provides a main function with an application object but no graphical one, so the tests run on a
// machine without a display.
QTEST_GUILESS_MAIN(TestConfigStore)
#include "test_config_store.moc"
