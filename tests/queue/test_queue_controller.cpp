// The queue's controller without a window: what each action and each worker report leaves on
// show, a run from its start to its end or its stop, and how workers' events arrive.
#include "queue/paste_links.h"
#include "support/progress_report.h"
#include "queue/queue_controller.h"
#include "queue/queue_list_model.h"
#include "settings/translations.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Expected texts go through the same translation keys the controller is expected to use, so
// rewording a translation does not break these tests, but showing the wrong key does.
QString en(const char* key, const TextArgs& args = {}) { return translate(u"en"_s, QString::fromLatin1(key), args); }
QString es(const char* key, const TextArgs& args = {}) { return translate(u"es"_s, QString::fromLatin1(key), args); }

// A run the test plays the worker of: the entries it was given and its stop.
struct RecordedRun {
    // Overwritten by each launch, so the record describes the latest run.
    std::vector<RunEntry> entries;
    std::stop_token stop;
    // Counts launches, which is how a second press of start during a run is shown to launch
    // nothing.
    int starts = 0;
};

// Carries 100 percent along with the stage, as after a finished download, so a test can tell that
// the stage wins over the full bar.
ProgressEvent stage(const QString& name) {
    ProgressEvent event{100.0};
    event.stage = name;
    return event;
}

} // namespace

// The tests play the worker: they post events into _inbox and call deliver() to have them applied
// at once on this thread, so results do not depend on timing. The burst test alone leaves delivery
// to the event loop.
class TestQueueController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void actions_show_the_queue_as_it_stands_data();
    void actions_show_the_queue_as_it_stands();
    void a_run_shows_its_links_bytes_and_end();
    void stop_reaches_the_run_through_its_token();
    void a_run_end_counts_its_own_links_data();
    void a_run_end_counts_its_own_links();
    void a_burst_of_worker_events_is_one_change();

private:
    QueueController& controller() { return *_controller; }
    // Looks the id up at the moment of the call, since removing a link shifts the positions behind
    // it. The position must exist, because the result of at() is dereferenced unchecked.
    LinkId id_at(int position) { return controller().links().at(position)->id; }
    // Delivers what the workers posted, as the event loop would.
    void deliver() { controller().deliver(); }
    // Posting changes nothing on show by itself; a check made before the next delivery still sees
    // the old display.
    void post(WorkerEvent event) { _inbox->post(std::move(event)); }
    // Changes the setting alone. Texts already on show are redone by show_at_rest(), which the
    // "language" step calls afterwards.
    void set_language(const QString& code) {
        _settings->update([&](SettingsSnapshot& s) { s.language_mode = code; });
    }

    // The same inbox is held by the engine, the controller and the fixture, so events posted here
    // take the route a worker's would.
    std::shared_ptr<WorkerQueue> _inbox;
    std::shared_ptr<SharedSettings> _settings;
    std::shared_ptr<RecordedRun> _run;
    std::unique_ptr<QueueController> _controller;
};

// Runs before every test and every data row, so no queue, run record or setting carries over from
// one to the next.
void TestQueueController::init() {
    _inbox = std::make_shared<WorkerQueue>();
    _settings = std::make_shared<SharedSettings>();
    // Language and modes are set explicitly, so the expected English texts do not rest on whatever
    // the defaults are.
    _settings->update([](SettingsSnapshot& s) {
        s.language_mode = u"en"_s;
        s.media_mode = u"mp4"_s;
        s.quality_mode = u"1080p_or_less"_s;
        s.cookies_mode = u"sin_cookies"_s;
    });
    _run = std::make_shared<RecordedRun>();
    QueueControllerParts parts;
    // No engine: nothing is analysed, and runs are played by the test.
    parts.engine = std::make_shared<MediaEngine>(std::nullopt, _inbox, _settings);
    parts.inbox = _inbox;
    parts.settings = _settings;
    // Stands in for starting a worker: it records what it was handed and returns. A run therefore
    // stays open until the test posts its end event. The captured shared pointer keeps the record
    // alive for as long as the callback exists.
    parts.launch_run = [run = _run](std::vector<RunEntry> entries, std::stop_token stop) {
        run->entries = std::move(entries);
        run->stop = std::move(stop);
        ++run->starts;
    };
    _controller = std::make_unique<QueueController>(std::move(parts));
}

