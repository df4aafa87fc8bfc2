/*
 * Runs DownloadRun against a scripted fake engine and a local HTTP server, and checks the events
 * it posts, the engine processes it starts and the files it leaves. For each test and data row,
 * init() builds a fresh home, scenario, event queue, settings and engine, which the test then
 * hands to a DownloadRun. The run works through entries whose link paths pick a rule in
 * fake_rules(); its events are drained from the queue, and trace() turns them into text lines to
 * compare with the expected ones. The stop and close tests put the run on a second thread, which
 * must be joined on every way out of the test.
 */
#include "base/app_paths.h"
#include "pictures/preview_image.h"
#include "queue/download_run.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"
#include "base/tool_discovery.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QtTest>

#include <thread>

using namespace Qt::Literals::StringLiterals;
using nlohmann::json;

namespace {

// A null pointer gives "null" and metadata without a title gives "?", so either shows up as a
// differing trace line instead of a crash.
QString title_of(const MediaInfoPtr& info) {
    return info ? QString::fromStdString(info->value("title", std::string("?"))) : u"null"_s;
}

// Keeps three states apart: no value gives "-", an empty string gives "none", and other text is
// shown as it is. The expected traces rely on this: for one download without cookies, the active
// line carries no value while the row line carries an empty string.
QString cookies_text(const std::optional<QString>& cookies) {
    return !cookies ? u"-"_s : cookies->isEmpty() ? u"none"_s : *cookies;
}

// The entries' links have ids ID_BASE + their position, so every event is checked to name its
// link by id while the traces keep showing positions.
constexpr LinkId ID_BASE = 100;

// Undoes the offset, so id 103 gives "3". An id below ID_BASE gives "no link", so an event that
// carries a bare position where the link id belongs fails the comparison.
QString position_of(LinkId link) {
    return link >= ID_BASE ? QString::number(link - ID_BASE) : u"no link"_s;
}

// One line per event, in the order posted; log lines without their time stamp.
QStringList trace(const std::vector<WorkerEvent>& events) {
    QStringList lines;
    for (const WorkerEvent& event : events) {
        // The two helpers take a list of events, so the event is wrapped in a list of one and the
        // first result is taken. value(0) gives an empty string, not a crash, if nothing comes
        // back.
        if (std::holds_alternative<LogEvent>(event)) {
            lines << u"log "_s + log_messages({event}).value(0);
        } else if (std::holds_alternative<ProgressEvent>(event)) {
            lines << u"progress "_s + progress_values({event}).value(0);
        } else if (const auto* row = std::get_if<QueueRowUpdate>(&event)) {
            QString line = u"row %1 %2"_s.arg(position_of(row->link), row->status);
            // Optional parts are added when the update carries them, so a bare "row 1 completado"
            // also proves that the update had no metadata and no error. Cookies are shown beside
            // metadata and not on their own.
            if (row->info) {
                line += u" info=" + title_of(*row->info) + u" cookies=" + cookies_text(row->cookies_used);
            }
            if (row->error) {
                line += u" error=" + *row->error;
            }
            lines << line;
        } else if (const auto* status = std::get_if<SmallStatusEvent>(&event)) {
            lines << u"status "_s + status->text;
        } else if (const auto* active = std::get_if<ActiveInfo>(&event)) {
            lines << u"active %1 %2 cookies=%3"_s.arg(position_of(active->link), title_of(active->info),
                                                       cookies_text(active->cookies_used));
        } else if (std::holds_alternative<DownloadDone>(event)) {
            lines << u"done"_s;
        } else if (std::holds_alternative<QueueErrorDone>(event)) {
            lines << u"error-done"_s;
        } else if (std::holds_alternative<RunStopped>(event)) {
            lines << u"stopped"_s;
        } else {
            // An event type without a branch above still takes a line, so it breaks the comparison
            // instead of passing unseen.
            lines << u"unexpected event"_s;
        }
    }
    return lines;
}

// "position|url|quality|media" per entry.
std::vector<RunEntry> entries_of(const QStringList& descriptions) {
    std::vector<RunEntry> entries;
    for (const QString& description : descriptions) {
        // All four fields must be present, because at() requires the index to exist, and a link
        // must not contain "|" itself. A description that starts with "2|" becomes position 2 with
        // link id 102.
        const QStringList parts = description.split(u'|');
        const int position = parts.at(0).toInt();
        entries.push_back({position, ID_BASE + LinkId(position), parts.at(1), parts.at(2), parts.at(3)});
    }
    return entries;
}

// What the fake engine does per link: the word in the link's path picks the behaviour. A
// download writes the metadata first, as the engine does, then prints and downloads.
json fake_rules(const QString& gate, const QString& poster) {
    // The positions of the rules matter: the code below fills in the steps of entry 1 (the /good/
    // download) and entry 6 (/split/), so a rule inserted before them shifts those indexes.
    // /known/ and /stale/ each have one rule for an engine that loads saved metadata and one that
    // writes the title "Read again", so the title in a trace tells which way the run took.
    QByteArray rules = R"([
  {"mode": "analysis", "url_contains": "/good/", "steps": [{"json": {"id": "g", "title": "Good"}}]},
  {"mode": "download", "url_contains": "/good/", "steps": []},
  {"mode": "download", "url_contains": "/gated/",
    "steps": [{"json": {"id": "w", "title": "Gated"}}, {"child": true}, {"wait_for_file": "{GATE}"}]},
  {"url_contains": "/bad/", "steps": [{"err": "ERROR: [generic] None: Unable to download webpage: HTTP Error 404"},
    {"exit": 1}]},
  {"mode": "download", "url_contains": "/late/",
    "steps": [{"json": {"id": "h", "title": "Half"}}, {"hold_ms": 300}, {"err": "ERROR: merge failed"}, {"exit": 1}]},
  {"mode": "download", "url_contains": "/hung/",
    "steps": [{"json": {"id": "u", "title": "Hung"}}, {"hang": true}]},
  {"mode": "download", "url_contains": "/split/",
    "steps": [{"json": {"id": "s", "title": "Split"}}, {"touch": "{DL}/Split [s].f1.mp4"}, {"touch": "{DL}/Split [s].f2.m4a"}]},
  {"mode": "analysis", "url_contains": "/bare/", "steps": [{"json": {"id": "b", "title": "Bare"}}]},
  {"mode": "analysis", "url_contains": "/poster/",
    "steps": [{"json": {"id": "p", "title": "Poster", "thumbnails": [{"url": "{POSTER}"}]}}]},
  {"mode": "download", "loads_info": true, "url_contains": "/known/",
    "steps": [{"out": "[download] Destination: Known.mp4"}]},
  {"mode": "download", "loads_info": true, "url_contains": "/stale/",
    "steps": [{"err": "ERROR: unable to download video data: HTTP Error 403: Forbidden"}, {"exit": 1}]},
  {"mode": "download", "url_contains": "/known/", "steps": [{"json": {"id": "k", "title": "Read again"}}]},
  {"mode": "download", "url_contains": "/stale/", "steps": [{"json": {"id": "s", "title": "Read again"}}]}
])";
    // {DL} stays in the text at this point. The /split/ reports added further down use it too, so
    // init() replaces it once the whole list is built.
    rules.replace("{GATE}", gate.toUtf8()).replace("{POSTER}", poster.toUtf8());
    json parsed = json::parse(rules.toStdString());
    // Built here rather than in the text above: moc misreads escaped quotes inside raw strings.
    const json half{{"status", "downloading"}, {"downloaded_bytes", 50}, {"total_bytes", 100}};
    const json finished{{"status", "finished"}};
    // The 300 ms pause separates the metadata from the first printed line. The expected trace has
    // the active and row lines, which come from the metadata, before the Destination line.
    parsed[1]["steps"] = json::array({{{"json", {{"id", "g"}, {"title", "Good"}}}},
                                      {{"hold_ms", 300}},
                                      {{"out", "[download] Destination: Good.mp4"}},
                                      {{"out", "PROG " + half.dump()}},
                                      {{"out", "PROG " + finished.dump()}}});
    // Appended after the two touch steps, so each part is already in the download folder when it
    // is reported as finished. The filename matches the touched path; missing_ffmpeg() expects
    // both parts to be gone at the end.
    for (const char* part : {"f1.mp4", "f2.m4a"}) {
        const json report{{"status", "finished"}, {"filename", std::string("{DL}/Split [s].") + part}};
        parsed[6]["steps"].push_back({{"out", "PROG " + report.dump()}});
    }
    return parsed;
}

