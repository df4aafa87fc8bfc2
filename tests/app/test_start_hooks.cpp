// The hooks that tests, benchmarks and the documentation pictures use live in the test program
// (tests/programs/hooked_app) alone: the shipped executable carries none of them, and the test
// program's hooks do what they say.
#include "support/app_runner.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether `bytes` hold `text` as the program would store it: as 8-bit characters (a C string) or
// as UTF-16 (a QString literal).
bool holds(const QByteArray& bytes, const QString& text) {
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes.contains(text.toLatin1()) || bytes.contains(utf16);
}

} // namespace

class TestStartHooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shipped_program_carries_no_hook_data();
    void shipped_program_carries_no_hook();
    void hooked_program_leaves_once_shown();
    void hooked_program_pictures_a_window_data();
    void hooked_program_pictures_a_window();
    void hooked_program_refuses_an_unknown_hook_data();
    void hooked_program_refuses_an_unknown_hook();
};

void TestStartHooks::shipped_program_carries_no_hook_data() {
    // in_hooked: the test program must hold it, which shows the search finds such a name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("in_hooked");
    QTest::newRow("screenshot variables") << u"QUILLMERE_SCREENSHOT"_s << false;
    QTest::newRow("exit when shown variable") << u"QUILLMERE_EXIT_WHEN_SHOWN"_s << false;
    QTest::newRow("fail at start variable") << u"QUILLMERE_FAIL_AT_STARTUP"_s << false;
    QTest::newRow("hook options") << u"--hook-"_s << true;
    QTest::newRow("screenshot option") << u"--hook-screenshot-window"_s << true;
    QTest::newRow("fail at start message") << u"start-up failure asked for"_s << true;
    QTest::newRow("exit when shown filter") << u"ExitWhenExposed"_s << true;
}

void TestStartHooks::shipped_program_carries_no_hook() {
    QFETCH(QString, name);
    QFETCH(bool, in_hooked);
    const QByteArray shipped = file_bytes(app_executable());
    QVERIFY2(shipped.size() > 100000, qPrintable(app_executable()));
    // The search reads the program indeed: a name of its own is found.
    QVERIFY(holds(shipped, u"ORLUME_SMOKE_TEST"_s));
    QVERIFY2(!holds(shipped, name), qPrintable(name + u" in "_s + app_executable()));
    if (in_hooked) {
        QVERIFY2(holds(file_bytes(hooked_app_executable()), name), qPrintable(name + u" missing"_s));
    }
}

void TestStartHooks::hooked_program_leaves_once_shown() {
    QTemporaryDir home;
    const AppRun run = run_hooked_app({u"--hook-exit-when-shown"_s}, app_environment(home.path()));
    QVERIFY2(run.finished && !run.crashed, qPrintable(run.err));
    QCOMPARE(run.exit_code, 0);
}

void TestStartHooks::hooked_program_pictures_a_window_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("notice"); // the size of the notice pictured; empty for the main window
    QTest::newRow("main window") << QStringList{u"--hook-screenshot-delay=500"_s} << QSize();
    QTest::newRow("help window") << QStringList{u"--hook-screenshot-window=help"_s,
                                                u"--hook-screenshot-delay=1500"_s}
                                 << QSize(760, 390);
    QTest::newRow("failed links notice")
        << QStringList{u"--hook-screenshot-window=failed"_s, u"--hook-screenshot-delay=1500"_s}
        << QSize(760, 390);
}

void TestStartHooks::hooked_program_pictures_a_window() {
    QFETCH(QStringList, options);
    QFETCH(QSize, notice);
    QTemporaryDir home;
    const QString picture = home.filePath(u"window.png"_s);
    // The window closes by itself once pictured.
    const AppRun run =
        run_hooked_app(options << u"--hook-screenshot="_s + picture, app_environment(home.path()));
    QVERIFY2(run.finished && !run.crashed, qPrintable(run.err));
    QCOMPARE(run.exit_code, 0);
    const QImage image(picture);
    QVERIFY2(!image.isNull(), qPrintable(run.err));
    if (notice.isValid()) {
        QCOMPARE(image.size(), notice);
    } else {
        // The main window: larger than a notice on the offscreen platform's 800 x 600 screen.
        QVERIFY2(image.width() > 760 && image.height() > 390,
                 qPrintable(u"%1 x %2"_s.arg(image.width()).arg(image.height())));
    }
}

void TestStartHooks::hooked_program_refuses_an_unknown_hook_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("unknown") << u"--hook-frobnicate"_s;
    QTest::newRow("empty picture file") << u"--hook-screenshot="_s;
    QTest::newRow("unknown window") << u"--hook-screenshot-window=log"_s;
    QTest::newRow("delay not a number") << u"--hook-screenshot-delay=soon"_s;
    QTest::newRow("delay too long") << u"--hook-screenshot-delay=60001"_s;
}

void TestStartHooks::hooked_program_refuses_an_unknown_hook() {
    QFETCH(QString, option);
    QTemporaryDir home;
    const AppRun run = run_hooked_app({option}, app_environment(home.path()));
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 2);
    QVERIFY2(run.err.contains(option), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestStartHooks)
#include "test_start_hooks.moc"
