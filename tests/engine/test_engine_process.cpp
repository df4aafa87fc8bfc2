/*
 * Runs engine processes and checks how they are started, read and reported. Most tests script a
 * fake engine as a JSON list of steps, run one attempt through MediaEngine, then drain the shared
 * event queue and compare the log messages and progress found there. The pure parts (line
 * splitting, argument building, report parsing, the Python path filter) are called directly, and
 * descriptors and priority are checked by running a shell through EngineProcess. Home, scenario,
 * queue and settings are rebuilt before each run, so an attempt must be made and its events
 * drained within one test.
 */
#include "base/app_paths.h"
#include "process/engine_line_splitter.h"
#include "engine/engine_output.h"
#include "process/background_priority.h"
#include "engine/engine_process.h"
#include "engine/media_engine.h"
#include "support/temp_home.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Lets an EngineRequest be stored in a QVariant, which addColumn and QFETCH need to carry it as a
// test column.
Q_DECLARE_METATYPE(EngineRequest)
using nlohmann::json;

// How one engine process is run and read: line splitting, the command line, failure texts and
// where each kind of output line goes.
class TestEngineProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase and cleanupTestCase once around the whole class, and init before
    // each test function, again for each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Qt Test pairs a function with the one of the same name plus "_data" and runs it once per
    // row; renaming one of the two breaks the pair.
    void line_splitter_data();
    void line_splitter();
    void engine_arguments_data();
    void engine_arguments();
    void failure_message_data();
    void failure_message();
    void engine_messages_data();
    void engine_messages();
    void progress_lines_from_the_engine();
    void rapid_progress_is_merged();
    void recorded_progress_reports_data();
    void recorded_progress_reports();
    void postprocessing_stages_data();
    void postprocessing_stages();
    void floods_stay_bounded_data();
    void floods_stay_bounded();
    void an_engine_holds_only_its_standard_descriptors();
    void engines_and_what_they_start_run_below_the_window();
    void python_path_keeps_only_absolute_folders_data();
    void python_path_keeps_only_absolute_folders();

private:
    // Needs init to have run, as the engine shares that run's queue and settings.
    std::shared_ptr<MediaEngine> make_engine(const QString& path = fake_engine_path());

    // Replaced by init for each run, together with the scenario, queue and settings below.
    std::unique_ptr<TempHome> _home;
    std::unique_ptr<FakeEngineScenario> _fake;
    // Shared with the engines made here; the tests drain it after an attempt to see what was
    // reported.
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
    // One folder for the whole class. It stands in for both the search path and the application's
    // base folder, so programs installed on the machine are not picked up through them.
    QTemporaryDir _tools;
    // The PATH found at the start, put back by cleanupTestCase.
    QByteArray _saved_path;
};

// Checks the fake engine once up front, so a missing build shows here and not as a puzzling
// failure text in a later row.
void TestEngineProcess::initTestCase() {
    QVERIFY(QFileInfo(fake_engine_path()).isExecutable());
    QVERIFY(_tools.isValid());
    // No JavaScript runtime, so no option probe runs unless a test asks for one.
    _saved_path = qgetenv("PATH");
    qputenv("PATH", search_path_of(_tools.path()));
    // The base folder is moved as well as PATH, since tools may sit beside the application.
    set_app_base_dir_override(_tools.path());
}

// Undoes the two process-wide changes of initTestCase: the search path and the base folder
// override.
void TestEngineProcess::cleanupTestCase() {
    qputenv("PATH", _saved_path);
    set_app_base_dir_override({});
}

// The old scenario goes first, then the old home, and only then are new ones built. Assigning
// make_unique directly would construct the new object while the old one still lives, so the two
// would overlap.
void TestEngineProcess::init() {
    _fake.reset();
    _home.reset();
    _home = std::make_unique<TempHome>();
    _fake = std::make_unique<FakeEngineScenario>();
    QVERIFY(_fake->valid());
    // A fresh queue keeps events left over from an earlier row out of this one's comparisons.
    _events = std::make_shared<WorkerQueue>();
    _settings = engine_test_settings(_home->path());
    // A hanging engine ends soon here.
    _settings->update([](SettingsSnapshot& values) { values.analysis_stall_timeout = 1; });
}

// An engine with a path other than the fake's is how a failed start is tested.
std::shared_ptr<MediaEngine> TestEngineProcess::make_engine(const QString& path) {
    return std::make_shared<MediaEngine>(path, _events, _settings);
}


