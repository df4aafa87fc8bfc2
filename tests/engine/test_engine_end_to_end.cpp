/*
 * Drives analysis pools and download runs with the installed yt-dlp, then judges them by the
 * events they queue and the files they leave on disk. One test site serves the whole program,
 * while the temporary home, event queue, settings and engine are built anew before each test, so
 * no test sees the events or files of another. The queue is drained only once the work has ended,
 * because the last event tells how a run finished. A throttled server takes the place of the site
 * where a download has to be caught halfway, and /proc shows which engine processes are still
 * alive.
 */
#include "queue/analysis_pool.h"
#include "queue/download_run.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <map>

#include <vips/vips8>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Five minutes, as an upper bound only: the QTRY macros poll and go on as soon as their condition
// holds.
constexpr int ENGINE_TIMEOUT_MS = 300000;

// The height of the first video stream, 0 when there is none or ffprobe fails.
int video_height(const QString& file) {
    QProcess probe;
    // csv=p=0 drops the section name, so a video 720 lines high prints just "720" and a newline,
    // which trimming and toInt turn into 720.
    probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
                               u"stream=height"_s, u"-of"_s, u"csv=p=0"_s, file});
    // waitForFinished is also false when ffprobe could not be started, so that case, a minute
    // without an end and a failing exit code all give 0.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return 0;
    }
    return probe.readAllStandardOutput().trimmed().toInt();
}

// The codec name of the first audio stream, such as "mp3". It is empty when ffprobe fails or finds
// no audio stream, so a comparison with an expected codec fails instead of passing by accident.
QString audio_codec(const QString& file) {
    QProcess probe;
    probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-select_streams"_s, u"a:0"_s, u"-show_entries"_s,
                               u"stream=codec_name"_s, u"-of"_s, u"csv=p=0"_s, file});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(probe.readAllStandardOutput().trimmed());
}

// Serves one file on 127.0.0.1, slowly until told otherwise, with byte ranges (so that a
// stopped download can resume). Each connection is answered on a thread of its own.
class SlowFileServer {
public:
    // The port is left at 0 in the address, so the kernel picks a free one and getsockname reads
    // it back for url(). Listening starts before the thread does, so a client that connects at
    // once waits in the backlog. If a step fails, the port stays 0 and no thread is started.
    explicit SlowFileServer(QByteArray body) : _body(std::move(body)) {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(_listener, 8) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        _port = ntohs(address.sin_port);
        // Started in the body rather than in the initializer list: _workers and _mutex are
        // declared after _acceptor and must exist before the loop can use them.
        _acceptor = std::thread([this] { accept_loop(); });
    }
    ~SlowFileServer() {
        // The order matters. The flag ends the loops, then the acceptor is joined so that nothing
        // adds to _workers while they are joined, and the listener is closed last because the
        // acceptor polls it.
        _stopping = true;
        if (_acceptor.joinable()) {
            _acceptor.join();
        }
        for (std::thread& worker : _workers) {
            worker.join();
        }
        ::close(_listener);
    }
    // The threads hold `this`, so the server has to stay at one address for its whole life.
    SlowFileServer(const SlowFileServer&) = delete;
    SlowFileServer& operator=(const SlowFileServer&) = delete;

