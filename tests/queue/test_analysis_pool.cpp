/*
 * Runs the analysis pool against fake engine processes and checks both the events it posts and the
 * fake's record of what ran. A test writes the fake's script, makes an engine and a pool, queues
 * links, waits until pending() is 0 and then drains the events. Where timing matters, the script
 * holds the engines on a gate file that the test creates once it has looked. The fake, the events
 * and the settings sit in _bed, which is shared by the tests and reset before each one.
 */
#include "queue/analysis_pool.h"
#include "engine/media_engine.h"
#include "support/engine_test_bed.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <thread>

using namespace Qt::Literals::StringLiterals;
using nlohmann::json;

namespace {

// The tests queue link number i (from 0) with id i + 1: 0 names no link.
int index_of(LinkId link) {
    return static_cast<int>(link) - 1;
}

} // namespace

// The background analyses: how many engines run at once, cancelling, sharing the engines with a
// download.
class TestAnalysisPool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pool_runs_at_most_three_engines();
    void pool_cancel_data();
    void pool_cancel();
    void analyses_and_download_share_three_engines();
    void pool_starts_nothing_without_engine();

private:
    EngineTestBed _bed;
};

void TestAnalysisPool::initTestCase() {
    QVERIFY(QFileInfo(fake_engine_path()).isExecutable());
    QVERIFY(_bed.isolate());
}

void TestAnalysisPool::cleanupTestCase() {
    _bed.restore();
}

// Runs before each data row as well, so the second row of pool_cancel() does not count the events
// or runs of the first.
void TestAnalysisPool::init() {
    QVERIFY(_bed.reset());
}