// Qt Test calls this after a failed check too, so the controller goes while the parts it shares
// with the fixture are still held.
void TestQueueController::cleanup() { _controller.reset(); }

void TestQueueController::actions_show_the_queue_as_it_stands_data() {
    // Steps: "add URL", "paste TEXT" (| for a new line), "remove N", "retry N", "clear",
    // "status N STATUS" (a worker's report), "language CODE" (a switch, then the queue at rest).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("action_state");
    QTest::addColumn<QString>("small_status");
    QTest::addColumn<QString>("count_label");
    QTest::addColumn<QString>("percent");

    // At rest the percent field shows a translated word instead of a number; the finished queue
    // below shows 100%.
    QTest::newRow("nothing queued") << QStringList{} << u"idle"_s << en("no_links") << queue_label(0, u"en"_s)
                                    << en("percent");
    QTest::newRow("one link") << QStringList{u"add https://a.example/1"_s} << u"ready"_s << en("one_link_prepared")
                              << queue_label(1, u"en"_s) << en("percent");
    QTest::newRow("the same link twice")
        << QStringList{u"add https://a.example/1"_s, u"add https://a.example/1"_s} << u"ready"_s
        << en("duplicate_url") << queue_label(1, u"en"_s) << en("percent");
    // Four pieces: the first and last links are added, the second is a repeat and "word" is
    // refused, which gives the outcome 2, 1, 1 and a queue of two.
    QTest::newRow("a paste with a repeat and a word")
        << QStringList{u"paste https://a.example/1|https://a.example/1|word|https://a.example/2"_s} << u"ready"_s
        << paste_status_text({2, 1, 1}, u"en"_s) << queue_label(2, u"en"_s) << en("percent");
    QTest::newRow("the last link removed")
        << QStringList{u"add https://a.example/1"_s, u"remove 0"_s} << u"idle"_s << en("no_links")
        << queue_label(0, u"en"_s) << en("percent");
    // The failed link moves from position 1 to 0 when the first is removed. The state must come
    // from what is left, so it turns to error although the last action was a removal.
    QTest::newRow("a link removed, one failed left")
        << QStringList{u"add https://a.example/1"_s, u"add https://a.example/2"_s, u"status 1 error"_s,
                       u"remove 0"_s}
        << u"error"_s << en("failed_links_small") << queue_label(1, u"en"_s) << en("percent");
    QTest::newRow("a failed link retried")
        << QStringList{u"add https://a.example/1"_s, u"status 0 error"_s, u"retry 0"_s} << u"ready"_s
        << en("retry_marked") << queue_label(1, u"en"_s) << en("percent");
    QTest::newRow("cleared") << QStringList{u"add https://a.example/1"_s, u"add https://a.example/2"_s, u"clear"_s}
                             << u"idle"_s << en("no_links") << queue_label(0, u"en"_s) << en("percent");
    // The small status and the count label must be made again in the new language, while 100% is
    // the same in both.
    QTest::newRow("a finished queue after a switch to Spanish")
        << QStringList{u"add https://a.example/1"_s, u"status 0 completado"_s, u"language es"_s} << u"downloaded"_s
        << es("download_complete_small") << queue_label(1, u"es"_s) << u"100%"_s;
    QTest::newRow("a waiting link after a switch to Spanish")
        << QStringList{u"add https://a.example/1"_s, u"language es"_s} << u"ready"_s << es("one_link_prepared")
        << queue_label(1, u"es"_s) << es("percent");
}