    [[nodiscard]] QString url() const { return u"http://127.0.0.1:%1/clip.mp4"_s.arg(_port); }
    // Takes effect in the middle of a transfer too, since the flag is read again after each piece.
    void go_fast() { _fast = true; }
    // The first byte of each ranged request, in order.
    [[nodiscard]] QList<qint64> range_starts() const {
        // Returns a copy made under the lock, because a connection thread may be appending at the
        // same moment.
        std::lock_guard lock(_mutex);
        return _range_starts;
    }

private:
    void accept_loop() {
        while (!_stopping) {
            // The 50 ms limit lets the loop look at _stopping again even when nobody connects; a
            // blocking accept would keep the destructor waiting in join.
            pollfd waiting{_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const int connection = ::accept(_listener, nullptr, nullptr);
            if (connection >= 0) {
                // Only the acceptor thread touches _workers while it runs, which is why the vector
                // has no lock.
                _workers.emplace_back([this, connection] { answer(connection); });
            }
        }
    }

    void answer(int connection) {
        QByteArray request;
        char buffer[4096];
        // A request may arrive in several reads, so they are gathered until the blank line that
        // ends the headers. A client that closes early ends the loop with whatever has come so
        // far.
        while (!request.contains("\r\n\r\n") && !_stopping) {
            const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            request.append(buffer, got);
        }
        qint64 start = 0;
        // Lower-casing makes the header name match in whatever case the client writes it. The text
        // searched for is 13 characters long, so "Range: bytes=65536-" yields "65536-", and the
        // part before the dash gives a start of 65536.
        const qsizetype range = request.toLower().indexOf("range: bytes=");
        if (range >= 0) {
            start = request.mid(range + 13).split('-').first().toLongLong();
            std::lock_guard lock(_mutex);
            _range_starts << start;
        }
        const qint64 size = _body.size();
        // The status depends on whether a range was asked for, not on its start, so "bytes=0-" is
        // answered with 206 as well.
        QByteArray head = range >= 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
        head += "Content-Length: " + QByteArray::number(size - start) + "\r\n";
        if (range >= 0) {
            // The last byte is named inclusively. With a body of 1572864 bytes and a start of
            // 65536, the length is 1507328 and the header reads "bytes 65536-1572863/1572864".
            head += "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(size - 1) + '/' +
                    QByteArray::number(size) + "\r\n";
        }
        head += "\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it,
        // stopping the engine in the middle of a download would raise SIGPIPE and end the test
        // program.
        bool open = ::send(connection, head.constData(), head.size(), MSG_NOSIGNAL) == head.size();
        // A HEAD request gets the headers alone, including the length that a GET would have.
        if (!request.startsWith("HEAD")) {
            for (qint64 at = start; open && at < size && !_stopping; at += CHUNK) {
                const qint64 piece = std::min(CHUNK, size - at);
                // A short or failed send means the client has gone, and the loop ends there
                // instead of skipping bytes.
                open = ::send(connection, _body.constData() + at, piece, MSG_NOSIGNAL) == piece;
                // 8 KiB every 50 ms is at most 160 KiB a second, so the 1536 KiB body of the stop
                // test takes over nine seconds, which leaves time to interrupt it.
                if (!_fast) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
        }
        ::close(connection);
    }

    static constexpr qint64 CHUNK = 8 * 1024;
    // Read by the connection threads without a lock, since it does not change after construction.
    QByteArray _body;
    int _listener = -1;
    quint16 _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _fast{false};
    std::thread _acceptor;
    std::vector<std::thread> _workers;
    // Guards _range_starts alone; the two flags are atomic.
    mutable std::mutex _mutex;
    QList<qint64> _range_starts;
};

// Processes whose process group is `group`.
QList<qint64> group_members(qint64 group) {
    QList<qint64> members;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        // Entries that are not numbers, such as "self", are no pids, and a process may end between
        // the listing and the open; both are passed over.
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Counted from the state after the name, field 0 is the state, 1 the parent and 2 the
        // group. Starting at the last parenthesis keeps spaces or parentheses inside the name from
        // shifting these positions.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z") {
            members << pid;
        }
    }
    return members;
}

} // namespace

// The real engine (Debian's yt-dlp) and FFmpeg against the local site.
class TestEngineEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void analysis_lists_the_heights_and_caches_a_preview();
    void download_starts_from_a_fresh_analysis();
    void run_writes_each_format_and_survives_a_missing_page();
    void stop_ends_the_engine_and_a_later_run_resumes();
    void a_folder_named_like_template_fields_gets_the_file();
    void lists_are_read_flat_and_one_item_downloads_alone();

private:
    // Set up once in initTestCase and shared by the tests, unlike the home, queue, settings and
    // engine below, which init replaces.
    std::unique_ptr<TestSite> _site;
    std::unique_ptr<TempHome> _home;
    QString _engine_path;
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
    std::shared_ptr<MediaEngine> _engine;
};

void TestEngineEndToEnd::initTestCase() {
    // The preview is opened with libvips directly in this program, so the library has to be
    // initialised before the first test.
    QVERIFY(VIPS_INIT("test_engine_end_to_end") == 0);
    _engine_path = QStandardPaths::findExecutable(u"yt-dlp"_s);
    QVERIFY2(!_engine_path.isEmpty(), "yt-dlp is not installed");
    QVERIFY2(!QStandardPaths::findExecutable(u"ffprobe"_s).isEmpty(), "ffprobe is not installed");
    _site = std::make_unique<TestSite>();
    QVERIFY2(_site->ready(), qPrintable(_site->error()));
}