void TestAnalysisPool::pool_runs_at_most_three_engines() {
    // The raw string is closed midway so that FAKE_SMALL_INFO can be joined in as a step. The 300
    // ms hold keeps each engine alive long enough for overlaps to be measured.
    QVERIFY(_bed.fake->write(fake_steps(R"([
        {"url_contains": "bad", "steps": [{"hold_ms": 300}, {"err": "ERROR: not here"}, {"exit": 1}]},
        {"steps": [{"hold_ms": 300}, )" +
                                    QByteArray(FAKE_SMALL_INFO) + "]}]")));
    _bed.settings->update([](SettingsSnapshot& s) { s.cookies_mode = u"auto"_s; });
    AnalysisPool pool(_bed.make_engine(), _bed.events);
    QCOMPARE(pool.max_parallel(), 3);
    const int jobs = 9;
    // Jobs 2, 5 and 8 get a `bad` url and must fail; the other six get `good`. The number at the
    // end keeps the urls apart.
    for (int i = 0; i < jobs; ++i) {
        pool.analyze(LinkId(i + 1), u"http://127.0.0.1:9/%1/%2"_s.arg(i % 3 == 2 ? u"bad" : u"good").arg(i),
                     u"#101010"_s);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, 60000);

    const int overlap = _bed.fake->max_overlap();
    // Three is a hard limit, but reaching it depends on how fast processes start, so the lower
    // bound asks for just two at once.
    QVERIFY2(overlap <= 3, qPrintable(QString::number(overlap)));
    QVERIFY2(overlap >= 2, "the pool should run analyses side by side");

    // Exactly one start and one result per job, none of them logging attempts (analyses are silent).
    QList<int> seen(jobs, 0);
    QList<int> started(jobs, 0);
    for (const WorkerEvent& event : drain_events(*_bed.events)) {
        if (const auto* start = std::get_if<AnalysisStarted>(&event)) {
            QVERIFY(index_of(start->link) >= 0 && index_of(start->link) < jobs);
            // No result may have come yet: a link's start has to be posted before its result.
            QCOMPARE(seen[index_of(start->link)], 0);
            ++started[index_of(start->link)];
        } else if (const auto* ready = std::get_if<QualitiesReady>(&event)) {
            QVERIFY(index_of(ready->link) >= 0 && index_of(ready->link) < jobs);
            ++seen[index_of(ready->link)];
            QVERIFY(ready->url.contains(u"/good/"));
            QCOMPARE(ready->qualities,
                     (QStringList{u"default"_s, u"best"_s, u"1080p_or_less"_s, u"720p_or_less"_s,
                                  u"480p_or_less"_s, u"360p_or_less"_s}));
            QVERIFY(!ready->cookies_used);
            QVERIFY(!ready->thumbnail_path);
            // A missing thumbnail does not fail the analysis: the result carries this text and no
            // path. value_or() turns an absent error into an empty string, which then fails the
            // comparison.
            QCOMPARE(ready->thumbnail_error.value_or(QString()),
                     u"No downloadable thumbnail or main image was found."_s);
        } else if (const auto* failed = std::get_if<QualitiesError>(&event)) {
            QVERIFY(index_of(failed->link) >= 0 && index_of(failed->link) < jobs);
            ++seen[index_of(failed->link)];
            QVERIFY(failed->url.contains(u"/bad/"));
            QCOMPARE(failed->error, u"no cookies: ERROR: not here"_s);
        } else if (const auto* log = std::get_if<LogEvent>(&event)) {
            QVERIFY2(log->line.contains(u"Error: not here"), qPrintable(log->line));
        } else {
            QFAIL("unexpected event");
        }
    }
    QCOMPARE(seen, QList<int>(jobs, 1));
    QCOMPARE(started, QList<int>(jobs, 1));
}

void TestAnalysisPool::pool_cancel_data() {
    QTest::addColumn<QList<int>>("cancelled"); // links cancelled; empty = cancel_all
    QTest::addColumn<QList<int>>("results");   // links that still post a result
    // Positions 0 to 2 run at once, 3 to 5 wait for a slot.
    QTest::newRow("one waiting and one running link removed")
        << QList<int>{1, 4} << QList<int>{0, 2, 3, 5};
    QTest::newRow("queue cleared") << QList<int>{} << QList<int>{};
}

void TestAnalysisPool::pool_cancel() {
    QFETCH(QList<int>, cancelled);
    QFETCH(QList<int>, results);
    const QString gate = QDir(_bed.home->path()).filePath(u"gate"_s);
    QVERIFY(_bed.fake->write(json::array(
        {{{"steps", json::array({{{"wait_for_file", gate.toStdString()}}, fake_steps(FAKE_SMALL_INFO)})}}})));
    const auto engine = _bed.make_engine();
    const auto url = [](int position) { return u"http://127.0.0.1:9/v/%1"_s.arg(position); };
    {
        AnalysisPool pool(engine, _bed.events);
        for (int position = 0; position < 6; ++position) {
            pool.analyze(LinkId(position + 1), url(position), u"#101010"_s);
        }
        // Cancelling earlier could catch position 1 before its engine ran. The count stays at 3
        // because the gate is still shut and no slot comes free.
        QTRY_COMPARE_WITH_TIMEOUT(int(_bed.fake->operation_runs().size()), 3, 20000);
        if (cancelled.isEmpty()) {
            pool.cancel_all();
        } else {
            for (int position : cancelled) {
                pool.cancel(LinkId(position + 1));
            }
        }
        // The removed links' engines end before the others are let go.
        for (const FakeEngineRun& run : _bed.fake->operation_runs()) {
            // The position is the last part of the url, which is the engine's last argument:
            // `.../v/1` gives 1. With the gate shut, a removed link's process cannot have finished
            // by itself, so its end comes from the cancel.
            if (!results.contains(run.argv.last().section(u'/', -1).toInt())) {
                QTRY_VERIFY_WITH_TIMEOUT(!process_alive(run.pid), 5000);
            }
        }
        QFile open_gate(gate);
        QVERIFY(open_gate.open(QIODevice::WriteOnly));
        open_gate.close();
        QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, 20000);
    }
    // Waits for the processes too, as their records are read below.
    QTRY_COMPARE_WITH_TIMEOUT(engine->running_engines(), 0, 20000);

    QList<int> posted;
    QList<int> started;
    for (const WorkerEvent& event : drain_events(*_bed.events)) {
        if (const auto* ready = std::get_if<QualitiesReady>(&event)) {
            posted << index_of(ready->link);
        } else if (const auto* start = std::get_if<AnalysisStarted>(&event)) {
            started << index_of(start->link);
        }
        QVERIFY(!std::holds_alternative<QualitiesError>(event));
    }
    std::sort(posted.begin(), posted.end());
    QCOMPARE(posted, results);
    // The engine starts only for links still queued; the running ones that were removed ended.
    QStringList engine_urls;
    for (const FakeEngineRun& run : _bed.fake->operation_runs()) {
        engine_urls << run.argv.last();
        const int position = run.argv.last().section(u'/', -1).toInt();
        // An end time is expected only for engines that ran to completion; a cancelled one leaves
        // none above 0.
        QCOMPARE(run.end > 0, results.contains(position));
    }
    for (int position = 0; position < 6; ++position) {
        // Positions 0 to 2 had started before the cancel; later ones run only if kept. With 1 and
        // 4 cancelled, 3 and 5 run and 4 never starts; after cancel_all() none of 3 to 5 does.
        const bool ran = position < 3 || results.contains(position);
        QCOMPARE(engine_urls.contains(url(position)), ran);
        QCOMPARE(started.contains(position), ran);
    }
}

