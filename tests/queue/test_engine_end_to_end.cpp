/*
 * Runs the analysis pool and a whole download run with the real yt-dlp against a local test site,
 * then judges them by the events they queue and the files they leave. initTestCase prepares what
 * both tests share: libvips, the engine's path and the site. init then gives each test a new home
 * folder, event queue, settings and engine. One test follows a page through the pool to a
 * QualitiesReady event and its preview file; the other sends four rows through DownloadRun and
 * checks row states, log and saved media. Both drain the queue only after the work has ended.
 */
#include "queue/analysis_pool.h"
#include "queue/download_run.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <vips/vips8>

using namespace Qt::Literals::StringLiterals;

namespace {

// Five minutes at most for the pool to empty; the wait ends as soon as pending() reaches 0.
constexpr int ENGINE_TIMEOUT_MS = 300000;

// The height of the first video stream, 0 when there is none or ffprobe fails.
int video_height(const QString& file) {
    QProcess probe;
    // With csv=p=0 the output is the bare value, such as "720" and a line break, so trimming is
    // enough before toInt. Text that is not a number gives 0 as well.
    probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
                               u"stream=height"_s, u"-of"_s, u"csv=p=0"_s, file});
    // waitForFinished is false after 60 seconds and also when ffprobe never started, so the exit
    // code is read only for a process that finished.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return 0;
    }
    return probe.readAllStandardOutput().trimmed().toInt();
}

// An empty result covers both a failed probe and a file without audio, so a missing file shows up
// as a failed comparison in the test.
QString audio_codec(const QString& file) {
    QProcess probe;
    probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-select_streams"_s, u"a:0"_s, u"-show_entries"_s,
                               u"stream=codec_name"_s, u"-of"_s, u"csv=p=0"_s, file});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(probe.readAllStandardOutput().trimmed());
}

} // namespace

// The real engine (Debian's yt-dlp) and FFmpeg against the local site.
class TestEngineEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void analysis_lists_the_heights_and_caches_a_preview();
    void run_writes_each_format_and_survives_a_missing_page();

private:
    std::unique_ptr<TestSite> _site;
    std::unique_ptr<TempHome> _home;
    QString _engine_path;
    // Shared by the engine and by the pool or run under test, so one drain covers both.
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
    std::shared_ptr<MediaEngine> _engine;
};

// A failure here keeps Qt Test from running the test functions, so none of them starts without
// yt-dlp, ffprobe or the site.
void TestEngineEndToEnd::initTestCase() {
    // libvips has to be initialised before its first use, which is reading the preview; 0 means
    // success.
    QVERIFY(VIPS_INIT("test_engine_end_to_end") == 0);
    _engine_path = QStandardPaths::findExecutable(u"yt-dlp"_s);
    QVERIFY2(!_engine_path.isEmpty(), "yt-dlp is not installed");
    QVERIFY2(!QStandardPaths::findExecutable(u"ffprobe"_s).isEmpty(), "ffprobe is not installed");
    _site = std::make_unique<TestSite>();
    QVERIFY2(_site->ready(), qPrintable(_site->error()));
}

void TestEngineEndToEnd::init() {
    // The old home's destructor must finish before the new constructor starts. A plain assignment
    // would run them the other way round.
    _home.reset();
    _home = std::make_unique<TempHome>();
    _events = std::make_shared<WorkerQueue>();
    _settings = std::make_shared<SharedSettings>();
    _settings->update([&](SettingsSnapshot& s) {
        s.language_mode = u"en"_s;
        s.cookies_mode = u"auto"_s; // no browser profiles under the temporary home: one attempt
        s.media_mode = u"mp4"_s;
        s.quality_mode = u"best"_s;
        s.download_dir = QDir(_home->path()).filePath(u"Videos/Orlume Downloads"_s);
    });
    // Built last because it is given this test's queue and settings; an engine kept from the test
    // before would have been given the old ones.
    _engine = std::make_shared<MediaEngine>(_engine_path, _events, _settings);
}

