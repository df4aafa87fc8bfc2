// The built executable driven through its self-check modes, each in a fresh home, reading the
// marker files and the settings it leaves behind.
#include "support/app_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Starts the built program in its self-check modes and judges it by what it leaves on disk: marker
// files, the saved settings, and a queue file that must come through untouched. Where a test needs
// a starting state, write_file lays it down before the run; read_file and config_in look at the
// result afterwards. Each run has a fresh temporary home, so the tests do not depend on their
// order. A missing file reads as empty bytes, which makes a comparison with an expected marker
// fail without a separate check.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, because a fresh home has none. The file is closed when the
// helper returns, so the bytes are in place before the program starts.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing or empty file gives a null value, since parsing empty text would throw.
nlohmann::json config_in(const QString& home) {
    const QByteArray bytes = read_file(home + u"/Orlume/Quillmere/config.json"_s);
    return bytes.isEmpty() ? nlohmann::json() : nlohmann::json::parse(bytes.toStdString());
}

} // namespace

class TestSelfChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theme_switch_leaves_gamer_and_spanish();
    void checking_modes_pass_in_either_language_data();
    void checking_modes_pass_in_either_language();
    void initial_language_precedence_data();
    void initial_language_precedence();
    void switch_beats_variable_and_marker_dir_is_created();
};

void TestSelfChecks::theme_switch_leaves_gamer_and_spanish() {
    QTemporaryDir home;
    const AppRun run = run_app({u"--smoke-theme-switch"_s}, app_environment(home.path()));
    QVERIFY2(run.finished && !run.crashed, qPrintable(run.err));
    QCOMPARE(run.exit_code, 0);
    const auto config = config_in(home.path());
    // The defaults handed to value() differ from what is expected, so a setting that was never
    // saved fails just like a wrong one.
    QCOMPARE(config.value("visual_style", ""), std::string("gamer"));
    QCOMPARE(config.value("language", ""), std::string("es"));
    QCOMPARE(config.value("led_effect", false), true);
}

void TestSelfChecks::checking_modes_pass_in_either_language_data() {
    QTest::addColumn<QString>("mode_switch");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("marker");
    QTest::newRow("language text from Spanish") << u"--smoke-language-text"_s << u"es"_s << u"language_smoke_ok.txt"_s;
    QTest::newRow("language text from English") << u"--smoke-language-text"_s << u"en"_s << u"language_smoke_ok.txt"_s;
    QTest::newRow("queue preview in Spanish") << u"--smoke-queue-preview"_s << u"es"_s << u"queue_preview_smoke_ok.txt"_s;
    QTest::newRow("queue preview in English") << u"--smoke-queue-preview"_s << u"en"_s << u"queue_preview_smoke_ok.txt"_s;
}

void TestSelfChecks::checking_modes_pass_in_either_language() {
    QFETCH(QString, mode_switch);
    QFETCH(QString, language);
    QFETCH(QString, marker);
    QTemporaryDir home;
    // The row's language is saved before the start, so each mode has to pass whichever language
    // the program begins in.
    write_file(home.path() + u"/Orlume/Quillmere/config.json"_s,
               QByteArray("{\"language\": \"") + language.toUtf8() + "\", \"install_language_signature\": null}");
    // The user's kept queue is neither read (it would be put aside) nor written (the queue
    // preview adds links).
    const QString queue = home.path() + u"/Orlume/Quillmere/queue.json"_s;
    write_file(queue, "not a queue");
    const QString markers = home.path() + u"/markers"_s;
    const AppRun run = run_app({mode_switch, u"--smoke-marker-dir="_s + markers}, app_environment(home.path()));
    QVERIFY2(run.finished && !run.crashed, qPrintable(run.err));
    // Unchanged bytes show that the queue was not written, and the absence of a .bad file shows
    // that it was not read and put aside.
    QCOMPARE(read_file(queue), QByteArray("not a queue"));
    QVERIFY(!QFile::exists(queue + u".bad"_s));
    // The error marker's name is derived from the ok marker's: language_smoke_ok.txt gives
    // language_smoke_error.txt. replace() changes the string it is called on, hence the copy, as
    // marker is needed unchanged below. The error is checked first so that its text appears in the
    // test's output.
    const QByteArray error = read_file(markers + u"/"_s + QString(marker).replace(u"_ok.txt"_s, u"_error.txt"_s));
    QVERIFY2(error.isEmpty(), error.constData());
    QCOMPARE(read_file(markers + u'/' + marker), QByteArray("ok"));
    if (mode_switch == u"--smoke-queue-preview") {
        const auto config = config_in(home.path());
        QCOMPARE(config.value("media_mode", ""), std::string("jpeg"));
        QCOMPARE(config.value("quality_mode", ""), std::string("best"));
    }
}

