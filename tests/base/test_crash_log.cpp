#include "base/app_paths.h"
#include "base/crash_log.h"

#include "support/temp_home.h"

#include <QFile>
#include <QtTest>

#include <stdexcept>

#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
#define CRASH_SIGNALS_HANDLED 1
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef CRASH_SIGNALS_HANDLED
// Never reached: the compiler cannot tell, so the recursion below stays real.
volatile int stop_depth = -1;

// Recurses until the stack runs out; the volatile buffer keeps each frame real.
[[gnu::noinline]] int overflow_stack(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == stop_depth) {
        return depth;
    }
    return overflow_stack(depth + 1) + frame[0];
}
#endif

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

class TestCrashLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void report_form_data();
    void report_form();
    void written_replacing_earlier_content();
    void unwritable_folder_reports_failure();
    void kind_and_call_chain();
    void fatal_signal_writes_the_log_data();
    void fatal_signal_writes_the_log();
};

void TestCrashLog::report_form_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("without a call chain") << u"std::runtime_error"_s << u"boom"_s << QString()
                                          << QByteArray("std::runtime_error: boom" + EOL);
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
    QVERIFY(!QFileInfo::exists(user_config_dir()));
    QVERIFY(write_crash_log(u"std::runtime_error"_s, u"a long first message"_s, u"  frame\n"_s));
    QVERIFY(read_bytes(crash_log_path()).startsWith("std::runtime_error: a long first message"));

    QVERIFY(write_crash_log(u"E"_s, u"Falló: ñ"_s, QString()));
    QCOMPARE(read_bytes(crash_log_path()), QByteArray("E: Fall\xC3\xB3: \xC3\xB1" + EOL));
}

void TestCrashLog::unwritable_folder_reports_failure() {
    const TempHome home;
    QFile blocker(home.path() + u"/Orlume"_s);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!write_crash_log(u"E"_s, u"m"_s, QString()));
}

void TestCrashLog::kind_and_call_chain() {
    try {
        throw std::out_of_range("x");
    } catch (const std::exception& error) {
        QCOMPARE(exception_kind_name(typeid(error)), u"std::out_of_range"_s);
    }
#if defined(__GLIBC__)
    const QString trace = current_stack_trace();
    QVERIFY(trace.count(u'\n') >= 2);
    QVERIFY(trace.startsWith(u"  "_s));
#endif
}

void TestCrashLog::fatal_signal_writes_the_log_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("stack overflow") << 0;
    QTest::newRow("bad memory access") << 1;
}

void TestCrashLog::fatal_signal_writes_the_log() {
#ifndef CRASH_SIGNALS_HANDLED
    QSKIP("fatal signals are handled by the platform or the sanitizer here");
#else
    QFETCH(int, how);
    const TempHome home;
    install_crash_signal_handlers(); // takes the crash log path of this home
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (how == 0) {
            overflow_stack(0);
        } else {
            ::raise(SIGSEGV);
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    const QByteArray report = read_bytes(crash_log_path());
    QVERIFY2(report.startsWith("SIGSEGV: the program received a fatal signal"), report.constData());
    QVERIFY(report.contains("Call chain"));
#endif
}

QTEST_GUILESS_MAIN(TestCrashLog)
#include "test_crash_log.moc"