// A real (tiny) JPEG: JPEG mode refuses a body that is not a picture.
QByteArray poster_bytes() {
    // Encoded once and kept, so the bytes the server sends and the bytes run_events() compares
    // with the saved file are the same ones.
    static const QByteArray bytes = [] {
        ensure_vips_started();
        void* buffer = nullptr;
        size_t size = 0;
        vips::VImage::black(8, 6).write_to_buffer(".jpg", &buffer, &size);
        // QByteArray copies the data here, which is why the buffer can be released right after.
        // libvips allocates it with GLib, so it has to go back through g_free and not free or
        // delete.
        QByteArray jpeg(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
        g_free(buffer);
        return jpeg;
    }();
    return bytes;
}

// Returns false if the file cannot be opened for writing or its permissions cannot be set. The
// owner's execute right is added to the rights the file already has, and an existing file is
// overwritten.
bool make_executable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("#!/bin/sh\n");
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class TestDownloadRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void run_events_data();
    void run_events();
    void closing_mid_download_ends_the_run();
    void detached_run_keeps_its_pieces_alive();
    void stop_sets_the_link_pending_and_ends_the_run_data();
    void stop_sets_the_link_pending_and_ends_the_run();
    void downloads_from_known_metadata_data();
    void downloads_from_known_metadata();
    void hung_download_fails_after_the_stall_limit();
    void missing_ffmpeg_data();
    void missing_ffmpeg();

private:
    // No test creates this file, so a /gated/ download never finishes by itself: it goes on until
    // its engine is ended.
    QString gate_path() const { return QDir(_home->path()).filePath(u"gate"_s); }
    // The suffix makes the name the one an executable has on the platform. init() creates this
    // file, and missing_ffmpeg() removes it.
    QString ffmpeg_path() const { return QDir(_tools.path()).filePath(u"ffmpeg"_s + executable_suffix()); }
    QString download_dir() const { return QDir(_home->path()).filePath(u"Downloads"_s); }

    std::unique_ptr<LocalHttpServer> _server;
    std::unique_ptr<TempHome> _home;
    std::unique_ptr<FakeEngineScenario> _fake;
    // Queue, settings and engine are shared pointers because runs hold them as well. In the
    // detached test the worker goes on using the engine and the settings after the fixture has let
    // go of them.
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
    std::shared_ptr<MediaEngine> _engine;
    QTemporaryDir _tools;
    QByteArray _saved_path;
};

