/*
 * Tests the steps between MediaEngine and its child process: bytes into lines, an options record
 * into a yt-dlp command line, and output and exit state into error texts, log messages and
 * progress values. The splitter and the argument builder are called directly with data rows. The
 * other tests write steps for the fake engine, let silent_attempt run them through a MediaEngine,
 * and look at the returned error or the drained events. init runs before each data row, so the
 * events of one row cannot reach the next.
 */
#include "core/app_paths.h"
#include "queue/engine_line_splitter.h"
#include "queue/media_engine.h"
#include "support/temp_home.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using nlohmann::json;

// How one engine process is run and read: line splitting, the command line, failure texts and
// where each kind of output line goes.
class TestEngineProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void line_splitter_data();
    void line_splitter();
    void engine_arguments_data();
    void engine_arguments();
    void failure_message_data();
    void failure_message();
    void engine_messages_data();
    void engine_messages();
    void progress_lines_from_the_engine();

private:
    std::shared_ptr<MediaEngine> make_engine(const QString& path = fake_engine_path());

    std::unique_ptr<TempHome> _home;
    std::unique_ptr<FakeEngineScenario> _fake;
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
    // None of the tests puts a file in it. It serves as the whole PATH and as the app's base
    // folder, so programs installed on the machine are not found through them.
    QTemporaryDir _tools;
    QByteArray _saved_path;
};

void TestEngineProcess::initTestCase() {
    // The scenario tests start this program, so without it the class stops here rather than
    // failing row by row.
    QVERIFY(QFileInfo(fake_engine_path()).isExecutable());
    QVERIFY(_tools.isValid());
    // No JavaScript runtime, so no option probe runs unless a test asks for one.
    _saved_path = qgetenv("PATH");
    // Has to follow the qgetenv call; the other way round the real PATH would be lost and
    // cleanupTestCase could not put it back.
    qputenv("PATH", _tools.path().toUtf8());
    set_app_base_dir_override(_tools.path());
}

void TestEngineProcess::cleanupTestCase() {
    qputenv("PATH", _saved_path);
    set_app_base_dir_override({});
}

void TestEngineProcess::init() {
    // The scenario goes before the home and is made after it, so it never exists without one. The
    // order of the members gives the same at destruction.
    _fake.reset();
    _home.reset();
    _home = std::make_unique<TempHome>();
    _fake = std::make_unique<FakeEngineScenario>();
    QVERIFY(_fake->valid());
    _events = std::make_shared<WorkerQueue>();
    _settings = engine_test_settings(_home->path());
}

// Each call makes a new engine on the current test's queue and settings, so its messages turn up
// in _events. The path may name a program that does not exist, as one failure row needs.
std::shared_ptr<MediaEngine> TestEngineProcess::make_engine(const QString& path) {
    return std::make_shared<MediaEngine>(path, _events, _settings);
}


// The chunks are fed in order, as reads from a pipe might deliver them, and lines is everything
// the sink must have received after finish. Blank lines are expected nowhere.
void TestEngineProcess::line_splitter_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("line feed and carriage return both end lines")
        << QByteArrayList{"a\nb\rc\n"} << QByteArrayList{"a", "b", "c"};
    // Two entries are expected: a blank between CR and LF, if reported, would add a third and a
    // fourth.
    QTest::newRow("CR LF is one break") << QByteArrayList{"a\r\nb\r\n"} << QByteArrayList{"a", "b"};
    // "ab" waits for the "c" of the next chunk and becomes "abc"; "d" then waits in the same way
    // for "e".
    QTest::newRow("line carried across chunks")
        << QByteArrayList{"ab", "c\nd", "e\n"} << QByteArrayList{"abc", "de"};
    // The held "ab" must come out as a line of its own when the next chunk opens with a break, not
    // run on into "abcd".
    QTest::newRow("break opening a chunk ends the tail")
        << QByteArrayList{"ab", "\rcd\r"} << QByteArrayList{"ab", "cd"};
    // "y" has no break after it and comes out only through finish.
    QTest::newRow("tail without a break at the end") << QByteArrayList{"x\ny"} << QByteArrayList{"x", "y"};
    QTest::newRow("empty chunks and blank lines")
        << QByteArrayList{"", "\n\n", "", "z"} << QByteArrayList{"z"};
}

void TestEngineProcess::line_splitter() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    EngineLineSplitter splitter;
    QByteArrayList seen;
    // The view does not own its bytes, so each line is copied before it is kept beyond the call.
    const auto sink = [&seen](QByteArrayView line) { seen << line.toByteArray(); };
    for (const QByteArray& chunk : chunks) {
        splitter.feed(chunk, sink);
    }
    // Must come after the last chunk: it hands over a tail that no line break has ended.
    splitter.finish(sink);
    QCOMPARE(seen, lines);
}