void TestEngineEndToEnd::init() {
    // Assigning make_unique alone would build the new home before destroying the old one; the
    // reset puts the destruction first.
    _home.reset();
    _home = std::make_unique<TempHome>();
    // A new queue for each test keeps leftover events out of checks that look at the last event or
    // at all messages.
    _events = std::make_shared<WorkerQueue>();
    _settings = std::make_shared<SharedSettings>();
    _settings->update([&](SettingsSnapshot& s) {
        s.language_mode = u"en"_s;
        s.cookies_mode = u"auto"_s; // no browser profiles under the temporary home: one attempt
        s.media_mode = u"mp4"_s;
        s.quality_mode = u"best"_s;
        s.download_dir = QDir(_home->path()).filePath(u"Videos/Orlume Downloads"_s);
    });
    _engine = std::make_shared<MediaEngine>(_engine_path, _events, _settings);
}

void TestEngineEndToEnd::analysis_lists_the_heights_and_caches_a_preview() {
    AnalysisPool pool(_engine, _events);
    // The link id 4 has no meaning of its own; it is checked below to show that the event carries
    // the id it was asked with.
    pool.analyze(4, _site->page_url(), u"#203040"_s);
    QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, ENGINE_TIMEOUT_MS);

    const std::vector<WorkerEvent> events = drain_events(*_events);
    // Points into `events`, so that vector has to stay alive and unchanged while `ready` is used.
    const QualitiesReady* ready = nullptr;
    for (const WorkerEvent& event : events) {
        if (const auto* failed = std::get_if<QualitiesError>(&event)) {
            QFAIL(qPrintable(failed->error));
        }
        if (!ready) {
            ready = std::get_if<QualitiesReady>(&event);
        }
    }
    QVERIFY(ready);
    QCOMPARE(ready->link, LinkId{4});
    QCOMPARE(ready->url, _site->page_url());
    QVERIFY(!ready->cookies_used);
    QCOMPARE(QString::fromStdString(ready->info->value("title", "")), TestSite::page_title() + u" (1)");
    QCOMPARE(ready->qualities, (QStringList{u"default"_s, u"best"_s, u"1080p_or_less"_s, u"720p_or_less"_s,
                                            u"480p_or_less"_s, u"360p_or_less"_s}));

    // The preview can fail without failing the analysis, so its own error text is printed when the
    // path is missing.
    QVERIFY2(ready->thumbnail_path, qPrintable(ready->thumbnail_error.value_or(u"no error"_s)));
    QVERIFY(ready->thumbnail_path->startsWith(_home->config_dir()));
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

void TestEngineEndToEnd::download_starts_from_a_fresh_analysis() {
    // Shared ownership keeps the analysed information alive after the pool and the drained events
    // are gone at the end of the block.
    MediaInfoPtr analysed;
    {
        AnalysisPool pool(_engine, _events);
        pool.analyze(0, _site->page_url(), u"#203040"_s);
        QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, ENGINE_TIMEOUT_MS);
        for (const WorkerEvent& event : drain_events(*_events)) {
            if (const auto* ready = std::get_if<QualitiesReady>(&event)) {
                analysed = ready->info;
            }
        }
    }
    QVERIFY(analysed);

    RunEntry entry{0, 1, _site->page_url(), u"720p_or_less"_s, u"mp4"_s};
    // This is what lets the run skip reading the page; without it the "[generic]" messages checked
    // for below would be expected.
    entry.known_info = analysed;
    DownloadRun(_engine, _events, _settings).run({entry});

    const std::vector<WorkerEvent> events = drain_events(*_events);
    const QStringList messages = log_messages(events);
    // run() works on the calling thread, so the queue is complete here and its last event is the
    // verdict on the whole run.
    QVERIFY2(std::holds_alternative<DownloadDone>(events.back()), qPrintable(messages.join(u'\n')));
    // The engine went straight to the media: the page was not read again.
    for (const QString& message : messages) {
        QVERIFY2(!message.startsWith(u"[generic]"_s), qPrintable(messages.join(u'\n')));
    }
    const QString file = QDir(_settings->download_dir()).filePath(TestSite::page_title() + u" (1) [clip-1].mp4");
    const int height = video_height(file);
    // The lower bound matters as much as the upper one: video_height gives 0 for a missing or
    // unreadable file, which would pass a plain "at most 720".
    QVERIFY2(height > 0 && height <= 720, qPrintable(QString::number(height)));
}