void TestDownloadRun::initTestCase() {
    QVERIFY(QFileInfo(fake_engine_path()).isExecutable());
    QVERIFY(_tools.isValid());
    _saved_path = qgetenv("PATH");
    // The search path and the app base folder both lead to the tools folder, so whether FFmpeg is
    // found depends on the file the tests put there or take away.
    qputenv("PATH", search_path_of(_tools.path()));
    set_app_base_dir_override(_tools.path());
    _server = std::make_unique<LocalHttpServer>();
    _server->add_route(u"/poster.jpg"_s, 200, poster_bytes(), {{"Content-Type", "image/jpeg"}});
}

void TestDownloadRun::cleanupTestCase() {
    // The environment and the override belong to the whole process, so both are put back once the
    // last test is over.
    qputenv("PATH", _saved_path);
    set_app_base_dir_override({});
}

void TestDownloadRun::init() {
    // The old objects are destroyed before new ones are made. Assigning over them would construct
    // the new home while the old one still exists and run the old destructor last. The scenario
    // goes first and comes back last, the reverse of the order in which it and the home are built.
    _fake.reset();
    _home.reset();
    _home = std::make_unique<TempHome>();
    _fake = std::make_unique<FakeEngineScenario>();
    json rules = fake_rules(gate_path(), _server->url(u"/poster.jpg"_s));
    // The finished rules are turned back into text so that one replace reaches {DL} everywhere,
    // including inside the report strings, which are JSON within JSON. The path goes in unescaped,
    // so it must not contain quotes or backslashes.
    QVERIFY(_fake->write(json::parse(QString::fromStdString(rules.dump())
                                         .replace(u"{DL}"_s, download_dir())
                                         .toStdString())));
    // A stand-in FFmpeg, so that MP3 links get to the engine.
    QFile::remove(ffmpeg_path());
    QVERIFY(make_executable(ffmpeg_path()));
    _events = std::make_shared<WorkerQueue>();
    _settings = std::make_shared<SharedSettings>();
    // The expected traces depend on these values: English for the log texts, no cookies for the
    // "using no cookies" lines, and the 1080p limit for entries whose quality is "default".
    _settings->update([&](SettingsSnapshot& s) {
        s.language_mode = u"en"_s;
        s.cookies_mode = u"sin_cookies"_s;
        s.media_mode = u"mp4"_s;
        s.quality_mode = u"1080p_or_less"_s;
        s.download_dir = download_dir();
    });
    // Gets the same queue and settings objects as the runs, so a later _settings->update() in a
    // test reaches the engine too, and the engine's events land in the queue the test drains.
    _engine = std::make_shared<MediaEngine>(fake_engine_path(), _events, _settings);
}

