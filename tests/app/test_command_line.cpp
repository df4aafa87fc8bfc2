// The command line of the built executable, plus the parser itself.
#include "app/command_line.h"
#include "support/app_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Checks what the program makes of its arguments, at two levels. The table-driven tests call
// parse_command_line, select_smoke_mode and smoke_marker_dir inside the test process; the others
// start the built program through run_app or run_hooked_app and judge it by its exit code, its
// output and the files it leaves. Each method ending in _data fills the table whose rows the
// method of the same name then runs one by one. The runs of the program each get a fresh temporary
// home, so no queue or log is carried from one to the next.
class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsing_data();
    void parsing();
    void smoke_mode_selection_data();
    void smoke_mode_selection();
    void marker_dir_data();
    void marker_dir();
    void version_and_help_need_no_display();
    void unknown_option_is_an_error();
    void links_from_arguments_are_queued();
    void startup_failure_writes_crash_log();
};

void TestCommandLine::parsing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("unknown");
    QTest::addColumn<bool>("auto_download");
    QTest::newRow("links in order") << QStringList{u"https://a/1"_s, u"HTTP://b/2"_s}
                                    << QStringList{u"https://a/1"_s, u"HTTP://b/2"_s} << QString() << false;
    QTest::newRow("auto download with a link") << QStringList{u"--auto-download"_s, u"https://a/1"_s}
                                               << QStringList{u"https://a/1"_s} << QString() << true;
    // Neither switch may end up as a link or as the unknown option, even though the second one's
    // value holds another equals sign.
    QTest::newRow("self-check switches are known")
        << QStringList{u"--smoke-queue-preview"_s, u"--smoke-marker-dir=/tmp/x=y"_s} << QStringList{} << QString() << false;
    // An unknown option does not stop the parsing: the link after it is still collected.
    QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s, u"https://a/1"_s} << QStringList{u"https://a/1"_s}
                                    << u"--frobnicate"_s << false;
    // The word is dropped quietly, since only arguments that look like options are reported as
    // unknown.
    QTest::newRow("a plain word is not a link") << QStringList{u"hola"_s} << QStringList{} << QString() << false;
}

void TestCommandLine::parsing() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, links);
    QFETCH(QString, unknown);
    QFETCH(bool, auto_download);
    const CommandLine cl = parse_command_line(args);
    QCOMPARE(cl.links, links);
    QCOMPARE(cl.unknown_option, unknown);
    QCOMPARE(cl.auto_download, auto_download);
}

void TestCommandLine::smoke_mode_selection_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("mode");
    QTest::newRow("variable alone") << QStringList{} << u"extract_metadata"_s << u"extract_metadata"_s;
    // The variable asks for queue_preview and the switch for language_text; the switch decides.
    QTest::newRow("switch beats variable") << QStringList{u"--smoke-language-text"_s} << u"queue_preview"_s
                                           << u"language_text"_s;
    // The list is not the order of typing: --smoke-queue-preview is typed first here, yet
    // theme_switch is expected.
    QTest::newRow("earlier switch in the list wins")
        << QStringList{u"--smoke-queue-preview"_s, u"--smoke-theme-switch"_s} << QString() << u"theme_switch"_s;
    QTest::newRow("nothing") << QStringList{} << QString() << QString();
}

void TestCommandLine::smoke_mode_selection() {
    QFETCH(QStringList, args);
    QFETCH(QString, env);
    QFETCH(QString, mode);
    QCOMPARE(select_smoke_mode(args, env), mode);
}

void TestCommandLine::marker_dir_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("env");
    QTest::addColumn<bool>("env_set");
    QTest::addColumn<QString>("expected");
    // Cutting at the last equals sign would give "b" instead of "/tmp/a=b". The row also shows the
    // argument beating the variable.
    QTest::newRow("argument, everything after the first =")
        << QStringList{u"--smoke-marker-dir=/tmp/a=b"_s} << u"/tmp/env"_s << true << u"/tmp/a=b"_s;
    QTest::newRow("variable") << QStringList{} << u"/tmp/env"_s << true << u"/tmp/env"_s;
    // An argument with nothing after the equals sign still counts as given, so /tmp/env must not
    // be used in its place.
    QTest::newRow("empty argument means the working folder")
        << QStringList{u"--smoke-marker-dir="_s} << u"/tmp/env"_s << true << QDir::currentPath();