// Each row joins pieces of an options record into JSON and gives the exact argument list for it,
// order included.
void TestEngineProcess::engine_arguments_data() {
    QTest::addColumn<QByteArray>("opts");
    QTest::addColumn<bool>("accepts_js_runtimes");
    QTest::addColumn<QStringList>("expected");
    // A fragment without braces, which the rows add. noplaylist and the four number settings
    // become options; quiet, no_warnings, logger and ignoreerrors have no counterpart in
    // common_args.
    const QByteArray common =
        R"("quiet": true, "no_warnings": false, "logger": "DownloaderLogger", "noplaylist": true,
        "retries": 2, "fragment_retries": 2, "ignoreerrors": false, "socket_timeout": 20, "extractor_retries": 1)";
    const QStringList common_args{u"--no-playlist"_s,
                                  u"--retries"_s,
                                  u"2"_s,
                                  u"--fragment-retries"_s,
                                  u"2"_s,
                                  u"--socket-timeout"_s,
                                  u"20"_s,
                                  u"--extractor-retries"_s,
                                  u"1"_s};
    const QByteArray tools =
        R"("js_runtimes": {"node": {"path": "/usr/bin/node"}}, "ffmpeg_location": "/opt/ff",
        "cookiesfrombrowser": ["chrome"])";
    // js_runtimes is in the record but not in this list. It is handed over only when the row's
    // flag says so, and then it stands before --ffmpeg-location.
    const QStringList tool_args{u"--ffmpeg-location"_s, u"/opt/ff"_s, u"--cookies-from-browser"_s,
                                u"chrome"_s};
    // In place of progress_hooks the command line has --newline and a template. "download:"
    // selects the kind of template and is not printed, so each report is a line with PROG and the
    // progress as JSON.
    const QByteArray download =
        R"("outtmpl": "/dl/%(title).150B [%(id)s].%(ext)s", "progress_hooks": ["progress_hook"])";
    const QStringList download_args{u"-o"_s, u"/dl/%(title).150B [%(id)s].%(ext)s"_s, u"--newline"_s,
                                    u"--progress-template"_s, u"download:PROG %(progress)j"_s};
    const QString url = u"http://127.0.0.1:8/page"_s;

    // The false flag drops the runtime without a trace, although the record names one.
    // skip_download turns into -J here, since the record has no download part.
    QTest::newRow("analysis: verbose for the messages, metadata as JSON")
        << "{" + common + ", " + tools + R"(, "skip_download": true})" << false
        << QStringList{u"--ignore-config"_s, u"-v"_s} + common_args + tool_args +
               QStringList{u"-J"_s, u"--"_s, url};
    QTest::newRow("runtime handed over when the engine knows the option")
        << "{" + common + ", " + tools + R"(, "skip_download": true})" << true
        << QStringList{u"--ignore-config"_s, u"-v"_s} + common_args +
               QStringList{u"--js-runtimes"_s, u"node:/usr/bin/node"_s} + tool_args +
               QStringList{u"-J"_s, u"--"_s, url};
    // The height limit travels inside the format string alone. The key preferedformat has one r,
    // unlike preferredcodec in the mp3 row, and goes into the record exactly so.
    QTest::newRow("mp4 download")
        << "{" + common + ", " + download +
               R"(, "format": "bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best",
               "merge_output_format": "mp4", "postprocessors": [{"key": "FFmpegVideoRemuxer", "preferedformat": "mp4"}]})"
        << false
        << QStringList{u"--ignore-config"_s} + common_args + download_args +
               QStringList{u"-f"_s,
                           u"bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best"_s,
                           u"--merge-output-format"_s,
                           u"mp4"_s,
                           u"--remux-video"_s,
                           u"mp4"_s,
                           u"--"_s,
                           url};
    // The quality "192" must gain a K, because yt-dlp takes 192K as a bitrate, while a bare small
    // number is a quality level to it.
    QTest::newRow("mp3 download") << "{" + common + ", " + download +
                                         R"(, "format": "bestaudio/best", "postprocessors": [{"key":
               "FFmpegExtractAudio", "preferredcodec": "mp3", "preferredquality": "192"}]})"
                                  << false
                                  << QStringList{u"--ignore-config"_s} + common_args + download_args +
                                         QStringList{
                                             u"-f"_s,  u"bestaudio/best"_s,  u"-x"_s,   u"--audio-format"_s,
                                             u"mp3"_s, u"--audio-quality"_s, u"192K"_s, u"--"_s,
                                             url};
    // skip_download alone does not make an analysis: with the download part in the record the
    // result is --skip-download, and neither -v nor -J appears.
    QTest::newRow("download record that skips the media")
        << "{" + common + ", " + download + R"(, "skip_download": true})" << false
        << QStringList{u"--ignore-config"_s} + common_args + download_args +
               QStringList{u"--skip-download"_s, u"--"_s, url};
}