void TestDownloadRun::run_events_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");  // {DL}: download folder, {POSTER}: the thumbnail link
    QTest::addColumn<QStringList>("selectors"); // the format each engine download asked for

    // The first is expected for quality "default", which falls back to the quality in the
    // settings; the second is for an entry that asks for 720p_or_less itself.
    const QString cap1080 = u"bv*[height<=1080]+ba/b[height<=1080]/best[height<=1080]/best"_s;
    const QString cap720 = u"bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best"_s;
    // Events of one link that completes. position is the link's place in the queue and n its
    // number within this run, and the two can differ: good(5, 2, 2) expects "row 5" together with
    // "Processing 2/2".
    const auto good = [](int position, int n, int total) {
        return QStringList{
            u"row %1 analizando"_s.arg(position),
            u"log Processing %1/%2: http://127.0.0.1:9/good/%3"_s.arg(n).arg(total).arg(position),
            u"log Downloading using no cookies..."_s,
            u"active %1 Good cookies=-"_s.arg(position),
            u"row %1 descargando info=Good cookies=none"_s.arg(position),
            u"progress 0"_s,
            u"log [download] Destination: Good.mp4"_s,
            u"progress 50"_s,
            u"progress 100"_s,
            u"log Download completed using no cookies."_s,
            u"row %1 completado"_s.arg(position),
        };
    };
    const QString not_found = u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404"_s;

    QTest::newRow("two links complete; positions as queued, numbers within the run")
        << QStringList{u"1|http://127.0.0.1:9/good/1|default|mp4"_s,
                       u"2|http://127.0.0.1:9/good/2|720p_or_less|mp4"_s}
        << good(1, 1, 2) + QStringList{u"status Downloaded 1/2"_s} + good(2, 2, 2) +
               QStringList{u"status Downloaded 2/2"_s, u"done"_s}
        << QStringList{cap1080, cap720};
    // The failed link sits in the middle, to show that the run goes on after it. "ENLACE 2" is
    // position 1 plus one. The failed link posts no "Downloaded" status and is not counted as
    // downloaded, so the last status is 2/3, but the total still includes it, and the run ends
    // with error-done.
    QTest::newRow("a link that fails does not stop the run")
        << QStringList{u"0|http://127.0.0.1:9/good/0|default|mp4"_s,
                       u"1|http://127.0.0.1:9/bad/1|default|mp4"_s,
                       u"2|http://127.0.0.1:9/good/2|default|mp3"_s}
        << good(0, 1, 3) +
               QStringList{u"status Downloaded 1/3"_s,
                           u"row 1 analizando"_s,
                           u"log Processing 2/3: http://127.0.0.1:9/bad/1"_s,
                           u"log Downloading using no cookies..."_s,
                           u"log Error: [generic] None: Unable to download webpage: HTTP Error 404"_s,
                           u"log Failed with no cookies: "_s + not_found,
                           u"log ERROR ENLACE 2: http://127.0.0.1:9/bad/1 | no cookies: "_s + not_found,
                           u"row 1 error error=no cookies: "_s + not_found,
                           u"progress 0"_s} +
               good(2, 3, 3) + QStringList{u"status Downloaded 2/3"_s, u"error-done"_s}
        << QStringList{cap1080, cap1080, u"bestaudio/best"_s};
    // Here the metadata arrives first, so the row reaches "descargando" before it turns to error.
    // Position 3 gives "ENLACE 4" although the link is number 1 of 1 in the run. Nothing was
    // downloaded, so no status line is expected at all.
    QTest::newRow("download that fails after its analysis")
        << QStringList{u"3|http://127.0.0.1:9/late/3|best|mp4"_s}
        << QStringList{u"row 3 analizando"_s,
                       u"log Processing 1/1: http://127.0.0.1:9/late/3"_s,
                       u"log Downloading using no cookies..."_s,
                       u"active 3 Half cookies=-"_s,
                       u"row 3 descargando info=Half cookies=none"_s,
                       u"progress 0"_s,
                       u"log Error: merge failed"_s,
                       u"log Failed with no cookies: ERROR: merge failed"_s,
                       u"log ERROR ENLACE 4: http://127.0.0.1:9/late/3 | no cookies: ERROR: merge failed"_s,
                       u"row 3 error error=no cookies: ERROR: merge failed"_s,
                       u"progress 0"_s,
                       u"error-done"_s}
        << QStringList{u"bv*+ba/best"_s};
    // The engine is used for an analysis alone, hence "Analyzing" in place of "Downloading" and an
    // empty selector list. The picture itself comes from the local server.
    QTest::newRow("jpeg saves the thumbnail without an engine download")
        << QStringList{u"0|http://127.0.0.1:9/poster/0|default|jpeg"_s}
        << QStringList{u"row 0 analizando"_s,
                       u"log Processing 1/1: http://127.0.0.1:9/poster/0"_s,
                       u"log Analyzing using no cookies..."_s,
                       u"active 0 Poster cookies=-"_s,
                       u"row 0 descargando info=Poster cookies=none"_s,
                       u"progress 0"_s,
                       u"log Downloading JPEG: {POSTER}"_s,
                       u"progress none"_s,
                       u"progress 100"_s,
                       u"log JPEG saved: {DL}/Poster_thumbnail.jpg"_s,
                       u"row 0 completado"_s,
                       u"status Downloaded 1/1"_s,
                       u"done"_s}
        << QStringList{};
    // The error has no "no cookies:" prefix, unlike a failed engine download: the analysis worked
    // and the metadata simply held no picture. The selector list has one entry, from the second
    // link.
    QTest::newRow("jpeg without any thumbnail fails, the run goes on")
        << QStringList{u"4|http://127.0.0.1:9/bare/4|default|jpeg"_s,
                       u"5|http://127.0.0.1:9/good/5|default|mp4"_s}
        << QStringList{u"row 4 analizando"_s,
                       u"log Processing 1/2: http://127.0.0.1:9/bare/4"_s,
                       u"log Analyzing using no cookies..."_s,
                       u"active 4 Bare cookies=-"_s,
                       u"row 4 descargando info=Bare cookies=none"_s,
                       u"progress 0"_s,
                       u"log ERROR ENLACE 5: http://127.0.0.1:9/bare/4 | "
                       u"No downloadable thumbnail or main image was found."_s,
                       u"row 4 error error=No downloadable thumbnail or main image was found."_s,
                       u"progress 0"_s} +
               good(5, 2, 2) + QStringList{u"status Downloaded 1/2"_s, u"error-done"_s}
        << QStringList{cap1080};
}