void TestSelfChecks::initial_language_precedence_data() {
    QTest::addColumn<QString>("env_language");
    QTest::addColumn<QByteArray>("install_file");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing anywhere") << QString() << QByteArray() << QByteArray() << u"es"_s;
    // The value is trimmed and put in lower case: " EN " counts as en.
    QTest::newRow("environment without config") << u" EN "_s << QByteArray() << QByteArray() << u"en"_s;
    // The literal is in two pieces because a hex escape takes in every hex digit that follows it:
    // written together, the E of EN would become part of \xBF.
    QTest::newRow("installer file with BOM and line break")
        << QString() << QByteArray("\xEF\xBB\xBF" "EN\r\n") << QByteArray() << u"en"_s;
    QTest::newRow("config wins over the environment")
        << u"en"_s << QByteArray() << QByteArray("{\"language\": \"es\"}") << u"es"_s;
    // The installer file says en, but with no signature saved in the config it does not override
    // the es chosen there.
    QTest::newRow("config without signature keeps its language")
        << QString() << QByteArray("en") << QByteArray("{\"language\": \"es\"}") << u"es"_s;
    // The saved signature, es:1, does not fit a file that now says en, so this time the file wins
    // over the config. Compare the row above, where only the signature is missing.
    QTest::newRow("changed installer file imposes its language")
        << QString() << QByteArray("en") << QByteArray("{\"language\": \"es\", \"install_language_signature\": \"es:1\"}")
        << u"en"_s;
}

void TestSelfChecks::initial_language_precedence() {
    QFETCH(QString, env_language);
    QFETCH(QByteArray, install_file);
    QFETCH(QByteArray, config);
    QFETCH(QString, expected);
    QTemporaryDir home;
    QTemporaryDir install; // a copy of the program, so its installation root can hold the file
    const QString program = install.path() + u'/' + QFileInfo(app_executable()).fileName();
    QVERIFY(QFile::copy(app_executable(), program));
    // The copy must be executable to be started, whatever permissions came along with the
    // original.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Empty bytes in a row mean that the file is not there at all, not that it is empty. The
    // config and the environment variable below are treated the same way.
    if (!install_file.isEmpty()) {
        write_file(install.path() + u"/initial_language.txt"_s, install_file);
    }
    if (!config.isEmpty()) {
        write_file(home.path() + u"/Orlume/Quillmere/config.json"_s, config);
    }
    QProcessEnvironment env = app_environment(home.path());
    if (!env_language.isEmpty()) {
        env.insert(u"ORLUME_DOWNLOADER_LANGUAGE"_s, env_language);
    }
    env.insert(u"ORLUME_SMOKE_TEST"_s, u"initial_language"_s);
    // Started directly, as run_app is not told which program to run and this has to be the copy
    // beside the installer file.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {u"--smoke-marker-dir="_s + home.path() + u"/m"_s});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // This mode writes one marker holding just the language code; the exact comparison leaves no
    // room for a line break.
    QCOMPARE(QString::fromUtf8(read_file(home.path() + u"/m/initial_language_smoke.txt"_s)), expected);
}

void TestSelfChecks::switch_beats_variable_and_marker_dir_is_created() {
    QTemporaryDir home;
    QProcessEnvironment env = app_environment(home.path());
    env.insert(u"ORLUME_SMOKE_TEST"_s, u"queue_preview"_s);
    const QString nested = home.path() + u"/a/b/c"_s;
    // Mode and folder are each given twice with different values, so a variable that wrongly won
    // would show in the files left behind.
    env.insert(u"ORLUME_SMOKE_MARKER_DIR"_s, home.path() + u"/ignored"_s);
    const AppRun run = run_app({u"--smoke-language-text"_s, u"--smoke-marker-dir="_s + nested}, env);
    QVERIFY(run.finished);
    QCOMPARE(read_file(nested + u"/language_smoke_ok.txt"_s), QByteArray("ok"));
    QVERIFY(!QFile::exists(nested + u"/queue_preview_smoke_ok.txt"_s));
    // The folder that lost must not even be created, let alone written to.
    QVERIFY(!QDir(home.path() + u"/ignored"_s).exists());
}

QTEST_GUILESS_MAIN(TestSelfChecks)
#include "test_self_checks.moc"