void TestEngineProcess::engine_arguments() {
    QFETCH(QByteArray, opts);
    QFETCH(bool, accepts_js_runtimes);
    QFETCH(QStringList, expected);
    // ordered_json keeps the keys in the order written, where plain json would sort them.
    const auto record = nlohmann::ordered_json::parse(opts.toStdString());
    // The leading :: reaches the function under test; without it the name would find this test
    // method.
    QCOMPARE(::engine_arguments(record, u"http://127.0.0.1:8/page"_s, accepts_js_runtimes), expected);
    // Whatever the link looks like, it stays the last argument, behind "--".
    const QStringList hostile = ::engine_arguments(record, u"--exec=rm"_s, accepts_js_runtimes);
    // Only the last two arguments are compared, so the check fits every row, whatever options come
    // before them.
    QCOMPARE(hostile.mid(hostile.size() - 2), (QStringList{u"--"_s, u"--exec=rm"_s}));
}

// The rows set an order of preference: the last ERROR line, else the last stderr line that is not
// blank, else a text made from the exit code or signal. In the steps, err is a whole line, while
// raw_err carries its own line break or none.
void TestEngineProcess::failure_message_data() {
    QTest::addColumn<QString>("engine"); // "" = the fake
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last ERROR line as printed, not the traceback after it")
        << u""_s
        << QByteArray(
               R"([{"err": "ERROR: first"}, {"err": "ERROR: [generic] None: Unable to download webpage: HTTP Error 404"},
               {"err": "  File \"x.py\", line 1"}, {"err": "urllib.error.HTTPError: HTTP Error 404"}, {"exit": 1}])")
        << u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404"_s;
    // The blank line after the exception must be passed over, or the error text would be empty.
    QTest::newRow("uncaught exception: its last line")
        << u""_s
        << QByteArray(R"([{"err": "Traceback (most recent call last):"}, {"err": "  File \"cookies.py\""},
               {"err": "FileNotFoundError: could not find firefox cookies database in /root/.mozilla/firefox"},
               {"err": ""}, {"exit": 1}])")
        << u"FileNotFoundError: could not find firefox cookies database in /root/.mozilla/firefox"_s;
    // The 120 ms pause lets the first piece be read alone; "ERROR: spl" and "it" must still join
    // into one line.
    QTest::newRow("error line written in two pieces")
        << u""_s
        << QByteArray(R"([{"raw_err": "ERROR: spl"}, {"hold_ms": 120}, {"raw_err": "it\n"}, {"exit": 1}])")
        << u"ERROR: split"_s;
    QTest::newRow("last line without a line break")
        << u""_s << QByteArray(R"([{"raw_err": "ERROR: cut short"}, {"exit": 1}])") << u"ERROR: cut short"_s;
    // The "null" goes to stdout and does not count as an error text, so the exit code 3 is all
    // there is to report.
    QTest::newRow("silent failure names the exit code")
        << u""_s << QByteArray(R"([{"out": "null"}, {"exit": 3}])")
        << FAKE_ENGINE_NAME + u" ended with exit code 3.";
    // Signal 11 is SIGSEGV on Linux. A process ended by a signal has no exit code of its own to
    // name.
    QTest::newRow("crash names the signal")
        << u""_s << QByteArray(R"([{"crash": true}])") << FAKE_ENGINE_NAME + u" ended by signal 11.";
    QTest::newRow("crash after a warning keeps the warning")
        << u""_s << QByteArray(R"([{"err": "WARNING: low disk"}, {"crash": true}])")
        << u"WARNING: low disk"_s;
    // JSON null parses well but holds no metadata. The next row's text breaks off inside an
    // object, and both must give the same message.
    QTest::newRow("success without metadata") << u""_s << QByteArray(R"([{"out": "null"}])")
                                              << FAKE_ENGINE_NAME + u" gave no metadata for this link.";
    QTest::newRow("unreadable metadata") << u""_s << QByteArray(R"([{"out": "{\"id\": "}])")
                                         << FAKE_ENGINE_NAME + u" gave no metadata for this link.";
    // An expected text that ends in ": " is compared as a beginning only, because the reason after
    // it is not fixed. The step list is empty since the fake never runs here.
    QTest::newRow("engine that cannot start")
        << u"/nonexistent/yt-dlp"_s << QByteArray("[]") << u"yt-dlp could not be started: "_s;
}