void TestDownloadRun::run_events() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, selectors);
    expected.replaceInStrings(u"{DL}"_s, download_dir())
        .replaceInStrings(u"{POSTER}"_s, _server->url(u"/poster.jpg"_s));

    // run() works on this thread and returns when the run is over, so the events are complete when
    // they are drained below.
    DownloadRun(_engine, _events, _settings).run(entries_of(entries));

    // Line by line, so a failure shows the first event that differs.
    const QStringList seen = trace(drain_events(*_events));
    // Goes up to the longer of the two lists and fills the shorter with a marker, so a missing
    // event at the end fails as clearly as an extra one.
    for (qsizetype i = 0; i < std::max(seen.size(), expected.size()); ++i) {
        QCOMPARE(seen.value(i, u"<nothing>"_s), expected.value(i, u"<nothing>"_s));
    }
    QStringList asked;
    const std::vector<FakeEngineRun> runs = _fake->operation_runs();
    for (const FakeEngineRun& run : runs) {
        if (!run.is_analysis()) {
            asked << run.value_of(u"-f"_s);
        }
    }
    QCOMPARE(asked, selectors);
    // One engine process per link: the download itself, or the analysis of a JPEG link.
    QCOMPARE(int(runs.size()), int(entries.size()));
    // Picks the JPEG row that succeeds. The row without a thumbnail also starts with a JPEG link,
    // but ends with error-done and has no file to compare.
    if (entries.first().endsWith(u"|jpeg") && expected.last() == u"done") {
        QFile saved(download_dir() + u"/Poster_thumbnail.jpg");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), poster_bytes());
    }
}

