// The system's request to end the program reaches the thread that made the listener as a signal:
// SIGTERM, SIGINT and SIGHUP on Linux; a console's Ctrl+C and Ctrl+Break (the same handler as its
// close, logoff and shutdown) on Windows.
#include "base/termination_requests.h"

#include "support/temp_home.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class TestTerminationRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void request_arrives_as_a_signal_data();
    void request_arrives_as_a_signal();
};

void TestTerminationRequests::request_arrives_as_a_signal_data() {
    QTest::addColumn<int>("request");
#ifdef Q_OS_WIN
    QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT);
    QTest::newRow("Ctrl+C") << int(CTRL_C_EVENT);
#else
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
#endif
}

void TestTerminationRequests::request_arrives_as_a_signal() {
    QFETCH(int, request);
    TerminationRequests requests;
    QSignalSpy spy(&requests, &TerminationRequests::requested);
#ifdef Q_OS_WIN
    if (request == CTRL_BREAK_EVENT && running_under_wine()) {
        QSKIP("Wine 8 generates Ctrl+C for a whole console, not Ctrl+Break.");
    }
    // A console of this process's own, so that the event reaches nobody else (the program that
    // started the test shares the first one).
    FreeConsole();
    QVERIFY(AllocConsole());
    SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl+C is delivered to handlers at all
    QVERIFY(GenerateConsoleCtrlEvent(static_cast<DWORD>(request), 0));
#else
    QVERIFY(std::raise(request) == 0);
#endif
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(spy.at(0).at(0).toInt(), request);
}

QTEST_GUILESS_MAIN(TestTerminationRequests)
#include "test_termination_requests.moc"