void TestEngineEndToEnd::run_writes_each_format_and_survives_a_missing_page() {
    // MP4 before MP3: both are named after the same title and id, and the audio download has the
    // MP4's name too, so the engine would take the MP4 for it and delete it once converted.
    const std::vector<RunEntry> entries{
        {0, 1, _site->page_url(), u"720p_or_less"_s, u"mp4"_s},
        {1, 2, _site->missing_url(), u"default"_s, u"mp4"_s},
        {2, 3, _site->page_url(), u"default"_s, u"mp3"_s},
        {3, 4, _site->page_url(), u"default"_s, u"jpeg"_s},
    };
    DownloadRun(_engine, _events, _settings).run(entries);

    const std::vector<WorkerEvent> events = drain_events(*_events);
    QMap<int, QString> status;
    QString missing_error;
    for (const WorkerEvent& event : events) {
        if (const auto* row = std::get_if<QueueRowUpdate>(&event)) {
            // Later updates overwrite earlier ones, so the map ends up with the final status of
            // each row. Link 2, for instance, lands at position 1, the missing page.
            status[static_cast<int>(row->link) - 1] = row->status; // link ids are positions + 1
            if (row->error) {
                missing_error = *row->error;
            }
        }
    }
    const QStringList messages = log_messages(events);
    // One failed link out of four makes the run end with this event, although the links after it
    // were still downloaded.
    QVERIFY2(std::holds_alternative<QueueErrorDone>(events.back()), qPrintable(messages.join(u'\n')));
    QCOMPARE(status.value(0), u"completado"_s);
    QCOMPARE(status.value(1), u"error"_s);
    QCOMPARE(status.value(2), u"completado"_s);
    QCOMPARE(status.value(3), u"completado"_s);
    QVERIFY2(missing_error.startsWith(
                 u"no cookies: ERROR: [generic] None: Unable to download webpage: HTTP Error 404"_s),
             qPrintable(missing_error));
    QVERIFY(messages.contains(u"ERROR ENLACE 2: "_s + _site->missing_url() + u" | " + missing_error));
    // The engine's own messages of the downloads reach the log; progress and verbose lines do not.
    const auto logged = [&messages](const QString& start) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& m) { return m.startsWith(start); });
    };
    QVERIFY(logged(u"[download] Destination: "_s));
    // The stages after the download part are told; a failed link leaves the bar empty.
    QStringList stages;
    bool failed_link_seen = false;
    for (const WorkerEvent& event : events) {
        if (const auto* row = std::get_if<QueueRowUpdate>(&event); row && row->status == u"error") {
            failed_link_seen = true;
        } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            // Collects each stage name once, in the order of its first appearance.
            if (!progress->stage.isEmpty() && !stages.contains(progress->stage)) {
                stages << progress->stage;
            }
            if (failed_link_seen) {
                // Only the first progress event after the failed row is checked. A missing
                // percentage becomes -1 and fails too, so the bar must be set to zero explicitly.
                QCOMPARE(progress->percent.value_or(-1), 0.0);
                failed_link_seen = false;
            }
        }
    }
    QVERIFY2(stages.contains(u"converting_mp3"_s) && stages.contains(u"merging"_s), qPrintable(stages.join(u' ')));
    QVERIFY(logged(u"[Merger] Merging formats into "_s));
    QVERIFY(logged(u"[ExtractAudio] Destination: "_s));
    QVERIFY(!logged(u"[debug]"_s) && !logged(u"PROG "_s));

    const QDir folder(_settings->download_dir());
    const QString base = TestSite::page_title() + u" (1) [clip-1]";
    QCOMPARE(audio_codec(folder.filePath(base + u".mp3")), u"mp3"_s);
    const int height = video_height(folder.filePath(base + u".mp4"));
    QVERIFY2(height > 0 && height <= 720, qPrintable(QString::number(height)));

    // Nothing but the media: no metadata files, no partial files, no source of the MP3.
    const QStringList thumbnails = folder.entryList({u"*_thumbnail.jpg"_s}, QDir::Files);
    // Checked first, because first() below must not be called on an empty list.
    QCOMPARE(thumbnails.size(), 1);
    // Hidden files are included so that leftovers whose names begin with a dot would show up as
    // well.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{base + u".mp3", base + u".mp4", thumbnails.first()}));
    QFile saved(folder.filePath(thumbnails.first()));
    QFile poster(_site->poster_path());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(poster.open(QIODevice::ReadOnly));
    // Byte for byte the same as the site's poster, so the image was saved without being encoded
    // again.
    QVERIFY(saved.readAll() == poster.readAll());
}