void TestDownloadRun::closing_mid_download_ends_the_run() {
    // What closing the window does: the run is stopped and every engine is ended at once.
    const std::vector<RunEntry> entries = entries_of(
        {u"0|http://127.0.0.1:9/gated/0|default|mp4"_s, u"1|http://127.0.0.1:9/good/1|default|mp4"_s});
    auto run = std::make_shared<DownloadRun>(_engine, _events, _settings);
    std::stop_source stop;
    std::thread worker([&] { run->run(entries, stop.get_token()); });
    // A failed check returns from the function, and destroying a thread that is still joinable
    // ends the whole program. The guard is declared after the thread, so it runs before the thread
    // is destroyed. It ends the engines first, because the gated download would otherwise keep
    // join() waiting.
    const auto finish = qScopeGuard([&] {
        if (worker.joinable()) { // only when a check below failed
            _engine->terminate_all();
            _engine->wait_until_ended(std::chrono::seconds(10));
            worker.join();
        }
    });
    // Waits until the first engine has really started, so that the stop below falls within a
    // download and not before it.
    QTRY_COMPARE_WITH_TIMEOUT(int(_fake->operation_runs().size()), 1, 20000);
    // The stop is requested before the engines are ended. In the other order the run could take
    // the ended engine for a failed download and begin the second link.
    stop.request_stop();
    _engine->terminate_all();
    QVERIFY(_engine->wait_until_ended(std::chrono::seconds(10)));
    worker.join();

    QString last_status;
    bool stopped = false;
    // The full trace is not compared, because the stop may come before or after the metadata was
    // read. What must hold in both cases is checked: no normal end of the run, no event about the
    // second link, and pending as the last status.
    for (const WorkerEvent& event : drain_events(*_events)) {
        QVERIFY(!std::holds_alternative<DownloadDone>(event) && !std::holds_alternative<QueueErrorDone>(event));
        stopped = stopped || std::holds_alternative<RunStopped>(event);
        if (const auto* row = std::get_if<QueueRowUpdate>(&event)) {
            QCOMPARE(row->link, ID_BASE);
            last_status = row->status;
        }
        if (const auto* log = std::get_if<LogEvent>(&event)) {
            QVERIFY2(!log->line.contains(u"/good/1"), qPrintable(log->line));
        }
    }
    // The link is kept for the next start, and the second link never began.
    QCOMPARE(last_status, link_status::pending);
    QVERIFY(stopped);
    QCOMPARE(int(_fake->operation_runs().size()), 1);
}

void TestDownloadRun::detached_run_keeps_its_pieces_alive() {
    auto run = std::make_shared<DownloadRun>(_engine, _events, _settings);
    // The run is moved in, so the test keeps no pointer to it. The empty last argument is a stop
    // token that can never ask for a stop.
    DownloadRun::start_detached(std::move(run), entries_of({u"0|http://127.0.0.1:9/good/0|default|mp4"_s}), {});
    // Nothing here holds the engine or the settings any more; the worker does.
    _engine.reset();
    _settings.reset();
    QStringList seen;
    // Each try adds the newly drained events to those seen before, since the run may post them
    // over several tries. contains() compares whole lines, so "error-done" does not count as
    // "done".
    QTRY_VERIFY_WITH_TIMEOUT((seen += trace(drain_events(*_events)), seen.contains(u"done"_s)), 20000);
    QVERIFY(seen.contains(u"row 0 completado"_s));
}

void TestDownloadRun::stop_sets_the_link_pending_and_ends_the_run_data() {
    QTest::addColumn<bool>("mid_download");
    QTest::addColumn<QStringList>("expected");
    // The pending row and the second "progress 0" undo what the started download had shown. The
    // log counts links from one, so position 0 is "Link 1". No line about the second link may
    // follow.
    QTest::newRow("during a download: engine and its child ended, link pending")
        << true
        << QStringList{u"row 0 analizando"_s,
                       u"log Processing 1/2: http://127.0.0.1:9/gated/0"_s,
                       u"log Downloading using no cookies..."_s,
                       u"active 0 Gated cookies=-"_s,
                       u"row 0 descargando info=Gated cookies=none"_s,
                       u"progress 0"_s,
                       u"row 0 pendiente"_s,
                       u"progress 0"_s,
                       u"log Download stopped. Link 1 is pending again."_s,
                       u"stopped"_s};
    QTest::newRow("before a link starts: nothing runs")
        << false << QStringList{u"log Download stopped."_s, u"stopped"_s};
}