void TestQueueController::actions_show_the_queue_as_it_stands() {
    QFETCH(QStringList, steps);
    for (const QString& step : steps) {
        const QString verb = step.section(u' ', 0, 0);
        // Takes everything after the first space, so "status 1 error" leaves "1 error" to be split
        // again below, and "clear" leaves an empty string.
        const QString rest = step.section(u' ', 1);
        if (verb == u"add") {
            controller().add(rest);
        } else if (verb == u"paste") {
            // The copy is needed because replace() edits in place and rest is const.
            controller().add_pasted(QString(rest).replace(u'|', u'\n'));
        } else if (verb == u"remove") {
            QVERIFY(controller().remove(id_at(rest.toInt())));
        } else if (verb == u"retry") {
            controller().retry(id_at(rest.toInt()));
        } else if (verb == u"clear") {
            controller().clear();
        } else if (verb == u"status") {
            // The empty braces leave the row's remaining values unset, so the report carries
            // nothing but a status.
            post(QueueRowUpdate{id_at(rest.section(u' ', 0, 0).toInt()), rest.section(u' ', 1), {}, {}, {}});
            deliver();
        } else if (verb == u"language") {
            set_language(rest);
            controller().show_at_rest();
        } else {
            // A misspelt step must fail; skipped silently, it would let a row pass without doing
            // what its name says.
            QFAIL(qPrintable(u"unknown step "_s + step));
        }
    }
    const QueueDisplay& shown = controller().display();
    QFETCH(QString, action_state);
    QFETCH(QString, small_status);
    QFETCH(QString, count_label);
    QFETCH(QString, percent);
    QCOMPARE(shown.action_state, action_state);
    QCOMPARE(shown.small_status, small_status);
    QCOMPARE(shown.count_label, count_label);
    QCOMPARE(shown.percent, percent);
    QVERIFY(!shown.busy);
    // Checks that the controller announced its changes to the model, since a view relies on that
    // row count.
    QCOMPARE(controller().model().rowCount(), controller().links().size());
}

void TestQueueController::a_run_shows_its_links_bytes_and_end() {
    controller().add(u"https://a.example/1"_s);
    controller().add(u"https://a.example/2"_s);
    controller().add(u"https://a.example/3"_s);
    // The third link is already done when the run starts, so the run gets two entries and its
    // texts count to 2, not 3.
    post(QueueRowUpdate{id_at(2), link_status::completed, {}, {}, {}});
    deliver();

    controller().start_run();
    QCOMPARE(_run->starts, 1);
    // Only links still to download are handed over, by id and with their place in the queue.
    QCOMPARE(int(_run->entries.size()), 2);
    QCOMPARE(_run->entries[1].link_id, id_at(1));
    // The position counts from 0 in the whole queue, while the status line counts the run's links
    // from 1.
    QCOMPARE(_run->entries[1].position, 1);
    // This reference is kept across later deliveries and is expected to follow them. Were
    // display() to return a copy, the checks below would read stale values.
    const QueueDisplay& shown = controller().display();
    QVERIFY(shown.busy);
    QCOMPARE(shown.action_state, u"downloading"_s);
    QCOMPARE(shown.small_status, en("download_count", {{u"total"_s, 2}}));
    QCOMPARE(shown.percent, u"0%"_s);
    controller().start_run(); // a second press while it runs starts nothing
    QCOMPARE(_run->starts, 1);

    // The first link: its analysis, then its bytes.
    post(QueueRowUpdate{id_at(0), link_status::analyzing, {}, {}, {}});
    // Analysis and download are two reports for one link, so the line must still say link 1
    // afterwards.
    post(QueueRowUpdate{id_at(0), link_status::downloading, {}, {}, {}});
    // 1048576 of 4194304 bytes is a quarter, hence 25% and a bar of 0.25; 524288 bytes a second
    // reads as 512.0 KB/s.
    post(progress_report(1048576.0, 4194304.0, 524288.0, 6.0));
    deliver();
    QCOMPARE(shown.status_line, u"Link 1 of 2 · 1.0 MB of 4.0 MB · 512.0 KB/s · 00:06 left"_s);
    QCOMPARE(shown.percent, u"25%"_s);
    QVERIFY(!shown.bar_sliding);
    QCOMPARE(shown.bar, 0.25);

    // After its last bytes the engine merges: the bar slides and the line says so.
    post(ProgressEvent{100.0});
    // Both events arrive in one delivery, and the later stage must replace the full bar of the
    // report before it.
    post(stage(u"merging"_s));
    deliver();
    QVERIFY(shown.bar_sliding);
    QCOMPARE(shown.percent, u"..."_s);
    QCOMPARE(shown.status_line, u"Link 1 of 2 · Merging video and audio…"_s);

    // The second link fails: no full bar is left behind as if it had worked.
    post(QueueRowUpdate{id_at(0), link_status::completed, {}, {}, {}});
    // Analysis of the next link moves the count to 2. The report after it has no byte counts, so
    // the line holds the link number alone and the bar stops sliding.
    post(QueueRowUpdate{id_at(1), link_status::analyzing, {}, {}, {}});
    post(ProgressEvent{0.0});
    deliver();
    QVERIFY(!shown.bar_sliding);
    QCOMPARE(shown.status_line, u"Link 2 of 2"_s);
    post(ProgressEvent{100.0});
    // The error follows a report of 100 percent, so the display has to take the bar back to zero.
    post(QueueRowUpdate{id_at(1), link_status::error, std::nullopt, std::nullopt, u"gone"_s});
    // Posted after the row's error, so the failure is already recorded when the run ends.
    post(QueueErrorDone{});
    deliver();
    QVERIFY(!shown.busy);
    QCOMPARE(shown.action_state, u"error"_s);
    QCOMPARE(shown.small_status, en("failed_links_small"));
    QCOMPARE(shown.percent, u"0%"_s);
    QCOMPARE(shown.bar, 0.0);
    QVERIFY(!controller().timer_armed()); // the run's ticker went with it
}