void TestEngineEndToEnd::stop_ends_the_engine_and_a_later_run_resumes() {
    QByteArray body(1536 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Gives neighbouring bytes different values: 0 for i = 0, and 7919 >> 5 = 247 for i = 1.
        // The product goes beyond 32 bits near the end of the body, which the 64-bit index type
        // can hold.
        body[i] = char((i * 7919) >> 5);
    }
    SlowFileServer server(body);
    const std::vector<RunEntry> entries{{0, 1, server.url(), u"default"_s, u"mp4"_s}};
    auto run = std::make_shared<DownloadRun>(_engine, _events, _settings);
    std::stop_source stop;
    std::thread worker([&] { run->run(entries, stop.get_token()); });
    // A failed check returns from the function, and destroying a thread that is still joinable
    // would end the program. The guard is declared after the thread, so it ends the engine and
    // joins before the thread object is destroyed.
    const auto finish = qScopeGuard([&] {
        if (worker.joinable()) { // only when a check below failed
            _engine->terminate_all();
            _engine->wait_until_ended(std::chrono::seconds(10));
            worker.join();
        }
    });
    // Wait until bytes arrive.
    const QDir folder(_settings->download_dir());
    // The first half guards the second: first() is reached only when a partial file is listed. A
    // size above zero makes sure there is something to resume.
    QTRY_VERIFY_WITH_TIMEOUT(!folder.entryList({u"*.part"_s}, QDir::Files).isEmpty() &&
                                 QFileInfo(folder.filePath(folder.entryList({u"*.part"_s}, QDir::Files).first()))
                                         .size() > 0,
                             ENGINE_TIMEOUT_MS);
    qint64 engine_pid = 0;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        // The address contains the server's port, which tells this engine from other processes on
        // the machine. The test's own pid is left out in case its command line matches as well.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(server.url().toUtf8()) &&
            entry.toLongLong() != QCoreApplication::applicationPid()) {
            engine_pid = entry.toLongLong();
        }
    }
    QVERIFY(engine_pid > 0);

    QElapsedTimer stopping;
    stopping.start();
    stop.request_stop();
    worker.join();
    // The engine's pid serves as the group id here, so helpers it started in its group have to be
    // gone too.
    QTRY_VERIFY_WITH_TIMEOUT(group_members(engine_pid).isEmpty(), 2000);
    // Measured from the request to stop, so joining the worker and the end of the group share the
    // same two seconds.
    QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));

    std::vector<WorkerEvent> events = drain_events(*_events);
    QVERIFY(std::holds_alternative<RunStopped>(events.back()));
    QString last_status;
    for (const WorkerEvent& event : events) {
        if (const auto* row = std::get_if<QueueRowUpdate>(&event)) {
            last_status = row->status;
        }
    }
    // The interrupted row goes back to waiting rather than to an error, so a later run can take it
    // again.
    QCOMPARE(last_status, u"pendiente"_s);
    const QStringList parts = folder.entryList({u"*.part"_s}, QDir::Files);
    QCOMPARE(parts.size(), 1);
    const qint64 kept = QFileInfo(folder.filePath(parts.first())).size();
    // Neither empty nor complete: otherwise the second run would start afresh or have nothing left
    // to fetch.
    QVERIFY(kept > 0 && kept < body.size());

    // The next run picks the partial file up where it was left.
    server.go_fast();
    DownloadRun(_engine, _events, _settings).run(entries);
    events = drain_events(*_events);
    QVERIFY2(std::holds_alternative<DownloadDone>(events.back()), qPrintable(log_messages(events).join(u'\n')));
    const QList<qint64> starts = server.range_starts();
    // A request for "bytes=0-" is recorded as 0 and does not count; only a start beyond 0 shows
    // that the kept bytes were used.
    QVERIFY2(std::any_of(starts.begin(), starts.end(), [](qint64 start) { return start > 0; }),
             "the second run did not resume");
    QFile done(folder.filePath(u"clip [clip].mp4"_s));
    QVERIFY2(done.open(QIODevice::ReadOnly), qPrintable(folder.entryList().join(u' ')));
    // The whole content is compared, as a file joined at the wrong offset could still have a
    // plausible size.
    QVERIFY(done.readAll() == body);
}