void TestEngineProcess::failure_message() {
    QFETCH(QString, engine);
    QFETCH(QByteArray, steps);
    QFETCH(QString, expected);
    // One scenario entry holds the row's steps. It must be written before the attempt starts the
    // program.
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(steps)}}})));
    const QString error = silent_attempt(*make_engine(engine.isEmpty() ? fake_engine_path() : engine));
    // This prefix is 12 characters long, which is where the 12 in the comparisons below comes
    // from.
    QVERIFY2(error.startsWith(u"no cookies: "_s), qPrintable(error));
    if (expected.endsWith(u": ")) {
        // The size check demands a reason after the colon. For the one such row the expected text
        // has 29 characters, so the error must be longer than 12 + 29 = 41.
        QVERIFY2(error.mid(12).startsWith(expected) && error.size() > 12 + expected.size(),
                 qPrintable(error));
    } else {
        QCOMPARE(error.mid(12), expected);
    }
}

// logged is the complete log in order, so an extra message fails a row just as a lost one does.
// The engine's WARNING: and ERROR: are expected as "Warning:" and "Error:".
void TestEngineProcess::engine_messages_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QStringList>("logged");
    // Only a line that begins with [debug] is dropped. With a space before it the line is an
    // ordinary message and keeps that space.
    QTest::newRow("analysis: messages on stderr beside verbose lines")
        << false
        << QByteArray(
               R"([{"err": "[debug] Command-line config: []"}, {"err": "[generic] Extracting URL: http://a"},
               {"err": "WARNING: [generic] Falling back on generic information extractor"},
               {"err": " [debug] indented"}, )" +
               QByteArray(FAKE_SMALL_INFO) + "]")
        << QStringList{u"[generic] Extracting URL: http://a"_s,
                       u"Warning: [generic] Falling back on generic information extractor"_s,
                       u" [debug] indented"_s};
    // stdout and stderr are separate pipes with no order between them. The 50 ms pause lets the
    // stdout lines be read first, so the warning can be expected last.
    QTest::newRow("download: messages on stdout, progress kept out of the log")
        << true << QByteArray(R"([{"out": "[download] Destination: a.mp4"},
               {"out": "PROG {\"status\": \"downloading\", \"downloaded_bytes\": 1}"},
               {"out": "[Merger] Merging formats into \"a.mp4\""}, {"hold_ms": 50}, {"err": "WARNING: w"}])")
        << QStringList{u"[download] Destination: a.mp4"_s, u"[Merger] Merging formats into \"a.mp4\""_s,
                       u"Warning: w"_s};
    // After the ERROR line nothing more is logged, not even the urllib line, which has no indent
    // to mark it as part of a traceback.
    QTest::newRow("traceback after an error stays out of the log")
        << false
        << QByteArray(R"([{"out": "null"}, {"err": "ERROR: bad"}, {"err": "  File \"a.py\", line 3, in f"},
               {"err": "    raise X"}, {"err": "urllib.error.HTTPError: HTTP Error 404"}, {"exit": 1}])")
        << QStringList{u"Error: bad"_s};
    // For such output the failure_message test expects the exception's last line as the returned
    // error, so the text is not lost, only kept out of the log.
    QTest::newRow("uncaught exception logs nothing")
        << false << QByteArray(R"([{"err": "Traceback (most recent call last):"}, {"err": "  File \"c.py\""},
               {"err": "FileNotFoundError: no database"}, {"exit": 1}])")
        << QStringList{};
}

void TestEngineProcess::engine_messages() {
    QFETCH(bool, download);
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, logged);
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(steps)}}})));
    // The returned error is ignored, as some rows fail on purpose and only the log counts here.
    silent_attempt(*make_engine(), download);
    QCOMPARE(log_messages(drain_events(*_events)), logged);
}

void TestEngineProcess::progress_lines_from_the_engine() {
    // Progress redraws end in "\r"; one report arrives in two pieces; a broken one is skipped.
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(R"([
        {"raw_out": "PROG {\"status\": \"downloading\", \"downloaded_bytes\": 50, \"total_bytes\": 200}\rPROG {\"sta"},
        {"hold_ms": 120},
        {"raw_out": "tus\": \"downloading\", \"downloaded_bytes\": 100, \"total_bytes\": 200}\r\n"},
        {"out": "PROG {\"status\": "},
        {"out": "PROG {\"status\": \"downloading\", \"downloaded_bytes\": 7, \"total_bytes_estimate\": null}"},
        {"out": "PROG {\"status\": \"finished\", \"downloaded_bytes\": 200, \"total_bytes\": 200}"}])")}}})));
    // An empty error means success: a progress line that cannot be read must not fail the
    // download.
    QCOMPARE(silent_attempt(*make_engine(), true), QString());
    // 50 of 200 is 25 and 100 of 200 is 50; a null estimate leaves no total, hence "none"; 200 of
    // 200 is 100. Five reports give four values, as the broken one adds nothing.
    QCOMPARE(progress_values(drain_events(*_events)), (QStringList{u"25"_s, u"50"_s, u"none"_s, u"100"_s}));
}

QTEST_GUILESS_MAIN(TestEngineProcess)
#include "test_engine_process.moc"