void TestEngineEndToEnd::analysis_lists_the_heights_and_caches_a_preview() {
    AnalysisPool pool(_engine, _events);
    // Position 4 has to come back in the event. As it is not 0, a position left at zero would be
    // noticed.
    pool.analyze(4, _site->page_url(), u"#203040"_s);
    // Polls while the analysis works elsewhere. Draining the queue before pending() is 0 could
    // miss the events looked for below.
    QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, ENGINE_TIMEOUT_MS);

    const std::vector<WorkerEvent> events = drain_events(*_events);
    // Points into the events vector, which is const and lives until the test ends, so the pointer
    // stays valid after the loop.
    const QualitiesReady* ready = nullptr;
    for (const WorkerEvent& event : events) {
        // Fails with the event's own text, which says more than the later check that no
        // QualitiesReady came.
        if (const auto* failed = std::get_if<QualitiesError>(&event)) {
            QFAIL(qPrintable(failed->error));
        }
        if (!ready) {
            ready = std::get_if<QualitiesReady>(&event);
        }
    }
    QVERIFY(ready);
    QCOMPARE(ready->position, 4);
    QCOMPARE(ready->url, _site->page_url());
    QVERIFY(!ready->cookies_used);
    QCOMPARE(QString::fromStdString(ready->info->value("title", "")), TestSite::page_title() + u" (1)");
    // Order counts: the two general choices come first, then the height limits from high to low.
    QCOMPARE(ready->qualities, (QStringList{u"default"_s, u"best"_s, u"1080p_or_less"_s, u"720p_or_less"_s,
                                            u"480p_or_less"_s, u"360p_or_less"_s}));

    // The path is optional and is dereferenced from the next line on, so it is checked first; on
    // failure the report shows the thumbnail error instead.
    QVERIFY2(ready->thumbnail_path, qPrintable(ready->thumbnail_error.value_or(u"no error"_s)));
    QVERIFY(ready->thumbnail_path->startsWith(_home->config_dir()));
    // new_from_file throws when the file cannot be read as an image, so reaching the size checks
    // already proves that a real picture was cached.
    const vips::VImage preview = vips::VImage::new_from_file(ready->thumbnail_path->toUtf8().constData());
    QCOMPARE(preview.width(), 74);
    QCOMPARE(preview.height(), 56);

    // Analyses are silent, yet the engine's own messages reach the log; its verbose lines do not.
    const QStringList messages = log_messages(events);
    QVERIFY2(messages.contains(u"[generic] Extracting URL: "_s + _site->page_url()),
             qPrintable(messages.join(u'\n')));
    for (const QString& message : messages) {
        QVERIFY2(!message.startsWith(u"[debug]") && !message.startsWith(u"Analyzing"), qPrintable(message));
    }
}

void TestEngineEndToEnd::run_writes_each_format_and_survives_a_missing_page() {
    // MP3 before MP4: both are named after the same title and id, and the audio conversion
    // removes the file it converted from.
    const std::vector<RunEntry> entries{
        {0, _site->page_url(), u"default"_s, u"mp3"_s},
        {1, _site->missing_url(), u"default"_s, u"mp4"_s},
        {2, _site->page_url(), u"720p_or_less"_s, u"mp4"_s},
        {3, _site->page_url(), u"default"_s, u"jpeg"_s},
    };
    auto job_id = std::make_shared<std::atomic<int>>(1);
    // The events are read right after run returns, without polling, so this relies on run blocking
    // until all four rows are done.
    DownloadRun(_engine, _events, _settings, job_id).run(1, entries);

    const std::vector<WorkerEvent> events = drain_events(*_events);
    QMap<int, QString> status;
    QString missing_error;
    for (const WorkerEvent& event : events) {
        if (const auto* row = std::get_if<QueueRowUpdate>(&event)) {
            // Later updates overwrite earlier ones, which leaves the last status of each row. A
            // row without updates reads as an empty string and fails its comparison.
            status[row->position] = row->status;
            if (row->error) {
                missing_error = *row->error;
            }
        }
    }
    const QStringList messages = log_messages(events);
    // One failed row among four is enough: the very last event must be QueueErrorDone, though the
    // other three rows completed.
    QVERIFY2(std::holds_alternative<QueueErrorDone>(events.back()), qPrintable(messages.join(u'\n')));
    // The status is compared as the event carries it: "completado", even with the language set to
    // "en".
    QCOMPARE(status.value(0), u"completado"_s);
    QCOMPARE(status.value(1), u"error"_s);
    QCOMPARE(status.value(2), u"completado"_s);
    QCOMPARE(status.value(3), u"completado"_s);
    QVERIFY2(missing_error.startsWith(
                 u"no cookies: ERROR: [generic] None: Unable to download webpage: HTTP Error 404"_s),
             qPrintable(missing_error));
    // The log counts links from 1 and positions start at 0, so the row at position 1 is reported
    // as link 2.
    QVERIFY(messages.contains(u"ERROR ENLACE 2: "_s + _site->missing_url() + u" | " + missing_error));
    // The engine's own messages of the downloads reach the log; progress and verbose lines do not.
    const auto logged = [&messages](const QString& start) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& m) { return m.startsWith(start); });
    };
    QVERIFY(logged(u"[download] Destination: "_s));
    QVERIFY(logged(u"[Merger] Merging formats into "_s));
    QVERIFY(logged(u"[ExtractAudio] Destination: "_s));
    QVERIFY(!logged(u"[debug]"_s) && !logged(u"PROG "_s));

    const QDir folder(_settings->download_dir());
    const QString base = TestSite::page_title() + u" (1) [clip-1]";
    QCOMPARE(audio_codec(folder.filePath(base + u".mp3")), u"mp3"_s);
    const int height = video_height(folder.filePath(base + u".mp4"));
    // A height of 0 means the probe failed, so the lower bound keeps a missing or unreadable file
    // from passing the 720 limit.
    QVERIFY2(height > 0 && height <= 720, qPrintable(QString::number(height)));

    const QStringList thumbnails = folder.entryList({u"*_thumbnail.jpg"_s}, QDir::Files);
    // The jpeg row saves one picture; a thumbnail left behind by the mp3 or mp4 row would raise
    // the count and fail here.
    QCOMPARE(thumbnails.size(), 1);
    QFile saved(folder.filePath(thumbnails.first()));
    QFile poster(_site->poster_path());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(poster.open(QIODevice::ReadOnly));
    // Equal bytes show that the picture was saved as the site holds it, not encoded again.
    QVERIFY(saved.readAll() == poster.readAll());
}

QTEST_GUILESS_MAIN(TestEngineEndToEnd)
#include "test_engine_end_to_end.moc"
