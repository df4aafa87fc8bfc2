/*
 * Checks the text of a crash report, its writing to disk, the naming of exceptions and call
 * chains, and the reports left by real crashes. For the real ones the program plays two roles: the
 * parent test starts this same executable with an environment variable set, and the child finds it
 * in main, installs the handlers, writes a short log and faults. The parent then reads the report
 * the child left behind, so both processes must arrive at the same paths.
 */
#include "base/app_paths.h"
#include "base/crash_log.h"
#include "base/log_file.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer builds leave this undefined, and crash_writes_the_log then skips itself.
#define CRASHES_REPORTED 1
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The test runs itself again with this variable set to make a crash of that kind.
constexpr const char* FAULT_VARIABLE = "QUILL_CRASH_LOG_TEST_FAULT";
constexpr const char* LOG_LINE = "[2026-12-18 10:00:00] the line before the fault";

// Never reached: the compiler cannot tell, so the recursion below stays real.
volatile int stop_depth = -1;

// Recurses until the stack runs out; the volatile buffer keeps each frame real.
[[gnu::noinline]] int overflow_stack(int depth) {
    // At 4096 bytes a frame, an 8 MiB stack holds fewer than 2048 of these calls.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == stop_depth) {
        return depth;
    }
    // The addition after the call keeps this from being a tail call, which could reuse one frame
    // and never fill the stack.
    return overflow_stack(depth + 1) + frame[0];
}

// The pointer itself is volatile too, so the compiler must load it at run time and cannot reason
// from its being null to drop the store.
volatile int* volatile nowhere = nullptr;

// The child's whole life: the handlers, a line in the log, then the fault.
[[noreturn]] void crash_now(const QByteArray& how) {
    install_crash_signal_handlers();
    // QFile does not create missing folders, so the log could not be opened in a fresh home
    // without this.
    QDir().mkpath(QFileInfo(log_file_path()).absolutePath());
    QFile log(log_file_path());
    if (log.open(QIODevice::WriteOnly)) {
        log.write(QByteArray("[2026-12-18 09:59:59] an earlier line\n") + LOG_LINE + '\n');
        // Closing flushes the buffered lines to the file; the fault that follows runs no
        // destructors to do it.
        log.close();
    }
    if (how == "stack") {
        overflow_stack(0);
    } else {
        // The fault happens off the main thread, so the report has to describe the thread that
        // failed.
        std::thread worker([] { *nowhere = 1; });
        worker.join();
    }
    // Reached when the fault did not end the process. Exit code 0 counts as a normal exit, which
    // fails the parent's CrashExit check.
    std::_Exit(0);
}

// Gives an empty array when the file cannot be opened, so a missing report fails the comparisons.
// Without the Text flag, "\r\n" arrives unchanged.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef Q_OS_WIN
const QByteArray EOL = "\r\n";
#else
const QByteArray EOL = "\n";
#endif

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name.
class TestCrashLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void report_form_data();
    void report_form();
    void written_replacing_earlier_content();
    void unwritable_folder_reports_failure();
    void kind_and_call_chain();
    void crash_writes_the_log_data();
    void crash_writes_the_log();
};

void TestCrashLog::report_form_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QByteArray>("expected");
    // With an empty trace the "Call chain" heading is left out as well.
    QTest::newRow("without a call chain") << u"std::runtime_error"_s << u"boom"_s << QString()
                                          << QByteArray("std::runtime_error: boom" + EOL);
    // The message's own "\r\n" is expected on both platforms: Windows must not double it to
    // "\r\r\n". The trace lacks a final line end and gains one.
    QTest::newRow("with a call chain and mixed line ends")
        << u"VError"_s << u"line one\r\nline two"_s << u"  frame a\n  frame b"_s
        << QByteArray("VError: line one" + (EOL == "\n" ? QByteArray("\r\n") : EOL) + "line two" + EOL +
                      "Call chain (innermost first):" + EOL + "  frame a" + EOL + "  frame b" + EOL);
}

void TestCrashLog::report_form() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, trace);
    QFETCH(QByteArray, expected);
    QCOMPARE(crash_report_text(kind, message, trace).toUtf8(), expected);
}