// Each row gives the stream as the chunks it arrives in and the lines expected out. Rows with a
// limit of 4 show the cut rule in small numbers.
void TestEngineProcess::line_splitter_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("max_line"); // 0 = the default
    // Built from pointer and size, so the marker needs no terminating zero.
    const QByteArray cut(EngineLineSplitter::CUT_MARKER.data(), EngineLineSplitter::CUT_MARKER.size());
    QTest::newRow("line feed and carriage return both end lines")
        << QByteArrayList{"a\nb\rc\n"} << QByteArrayList{"a", "b", "c"} << 0;
    // With a limit of 4, "abcdefgh" yields "abcd" plus the marker. The rest, "efgh" and the "ij"
    // of the next chunk, is dropped until the line feed, after which "k" is read as a normal line.
    QTest::newRow("long line cut with a marker, its rest skipped up to the break")
        << QByteArrayList{"abcdefgh", "ij\nk\n"} << QByteArrayList{"abcd" + cut, "k"} << 4;
    // Skipping must stop at the break inside the same chunk: "y" after it has to come through,
    // although it has no break of its own.
    QTest::newRow("long line inside one chunk")
        << QByteArrayList{"x\nabcdefgh\ny"} << QByteArrayList{"x", "abcd" + cut, "y"} << 4;
    // The limit is inclusive: "ab" and "cd" add up to exactly 4 bytes and get no marker.
    QTest::newRow("line of exactly the limit is whole")
        << QByteArrayList{"ab", "cd\n"} << QByteArrayList{"abcd"} << 4;
    // The cut line comes out exactly once, although no break follows it and finish still runs.
    QTest::newRow("cut tail at the end of the stream")
        << QByteArrayList{"abcdefgh"} << QByteArrayList{"abcd" + cut} << 4;
    // Treating both characters as breaks would leave a blank line between them; none may reach the
    // sink.
    QTest::newRow("CR LF is one break") << QByteArrayList{"a\r\nb\r\n"} << QByteArrayList{"a", "b"} << 0;
    QTest::newRow("line carried across chunks")
        << QByteArrayList{"ab", "c\nd", "e\n"} << QByteArrayList{"abc", "de"} << 0;
    // The carried "ab" is complete as soon as the next chunk begins with a break; "cd" must not be
    // joined to it.
    QTest::newRow("break opening a chunk ends the tail")
        << QByteArrayList{"ab", "\rcd\r"} << QByteArrayList{"ab", "cd"} << 0;
    QTest::newRow("tail without a break at the end") << QByteArrayList{"x\ny"} << QByteArrayList{"x", "y"} << 0;
    // Blank lines are dropped, so three empty pieces and two line feeds leave just "z".
    QTest::newRow("empty chunks and blank lines")
        << QByteArrayList{"", "\n\n", "", "z"} << QByteArrayList{"z"} << 0;
}

// Feeds the chunks one by one to a single splitter, because what it carries from one chunk to the
// next is the thing under test.
void TestEngineProcess::line_splitter() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, max_line);
    EngineLineSplitter splitter(max_line > 0 ? max_line : EngineLineSplitter::DEFAULT_MAX_LINE);
    QByteArrayList seen;
    // The sink gets a view, so the bytes are copied to outlive the call.
    const auto sink = [&seen](QByteArrayView line) { seen << line.toByteArray(); };
    for (const QByteArray& chunk : chunks) {
        splitter.feed(chunk, sink);
    }
    // Hands over a last line that no break has ended; without this call the rows with an open tail
    // would lose it.
    splitter.finish(sink);
    QCOMPARE(seen, lines);
}

// Rows compare the complete argument list, order included: metadata options, common options,
// JavaScript runtime, tool options, then those of the output kind, and last "--" and the link.
void TestEngineProcess::engine_arguments_data() {
    QTest::addColumn<EngineRequest>("request");
    QTest::addColumn<bool>("accepts_js_runtimes");
    QTest::addColumn<QStringList>("expected");
    // Later rows change this list by position: index 0 is the playlist choice, and extra options
    // are inserted right behind it. A new option at the front would shift them.
    const QStringList common_args{u"--no-playlist"_s,
                                  u"--retries"_s,
                                  u"2"_s,
                                  u"--fragment-retries"_s,
                                  u"2"_s,
                                  u"--socket-timeout"_s,
                                  u"20"_s,
                                  u"--extractor-retries"_s,
                                  u"1"_s};
    // Fills in the optional tools: a runtime, an ffmpeg folder and a browser to read cookies from.
    // Rows without it expect none of these options.
    const auto with_tools = [](EngineRequest request) {
        request.js_runtimes = {{u"node"_s, u"/usr/bin/node"_s}};
        request.ffmpeg_dir = u"/opt/ff"_s;
        request.cookies_from_browser = u"chrome"_s;
        return request;
    };
    const QStringList tool_args{u"--ffmpeg-location"_s, u"/opt/ff"_s, u"--cookies-from-browser"_s,
                                u"chrome"_s};
    // Builds the request of a download run; analysis rows start from a default EngineRequest
    // instead.
    const auto download = [](EngineRequest::Output output, const QString& format) {
        EngineRequest request;
        request.output = output;
        request.format = format;
        request.output_template = u"/dl/%(title).150B [%(id)s].%(ext)s"_s;
        return request;
    };
    // The PROG and POST prefixes are what marks a report among ordinary messages, so they must
    // match what parse_progress_line looks for. "--newline" puts each progress report on a line of
    // its own.
    const QStringList download_args{u"-o"_s,
                                    u"/dl/%(title).150B [%(id)s].%(ext)s"_s,
                                    u"--newline"_s,
                                    u"--progress-template"_s,
                                    u"download:PROG %(progress)j"_s,
                                    u"--progress-template"_s,
                                    u"postprocess:POST %(progress)j"_s};
    const QString url = u"http://127.0.0.1:8/page"_s;
    // Metadata into files of a folder of its own; the messages stay on the engine's output.
    const QStringList info_args{u"--ignore-config"_s,
                                u"--write-info-json"_s,
                                u"-o"_s,
                                u"infojson:/tmp/info/video-%(autonumber)s"_s,
                                u"-o"_s,
                                u"pl_infojson:/tmp/info/playlist"_s};

    // An analysis prints its metadata into files of that folder and only simulates.
    const QStringList printed_args{u"--ignore-config"_s,
                                   u"--print-to-file"_s,
                                   u"video:%()j"_s,
                                   u"/tmp/info/video-00001.info.json"_s,
                                   u"--print-to-file"_s,
                                   u"playlist:%()j"_s,
                                   u"/tmp/info/playlist.info.json"_s};

    // An analysis reads a list as its entries only.
    QStringList analysis_common = common_args;
    // The result begins with "--no-playlist", "--flat-playlist", "--retries". Download rows keep
    // using common_args, which stays without the flat option.
    analysis_common.insert(1, u"--flat-playlist"_s);
    // The request names a node runtime, yet the expected list has no "--js-runtimes": an engine
    // that doesn't know the option would reject the command line.
    QTest::newRow("analysis: metadata to a file, no verbose mode")
        << with_tools(EngineRequest{}) << false
        << printed_args + analysis_common + tool_args + QStringList{u"--simulate"_s, u"--"_s, url};
    // Same request as before, now with the option accepted. The runtime is passed as name and path
    // joined by a colon.
    QTest::newRow("runtime handed over when the engine knows the option")
        << with_tools(EngineRequest{}) << true
        << printed_args + analysis_common + QStringList{u"--js-runtimes"_s, u"node:/usr/bin/node"_s} + tool_args +
               QStringList{u"--simulate"_s, u"--"_s, url};
    EngineRequest whole_list;
    whole_list.part.whole_list = true;
    QStringList whole_list_common = analysis_common;
    // Replaces "--no-playlist" at index 0, so the two opposite options never stand in one command
    // line. "--flat-playlist" behind it stays.
    whole_list_common[0] = u"--yes-playlist"_s;
    QTest::newRow("analysis of the whole list a video link names")
        << whole_list << false << printed_args + whole_list_common + QStringList{u"--simulate"_s, u"--"_s, url};
    EngineRequest item = download(EngineRequest::Output::Mp3, u"bestaudio/best"_s);
    item.part.playlist_item = 3;
    QStringList item_common = common_args;
    // The two inserts give "--no-playlist", "--playlist-items", "3", "--retries" and so on; the
    // number has to follow its option directly.
    item_common.insert(1, u"--playlist-items"_s);
    item_common.insert(2, u"3"_s);
    QTest::newRow("download of one numbered media of a page")
        << item << false
        << info_args + item_common + download_args +
               QStringList{u"-f"_s, u"bestaudio/best"_s, u"-x"_s, u"--audio-format"_s, u"mp3"_s, u"--audio-quality"_s,
                           u"192K"_s, u"-k"_s, u"--"_s, url};
    // Asks for mp4 twice because the options cover different cases: one applies when separate
    // video and audio are merged, the other when a single file arrives in another container.
    QTest::newRow("mp4 download")
        << download(EngineRequest::Output::Mp4, u"bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best"_s)
        << false
        << info_args + common_args + download_args +
               QStringList{u"-f"_s,
                           u"bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best"_s,
                           u"--merge-output-format"_s,
                           u"mp4"_s,
                           u"--remux-video"_s,
                           u"mp4"_s,
                           u"--"_s,
                           url};
    // "-x" extracts the audio, and "-k" keeps the downloaded source file, which the engine would
    // otherwise delete after converting.
    QTest::newRow("mp3 download") << download(EngineRequest::Output::Mp3, u"bestaudio/best"_s) << false
                                  << info_args + common_args + download_args +
                                         QStringList{
                                             u"-f"_s,  u"bestaudio/best"_s,  u"-x"_s,   u"--audio-format"_s,
                                             u"mp3"_s, u"--audio-quality"_s, u"192K"_s, u"-k"_s, u"--"_s,
                                             url};
    // The format is a null string here, and no "-f" may appear in the arguments.
    QTest::newRow("download run that skips the media")
        << download(EngineRequest::Output::Thumbnail, QString()) << false
        << info_args + common_args + download_args + QStringList{u"--skip-download"_s, u"--"_s, url};
}