void TestDownloadRun::stop_sets_the_link_pending_and_ends_the_run() {
    QFETCH(bool, mid_download);
    QFETCH(QStringList, expected);
    const std::vector<RunEntry> entries = entries_of(
        {u"0|http://127.0.0.1:9/gated/0|default|mp4"_s, u"1|http://127.0.0.1:9/good/1|default|mp4"_s});
    auto run = std::make_shared<DownloadRun>(_engine, _events, _settings);
    std::stop_source stop;
    // Requested before the thread is started, so the run finds the stop already set at its first
    // link and the outcome does not depend on timing.
    if (!mid_download) {
        stop.request_stop();
    }
    std::thread worker([&] { run->run(entries, stop.get_token()); });
    const auto finish = qScopeGuard([&] {
        if (worker.joinable()) { // only when a check below failed
            _engine->terminate_all();
            _engine->wait_until_ended(std::chrono::seconds(10));
            worker.join();
        }
    });
    long long child = 0;
    if (mid_download) {
        // The fake engine keeps its records in a "runs" folder beside the scenario file. The gated
        // rule writes its metadata before it starts the child, so once a child record exists, the
        // metadata has been written as well.
        const QString records = QFileInfo(qEnvironmentVariable("QUILL_FAKE_ENGINE_SCENARIO")).dir().filePath(u"runs"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(records).entryList({u"*.child"_s}).isEmpty(), 20000);
        QFile record(QDir(records).filePath(QDir(records).entryList({u"*.child"_s}).first()));
        QVERIFY(record.open(QIODevice::ReadOnly));
        child = json::parse(record.readAll().toStdString()).value("pid", 0LL);
        QVERIFY(child > 0);
        stop.request_stop();
    }
    // Times the wait for the run alone. Unlike the closing test, nothing here calls
    // terminate_all() on the normal way, so the run has to end its engine by itself, within two
    // seconds.
    QElapsedTimer stopping;
    stopping.start();
    worker.join();
    QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));

    QCOMPARE(trace(drain_events(*_events)), expected);
    const std::vector<FakeEngineRun> runs = _fake->operation_runs();
    QCOMPARE(int(runs.size()), mid_download ? 1 : 0);
    if (mid_download) {
        // The engine must already be gone when run() returns, so it is checked once. The child
        // gets up to two more seconds to disappear.
        QVERIFY(!process_alive(runs.front().pid));
        QTRY_VERIFY_WITH_TIMEOUT(!process_alive(child), 2000);
    }
}

void TestDownloadRun::downloads_from_known_metadata_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("known_cookies"); // "-": without cookies
    QTest::addColumn<int>("age_minutes");       // of the metadata when the run gets to the link
    QTest::addColumn<QStringList>("expected");  // of the log, the active report and the rows
    QTest::addColumn<QList<bool>>("loaded");    // per engine run: from the known metadata

    QTest::newRow("fresh metadata: one run, the page is not read again")
        << u"http://127.0.0.1:9/known/0"_s << u"-"_s << 0
        << QStringList{u"row 0 analizando"_s,
                       u"log Processing 1/1: http://127.0.0.1:9/known/0"_s,
                       u"log Downloading using no cookies..."_s,
                       u"active 0 Known cookies=-"_s,
                       u"row 0 descargando info=Known cookies=none"_s,
                       u"log [download] Destination: Known.mp4"_s,
                       u"log Download completed using no cookies."_s,
                       u"row 0 completado"_s}
        << QList<bool>{true};
    // The first engine run loads the known metadata and fails with 403; the second reads the page
    // and brings the new title. The link therefore reports active and "descargando" twice, and the
    // first failure is logged but never becomes an error row.
    QTest::newRow("expired addresses: the page is read again, the link completes")
        << u"http://127.0.0.1:9/stale/0"_s << u"-"_s << 0
        << QStringList{u"row 0 analizando"_s,
                       u"log Processing 1/1: http://127.0.0.1:9/stale/0"_s,
                       u"log Downloading using no cookies..."_s,
                       u"active 0 Known cookies=-"_s,
                       u"row 0 descargando info=Known cookies=none"_s,
                       u"log Error: unable to download video data: HTTP Error 403: Forbidden"_s,
                       u"log The link's details read earlier did not work (ERROR: unable to download video "
                       u"data: HTTP Error 403: Forbidden); reading the page again."_s,
                       u"active 0 Read again cookies=-"_s,
                       u"row 0 descargando info=Read again cookies=none"_s,
                       u"log Download completed using no cookies."_s,
                       u"row 0 completado"_s}
        << QList<bool>{true, false};
    // Metadata the run may not use: the page is read, as for a link without any.
    const QStringList page_read_again{u"row 0 analizando"_s,
                                      u"log Processing 1/1: http://127.0.0.1:9/known/0"_s,
                                      u"log Downloading using no cookies..."_s,
                                      u"active 0 Read again cookies=-"_s,
                                      u"row 0 descargando info=Read again cookies=none"_s,
                                      u"log Download completed using no cookies."_s,
                                      u"row 0 completado"_s};
    QTest::newRow("metadata that aged while the run got there: the page is read")
        << u"http://127.0.0.1:9/known/0"_s << u"-"_s << 16
        << page_read_again
        << QList<bool>{false};
    // The settings say no cookies, so metadata read with Firefox cookies does not fit this run,
    // however fresh it is.
    QTest::newRow("metadata from another cookie source: the page is read")
        << u"http://127.0.0.1:9/known/0"_s << u"firefox"_s << 0
        << page_read_again
        << QList<bool>{false};
}