void TestAnalysisPool::analyses_and_download_share_three_engines() {
    const QString gate = QDir(_bed.home->path()).filePath(u"gate"_s);
    QVERIFY(_bed.fake->write(json::array({{{"mode", "analysis"},
                                       {"steps", json::array({{{"wait_for_file", gate.toStdString()}},
                                                              fake_steps(FAKE_SMALL_INFO)})}},
                                      {{"mode", "download"}, {"steps", json::array()}}})));
    const auto engine = _bed.make_engine();
    AnalysisPool pool(engine, _bed.events);
    for (int position = 0; position < 3; ++position) {
        pool.analyze(LinkId(position + 1), u"http://127.0.0.1:9/v/%1"_s.arg(position), u"#101010"_s);
    }
    // The three slots have to be taken before the download starts, or it could get one at once and
    // prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(int(_bed.fake->operation_runs().size()), 3, 20000);
    // Preset so that success, an empty string, has to be written by the thread. It is read here
    // only after join(), so it needs no lock.
    QString download_error = u"not finished"_s;
    std::thread download([&] { download_error = silent_attempt(*engine, true); });
    // The download waits for a free engine, as does a later analysis.
    pool.analyze(3, u"http://127.0.0.1:9/v/3"_s, u"#101010"_s);
    // Time for a fourth engine to start if the limit were not shared with the download.
    QTest::qWait(300);
    QCOMPARE(int(_bed.fake->operation_runs().size()), 3);
    QFile open_gate(gate);
    QVERIFY(open_gate.open(QIODevice::WriteOnly));
    open_gate.close();
    // Joining before the gate opens would hang: the download waits for a slot, and the engines
    // holding the slots wait for the gate.
    download.join();
    QCOMPARE(download_error, QString());
    QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, 20000);
    QVERIFY2(_bed.fake->max_overlap() <= 3, qPrintable(QString::number(_bed.fake->max_overlap())));
    const std::vector<FakeEngineRun> runs = _bed.fake->operation_runs();
    // Three analyses, the later one and the download.
    QCOMPARE(int(runs.size()), 5);
    QCOMPARE(int(std::count_if(runs.begin(), runs.end(),
                               [](const FakeEngineRun& run) { return !run.is_analysis(); })),
             1);
}

// Covers an engine marked unavailable and one built from std::nullopt. pending() is read straight
// after analyze(), with no wait, so the request has to be dropped within the call.
void TestAnalysisPool::pool_starts_nothing_without_engine() {
    QVERIFY(_bed.fake->write(json::array()));
    const auto engine = _bed.make_engine();
    engine->set_available(false);
    AnalysisPool pool(engine, _bed.events);
    pool.analyze(0, u"http://127.0.0.1:9/a"_s, u"#000000"_s);
    QCOMPARE(pool.pending(), 0);
    QVERIFY(_bed.events->empty());

    AnalysisPool no_engine(std::make_shared<MediaEngine>(std::nullopt, _bed.events, _bed.settings), _bed.events);
    no_engine.analyze(0, u"http://127.0.0.1:9/a"_s, u"#000000"_s);
    QCOMPARE(no_engine.pending(), 0);
    QVERIFY(_bed.events->empty());
    QVERIFY(_bed.fake->runs().empty());
}

QTEST_GUILESS_MAIN(TestAnalysisPool)
#include "test_analysis_pool.moc"