void TestQueueController::stop_reaches_the_run_through_its_token() {
    controller().add(u"https://a.example/1"_s);
    controller().add(u"https://a.example/2"_s);
    controller().start_run();
    QVERIFY(!_run->stop.stop_requested());
    post(QueueRowUpdate{id_at(0), link_status::downloading, {}, {}, {}});
    deliver();

    controller().stop_run();
    // stop_run() merely asks. The worker sees the request through its token, and the controller
    // stays busy until RunStopped is delivered.
    QVERIFY(_run->stop.stop_requested());
    QVERIFY(controller().display().stopping);
    QVERIFY(controller().display().busy); // until the run says it has ended

    // The run ends with its link in progress not finished: it is pending again.
    post(RunStopped{});
    deliver();
    const QueueDisplay& shown = controller().display();
    QVERIFY(!shown.busy);
    QVERIFY(!shown.stopping);
    QCOMPARE(shown.action_state, u"ready"_s);
    QCOMPARE(shown.small_status, en("run_stopped_small"));
    // The link was downloading when the stop came. Back at pending, it can be handed to the next
    // run.
    QCOMPARE(controller().links().at(0)->status, link_status::pending);

    // The next run has a stop of its own.
    controller().start_run();
    QCOMPARE(_run->starts, 2);
    // The record now holds the second launch's token. Sharing the first run's stop source would
    // make the new run look stopped from the start.
    QVERIFY(!_run->stop.stop_requested());
    // Closing stops it as well.
    controller().close();
    QVERIFY(_run->stop.stop_requested());
}

void TestQueueController::a_run_end_counts_its_own_links_data() {
    // Links 0..3 are queued; `before` marks some completed before the run starts; `during` sets
    // statuses while it runs ("N STATUS"), "add" queues one more link then; the run ends with `end`.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("during");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("downloaded");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("stopped");

    const QString completed = link_status::completed;
    const QString error = link_status::error;
    QTest::newRow("all downloaded") << QStringList{}
                                    << QStringList{u"0 "_s + completed, u"1 "_s + completed, u"2 "_s + completed,
                                                   u"3 "_s + completed}
                                    << u"done"_s << 4 << 0 << false;
    QTest::newRow("one failed") << QStringList{}
                                << QStringList{u"0 "_s + completed, u"1 "_s + error, u"2 "_s + completed,
                                               u"3 "_s + completed}
                                << u"error"_s << 3 << 1 << false;
    // Links 0 and 1 were done beforehand and the added one lands at position 4, outside the run.
    // That leaves link 2 downloaded and link 3 failed: 1 and 1.
    QTest::newRow("links done before the run and added during it are not its own")
        << QStringList{u"0 "_s + completed, u"1 "_s + completed}
        << QStringList{u"add"_s, u"2 "_s + completed, u"3 "_s + error} << u"error"_s << 1 << 1 << false;
    // Link 1 is still being analysed when the run stops, so it counts as neither downloaded nor
    // failed.
    QTest::newRow("stopped after one") << QStringList{} << QStringList{u"0 "_s + completed, u"1 analizando"_s}
                                       << u"stopped"_s << 1 << 0 << true;
}