// Checks the row's list, then two rules that hold for each request: a link can't turn into an
// option, and an analysis without a metadata folder prints to its output.
void TestEngineProcess::engine_arguments() {
    QFETCH(EngineRequest, request);
    QFETCH(bool, accepts_js_runtimes);
    QFETCH(QStringList, expected);
    // The metadata files' folder is written the platform's way.
    expected.replaceInStrings(u"/tmp/info/"_s, QDir::toNativeSeparators(u"/tmp/info/"_s));
    // The leading "::" picks the free function; without it the name would mean this test method.
    QCOMPARE(::engine_arguments(request, u"http://127.0.0.1:8/page"_s, accepts_js_runtimes, u"/tmp/info"_s),
             expected);
    // Whatever the link looks like, it stays the last argument, behind "--".
    const QStringList hostile = ::engine_arguments(request, u"--exec=rm"_s, accepts_js_runtimes, u"/tmp/info"_s);
    // The link looks like an option here. The engine reads what follows "--" as a plain argument,
    // so this pair must stay last.
    QCOMPARE(hostile.mid(hostile.size() - 2), (QStringList{u"--"_s, u"--exec=rm"_s}));
    // Without a folder for the metadata an analysis prints it on its output.
    if (!request.download()) {
        // The folder argument is left out. "-J" dumps the metadata as JSON and already implies
        // simulation, so neither of the file options may appear beside it.
        const QStringList printed = ::engine_arguments(request, u"http://127.0.0.1:8/page"_s, false);
        QVERIFY(printed.contains(u"-J"_s));
        QVERIFY(!printed.contains(u"--simulate"_s) && !printed.contains(u"--print-to-file"_s));
    }
}

