#include "base/app_paths.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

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
    ~RootOverride() { set_app_base_dir_override({}); }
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
};

void TestAppPaths::detect_edition_data() {
    QTest::addColumn<QByteArray>("environment"); // empty: unset
    QTest::addColumn<QByteArray>("config");      // empty: no file
    QTest::addColumn<QString>("expected");

    // The test program's own name holds neither style word, so premium is the last resort.
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << u"premium"_s;
    QTest::newRow("environment trimmed and lower-cased beats config")
        << QByteArray(" Gamer ") << QByteArray(R"({"visual_style": "classic"})") << u"gamer"_s;
    QTest::newRow("environment in capitals") << QByteArray("CLASSIC") << QByteArray() << u"classic"_s;
    QTest::newRow("unknown environment value leaves it to config")
        << QByteArray("purple") << QByteArray(R"({"visual_style": "classic"})") << u"classic"_s;
    QTest::newRow("config names gamer") << QByteArray() << QByteArray(R"({"language": "en", "visual_style": "gamer"})")
                                        << u"gamer"_s;
    QTest::newRow("config value is case-sensitive") << QByteArray() << QByteArray(R"({"visual_style": "Gamer"})")
                                                    << u"premium"_s;
    QTest::newRow("config value with blanks is not trimmed")
        << QByteArray() << QByteArray(R"({"visual_style": " gamer"})") << u"premium"_s;
    QTest::newRow("config value of another type") << QByteArray() << QByteArray(R"({"visual_style": 1})")
                                                  << u"premium"_s;
    QTest::newRow("config not an object") << QByteArray() << QByteArray(R"(["gamer"])") << u"premium"_s;
    QTest::newRow("config not JSON") << QByteArray() << QByteArray("{visual_style: gamer") << u"premium"_s;
    QTest::newRow("config with byte-order mark is not JSON")
        << QByteArray() << QByteArray("\xEF\xBB\xBF{\"visual_style\": \"classic\"}") << u"premium"_s;
}

void TestAppPaths::detect_edition() {
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, config);
    QFETCH(QString, expected);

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
    QCOMPARE(::detect_edition(), expected);
}

void TestAppPaths::edition_from_program_name_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both words, classic first: gamer wins") << u"C:/Apps/Orlume Classic Gamer.exe"_s << u"gamer"_s;
    QTest::newRow("classic") << u"/opt/orlume/quillmere-classic"_s << u"classic"_s;
    QTest::newRow("capitals") << u"GAMER.EXE"_s << u"gamer"_s;
    QTest::newRow("neither") << u"/usr/bin/quillmere"_s << QString();
    QTest::newRow("folder name does not count") << u"/opt/gamer/quillmere"_s << QString();
    QTest::newRow("only the last extension is dropped") << u"quill.gamer.exe"_s << u"gamer"_s;
    QTest::newRow("the word as extension does not count") << u"quill.gamer"_s << QString();
}

void TestAppPaths::edition_from_program_name() {
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(::edition_from_program_name(program), expected);
}

void TestAppPaths::edition_asset_path_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("style's own file") << QStringList{u"assets/gamer/background.png"_s, u"assets/background.png"_s}
                                      << u"assets/gamer/background.png"_s;
    QTest::newRow("shared file when the style lacks it") << QStringList{u"assets/background.png"_s}
                                                         << u"assets/background.png"_s;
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
    set_app_edition(previous);
    QCOMPARE(path, root.path() + u'/' + expected);
}

void TestAppPaths::user_folder_data() {
    QTest::addColumn<bool>("local_app_data_set");
    QTest::addColumn<bool>("local_app_data_empty");
    QTest::newRow("LOCALAPPDATA set") << true << false;
    QTest::newRow("LOCALAPPDATA unset: home") << false << false;
    QTest::newRow("LOCALAPPDATA empty: home") << true << true;
}

void TestAppPaths::user_folder() {
    QFETCH(bool, local_app_data_set);
    QFETCH(bool, local_app_data_empty);
    const TempHome home;
    QTemporaryDir local;
    // The home folder as the system names it (Windows reads it from the user's account, not HOME).
    QString base = QDir::homePath();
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
        QTemporaryDir root;
        const RootOverride root_override(root.path());
        QCOMPARE(app_base_dir(), root.path());
        QCOMPARE(runtime_resource_path(u"bin/deno.exe"_s), root.path() + u"/bin/deno.exe"_s);
    }
    QCOMPARE(app_base_dir(), QCoreApplication::applicationDirPath());
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