#ifndef Q_OS_WIN // Windows has no empty variable: setting one to nothing removes it
    QTest::newRow("empty variable means the working folder") << QStringList{} << QString() << true << QDir::currentPath();
#endif
}

void TestCommandLine::marker_dir() {
    QFETCH(QStringList, args);
    QFETCH(QString, env);
    QFETCH(bool, env_set);
    QFETCH(QString, expected);
    if (env_set) {
        qputenv("ORLUME_SMOKE_MARKER_DIR", env.toUtf8());
    }
    QCOMPARE(smoke_marker_dir(args), expected);
    // The variable belongs to the whole test process, so it is taken away before the next row sets
    // its own.
    qunsetenv("ORLUME_SMOKE_MARKER_DIR");
}

void TestCommandLine::version_and_help_need_no_display() {
    QTemporaryDir home;
    QProcessEnvironment env = app_environment(home.path());
    // With no platform plugin chosen and no display to connect to, a program that set up its
    // windows before answering would fail on Linux. Both options have to be handled before that.
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    AppRun run = run_app({u"--version"_s}, env);
    // The output is compared whole, so nothing but the version may reach standard output. The
    // number below has to change together with the program's version.
    QCOMPARE(run.exit_code, 0);
#ifdef Q_OS_WIN
    QCOMPARE(run.out, u"0.8.10\r\n"_s); // the console's own line end
#else
    QCOMPARE(run.out, u"0.8.10\n"_s);
#endif
    run = run_app({u"--help"_s}, env);
    QCOMPARE(run.exit_code, 0);
    QVERIFY(run.out.contains(u"--auto-download"_s));
    QVERIFY(run.out.contains(u"--smoke-marker-dir="_s));
}

void TestCommandLine::unknown_option_is_an_error() {
    QTemporaryDir home;
    const AppRun run = run_app({u"--frobnicate"_s}, app_environment(home.path()));
    QVERIFY(run.finished);
    // A wrong option ends with 2, which keeps it apart from the 1 of a failed start.
    QCOMPARE(run.exit_code, 2);
    QVERIFY(run.err.contains(u"--frobnicate"_s));
}

void TestCommandLine::links_from_arguments_are_queued() {
    // The queue self-check reports the queue it finds: two samples plus the one from the command line.
    QTemporaryDir home;
    const AppRun run = run_app({u"--smoke-queue-preview"_s, u"--smoke-marker-dir="_s + home.path(), u"https://a.example/v"_s},
                               app_environment(home.path()));
    QVERIFY(run.finished);
    // This run is meant to miss the self-check's expectations: the extra link makes three, so the
    // count is read from the error file and not from an ok marker.
    QFile error(home.path() + u"/queue_preview_smoke_error.txt"_s);
    QVERIFY(error.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(error.readAll());
    QVERIFY2(report.contains(u"found 3"_s), qPrintable(report));
    QVERIFY(report.endsWith(u'\n'));
    QVERIFY(report.count(u'\n') >= 3);
}

void TestCommandLine::startup_failure_writes_crash_log() {
    // The test program fails its start once the window is made, through the start-up's hook.
    QTemporaryDir home;
    const AppRun run = run_hooked_app({u"--hook-fail-at-start"_s}, app_environment(home.path()));
    QVERIFY(run.finished);
    // The exception has to be caught and turned into exit code 1; one that escaped would end the
    // process as a crash.
    QVERIFY(!run.crashed);
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains(u"quillmere: start-up failure asked for by --hook-fail-at-start"_s), qPrintable(run.err));
    QFile log(home.path() + u"/Orlume/Quillmere/crash_log.txt"_s);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Only the bare type name is looked for, so the check holds whatever the log puts around it.
    QVERIFY2(text.contains(u"runtime_error"_s), qPrintable(text));
    QVERIFY(text.contains(u"--hook-fail-at-start"_s));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