// Rows go from the best source of a failure text to the weakest: the last ERROR line with a text,
// then the last meaningful line, then how the process ended. An expected text ending in ": " is
// compared as a beginning only.
void TestEngineProcess::failure_message_data() {
    QTest::addColumn<QString>("engine"); // "" = the fake
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QString>("expected");
    // Two ERROR lines are printed and the later one wins; the traceback lines after it, though
    // newer, do not replace it.
    QTest::newRow("last ERROR line as printed, not the traceback after it")
        << u""_s
        << QByteArray(
               R"([{"err": "ERROR: first"}, {"err": "ERROR: [generic] None: Unable to download webpage: HTTP Error 404"},
               {"err": "  File \"x.py\", line 1"}, {"err": "urllib.error.HTTPError: HTTP Error 404"}, {"exit": 1}])")
        << u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404"_s;
    // No ERROR line exists, so the last line with text is used; the blank line behind it is passed
    // over.
    QTest::newRow("uncaught exception: its last line")
        << u""_s
        << QByteArray(R"([{"err": "Traceback (most recent call last):"}, {"err": "  File \"cookies.py\""},
               {"err": "FileNotFoundError: could not find firefox cookies database in /root/.mozilla/firefox"},
               {"err": ""}, {"exit": 1}])")
        << u"FileNotFoundError: could not find firefox cookies database in /root/.mozilla/firefox"_s;
    // The 120 ms pause makes the halves arrive in separate reads, and they must still be joined
    // into one line.
    QTest::newRow("error line written in two pieces")
        << u""_s
        << QByteArray(R"([{"raw_err": "ERROR: spl"}, {"hold_ms": 120}, {"raw_err": "it\n"}, {"exit": 1}])")
        << u"ERROR: split"_s;
    // The process ends with the line still open, so the error is found only if the splitter's tail
    // is handed over.
    QTest::newRow("last line without a line break")
        << u""_s << QByteArray(R"([{"raw_err": "ERROR: cut short"}, {"exit": 1}])") << u"ERROR: cut short"_s;
    // "ERROR: " with nothing behind it says nothing, so the warning before it is taken. It is
    // returned as printed, whereas the log would show it as "Warning: ".
    QTest::newRow("bare ERROR: falls back to the last meaningful line")
        << u""_s
        << QByteArray(R"([{"out": "[download]  96.0% of 10MiB"}, {"err": "WARNING: [download] Got error: read timed out"},
               {"err": "ERROR: "}, {"exit": 1}])")
        << u"WARNING: [download] Got error: read timed out"_s;
    QTest::newRow("bare ERROR: alone names the exit code")
        << u""_s << QByteArray(R"([{"err": "ERROR:"}, {"exit": 1}])") << FAKE_ENGINE_NAME + u" ended with exit code 1.";
    // The "null" printed as output is no message and must not be shown as the reason.
    QTest::newRow("silent failure names the exit code")
        << u""_s << QByteArray(R"([{"out": "null"}, {"exit": 3}])")
        << FAKE_ENGINE_NAME + u" ended with exit code 3.";
    // The one second is the stall timeout set in init; changing it there changes this text.
    QTest::newRow("engine that hangs is ended and the timeout named")
        << u""_s << QByteArray(R"([{"out": "[generic] Extracting URL"}, {"hang": true}])")
        << FAKE_ENGINE_NAME + u" timed out: no output or progress for 1 seconds, so it was stopped.";
#ifdef Q_OS_WIN
    QTest::newRow("crash names the status")
        << u""_s << QByteArray(R"([{"crash": true}])") << FAKE_ENGINE_NAME + u" ended with status 0xC0000005.";
#else
    // Signal 11 is the segmentation fault on Linux.
    QTest::newRow("crash names the signal")
        << u""_s << QByteArray(R"([{"crash": true}])") << FAKE_ENGINE_NAME + u" ended by signal 11.";
#endif
    // What the engine said last outranks the signal it died from.
    QTest::newRow("crash after a warning keeps the warning")
        << u""_s << QByteArray(R"([{"err": "WARNING: low disk"}, {"crash": true}])")
        << u"WARNING: low disk"_s;
    // "null" is valid JSON but holds no metadata, so it ends in the same text as the truncated
    // JSON of the next row.
    QTest::newRow("success without metadata") << u""_s << QByteArray(R"([{"out": "null"}])")
                                              << FAKE_ENGINE_NAME + u" gave no metadata for this link.";
    QTest::newRow("unreadable metadata") << u""_s << QByteArray(R"([{"out": "{\"id\": "}])")
                                         << FAKE_ENGINE_NAME + u" gave no metadata for this link.";
    // The text names the program by the last part of its path. What follows the colon comes from
    // the system and differs between platforms, hence the open end. The steps are unused, as the
    // fake never starts.
    QTest::newRow("engine that cannot start")
        << u"/nonexistent/yt-dlp"_s << QByteArray("[]") << u"yt-dlp could not be started: "_s;
}

// Runs one scripted attempt and compares the text it returns. The scenario is an array of
// attempts, here with a single one.
void TestEngineProcess::failure_message() {
    QFETCH(QString, engine);
    QFETCH(QByteArray, steps);
    QFETCH(QString, expected);
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(steps)}}})));
    const QString error = silent_attempt(*make_engine(engine.isEmpty() ? fake_engine_path() : engine));
    // The returned text is prefixed with the cookie choice of the attempt. "no cookies: " is 12
    // characters long, the offset used below.
    QVERIFY2(error.startsWith(u"no cookies: "_s), qPrintable(error));
    if (expected.endsWith(u": ")) {
        // Besides the known beginning, some reason must follow it: an empty one fails on the size
        // check.
        QVERIFY2(error.mid(12).startsWith(expected) && error.size() > 12 + expected.size(),
                 qPrintable(error));
    } else {
        QCOMPARE(error.mid(12), expected);
    }
}

