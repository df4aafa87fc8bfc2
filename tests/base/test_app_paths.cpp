/*
 * Checks where the program keeps its settings, cache, logs and resources, how it picks its visual
 * style, and which access modes its files get. The code under test depends on state of the whole
 * process: environment variables, the installation root override, the current edition and the file
 * mode mask. Tests therefore set that state before they call anything, and put the root, the
 * edition and the mask back so that later rows do not inherit them. Files are made only under
 * temporary folders, from which the expected paths are built as well.
 */
#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/log_file.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Makes the parent folders too. A failed check returns from this helper alone: the failure is
// recorded, but the calling test goes on to its next line. The file is closed, and so flushed,
// when the helper returns.
void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Points the installation root at a folder for the life of the object.
class RootOverride {
public:
    explicit RootOverride(const QString& dir) { set_app_base_dir_override(dir); }
    // Clears the override instead of bringing back an earlier one, so two of these objects must
    // not overlap.
    ~RootOverride() { set_app_base_dir_override({}); }
    // The destructor of a copy would clear the root while the original is still in use.
    RootOverride(const RootOverride&) = delete;
    RootOverride& operator=(const RootOverride&) = delete;
};

} // namespace

class TestAppPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detect_edition_data();
    void detect_edition();
    void edition_from_program_name_data();
    void edition_from_program_name();
    void edition_asset_path_data();
    void edition_asset_path();
    void user_folder_data();
    void user_folder();
    void resource_paths_join_without_testing();
    void the_settings_folder_is_the_users_alone_data();
    void the_settings_folder_is_the_users_alone();
};

// The rows follow the order of precedence: a known style in the environment, then one in the
// config file, then the fallback. A value that is not accepted counts as absent and passes the
// choice on.
void TestAppPaths::detect_edition_data() {
    QTest::addColumn<QByteArray>("environment"); // empty: unset
    QTest::addColumn<QByteArray>("config");      // empty: no file
    QTest::addColumn<QString>("expected");

    // The test program's own name holds neither style word, so premium is the last resort.
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << u"premium"_s;
    QTest::newRow("environment trimmed and lower-cased beats config")
        << QByteArray(" Gamer ") << QByteArray(R"({"visual_style": "classic"})") << u"gamer"_s;
    QTest::newRow("environment in capitals") << QByteArray("CLASSIC") << QByteArray() << u"classic"_s;
    // "purple" is no style, so the search goes on to the config file instead of ending at premium.
    QTest::newRow("unknown environment value leaves it to config")
        << QByteArray("purple") << QByteArray(R"({"visual_style": "classic"})") << u"classic"_s;
    QTest::newRow("config names gamer") << QByteArray() << QByteArray(R"({"language": "en", "visual_style": "gamer"})")
                                        << u"gamer"_s;
    // The environment value is trimmed and lower-cased, but the config value must match exactly,
    // so "Gamer" is passed over here.
    QTest::newRow("config value is case-sensitive") << QByteArray() << QByteArray(R"({"visual_style": "Gamer"})")
                                                    << u"premium"_s;
    QTest::newRow("config value with blanks is not trimmed")
        << QByteArray() << QByteArray(R"({"visual_style": " gamer"})") << u"premium"_s;
    QTest::newRow("config value of another type") << QByteArray() << QByteArray(R"({"visual_style": 1})")
                                                  << u"premium"_s;
    QTest::newRow("config not an object") << QByteArray() << QByteArray(R"(["gamer"])") << u"premium"_s;
    QTest::newRow("config not JSON") << QByteArray() << QByteArray("{visual_style: gamer") << u"premium"_s;
    // Written as an ordinary literal because a raw one would keep the \x escapes as text. The
    // style named behind the mark is valid, so premium shows that the whole file was refused.
    QTest::newRow("config with byte-order mark is not JSON")
        << QByteArray() << QByteArray("\xEF\xBB\xBF{\"visual_style\": \"classic\"}") << u"premium"_s;
}

void TestAppPaths::detect_edition() {
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, config);
    QFETCH(QString, expected);

    // Has to come before config_path() is used below, so that the config file lands in the
    // temporary home and not in the user's own.
    const TempHome home;
    QTemporaryDir root;
    const RootOverride root_override(root.path());
    // The legacy file at the installation root is never consulted for the style.
    write_file(QDir(root.path()).filePath(u"config.json"_s), R"({"visual_style": "gamer"})");
    if (!environment.isEmpty()) {
        qputenv("ORLUME_DOWNLOADER_EDITION", environment);
    }
    if (!config.isEmpty()) {
        write_file(config_path(), config);
    }
    // The leading :: is needed: inside the class the bare name means this test method, which hides
    // the function under test.
    QCOMPARE(::detect_edition(), expected);
}

