/*
 * Checks that after_first_frame() runs a job once, after the window's first frame or else after a
 * time limit, and drops it if the window is destroyed first, with one data row for each of these
 * outcomes.
 */
#include "ui/window/first_frame.h"

#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestFirstFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void job_runs_once_after_the_first_frame_data();
    void job_runs_once_after_the_first_frame();
};

void TestFirstFrame::job_runs_once_after_the_first_frame_data() {
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("window_goes");
    QTest::addColumn<int>("runs");
    QTest::newRow("shown window") << true << false << 1;
    QTest::newRow("never on screen: the fall-back runs it") << false << false << 1;
    QTest::newRow("window gone first") << true << true << 0;
}

void TestFirstFrame::job_runs_once_after_the_first_frame() {
    QFETCH(bool, shown);
    QFETCH(bool, window_goes);
    QFETCH(int, runs);
    auto window = std::make_unique<QWidget>();
    window->resize(200, 120);
    if (shown) {
        window->show();
    }
    int ran = 0;
    bool exposed_when_run = false;
    QWidget* watched = window.get();
    after_first_frame(
        watched,
        [&ran, &exposed_when_run, watched] {
            ++ran;
            // A widget that was never shown has no window handle yet, hence the null check for the
            // fall-back row.
            exposed_when_run = watched->windowHandle() != nullptr && watched->windowHandle()->isExposed();
        },
        300);
    // Never from within the call: the window's frame comes first.
    QCOMPARE(ran, 0);
    if (window_goes) {
        // The job still holds the raw pointer, so running it after this would touch a destroyed
        // widget; the row expects 0 runs.
        window.reset();
    } else if (shown) {
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!first_frame_pending(window.get()));
    } else {
        QVERIFY(!first_frame_pending(window.get()));
    }
    // 500 ms outlasts the 300 ms limit, so a second run caused by the fall-back would be counted
    // too.
    QTest::qWait(500); // past the fall-back
    QCOMPARE(ran, runs);
    if (shown && runs > 0) {
        QVERIFY(exposed_when_run);
    }
}

QTEST_MAIN(TestFirstFrame)
#include "test_first_frame.moc"