// Rows list what the engine prints and what may reach the log, in order. The log rewrites
// "WARNING:" and "ERROR:" as "Warning:" and "Error:".
void TestEngineProcess::engine_messages_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QStringList>("logged");
    // "[debug]" is dropped just at the very start of a line; the indented one is kept with its
    // leading space. The small metadata step is appended so that the analysis has a result to
    // read.
    QTest::newRow("analysis: messages from both channels, verbose lines dropped")
        << false
        << QByteArray(
               R"([{"err": "[debug] Command-line config: []"}, {"err": "[generic] Extracting URL: http://a"},
               {"err": "WARNING: [generic] Falling back on generic information extractor"},
               {"err": " [debug] indented"}, )" +
               QByteArray(FAKE_SMALL_INFO) + "]")
        << QStringList{u"[generic] Extracting URL: http://a"_s,
                       u"Warning: [generic] Falling back on generic information extractor"_s,
                       u" [debug] indented"_s};
    // The 50 ms pause sets the warning on the other channel clearly after the stdout lines, since
    // the expected list is ordered and two channels have no order between them.
    QTest::newRow("download: messages on stdout, progress kept out of the log")
        << true << QByteArray(R"([{"out": "[download] Destination: a.mp4"},
               {"out": "PROG {\"status\": \"downloading\", \"downloaded_bytes\": 1}"},
               {"out": "[Merger] Merging formats into \"a.mp4\""}, {"hold_ms": 50}, {"err": "WARNING: w"}])")
        << QStringList{u"[download] Destination: a.mp4"_s, u"[Merger] Merging formats into \"a.mp4\""_s,
                       u"Warning: w"_s};
    // Once an ERROR line is seen, the indented traceback and the unindented exception line after
    // it are both kept out.
    QTest::newRow("traceback after an error stays out of the log")
        << false
        << QByteArray(R"([{"out": "null"}, {"err": "ERROR: bad"}, {"err": "  File \"a.py\", line 3, in f"},
               {"err": "    raise X"}, {"err": "urllib.error.HTTPError: HTTP Error 404"}, {"exit": 1}])")
        << QStringList{u"Error: bad"_s};
    // The exception still reaches the user as the attempt's failure text, so the log needs no copy
    // of it.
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
    // The returned error is ignored on purpose: some rows describe failing runs, and just the log
    // matters here.
    silent_attempt(*make_engine(), download);
    QCOMPARE(log_messages(drain_events(*_events)), logged);
}

void TestEngineProcess::progress_lines_from_the_engine() {
    // Progress redraws end in "\r"; one report arrives in two pieces; a broken one is skipped;
    // a report close behind another is held back, then handed over before the file's end.
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(R"([
        {"raw_out": "PROG {\"status\": \"downloading\", \"downloaded_bytes\": 50, \"total_bytes\": 200}\rPROG {\"sta"},
        {"hold_ms": 250},
        {"raw_out": "tus\": \"downloading\", \"downloaded_bytes\": 100, \"total_bytes\": 200}\r\n"},
        {"out": "PROG {\"status\": "},
        {"out": "PROG {\"status\": \"downloading\", \"downloaded_bytes\": 7, \"total_bytes_estimate\": null}"},
        {"out": "PROG {\"status\": \"finished\", \"downloaded_bytes\": 200, \"total_bytes\": 200}"}])")}}})));
    // An empty string means the attempt succeeded.
    QCOMPARE(silent_attempt(*make_engine(), true), QString());
    // 50 of 200 bytes is 25 and 100 of 200 is 50. The report with 7 bytes has a null estimate and
    // no total, so it has no percentage, and 200 of 200 is 100. The 250 ms pause in the script
    // keeps the first two far enough apart to be shown separately.
    QCOMPARE(progress_values(drain_events(*_events)), (QStringList{u"25"_s, u"50"_s, u"none"_s, u"100"_s}));
}

// Sends 500 reports, each one byte further, as fast as the fake can print them. Few may reach the
// queue, but the last state must not be lost in the merging.
void TestEngineProcess::rapid_progress_is_merged() {
    json steps = json::array();
    for (int i = 1; i <= 500; ++i) {
        const json report{{"status", "downloading"}, {"downloaded_bytes", i}, {"total_bytes", 500}};
        steps.push_back({{"out", "PROG " + report.dump()}});
    }
    // Carries no downloaded byte count: a finished report has to count as 100 percent by its
    // status alone.
    steps.push_back({{"out", R"(PROG {"status": "finished", "total_bytes": 500})"}});
    QVERIFY(_fake->write(json::array({{{"steps", steps}}})));
    QCOMPARE(silent_attempt(*make_engine(), true), QString());
    const QStringList values = progress_values(drain_events(*_events));
    QVERIFY2(values.size() <= 4, qPrintable(values.join(u' ')));
    QCOMPARE(values.last(), u"100"_s);
}

// Each row is one output line and the report expected from it, flattened into text with "|"
// between the fields. An empty expectation means the line is no report.
void TestEngineProcess::recorded_progress_reports_data() {
    QTest::addColumn<QByteArray>("line");
    // status|downloaded|total|estimate|speed|eta|filename|postprocessor|rest, "-" for missing
    QTest::addColumn<QString>("expected");
    // The file name expected is the final one, not the ".part" name in tmpfilename. Keys without a
    // column here, such as elapsed or _eta_str, must not disturb the parsing.
    QTest::newRow("direct file: total, speed and time left")
        << QByteArray(R"(PROG {"status": "downloading", "downloaded_bytes": 1024, "total_bytes": 400613, )"
                      R"("tmpfilename": "/dl/clip [clip].mp4.part", "filename": "/dl/clip [clip].mp4", "eta": 3, )"
                      R"("speed": 104962.5, "elapsed": 0.032, "ctx_id": null, "_eta_str": "00:03", "_percent_str": "  0.3%"})")
        << u"downloading|1024|400613|-|104962.5|3|/dl/clip [clip].mp4|-|"_s;
    // A JSON null counts as missing, just like an absent key. The estimate 624144.0 is printed
    // without its fraction.
    QTest::newRow("fragments: an estimate, no speed or time yet")
        << QByteArray(R"(PROG {"status": "downloading", "downloaded_bytes": 52012, "total_bytes_estimate": 624144.0, )"
                      R"("fragment_index": 1, "fragment_count": 12, "eta": null, "speed": null, "filename": "/dl/a.f1.mp4"})")
        << u"downloading|52012|-|624144|-|-|/dl/a.f1.mp4|-|"_s;
    QTest::newRow("finished file")
        << QByteArray(R"(PROG {"downloaded_bytes": 400613, "total_bytes": 400613, "filename": "/dl/clip.mp4", )"
                      R"("status": "finished", "elapsed": 0.037, "ctx_id": null, "speed": 10708913.5})")
        << u"finished|400613|400613|-|10708913.5|-|/dl/clip.mp4|-|"_s;
    // The postprocess template ends without a line break, so the engine's next message sticks to
    // the closing brace. The parser must stop at that brace and return what follows as the rest.
    QTest::newRow("post-processing report with the next message behind it")
        << QByteArray(R"(POST {"status": "started", "postprocessor": "ExtractAudio", "_default_template": )"
                      R"("ExtractAudio started"}[ExtractAudio] Destination: /dl/clip [clip].mp3)")
        << u"started|-|-|-|-|-|-|ExtractAudio|[ExtractAudio] Destination: /dl/clip [clip].mp3"_s;
    // The braces belong to a JSON string, so counting braces without regard to quotes would end
    // the report too early or too late.
    QTest::newRow("braces inside a file name")
        << QByteArray(R"(PROG {"status": "finished", "filename": "/dl/a } b {.mp4"})")
        << u"finished|-|-|-|-|-|/dl/a } b {.mp4|-|"_s;
    QTest::newRow("ordinary message") << QByteArray("[download] Destination: /dl/clip.mp4") << u""_s;
    // An incomplete object gives no report at all, not one with empty fields.
    QTest::newRow("cut report") << QByteArray(R"(PROG {"status": )") << u""_s;
}