void TestAppPaths::edition_from_program_name_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    // "Classic" stands first in the name, so the result shows that gamer is looked for first,
    // whatever the order of the words.
    QTest::newRow("both words, classic first: gamer wins") << u"C:/Apps/Orlume Classic Gamer.exe"_s << u"gamer"_s;
    QTest::newRow("classic") << u"/opt/orlume/quillmere-classic"_s << u"classic"_s;
    QTest::newRow("capitals") << u"GAMER.EXE"_s << u"gamer"_s;
    QTest::newRow("neither") << u"/usr/bin/quillmere"_s << QString();
    QTest::newRow("folder name does not count") << u"/opt/gamer/quillmere"_s << QString();
    // Dropping ".exe" leaves "quill.gamer", which still holds the word. In the next row the drop
    // leaves only "quill".
    QTest::newRow("only the last extension is dropped") << u"quill.gamer.exe"_s << u"gamer"_s;
    QTest::newRow("the word as extension does not count") << u"quill.gamer"_s << QString();
}

void TestAppPaths::edition_from_program_name() {
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(::edition_from_program_name(program), expected);
}

// The test asks for background.png in the gamer style, so the expected paths are those of that
// style or the shared one.
void TestAppPaths::edition_asset_path_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("style's own file") << QStringList{u"assets/gamer/background.png"_s, u"assets/background.png"_s}
                                      << u"assets/gamer/background.png"_s;
    QTest::newRow("shared file when the style lacks it") << QStringList{u"assets/background.png"_s}
                                                         << u"assets/background.png"_s;
    // A file of another style is no substitute. The shared path comes back although nothing exists
    // there, so callers must cope with a missing file.
    QTest::newRow("shared path even when missing") << QStringList{u"assets/premium/background.png"_s}
                                                   << u"assets/background.png"_s;
}

void TestAppPaths::edition_asset_path() {
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const RootOverride root_override(root.path());
    for (const QString& file : present) {
        write_file(QDir(root.path()).filePath(file), "png");
    }
    const QString previous = app_edition();
    set_app_edition(u"gamer"_s);
    const QString path = ::edition_asset_path(u"background.png"_s);
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the gamer style set for later tests.
    set_app_edition(previous);
    QCOMPARE(path, root.path() + u'/' + expected);
}

void TestAppPaths::user_folder_data() {
    QTest::addColumn<bool>("local_app_data_set");
    QTest::addColumn<bool>("local_app_data_empty");
    QTest::newRow("LOCALAPPDATA set") << true << false;
    QTest::newRow("LOCALAPPDATA unset: home") << false << false;
    // An empty value counts as unset; taken literally it would give a path with no base folder.
    QTest::newRow("LOCALAPPDATA empty: home") << true << true;
}

void TestAppPaths::user_folder() {
    QFETCH(bool, local_app_data_set);
    QFETCH(bool, local_app_data_empty);
    const TempHome home;
    QTemporaryDir local;
    // The home folder as the system names it (Windows reads it from the user's account, not HOME).
    QString base = QDir::homePath();
    // The three cases leave base at the home folder unless the variable holds a real path.
    if (!local_app_data_set) {
        qunsetenv("LOCALAPPDATA");
    } else if (local_app_data_empty) {
        qputenv("LOCALAPPDATA", QByteArray());
    } else {
        qputenv("LOCALAPPDATA", local.path().toUtf8());
        base = local.path();
    }
    const QString expected = QDir(base).filePath(u"Orlume/Quillmere"_s);
    QCOMPARE(user_config_dir(), expected);
    QCOMPARE(config_path(), expected + u"/config.json"_s);
    QCOMPARE(preview_cache_dir(), expected + u"/preview_cache"_s);
    QCOMPARE(crash_log_path(), expected + u"/crash_log.txt"_s);
    QVERIFY2(!QFileInfo::exists(expected), "computing the folder must not create it");
}

void TestAppPaths::resource_paths_join_without_testing() {
    {
        // The block bounds the life of the override, so the check after it sees the root fall back
        // to the program's own folder.
        QTemporaryDir root;
        const RootOverride root_override(root.path());
        QCOMPARE(app_base_dir(), root.path());
        // The temporary root is empty: the path is joined and returned without a look at whether
        // the file exists.
        QCOMPARE(runtime_resource_path(u"bin/deno.exe"_s), root.path() + u"/bin/deno.exe"_s);
    }
    QCOMPARE(app_base_dir(), QCoreApplication::applicationDirPath());
}