void TestQueueController::a_run_end_counts_its_own_links() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, during);
    QFETCH(QString, end);
    for (int i = 0; i < 4; ++i) {
        controller().add(u"https://a.example/%1"_s.arg(i));
    }
    // Delivers after every step, so each status is applied before the next position is looked up.
    const auto set_status = [this](const QString& step) {
        post(QueueRowUpdate{id_at(step.section(u' ', 0, 0).toInt()), step.section(u' ', 1), {}, {}, {}});
        deliver();
    };
    for (const QString& step : before) {
        set_status(step);
    }
    // Connected before the run starts, so an end signalled too early would be caught too.
    QSignalSpy ends(&controller(), &QueueController::run_ended);
    controller().start_run();
    for (const QString& step : during) {
        if (step == u"add") {
            controller().add(u"https://a.example/added"_s);
        } else {
            set_status(step);
        }
    }
    // Finished links do not end a run: in the first row all four are complete here, yet the end
    // waits for the worker's closing event.
    QCOMPARE(ends.count(), 0);
    if (end == u"stopped") {
        controller().stop_run();
        post(RunStopped{});
    } else {
        // Both branches are wrapped in WorkerEvent because the conditional operator needs one
        // common type.
        post(end == u"done" ? WorkerEvent{DownloadDone{}} : WorkerEvent{QueueErrorDone{}});
    }
    deliver();
    QCOMPARE(ends.count(), 1);
    // The first front() is the first emission and the second its first argument, held as a
    // QVariant.
    const auto ended = ends.front().front().value<RunEnd>();
    QTEST(ended.downloaded, "downloaded");
    QTEST(ended.failed, "failed");
    QTEST(ended.stopped, "stopped");
}

void TestQueueController::a_burst_of_worker_events_is_one_change() {
    controller().add(u"https://a.example/1"_s);
    QSignalSpy changes(&controller(), &QueueController::display_changed);
    QSignalSpy passes(&controller(), &QueueController::delivered);
    // The spies are made after add(), yet that link's log line still reaches this one, so it was
    // waiting for delivery at this point.
    QSignalSpy lines(&controller(), &QueueController::log_line);
    // Read on this thread beforehand; the worker's lambda gets just the id and the inbox and never
    // touches the controller.
    const LinkId link = id_at(0);
    // Posted from a worker's thread while this thread is busy: one queued call takes them all.
    std::thread([inbox = _inbox, link] {
        for (int i = 0; i < 100; ++i) {
            inbox->post(SmallStatusEvent{u"step %1"_s.arg(i)});
            inbox->post(LogEvent{u"line %1"_s.arg(i)});
            inbox->post(QueueRowUpdate{link, i % 2 ? link_status::analyzing : link_status::pending, {}, {}, {}});
        }
    }).join();
    // The thread has been joined, so all 300 events are waiting before the event loop first runs
    // here.
    QTRY_COMPARE(passes.count(), 1);
    // Gives a surplus queued call the chance to run; without this turn of the loop a second pass
    // could go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(passes.count(), 1);
    // A hundred status texts lead to one change signal and the last text wins, whereas log lines
    // are passed on one by one.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(lines.count(), 101); // the added link's line came first
    QCOMPARE(controller().display().small_status, u"step 99"_s);
    // Nothing is scheduled once the burst is applied.
    QVERIFY(!controller().timer_armed());
}

QTEST_GUILESS_MAIN(TestQueueController)
#include "test_queue_controller.moc"