void TestEngineProcess::recorded_progress_reports() {
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QByteArrayView rest;
    // The second argument receives what stands behind the report on the same line.
    const std::optional<ProgressReport> report = parse_progress_line(line, &rest);
    if (expected.isEmpty()) {
        QVERIFY(!report);
        return;
    }
    QVERIFY(report);
    // Twelve significant digits keep 10708913.5 exact; the usual six would print it as
    // 1.07089e+07.
    const auto number = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'g', 12) : u"-"_s;
    };
    const auto text = [](const QString& value) { return value.isEmpty() ? u"-"_s : value; };
    const QStringList fields{report->status,
                             number(report->downloaded_bytes),
                             number(report->total_bytes),
                             number(report->total_bytes_estimate),
                             number(report->speed),
                             number(report->eta),
                             text(report->filename),
                             text(report->postprocessor),
                             QString::fromUtf8(rest)};
    QCOMPARE(fields.join(u'|'), expected);
}

// Progress is written as the percentage or "none", followed by the stage if there is one. A stage
// can come from a POST report or from the bracketed tag of an ordinary message.
void TestEngineProcess::postprocessing_stages_data() {
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QStringList>("progress"); // percent or "none", then the stage
    QTest::addColumn<QStringList>("logged");
    // The started report and the message stuck to it are split: one sets the stage, the other is
    // logged. A finished report adds no progress of its own. In the last piece the rest behind one
    // report is another report, and neither may be shown or logged.
    QTest::newRow("mp3: conversion reported by the template, file moves not shown")
        << QByteArray(R"([{"out": "PROG {\"status\": \"finished\", \"total_bytes\": 10}"},
               {"raw_out": "POST {\"status\": \"started\", \"postprocessor\": \"ExtractAudio\"}[ExtractAudio] Destination: a.mp3\n"},
               {"raw_out": "POST {\"status\": \"finished\", \"postprocessor\": \"ExtractAudio\"}Deleting original file a.mp4\n"},
               {"raw_out": "POST {\"status\": \"started\", \"postprocessor\": \"MoveFiles\"}POST {\"status\": \"finished\", \"postprocessor\": \"MoveFiles\"}"}])")
        << QStringList{u"100"_s, u"none converting_mp3"_s}
        << QStringList{u"[ExtractAudio] Destination: a.mp3"_s, u"Deleting original file a.mp4"_s};
    // No POST report comes here, so "[Merger]" and "[FixupM3u8]" alone must set the stages; both
    // lines are logged as well.
    QTest::newRow("merge and fix told by the engine's messages alone")
        << QByteArray(R"([{"out": "PROG {\"status\": \"finished\", \"total_bytes\": 10}"},
               {"out": "[Merger] Merging formats into \"a.mp4\""},
               {"out": "[FixupM3u8] Fixing MPEG-TS in MP4 container of \"a.mp4\""}])")
        << QStringList{u"100"_s, u"none merging"_s, u"none fixing"_s}
        << QStringList{u"[Merger] Merging formats into \"a.mp4\""_s,
                       u"[FixupM3u8] Fixing MPEG-TS in MP4 container of \"a.mp4\""_s};
    // The report and the message name the same stage, and the second one must not queue another
    // progress event.
    QTest::newRow("a stage told twice is shown once")
        << QByteArray(R"([{"out": "POST {\"status\": \"started\", \"postprocessor\": \"Merger\"}"},
               {"out": "[Merger] Merging formats into \"a.mp4\""}])")
        << QStringList{u"none merging"_s} << QStringList{u"[Merger] Merging formats into \"a.mp4\""_s};
}

// Drains the queue once and derives both lists from that copy, since draining empties it.
void TestEngineProcess::postprocessing_stages() {
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, progress);
    QFETCH(QStringList, logged);
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(steps)}}})));
    QCOMPARE(silent_attempt(*make_engine(), true), QString());
    const std::vector<WorkerEvent> events = drain_events(*_events);
    QStringList seen;
    // Other kinds of event are passed over here; log messages are compared separately below.
    for (const WorkerEvent& event : events) {
        if (const auto* report = std::get_if<ProgressEvent>(&event)) {
            const QString percent = report->percent ? QString::number(*report->percent) : u"none"_s;
            seen << (report->stage.isEmpty() ? percent : percent + u' ' + report->stage);
        }
    }
    QCOMPARE(seen, progress);
    QCOMPARE(log_messages(events), logged);
}