// "target" is what the action works on and "checked" is what has its mode read. They differ in the
// row where making preview_cache must also make its parent, the settings folder, private.
void TestAppPaths::the_settings_folder_is_the_users_alone_data() {
    // Paths relative to the settings folder; "~/" starts one in the home folder.
    QTest::addColumn<QString>("action"); // "folder" (make_folder_path), "file" (an atomic write), "log"
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("before"); // the mode of what is there already; -1: nothing
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("mode");

    QTest::newRow("the settings folder, made") << u"folder"_s << u"."_s << -1 << u"."_s << 0700;
    // A folder that already exists is narrowed too, from 0755 to 0700, not just accepted as it is.
    QTest::newRow("the settings folder, open to all before") << u"folder"_s << u"."_s << 0755 << u"."_s << 0700;
    QTest::newRow("a folder inside makes it") << u"folder"_s << u"preview_cache"_s << -1 << u"."_s << 0700;
    // Outside the settings folder the mask alone decides: 0777 without 022 is 0755, and for the
    // file further down 0666 without 022 is 0644.
    QTest::newRow("the download folder keeps the usual mode")
        << u"folder"_s << u"~/Videos/Orlume Downloads"_s << -1 << u"~/Videos/Orlume Downloads"_s << 0755;
    QTest::newRow("a file in it") << u"file"_s << u"queue.json"_s << -1 << u"queue.json"_s << 0600;
    QTest::newRow("a file open to all before") << u"file"_s << u"config.json"_s << 0644 << u"config.json"_s << 0600;
    QTest::newRow("a file deeper inside") << u"file"_s << u"engine/last_check"_s << -1 << u"engine/last_check"_s
                                          << 0600;
    QTest::newRow("a file elsewhere keeps the usual mode")
        << u"file"_s << u"~/Videos/picture.jpg"_s << -1 << u"~/Videos/picture.jpg"_s << 0644;
    QTest::newRow("the log file") << u"log"_s << u"logs/quillmere.log"_s << -1 << u"logs/quillmere.log"_s << 0600;
    QTest::newRow("the log file open to all before")
        << u"log"_s << u"logs/quillmere.log"_s << 0644 << u"logs/quillmere.log"_s << 0600;
}

void TestAppPaths::the_settings_folder_is_the_users_alone() {
#ifdef Q_OS_WIN
    QSKIP("Windows keeps access in the profile's ACLs, not in mode bits");
#else
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(int, before);
    QFETCH(QString, checked);
    QFETCH(int, mode);
    const TempHome home;
    // Turns a row's path into a full one: "~/" is cut off and the rest put under the temporary
    // home, anything else goes under the settings folder. cleanPath reduces the target "." to the
    // folder itself.
    const auto place = [&home](const QString& relative) {
        return relative.startsWith(u"~/"_s) ? QDir(home.path()).filePath(relative.mid(2))
                                             : QDir::cleanPath(QDir(user_config_dir()).filePath(relative));
    };
    // The expected 0755 and 0644 hold only under this mask, so it is fixed here. The guard
    // restores the caller's mask even when a check returns early.
    const mode_t saved_mask = ::umask(022);
    const auto restore_mask = qScopeGuard([saved_mask] { ::umask(saved_mask); });
    const auto mode_of = [](const QString& path) {
        struct stat info {};
        // Keeps the permission bits and drops the file type. A path that cannot be read gives -1,
        // which no row expects, so a missing file fails the comparison.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    };

    const QString path = place(target);
    if (before >= 0) {
        if (action == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            write_file(path, "old\n");
        }
        // The mode is set explicitly because the mask has a say in the mode of anything newly
        // made, but none in chmod.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(before)), 0);
    }
    if (action == u"folder") {
        QVERIFY(make_folder_path(path));
    } else if (action == u"file") {
        // The atomic write does not make missing folders, so the parent comes first, as
        // make_folder_path leaves it.
        QVERIFY(make_folder_path(QFileInfo(path).absolutePath()));
        const WriteResult written = write_file_atomically(path, "new\n");
        QVERIFY2(written.ok, qPrintable(written.error));
    } else {
        // No folder is made beforehand in the row without an old log, so the writer has to make
        // "logs" itself.
        LogFileWriter log(path);
        log.append(u"a line"_s);
        log.flush();
    }

    // Compared as octal text so that a failure reads as modes, such as 644 against 600.
    QCOMPARE(QString::number(mode_of(place(checked)), 8), QString::number(mode, 8));
#endif
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