void TestEngineEndToEnd::a_folder_named_like_template_fields_gets_the_file() {
    // The engine reads "%(...)s" in its output template as fields and "%%" as a percent sign.
    const QString folder = QDir(_home->path()).filePath(u"50% off %(ext)s-%(id)s"_s);
    _settings->update([&](SettingsSnapshot& s) { s.download_dir = folder; });
    DownloadRun(_engine, _events, _settings).run({{0, 1, _site->page_url(), u"default"_s, u"mp3"_s}});

    const std::vector<WorkerEvent> events = drain_events(*_events);
    QVERIFY2(std::holds_alternative<DownloadDone>(events.back()), qPrintable(log_messages(events).join(u'\n')));
    const QString base = TestSite::page_title() + u" (1) [clip-1]";
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{base + u".mp3"});
    // Nothing landed beside it, in a folder named after the media.
    QCOMPARE(QDir(_home->path()).entryList({u"50% off*"_s}, QDir::Dirs), QStringList{QFileInfo(folder).fileName()});
}

void TestEngineEndToEnd::lists_are_read_flat_and_one_item_downloads_alone() {
    // Read as lists: a page of two embedded videos (numbered items of the page) and a feed of two
    // pages (their own addresses; neither page is read).
    std::map<LinkId, MediaListPtr> lists;
    {
        AnalysisPool pool(_engine, _events);
        pool.analyze(1, _site->two_videos_url(), u"#203040"_s);
        pool.analyze(2, _site->feed_url(), u"#203040"_s);
        QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, ENGINE_TIMEOUT_MS);
        for (const WorkerEvent& event : drain_events(*_events)) {
            if (const auto* failed = std::get_if<QualitiesError>(&event)) {
                QFAIL(qPrintable(failed->error));
            }
            if (const auto* ready = std::get_if<QualitiesReady>(&event)) {
                lists[ready->link] = ready->list;
            }
        }
    }
    // operator[] adds an empty pointer for an id that sent no event, so a missing answer fails
    // here and not at the accesses below.
    QVERIFY(lists[1] && lists[2]);
    QCOMPARE(lists[1]->title, TestSite::two_videos_title());
    QCOMPARE(lists[1]->entries.size(), std::size_t{2});
    for (const MediaListEntry& entry : lists[1]->entries) {
        // Items of one page have no address of their own; they are told apart by number, as the
        // analysis of item 2 below does.
        QVERIFY2(entry.url.isEmpty(), qPrintable(entry.url));
    }
    QCOMPARE(lists[2]->title, u"Quill Feed"_s);
    QCOMPARE(lists[2]->entries.size(), std::size_t{2});
    QCOMPARE(lists[2]->entries[0].url, _site->page_url());
    QCOMPARE(lists[2]->entries[1].url, _site->two_videos_url());
    QCOMPARE(lists[2]->entries[1].title, u"Second page"_s);

    // The second item of the page, analysed and downloaded on its own.
    AnalysisPool pool(_engine, _events);
    pool.analyze(3, _site->two_videos_url(), u"#203040"_s, {2, false});
    QTRY_COMPARE_WITH_TIMEOUT(pool.pending(), 0, ENGINE_TIMEOUT_MS);
    const QualitiesReady* item = nullptr;
    // Kept in a named vector because `item` points into it; a temporary would be gone after the
    // loop.
    const std::vector<WorkerEvent> analysed = drain_events(*_events);
    for (const WorkerEvent& event : analysed) {
        item = item ? item : std::get_if<QualitiesReady>(&event);
    }
    QVERIFY(item && !item->list);
    QCOMPARE(QString::fromStdString(item->info->value("id", "")), u"two-2"_s);

    RunEntry entry{0, 3, _site->two_videos_url(), u"480p_or_less"_s, u"mp4"_s};
    // The same item number that the analysis was given. The address alone names the page with both
    // videos.
    entry.playlist_item = 2;
    DownloadRun(_engine, _events, _settings).run({entry});
    const std::vector<WorkerEvent> events = drain_events(*_events);
    QVERIFY2(std::holds_alternative<DownloadDone>(events.back()), qPrintable(log_messages(events).join(u'\n')));
    const QStringList files = QDir(_settings->download_dir()).entryList(QDir::Files);
    // The exact list also shows that the first video of the page was not downloaded along with it.
    QCOMPARE(files, QStringList{TestSite::two_videos_title() + u" (2) [two-2].mp4"_s});
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestEngineEndToEnd)
#include "test_engine_end_to_end.moc"