namespace {

// The resident set's peak since the last reset, in bytes.
qint64 peak_memory() {
    // Reads Linux's status file of this process, so memory used by the fake engine is not counted.
    // Returns -1 if the file or the field can't be read.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // Skips the six characters of "VmHWM:", trims the padding and takes the number before
            // the unit. The kernel gives kilobytes, so 20480 becomes 20971520 bytes.
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

// Writing 5 to clear_refs makes Linux lower the recorded peak to the present resident size.
// Returns false where the file can't be opened or written.
bool reset_peak_memory() {
    QFile clear(u"/proc/self/clear_refs"_s);
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// A max_log_lines of 1 also marks the row without line breaks: the test below takes values above 1
// as the many-lines case.
void TestEngineProcess::floods_stay_bounded_data() {
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<int>("max_log_lines");
    QTest::addColumn<qint64>("engine_lines");
    // The whole flood is a single line, so it may leave one cut line in the log and has no engine
    // lines to count.
    QTest::newRow("200 MB without a line break") << QByteArray(R"([{"flood_out": 200000000}])") << 1 << qint64(0);
    // The burst, then the trickle for as long as the flood lasts (taken from the clock below).
    QTest::newRow("200,000 short lines") << QByteArray(R"([{"lines_out": 200000}])") << int(EngineOutput::LOG_BURST)
                                         << qint64(200000);
}

// Bounds three things during a flood: this process's memory, the number of log lines and their
// length. For the many-lines row it also proves that no line vanished uncounted.
void TestEngineProcess::floods_stay_bounded() {
    QFETCH(QByteArray, steps);
    QFETCH(int, max_log_lines);
    QFETCH(qint64, engine_lines);
    QVERIFY(_fake->write(json::array({{{"steps", fake_steps(steps)}}})));
    const auto engine = make_engine();
    const qint64 before = peak_memory();
    // Must come before the attempt, so that the peak read afterwards belongs to this run.
    QVERIFY(reset_peak_memory());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(silent_attempt(*engine, true), QString());
    const double seconds = double(clock.elapsed()) / 1000.0;
    const qint64 grown = peak_memory() - before;
    // 48 MiB is about 50 million bytes, a quarter of the 200 million sent in the first row, so
    // keeping that flood in memory would fail.
    QVERIFY2(grown < 48LL * 1024 * 1024, qPrintable(QString::number(grown)));

    const QStringList logged = log_messages(drain_events(*_events));
    if (max_log_lines > 1) {
        // The trickle for as long as the flood lasted, with room for the clocks' disagreement
        // (a slow machine stretches the flood), plus the summary lines.
        max_log_lines += int(seconds * EngineOutput::LOG_LINES_PER_SECOND * 1.25) + 10;
    }
    QVERIFY2(logged.size() <= max_log_lines,
             qPrintable(u"%1 lines logged in %2 s"_s.arg(logged.size()).arg(seconds)));
    for (const QString& line : logged) {
        // A cut line exceeds the limit by its marker, which the extra 64 characters leave room
        // for.
        QVERIFY(line.size() <= EngineLineSplitter::DEFAULT_MAX_LINE + 64);
    }
    if (max_log_lines > 1) {
        // Every line is shown or counted in a summary, and some were summed up. The summary
        // comes before the next line shown, so the last line may be an engine line itself (a
        // slow flood, as under Wine, leaves the trickle room for it).
        static const QRegularExpression summary(u"^\\((\\d+) more engine lines not shown\\)$"_s);
        qint64 shown = 0;
        qint64 counted = 0;
        for (const QString& line : logged) {
            // A summary line adds the number in its text; a line with the fake's own wording
            // counts as one shown. Other messages count as neither.
            if (const QRegularExpressionMatch match = summary.match(line); match.hasMatch()) {
                counted += match.captured(1).toLongLong();
            } else if (line.startsWith(u"[generic] line "_s)) {
                ++shown;
            }
        }
        // Without any summed-up line the limiter was never reached and the sum below would prove
        // little.
        QVERIFY2(counted > 0, qPrintable(logged.last()));
        // For the 200,000 lines sent, shown and summed up must match exactly; a summary missing at
        // the end of the stream would make the total too small.
        QCOMPARE(shown + counted, engine_lines);
    } else {
        // value(0) gives an empty string if nothing was logged, so that case fails the check
        // instead of reading past the list.
        QVERIFY(logged.value(0).endsWith(QString::fromLatin1(EngineLineSplitter::CUT_MARKER)));
    }
}

void TestEngineProcess::an_engine_holds_only_its_standard_descriptors() {
#ifdef Q_OS_WIN
    QSKIP("Inherited descriptors are a POSIX matter: Windows hands a started program only the handles it is given.");
#else
    // A descriptor the application was started with, or opened without close-on-exec.
    const int stray = ::open("/dev/null", O_RDONLY);
    // 0, 1 and 2 are the standard descriptors the shell is expected to hold; a stray among them
    // would make the comparison meaningless.
    QVERIFY(stray > 2);
    // A failing check returns from the function at once, so closing is left to the guard.
    const auto closer = qScopeGuard([stray] { ::close(stray); });
    // The shell looks at its own descriptors (the test builtin opens none).
    EngineProcess process(u"/bin/sh"_s, {u"-c"_s, u"for fd in 0 1 2 %1; do test -e /proc/$$/fd/$fd && echo \"$fd held\"; done; true"_s.arg(stray)});
    QStringList lines;
    // The script ends in "true" because the last check is meant to find nothing and would
    // otherwise make the shell exit with an error.
    const EngineExit exit = process.run([&lines](QByteArrayView line) { lines << QString::fromUtf8(line); });
    QVERIFY(exit.succeeded());
    // The stray number is the fourth one asked about, so its absence here shows that it was not
    // passed on.
    QCOMPARE(lines, (QStringList{u"0 held"_s, u"1 held"_s, u"2 held"_s}));
#endif
}

void TestEngineProcess::engines_and_what_they_start_run_below_the_window() {
#ifdef Q_OS_WIN
    QSKIP("The below-normal class is set by the same CreateProcess flag for every engine; its check is POSIX's nice.");
#else
    // The engine's own priority and that of a program it starts, as `nice` prints them; then the
    // engine's id, process group and session (fields 5 and 6 of its stat line).
    EngineProcess process(u"/bin/sh"_s, {u"-c"_s, u"/usr/bin/nice; /bin/sh -c /usr/bin/nice; "
                                                   u"read -r stat < /proc/$$/stat; set -- $stat; echo \"$1 $5 $6\""_s});
    QStringList lines;
    const EngineExit exit = process.run([&lines](QByteArrayView line) { lines << QString::fromUtf8(line); });
    // The lines are joined into the failure text, to show what the shell did print.
    QVERIFY2(exit.succeeded(), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.size() == 3, qPrintable(lines.join(u"\n"_s)));
    // The child's niceness is this process's own plus the background step. The kernel stops at 19,
    // so a sum of 25 is expected as 19.
    const QString background = QString::number(std::min(19, ::getpriority(PRIO_PROCESS, 0) + BACKGROUND_NICE));
    // The second value comes from a shell started by the first one: the lower priority has to be
    // inherited, not just set on the engine.
    QCOMPARE(lines.mid(0, 2), (QStringList{background, background}));
    // A process group of its own (what Stop ends), in the application's session: on Linux a
    // session of its own would be a scheduling group of its own, where a lower priority counts
    // for nothing against the window.
    const QStringList ids = lines[2].split(u' ');
    QCOMPARE(ids.size(), 3);
    // A process whose group id equals its own id leads that group, so a signal to the group
    // reaches the engine and what it started, but not the application.
    QCOMPARE(ids[1], ids[0]);
    // Equal session ids show that the new group was made without a new session.
    QCOMPARE(ids[2], QString::number(::getsid(0)));
#endif
}

// Each row gives a PYTHONPATH value and what may remain of it. Kept folders stay in their order.
void TestEngineProcess::python_path_keeps_only_absolute_folders_data() {
    QTest::addColumn<QString>("value");
    // No value means the variable is to be absent, which differs from being set to an empty
    // string.
    QTest::addColumn<std::optional<QString>>("kept");
    // Entries as this system writes them, joined by its separator.
    const auto list = [](const QStringList& entries) { return entries.join(QDir::listSeparator()); };
#ifdef Q_OS_WIN
    const QString a = u"C:\\Python\\lib"_s;
    const QString b = u"\\\\server\\share\\lib"_s;
#else
    const QString a = u"/opt/python/lib"_s;
    const QString b = u"/home/ana/lib"_s;
#endif
    const std::optional<QString> none;
    QTest::newRow("absolute folders stay, in order") << list({a, b}) << std::optional(list({a, b}));
    // Python takes an empty entry as the current folder, so it has to go just like ".". The
    // separator goes with it, leaving the one folder alone.
    QTest::newRow("an empty first entry ($PYTHONPATH:/x with nothing before)")
        << list({u""_s, a}) << std::optional(a);
    QTest::newRow("an empty last entry") << list({a, u""_s}) << std::optional(a);
    QTest::newRow("an empty entry between") << list({a, u""_s, b}) << std::optional(list({a, b}));
    QTest::newRow("the current folder") << list({u"."_s, a}) << std::optional(a);
    // Four of the five entries go. "~/lib" is among them because nothing expands the tilde in an
    // environment variable, which leaves it a relative path.
    QTest::newRow("relative folders") << list({u"lib"_s, a, u"../lib"_s, u"./x"_s, u"~/lib"_s})
                                      << std::optional(a);
    QTest::newRow("nothing but the current folder") << u"."_s << none;
    // Two empty entries are a lone separator; the result is no value, not an empty one.
    QTest::newRow("nothing but empty entries") << list({u""_s, u""_s}) << none;
    QTest::newRow("empty") << QString() << none;
#ifdef Q_OS_WIN
    // Relative to the current folder of a drive, or to the current drive.
    QTest::newRow("a drive without its root") << list({u"C:lib"_s, a}) << std::optional(a);
    QTest::newRow("a root without its drive") << list({u"\\lib"_s, b}) << std::optional(b);
#endif
}

// Checks the filter by itself, then that the environment built for an engine really uses it.
void TestEngineProcess::python_path_keeps_only_absolute_folders() {
    QFETCH(QString, value);
    QFETCH(std::optional<QString>, kept);
    QCOMPARE(python_path_without_relative_entries(value), kept);

    // What the engine (and the warm host) is started with.
    const QByteArray saved = qgetenv("PYTHONPATH");
    // An unset variable and an empty one both read as an empty byte array, so whether it existed
    // is kept separately for restoring it.
    const bool had = qEnvironmentVariableIsSet("PYTHONPATH");
    qputenv("PYTHONPATH", value.toLocal8Bit());
    const QProcessEnvironment environment = engine_environment();
    // Restored before the comparisons below, because a failing one leaves the function and would
    // pass the changed variable on to later tests.
    if (had) {
        qputenv("PYTHONPATH", saved);
    } else {
        qunsetenv("PYTHONPATH");
    }
    // Presence is checked apart from the value, since a missing variable and an empty one give the
    // same value.
    QCOMPARE(environment.contains(u"PYTHONPATH"_s), kept.has_value());
    QCOMPARE(environment.value(u"PYTHONPATH"_s), kept.value_or(QString()));
}

// Makes a main function with a core application and no window system, so the tests run without a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestEngineProcess)
#include "test_engine_process.moc"