void TestDownloadRun::downloads_from_known_metadata() {
    QFETCH(QString, url);
    QFETCH(QString, known_cookies);
    QFETCH(int, age_minutes);
    QFETCH(QStringList, expected);
    QFETCH(QList<bool>, loaded);

    RunEntry entry{0, ID_BASE, url, u"default"_s, u"mp4"_s};
    entry.known_info = std::make_shared<const MediaInfo>(
        json{{"id", "k"}, {"title", "Known"}, {"webpage_url", url.toStdString()}, {"formats", json::array({{{"height", 720}}})}});
    // "-" leaves known_cookies unset, which stands for metadata that was read without cookies.
    if (known_cookies != u"-") {
        entry.known_cookies = known_cookies;
    }
    // Moves the reading time back, so the metadata looks old without any waiting; 16 minutes is
    // enough for the run to refuse it.
    entry.known_at -= std::chrono::minutes(age_minutes);
    DownloadRun(_engine, _events, _settings).run({entry});

    QStringList seen;
    for (const QString& line : trace(drain_events(*_events))) {
        // Progress, status and closing lines are left out, to keep the expected lists to the lines
        // that differ between the cases.
        if (!line.startsWith(u"progress") && !line.startsWith(u"status") && !line.endsWith(u"done")) {
            seen << line;
        }
    }
    QCOMPARE(seen, expected);
    QList<bool> from_known;
    for (const FakeEngineRun& run : _fake->operation_runs()) {
        // Gives one flag per engine process in the order they ran, so an expected {true, false}
        // means a first try from the metadata and then a second one from the page.
        from_known << run.has(u"--load-info-json"_s);
        // Either the metadata or the link, never both.
        QCOMPARE(run.has(u"--"_s), !run.has(u"--load-info-json"_s));
    }
    QCOMPARE(from_known, loaded);
}

void TestDownloadRun::hung_download_fails_after_the_stall_limit() {
    // One second keeps the test short. The /hung/ rule writes its metadata and then stays silent,
    // so this limit is what ends the download.
    _settings->update([](SettingsSnapshot& s) { s.download_stall_timeout = 1; });
    DownloadRun(_engine, _events, _settings)
        .run(entries_of({u"0|http://127.0.0.1:9/hung/0|default|mp4"_s}));
    const QStringList seen = trace(drain_events(*_events));
    const QString failure =
        u"no cookies: "_s + FAKE_ENGINE_NAME + u" timed out: no output or progress for 1 seconds, so it was stopped.";
    // Compares the last three events, which cover the failure: the error row, the progress reset
    // and the end of the run.
    QCOMPARE(seen.mid(seen.size() - 3),
             (QStringList{u"row 0 error error="_s + failure, u"progress 0"_s, u"error-done"_s}));
    QVERIFY(!process_alive(_fake->operation_runs().front().pid));
}

void TestDownloadRun::missing_ffmpeg_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("engine_runs");
    // The error stands alone because no download attempt was made. In the mp4 case below, the
    // engine has run once, so the message carries the name of the cookie attempt, "no cookies:".
    QTest::newRow("mp3 fails before the engine runs")
        << u"0|http://127.0.0.1:9/good/0|default|mp3"_s << ffmpeg_missing_message() << 0;
    QTest::newRow("mp4 parts the engine could not merge are removed")
        << u"0|http://127.0.0.1:9/split/0|default|mp4"_s << u"no cookies: "_s + ffmpeg_missing_message() << 1;
}

void TestDownloadRun::missing_ffmpeg() {
    QFETCH(QString, entry);
    QFETCH(QString, error);
    QFETCH(int, engine_runs);
    QVERIFY(QFile::remove(ffmpeg_path()));
    DownloadRun(_engine, _events, _settings).run(entries_of({entry}));
    const QStringList seen = trace(drain_events(*_events));
    QCOMPARE(seen.mid(seen.size() - 3), (QStringList{u"row 0 error error="_s + error, u"progress 0"_s, u"error-done"_s}));
    QCOMPARE(int(_fake->operation_runs().size()), engine_runs);
    // Nothing of the link is left in the download folder.
    QCOMPARE(QDir(download_dir()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
}

QTEST_GUILESS_MAIN(TestDownloadRun)
#include "test_download_run.moc"