void TestCrashLog::written_replacing_earlier_content() {
    const TempHome home;
    // The folder must be absent at first, so that the next call proves it gets created.
    QVERIFY(!QFileInfo::exists(user_config_dir()));
    QVERIFY(write_crash_log(u"std::runtime_error"_s, u"a long first message"_s, u"  frame\n"_s));
    QVERIFY(read_bytes(crash_log_path()).startsWith("std::runtime_error: a long first message"));

    QVERIFY(write_crash_log(u"E"_s, u"Falló: ñ"_s, QString()));
    // The second report is shorter than the first, and comparing the whole file shows any bytes
    // left over from the longer one.
    QCOMPARE(read_bytes(crash_log_path()), QByteArray("E: Fall\xC3\xB3: \xC3\xB1" + EOL));
}

void TestCrashLog::unwritable_folder_reports_failure() {
    const TempHome home;
    // A plain file takes the name, so a folder of that name cannot be created there.
    QFile blocker(home.path() + u"/Orlume"_s);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!write_crash_log(u"E"_s, u"m"_s, QString()));
}

void TestCrashLog::kind_and_call_chain() {
    try {
        throw std::out_of_range("x");
    } catch (const std::exception& error) {
        // typeid on a reference to a polymorphic type gives the dynamic type, here
        // std::out_of_range and not the std::exception of the catch clause.
        QCOMPARE(exception_kind_name(typeid(error)), u"std::out_of_range"_s);
    }
#if defined(__GLIBC__)
    const QString trace = current_stack_trace();
    QVERIFY(trace.count(u'\n') >= 2);
    QVERIFY(trace.startsWith(u"  "_s));
#endif
}

void TestCrashLog::crash_writes_the_log_data() {
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QByteArray>("report_start");
    QTest::addColumn<QByteArray>("thread");
#ifdef Q_OS_WIN
    QTest::newRow("stack overflow") << QByteArray("stack") << QByteArray("EXCEPTION_STACK_OVERFLOW: ")
                                    << QByteArray(" (the main thread)");
    QTest::newRow("bad memory access on a worker thread")
        << QByteArray("memory") << QByteArray("EXCEPTION_ACCESS_VIOLATION: the program met an unhandled exception")
        << QByteArray(" (a worker thread)");
#else
    QTest::newRow("stack overflow") << QByteArray("stack")
                                    << QByteArray("SIGSEGV: the program received a fatal signal") << QByteArray();
    QTest::newRow("bad memory access on a worker thread")
        << QByteArray("memory") << QByteArray("SIGSEGV: the program received a fatal signal") << QByteArray();
#endif
}

void TestCrashLog::crash_writes_the_log() {
#ifndef CRASHES_REPORTED
    QSKIP("crashes are handled by the sanitizer here");
#else
    QFETCH(QByteArray, how);
    QFETCH(QByteArray, report_start);
    QFETCH(QByteArray, thread);
    if (how == "stack" && running_under_wine()) {
        // Wine 8 cannot hand a stack overflow to the program ("virtual_setup_exception stack
        // overflow"): it ends the process before any filter runs. Real Windows delivers it.
        QSKIP("Wine ends a process whose stack overflows without raising the exception");
    }
    const TempHome home;
    QProcess child;
    // Copied while TempHome is alive, then given one extra variable. The parent's own environment
    // stays without it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(FAULT_VARIABLE), QString::fromLatin1(how));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    // Tells a real crash from the child's fallback exit with code 0.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QByteArray report = read_bytes(crash_log_path());
    QVERIFY2(report.startsWith(report_start), report.constData());
    QVERIFY2(report.contains("Call chain"), report.constData());
#ifdef Q_OS_WIN
    // Where it happened, on which thread, and what the program was doing just before.
    QVERIFY2(report.contains("\r\nAddress: "), report.constData());
    QVERIFY2(report.contains("\r\nThread: "), report.constData());
    QVERIFY2(report.contains(thread), report.constData());
    if (how == "memory") {
        QVERIFY2(report.contains("Access: write to 0x0"), report.constData());
    }
    // Both log lines are expected in file order, indented by two blanks and with "\r\n", though
    // the child wrote them with "\n".
    const QByteArray tail =
        QByteArray("Last lines of the log:\r\n  [2026-12-18 09:59:59] an earlier line\r\n  ") + LOG_LINE + "\r\n";
    QVERIFY2(report.contains(tail), report.constData());
#else
    Q_UNUSED(thread);
#endif
#endif
}

int main(int argc, char** argv) {
    // Tested before anything else, so the child never reaches the tests and cannot start children
    // of its own. A variable set to nothing counts as unset.
    if (const QByteArray how = qgetenv(FAULT_VARIABLE); !how.isEmpty()) {
        crash_now(how);
    }
    QCoreApplication app(argc, argv);
    TestCrashLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_log.moc"
