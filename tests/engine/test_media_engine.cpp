/*
 * Checks what the media engine asks of its command-line program, what it reports back and what it
 * leaves on disk, with a scripted fake in the program's place. One shared test bed holds the
 * settings, the event queue, the home folder and the fake, and is reset before each data row. A
 * test first puts settings, tool files and the fake's rules in place, then makes an engine and
 * runs attempts. Afterwards it compares the fake's recorded runs, the drained events, the error
 * text or the files with the row's expectation. The last two tests run the attempt on a second
 * thread, because the fake hangs until it is ended.
 */
#include "queue/analysis_pool.h"
#include "base/tool_discovery.h"
#include "engine/media_engine.h"
#include "support/engine_test_bed.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using nlohmann::json;

namespace {

// Writes a shell script with no commands, enough for a lookup that wants an executable file by
// that name. The file is closed before the permissions change, and the owner's execute bit is
// added to those it already has. Returns false when the file can't be opened or the bit can't be
// set, so callers wrap it in QVERIFY.
bool make_executable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("#!/bin/sh\n");
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Makes browsers look installed by creating their profile folders, left empty, below the given
// home. A new browser in a test row needs an entry in this table first: for an unknown name the
// lookup yields an empty path and no profile folder appears.
void make_browser_profiles(const QString& home, const QStringList& browsers) {
    const QHash<QString, QString> folders{
        {u"firefox"_s, u"Mozilla/Firefox/Profiles"_s},
        {u"chrome"_s, u"Google/Chrome/User Data"_s},
        {u"edge"_s, u"Microsoft/Edge/User Data"_s},
        {u"brave"_s, u"BraveSoftware/Brave-Browser/User Data"_s},
        {u"opera"_s, u"Opera Software/Opera Stable"_s},
    };
    for (const QString& browser : browsers) {
        QDir(home).mkpath(folders.value(browser));
    }
}

} // namespace

// Qt Test calls the private slots by name: initTestCase and cleanupTestCase once around the run,
// init before each data row, and a slot ending in _data once to fill the table of the test it is
// named after. A _data slot runs before init, so it must not depend on the state that init
// prepares.
class TestMediaEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void request_for_data();
    void request_for();
    void unmakeable_download_folder_fails_the_attempt();
    void cookie_attempts_data();
    void cookie_attempts();
    void fallback_data();
    void fallback();
    void downloader_logger_data();
    void downloader_logger();
    void progress_hook_data();
    void progress_hook();
    void js_runtimes_follow_the_engine_help_data();
    void js_runtimes_follow_the_engine_help();
    void managed_tools_reach_the_engine_data();
    void managed_tools_reach_the_engine();
    void terminate_all_ends_a_hanging_engine_data();
    void terminate_all_ends_a_hanging_engine();
    void a_conversion_cut_short_leaves_no_half_written_target_data();
    void a_conversion_cut_short_leaves_no_half_written_target();

private:
    // Shared by all the tests, so whatever a row changes in it lasts until the next init resets
    // it.
    EngineTestBed _bed;
};

// A failed check here keeps the tests from running at all, which is better than a long list of
// failures caused by a missing fake engine or a test bed that isn't isolated.
void TestMediaEngine::initTestCase() {
    QVERIFY(QFileInfo(fake_engine_path()).isExecutable());
    QVERIFY(_bed.isolate());
}

void TestMediaEngine::cleanupTestCase() {
    _bed.restore();
}

void TestMediaEngine::init() {
    QVERIFY(_bed.reset());
}


// Each row gives the settings and per-link choices, and the request they should lead to as a list
// of short texts. The list is compared in order: output, format, template, cookies, JavaScript
// runtime, FFmpeg folder. A text left out of the list means that the request must not carry that
// part.
void TestMediaEngine::request_for_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("cookie");  // "" = none
    QTest::addColumn<QString>("quality"); // "" = no override
    QTest::addColumn<QString>("media");   // "" = no override
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<bool>("with_tools");
    QTest::addColumn<QStringList>("expected"); // {DL}: download folder, {BIN}: the tools' folder

    const QStringList tools{u"js node={BIN}/node"_s, u"ffmpeg {BIN}"_s};
    const QString into_folder = u"template {DL}/%(title).150B [%(id)s].%(ext)s"_s;
    // Builds the expectation for a capped mp4. The cap replaces every %1, so "720" gives
    // bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best. Only the format text goes through
    // arg; the template has percent signs of its own and is added untouched.
    const auto mp4 = [&into_folder](const QString& cap) {
        return QStringList{u"output mp4"_s,
                           u"format bv*[height<=%1]+ba/b[height<=%1]/best[height<=%1]/best"_s.arg(cap),
                           into_folder};
    };
    const QStringList mp3{u"output mp3"_s, u"format bestaudio/best"_s, into_folder};
    // An empty text, which the test turns into "no value given" before it calls the engine.
    const QString none;

    QTest::newRow("analysis without tools or cookies")
        << false << none << u"best"_s << none << u"mp4"_s << u"best"_s << false << QStringList{u"output metadata"_s};
    QTest::newRow("analysis with both tools and a browser")
        << false << u"firefox"_s << none << none << u"mp4"_s << u"best"_s << true
        << QStringList{u"output metadata"_s, u"cookies firefox"_s} + tools;
    // The link's 720 has to win over the global "best".
    QTest::newRow("mp4 with the link's own cap")
        << true << none << u"720p_or_less"_s << u"mp4"_s << u"mp4"_s << u"best"_s << false << mp4(u"720"_s);
    // Here "default" on the link means no cap of its own, so the global 1080p_or_less decides and
    // the format carries 1080.
    QTest::newRow("mp4 whose link follows the global cap")
        << true << none << u"default"_s << u"mp4"_s << u"mp4"_s << u"1080p_or_less"_s << false << mp4(u"1080"_s);
    QTest::newRow("mp3 chosen for the link over a global mp4")
        << true << u"chrome"_s << u"default"_s << u"mp3"_s << u"mp4"_s << u"best"_s << true
        << mp3 + QStringList{u"cookies chrome"_s} + tools;
    QTest::newRow("global mp3 without an override")
        << true << none << none << none << u"mp3"_s << u"best"_s << false << mp3;
    // No format text is expected, only the thumbnail output and the template, since the picture
    // still needs a place in the download folder.
    QTest::newRow("jpeg asks the engine for no media")
        << true << none << u"default"_s << u"jpeg"_s << u"mp4"_s << u"best"_s << false
        << QStringList{u"output thumbnail"_s, into_folder};
}

// Turns the request into the same short texts the row uses and compares the two lists. The markers
// in the expectation are filled in first, and {BIN}/node has to be replaced before the bare {BIN}:
// the other way round, node would miss its executable suffix and get a path in the wrong form.
void TestMediaEngine::request_for() {
    QFETCH(bool, download);
    QFETCH(QString, cookie);
    QFETCH(QString, quality);
    QFETCH(QString, media);
    QFETCH(QString, media_mode);
    QFETCH(QString, quality_mode);
    QFETCH(bool, with_tools);
    QFETCH(QStringList, expected);

    const QString bin = _bed.bin();
    // The two programs exist only in rows that expect them; in the others the request must name
    // neither a runtime nor an FFmpeg folder.
    if (with_tools) {
        QVERIFY(make_executable(bin + u"/ffmpeg" + executable_suffix()));
        QVERIFY(make_executable(bin + u"/node" + executable_suffix()));
    }
    // A folder several levels deep that does not exist yet.
    const QString folder = QDir(_bed.home->path()).filePath(u"Videos/Orlume Downloads/deep"_s);
    _bed.settings->update([&](SettingsSnapshot& s) {
        s.media_mode = media_mode;
        s.quality_mode = quality_mode;
        s.download_dir = folder;
    });
    // Separates "not given" from a given value: an empty column becomes nullopt, while the text
    // "default" is passed on as a real choice.
    const auto optional = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional(text);
    };

    const EngineRequest request =
        _bed.make_engine()->request_for(download, optional(cookie), optional(quality), optional(media));
    // Paths as the engine is given them: the download template and FFmpeg's folder in the
    // platform's own form.
    expected.replaceInStrings(u"{DL}/"_s, QDir::toNativeSeparators(folder + u'/'))
        .replaceInStrings(u"{BIN}/node"_s, bin + u"/node" + executable_suffix())
        .replaceInStrings(u"{BIN}"_s, QDir::toNativeSeparators(bin));
    // The output's enum value is the index into this list, so the words must stay in the order of
    // the enum: 0 is metadata, 3 is thumbnail. A new output needs its word here, or at() is called
    // out of range.
    static const QStringList OUTPUTS{u"metadata"_s, u"mp4"_s, u"mp3"_s, u"thumbnail"_s};
    QStringList described{u"output "_s + OUTPUTS.at(static_cast<int>(request.output))};
    if (!request.format.isEmpty()) {
        described << u"format "_s + request.format;
    }
    if (!request.output_template.isEmpty()) {
        described << u"template "_s + request.output_template;
    }
    if (request.cookies_from_browser) {
        described << u"cookies "_s + *request.cookies_from_browser;
    }
    for (const auto& [name, path] : request.js_runtimes) {
        described << u"js "_s + name + u'=' + path;
    }
    if (request.ffmpeg_dir) {
        described << u"ffmpeg "_s + *request.ffmpeg_dir;
    }
    QCOMPARE(described, expected);
    // Preparing a download creates the folder with all its missing parents, while preparing an
    // analysis must not leave a folder behind.
    QCOMPARE(QFileInfo(folder).isDir(), download);
}

// Puts a plain file where a parent folder would have to be, so that creating "file/sub" can't
// succeed. The attempt must report the folder in its error, behind the label of the cookie source,
// and the fake must have no recorded run: the failure comes before the engine program is started.
void TestMediaEngine::unmakeable_download_folder_fails_the_attempt() {
    QVERIFY(_bed.fake->write(json::array()));
    QFile blocker(QDir(_bed.home->path()).filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = blocker.fileName() + u"/sub";
    _bed.settings->update([&](SettingsSnapshot& s) { s.download_dir = folder; });

    QCOMPARE(silent_attempt(*_bed.make_engine(), true), u"no cookies: Could not create the download folder: "_s + folder);
    QVERIFY(_bed.fake->runs().empty());
}

// Rows pair a cookie mode with the installed browsers and give the sources in the order in which
// they are to be tried.
void TestMediaEngine::cookie_attempts_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("expected"); // "" = without cookies
    QTest::newRow("without cookies only")
        << u"sin_cookies"_s << QStringList{u"firefox"_s} << QStringList{u""_s};
    // A browser named in the settings is tried even though no profile folder exists for it;
    // finding profiles matters to the automatic mode.
    QTest::newRow("a chosen browser, then none")
        << u"chrome"_s << QStringList{} << QStringList{u"chrome"_s, u""_s};
    QTest::newRow("auto without browsers") << u"auto"_s << QStringList{} << QStringList{u""_s};
    // The browsers are listed as opera, firefox, edge but expected as firefox, edge, opera, so the
    // order in which the row names them can't be what decides.
    QTest::newRow("auto: none first, then browsers in fixed order")
        << u"auto"_s << QStringList{u"opera"_s, u"firefox"_s, u"edge"_s}
        << QStringList{u""_s, u"firefox"_s, u"edge"_s, u"opera"_s};
    QTest::newRow("unknown mode behaves as auto")
        << u"netscape"_s << QStringList{u"brave"_s} << QStringList{u""_s, u"brave"_s};
}

void TestMediaEngine::cookie_attempts() {
    QFETCH(QString, mode);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, expected);
    make_browser_profiles(_bed.home->path(), installed);
    _bed.settings->update([&](SettingsSnapshot& s) { s.cookies_mode = mode; });
    QCOMPARE(_bed.make_engine()->cookie_attempts(), expected);
}

// Each row follows a whole series of attempts: which cookie sources reach the engine, what the
// caller gets in the end and what the activity log shows on the way. An empty result stands for
// success without cookies.
void TestMediaEngine::fallback_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("working"); // the cookie source the engine accepts, "never" for none
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("tried");    // as the engine saw them
    QTest::addColumn<QString>("result");       // cookie source returned, or the error text
    QTest::addColumn<QStringList>("messages"); // activity log

    // The three log lines of one failed attempt. For "Analyzing", "no cookies" and "none" they are
    // "Analyzing using no cookies...", "Error: refused none" and "Failed with no cookies: ERROR:
    // refused none". The middle line comes from the engine's error output, where the logger puts
    // its own prefix in place of ERROR; the last one quotes the error unchanged.
    const auto failing = [](const QString& verb, const QString& label, const QString& cookie) {
        return QStringList{verb + u" using "_s + label + u"...", u"Error: refused "_s + cookie,
                           u"Failed with "_s + label + u": ERROR: refused " + cookie};
    };
    const QStringList all{u"firefox"_s, u"chrome"_s, u"edge"_s, u"brave"_s, u"opera"_s};
    // One attempt without cookies and five with browsers, at three lines each, give 18 messages in
    // the order of the attempts.
    QStringList six_failures = failing(u"Downloading"_s, u"no cookies"_s, u"none"_s);
    for (const QString& browser : all) {
        six_failures += failing(u"Downloading"_s, browser + u" cookies", browser);
    }

    QTest::newRow("auto without browsers: one attempt, its label in the error")
        << u"en"_s << u"auto"_s << QStringList{} << u"never"_s << false << false << QStringList{u"none"_s}
        << u"no cookies: ERROR: refused none"_s << failing(u"Analyzing"_s, u"no cookies"_s, u"none"_s);
    // A success adds only its opening line to the log, so three lines for chrome are followed by a
    // single one.
    QTest::newRow("chosen browser fails, then none works")
        << u"en"_s << u"chrome"_s << QStringList{} << u"none"_s << false << false
        << QStringList{u"chrome"_s, u"none"_s} << u""_s
        << failing(u"Analyzing"_s, u"chrome cookies"_s, u"chrome"_s) +
               QStringList{u"Analyzing using no cookies..."_s};
    // The final error keeps the last four of the six failures, separated by blank lines, so those
    // of "no cookies" and firefox drop out. The log is not shortened and still holds all six.
    QTest::newRow("auto with five browsers: six attempts, last four reported")
        << u"en"_s << u"auto"_s << all << u"never"_s << true << false
        << QStringList{u"none"_s, u"firefox"_s, u"chrome"_s, u"edge"_s, u"brave"_s, u"opera"_s}
        << u"chrome cookies: ERROR: refused chrome\n\nedge cookies: ERROR: refused edge\n\n"
           u"brave cookies: ERROR: refused brave\n\nopera cookies: ERROR: refused opera"_s
        << six_failures;
    QTest::newRow("browser found after none fails, download messages logged")
        << u"en"_s << u"auto"_s << QStringList{u"firefox"_s} << u"firefox"_s << true << false
        << QStringList{u"none"_s, u"firefox"_s} << u"firefox"_s
        << failing(u"Downloading"_s, u"no cookies"_s, u"none"_s) +
               QStringList{u"Downloading using firefox cookies..."_s, u"[download] Destination: clip.mp4"_s};
    // Silence removes the opening and closing lines of an attempt, but the engine's error line is
    // still logged and the error text still carries its label. An installed chrome is not tried in
    // this mode.
    QTest::newRow("silent: only the engine's own lines")
        << u"en"_s << u"sin_cookies"_s << QStringList{u"chrome"_s} << u"never"_s << false << true
        << QStringList{u"none"_s} << u"no cookies: ERROR: refused none"_s
        << QStringList{u"Error: refused none"_s};
    // The verbs and the cookie labels follow the language, in the log as well as in the final
    // error. The prefix "Error: " is the same in both languages.
    QTest::newRow("spanish labels")
        << u"es"_s << u"opera"_s << QStringList{} << u"never"_s << false << false
        << QStringList{u"opera"_s, u"none"_s}
        << u"cookies de opera: ERROR: refused opera\n\nsin cookies: ERROR: refused none"_s
        << QStringList{u"Analizando usando cookies de opera..."_s,
                       u"Error: refused opera"_s,
                       u"Falló con cookies de opera: ERROR: refused opera"_s,
                       u"Analizando usando sin cookies..."_s,
                       u"Error: refused none"_s,
                       u"Falló con sin cookies: ERROR: refused none"_s};
}

// Scripts the fake so that it accepts one cookie source and refuses the rest, runs the whole
// fallback and checks three views of it: the outcome, the sources seen by the engine and the
// messages.
void TestMediaEngine::fallback() {
    QFETCH(QString, language);
    QFETCH(QString, mode);
    QFETCH(QStringList, installed);
    QFETCH(QString, working);
    QFETCH(bool, download);
    QFETCH(bool, silent);
    QFETCH(QStringList, tried);
    QFETCH(QString, result);
    QFETCH(QStringList, messages);

    // One rule for each cookie source. The accepted one prints a download line or the small info,
    // depending on the row; the others write an error naming their source and exit with 1, which
    // lets the test tell from the text which attempt failed. With "never" no source matches, so
    // all six refuse.
    json rules = json::array();
    for (const char* cookie : {"none", "firefox", "chrome", "edge", "brave", "opera"}) {
        json steps = working == QLatin1StringView(cookie)
                         ? (download ? fake_steps(R"([{"out": "[download] Destination: clip.mp4"}])")
                                     : json::array({fake_steps(FAKE_SMALL_INFO)}))
                         : json::array({{{"err", std::string("ERROR: refused ") + cookie}}, {{"exit", 1}}});
        rules.push_back({{"cookies", cookie}, {"steps", steps}});
    }
    QVERIFY(_bed.fake->write(rules));
    make_browser_profiles(_bed.home->path(), installed);
    _bed.settings->update([&](SettingsSnapshot& s) {
        s.language_mode = language;
        s.cookies_mode = mode;
    });

    // Takes either the cookie source that worked or the error text, so that one column can hold
    // the expected result of both endings.
    QString outcome;
    try {
        const ExtractResult got = _bed.make_engine()->extract_with_fallback(u"http://127.0.0.1:9/v"_s, download,
                                                                       std::nullopt, std::nullopt, silent);
        outcome = got.cookies_used.value_or(QString());
        // Only an analysis returns info; after a download the pointer must be null, which is why
        // the title is read under the condition below.
        QCOMPARE(got.info == nullptr, download);
        if (!download) {
            QCOMPARE(QString::fromStdString(got.info->value("title", "")), u"Clip"_s);
        }
    } catch (const EngineError& error) {
        outcome = QString::fromUtf8(error.what());
    }
    QCOMPARE(outcome, result);
    QStringList seen;
    // A run without the cookie option counts as "none", the same word the rules and rows use. Each
    // recorded operation must also be of the requested kind, so a download can't quietly start
    // with an analysis.
    for (const FakeEngineRun& run : _bed.fake->operation_runs()) {
        seen << (run.has(u"--cookies-from-browser"_s) ? run.value_of(u"--cookies-from-browser"_s)
                                                      : u"none"_s);
        QCOMPARE(run.is_analysis(), !download);
    }
    QCOMPARE(seen, tried);
    QCOMPARE(log_messages(drain_events(*_bed.events)), messages);
}

// The debug channel passes text on as it is, except for empty messages and verbose ones; warnings
// and errors get a prefix.
void TestMediaEngine::downloader_logger_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("verbose line dropped")
        << u"debug"_s << u"en"_s << u"[debug] Loaded 1786 extractors"_s << QStringList{};
    // The leading space keeps the marker from being at the very start, so the line is kept, space
    // included.
    QTest::newRow("verbose marker not at the start")
        << u"debug"_s << u"en"_s << u" [debug] x"_s << QStringList{u" [debug] x"_s};
    QTest::newRow("empty message dropped") << u"debug"_s << u"en"_s << u""_s << QStringList{};
    QTest::newRow("ordinary message unchanged") << u"debug"_s << u"es"_s << u"[Merger] Merging formats"_s
                                                << QStringList{u"[Merger] Merging formats"_s};
    QTest::newRow("english warning") << u"warning"_s << u"en"_s << u"slow"_s
                                     << QStringList{u"Warning: slow"_s};
    // The warning prefix is translated, unlike the one for errors in the next row.
    QTest::newRow("spanish warning") << u"warning"_s << u"es"_s << u"slow"_s << QStringList{u"Aviso: slow"_s};
    QTest::newRow("error") << u"error"_s << u"es"_s << u"gone"_s << QStringList{u"Error: gone"_s};
}

// Feeds one message to the channel named by the row; a name other than debug or warning goes to
// error. The logger posts into the bed's event queue, which is drained for the comparison.
void TestMediaEngine::downloader_logger() {
    QFETCH(QString, channel);
    QFETCH(QString, language);
    QFETCH(QString, message);
    QFETCH(QStringList, logged);
    _bed.settings->update([&](SettingsSnapshot& s) { s.language_mode = language; });
    DownloaderLogger logger(_bed.events, _bed.settings);
    if (channel == u"debug") {
        logger.debug(message);
    } else if (channel == u"warning") {
        logger.warning(message);
    } else {
        logger.error(message);
    }
    QCOMPARE(log_messages(drain_events(*_bed.events)), logged);
}

namespace {

// A progress event as text: percent (or "none"), then the details it carries.
QString describe_progress(const ProgressEvent& event) {
    // Uses QString::number's default of six significant digits. Keep the numbers in the rows
    // small: 1024 stays "1024", but 1048576 would read "1.04858e+06".
    const auto number = [](const std::optional<double>& value) {
        return value ? QString::number(*value) : u"?"_s;
    };
    QString text = event.percent ? QString::number(*event.percent) : u"none"_s;
    // One known side is enough to show the pair, with a question mark for the other. Ten bytes of
    // an unknown total at speed 5 give "none bytes=10/? speed=5".
    if (event.downloaded_bytes || event.total_bytes) {
        text += u" bytes="_s + number(event.downloaded_bytes) + u'/' + number(event.total_bytes);
    }
    if (event.speed) {
        text += u" speed="_s + number(event.speed);
    }
    if (event.eta) {
        text += u" eta="_s + number(event.eta);
    }
    if (!event.stage.isEmpty()) {
        text += u" stage="_s + event.stage;
    }
    return text;
}

} // namespace

// Covers two kinds of report, told apart by the postprocessor column: empty for the download
// itself, a name for the steps after it. An empty expected list means that no progress event may
// be posted.
void TestMediaEngine::progress_hook_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("downloaded"); // negative = missing
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("estimate");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("eta");
    QTest::addColumn<QString>("postprocessor");
    QTest::addColumn<QStringList>("posted");
    QTest::newRow("share of the total, with speed and time left")
        << u"downloading"_s << 50.0 << 200.0 << -1.0 << 1024.0 << 3.0 << u""_s
        << QStringList{u"25 bytes=50/200 speed=1024 eta=3"_s};
    // 150 of 100 bytes would be 150 percent; the percentage stops at 100 while the byte counts are
    // passed on as reported.
    QTest::newRow("more than the total is full")
        << u"downloading"_s << 150.0 << 100.0 << -1.0 << -1.0 << -1.0 << u""_s << QStringList{u"100 bytes=150/100"_s};
    // Zero is a given value, not a missing one, yet it can't serve as a divisor. The estimate
    // takes its place, and 100 of 400 gives 25.
    QTest::newRow("estimate when the total is zero")
        << u"downloading"_s << 100.0 << 0.0 << 400.0 << -1.0 << -1.0 << u""_s << QStringList{u"25 bytes=100/400"_s};
    QTest::newRow("estimate when the total is missing")
        << u"downloading"_s << 30.0 << -1.0 << 120.0 << -1.0 << -1.0 << u""_s << QStringList{u"25 bytes=30/120"_s};
    QTest::newRow("no size known, speed still told")
        << u"downloading"_s << 10.0 << -1.0 << -1.0 << 5.0 << -1.0 << u""_s
        << QStringList{u"none bytes=10/? speed=5"_s};
    // A missing count is taken as zero for the percentage, but the event still says that the count
    // itself is unknown.
    QTest::newRow("nothing downloaded yet")
        << u"downloading"_s << -1.0 << 80.0 << -1.0 << -1.0 << -1.0 << u""_s << QStringList{u"0 bytes=?/80"_s};
    QTest::newRow("finished") << u"finished"_s << 80.0 << 80.0 << -1.0 << -1.0 << -1.0 << u""_s
                              << QStringList{u"100 bytes=80/80"_s};
    QTest::newRow("other status ignored")
        << u"error"_s << 5.0 << 10.0 << -1.0 << -1.0 << -1.0 << u""_s << QStringList{};
    QTest::newRow("merging slides the bar")
        << u"started"_s << -1.0 << -1.0 << -1.0 << -1.0 << -1.0 << u"Merger"_s << QStringList{u"none stage=merging"_s};
    QTest::newRow("converting to mp3")
        << u"started"_s << -1.0 << -1.0 << -1.0 << -1.0 << -1.0 << u"ExtractAudio"_s
        << QStringList{u"none stage=converting_mp3"_s};
    QTest::newRow("fixing the container")
        << u"started"_s << -1.0 << -1.0 << -1.0 << -1.0 << -1.0 << u"FixupM3u8"_s << QStringList{u"none stage=fixing"_s};
    QTest::newRow("any other post-processor")
        << u"started"_s << -1.0 << -1.0 << -1.0 << -1.0 << -1.0 << u"EmbedThumbnail"_s
        << QStringList{u"none stage=postprocessing"_s};
    QTest::newRow("moving the files is not shown")
        << u"started"_s << -1.0 << -1.0 << -1.0 << -1.0 << -1.0 << u"MoveFiles"_s << QStringList{};
    // The same status without a post-processor posts 100 percent, as in the "finished" row above;
    // with a name it must stay quiet.
    QTest::newRow("end of a stage posts nothing")
        << u"finished"_s << -1.0 << -1.0 << -1.0 << -1.0 << -1.0 << u"Merger"_s << QStringList{};
}

// Builds a report from the row, hands it straight to the hook without running the engine program,
// and compares the progress events as text. Events of other kinds in the queue are passed over.
void TestMediaEngine::progress_hook() {
    QFETCH(QString, status);
    QFETCH(double, downloaded);
    QFETCH(double, total);
    QFETCH(double, estimate);
    QFETCH(double, speed);
    QFETCH(double, eta);
    QFETCH(QString, postprocessor);
    QFETCH(QStringList, posted);
    // Negative numbers leave the field unset. Zero has to get through as a value, because one row
    // depends on a total of 0.
    const auto given = [](double value) { return value < 0 ? std::nullopt : std::optional(value); };
    ProgressReport report;
    report.status = status;
    report.downloaded_bytes = given(downloaded);
    report.total_bytes = given(total);
    report.total_bytes_estimate = given(estimate);
    report.speed = given(speed);
    report.eta = given(eta);
    report.postprocessor = postprocessor;
    _bed.make_engine()->progress_hook(report);
    QStringList seen;
    for (const WorkerEvent& event : drain_events(*_bed.events)) {
        if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            seen << describe_progress(*progress);
        }
    }
    QCOMPARE(seen, posted);
}

// The engine may be given --js-runtimes only if its help text lists that option. The probes column
// counts the help runs over all three analyses of the test.
void TestMediaEngine::js_runtimes_follow_the_engine_help_data() {
    QTest::addColumn<QByteArray>("help");
    QTest::addColumn<bool>("runtime_installed");
    QTest::addColumn<bool>("handed_over");
    QTest::addColumn<int>("probes");
    const QByteArray with =
        "Options:\n  -v, --verbose\n  --js-runtimes RUNTIME[:PATH]  Additional JavaScript runtime\n";
    QTest::newRow("listed by the engine") << with << true << true << 1;
    QTest::newRow("not listed (older engine)")
        << QByteArray("Options:\n  --ignore-config\n") << true << false << 1;
    // Both options contain the name searched for, so a plain substring search would wrongly accept
    // this help text.
    QTest::newRow("only a longer option of that name")
        << QByteArray("  --js-runtimes-path DIR\n  --no-js-runtimes\n") << true << false << 1;
    // With no runtime to hand over the answer would be of no use, so the help must not be asked
    // for.
    QTest::newRow("no runtime found: no probe") << with << false << false << 0;
}

// Runs three analyses on one engine object. The first goes out without the option, since the help
// has not been read yet; the later two must carry it if the help lists it. Waiting for the probe
// between the first and the second keeps the result from depending on timing.
void TestMediaEngine::js_runtimes_follow_the_engine_help() {
    QFETCH(QByteArray, help);
    QFETCH(bool, runtime_installed);
    QFETCH(bool, handed_over);
    QFETCH(int, probes);
    const QString node = QDir(_bed.bin()).filePath(u"node"_s + executable_suffix());
    if (runtime_installed) {
        QVERIFY(make_executable(node));
    }
    QVERIFY(_bed.fake->write(json::array({{{"steps", json::array({fake_steps(FAKE_SMALL_INFO)})}}}),
                         help.toStdString()));
    const auto engine = _bed.make_engine();
    QCOMPARE(silent_attempt(*engine), QString());
    // The probe runs beside the first analysis, never before it; the next one knows the answer.
    // The probe's process may not have started yet when the analysis returns.
    const auto probe_ended = [this, probes] {
        const std::vector<FakeEngineRun> all = _bed.fake->runs();
        const auto help_runs =
            std::count_if(all.begin(), all.end(), [](const FakeEngineRun& run) { return run.is_help(); });
        return help_runs == probes && std::all_of(all.begin(), all.end(), [](const FakeEngineRun& run) {
                   return !run.is_help() || run.end > 0;
               });
    };
    QTRY_VERIFY_WITH_TIMEOUT(probe_ended(), 20000);
    // An end time in the fake's record doesn't show that the engine object is done with the
    // process, so its own count has to fall to zero as well.
    QTRY_COMPARE_WITH_TIMEOUT(engine->running_engines(), 0, 20000);
    QCOMPARE(silent_attempt(*engine), QString());
    QCOMPARE(silent_attempt(*engine), QString());

    const std::vector<FakeEngineRun> runs = _bed.fake->runs();
    // Covers the help probe too, not just the analyses: the user's own configuration must not
    // influence either.
    for (const FakeEngineRun& run : runs) {
        QVERIFY(run.has(u"--ignore-config"_s));
    }
    // Counted again after two more analyses, which shows that the answer is remembered and not
    // asked for each time.
    QCOMPARE(
        int(std::count_if(runs.begin(), runs.end(), [](const FakeEngineRun& run) { return run.is_help(); })),
        probes);
    const std::vector<FakeEngineRun> operations = _bed.fake->operation_runs();
    QCOMPARE(int(operations.size()), 3);
    // An option that was not passed reads as an empty text, so this checks that the first analysis
    // went without it.
    QCOMPARE(operations[0].value_of(u"--js-runtimes"_s), QString());
    for (std::size_t i = 1; i < operations.size(); ++i) {
        QCOMPARE(operations[i].value_of(u"--js-runtimes"_s), handed_over ? u"node:"_s + node : QString());
    }
}

// Rows say which programs lie in the managed folders and which on PATH, and what the engine
// program must receive. FFmpeg is passed as a folder, the JavaScript runtime as its name, a colon
// and the program's full path.
void TestMediaEngine::managed_tools_reach_the_engine_data() {
    QTest::addColumn<QStringList>("managed"); // programs put in the managed tools' folders
    QTest::addColumn<QStringList>("on_path");
    QTest::addColumn<QString>("ffmpeg_location"); // {MANAGED}: the managed FFmpeg's folder, {BIN}: PATH's
    QTest::addColumn<QString>("js_runtimes");     // {DENO}: the managed Deno, {BIN}: PATH's folder
    const QStringList both{u"ffmpeg"_s, u"deno"_s};
    QTest::newRow("the managed FFmpeg and Deno") << both << QStringList{} << u"{MANAGED}"_s << u"deno:{DENO}"_s;
    // The node on PATH must not show up beside or instead of the managed deno.
    QTest::newRow("the managed ones before those on PATH")
        << both << QStringList{u"ffmpeg"_s, u"node"_s} << u"{MANAGED}"_s << u"deno:{DENO}"_s;
    QTest::newRow("managed folders without their programs: PATH's")
        << QStringList{} << QStringList{u"ffmpeg"_s, u"node"_s} << u"{BIN}"_s << u"node:{BIN}/node"_s;
}

// Sets up the tools, runs one analysis so that the help is read, then checks the options of a
// second one.
void TestMediaEngine::managed_tools_reach_the_engine() {
    QFETCH(QStringList, managed);
    QFETCH(QStringList, on_path);
    QFETCH(QString, ffmpeg_location);
    QFETCH(QString, js_runtimes);
    // Both folders and an empty tool.json are made in every row, and the program only where the
    // row lists it. That lets the last row show that a folder and its record alone don't count as
    // an installed tool.
    for (const QString& tool : {u"ffmpeg"_s, u"deno"_s}) {
        const QDir folder(managed_tool_folder(tool));
        QVERIFY(folder.mkpath(u"."_s));
        QFile record(folder.filePath(u"tool.json"_s));
        QVERIFY(record.open(QIODevice::WriteOnly));
        if (managed.contains(tool)) {
            QVERIFY(make_executable(folder.filePath(tool + executable_suffix())));
        }
    }
    for (const QString& tool : on_path) {
        QVERIFY(make_executable(QDir(_bed.bin()).filePath(tool + executable_suffix())));
    }
    const QByteArray help = "Options:\n  --js-runtimes RUNTIME[:PATH]  Additional JavaScript runtime\n";
    QVERIFY(_bed.fake->write(json::array({{{"steps", json::array({fake_steps(FAKE_SMALL_INFO)})}}}),
                             help.toStdString()));
    const auto engine = _bed.make_engine();
    // The first analysis learns whether the engine takes --js-runtimes; the next one hands it over.
    QCOMPARE(silent_attempt(*engine), QString());
    // The check for at least one help run is needed because all_of is also true for a list without
    // any. Each row provides deno or node, so a probe has to come.
    const auto probe_ended = [this] {
        const std::vector<FakeEngineRun> all = _bed.fake->runs();
        return std::any_of(all.begin(), all.end(), [](const FakeEngineRun& run) { return run.is_help(); }) &&
               std::all_of(all.begin(), all.end(),
                           [](const FakeEngineRun& run) { return !run.is_help() || run.end > 0; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(probe_ended(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(engine->running_engines(), 0, 20000);
    QCOMPARE(silent_attempt(*engine), QString());

    const QString bin = _bed.bin();
    // Only the FFmpeg folder is put into the platform's own form; the runtime's path keeps Qt's
    // forward slashes.
    ffmpeg_location.replace(u"{MANAGED}"_s, QDir::toNativeSeparators(managed_tool_folder(u"ffmpeg"_s)))
        .replace(u"{BIN}"_s, QDir::toNativeSeparators(bin));
    js_runtimes.replace(u"{DENO}"_s, QDir(managed_tool_folder(u"deno"_s)).filePath(u"deno"_s + executable_suffix()))
        .replace(u"{BIN}/node"_s, QDir(bin).filePath(u"node"_s + executable_suffix()));
    // The last operation is the second analysis, the one that knows the help. It is copied because
    // the list it comes from is a temporary and gone after this statement.
    const FakeEngineRun last = _bed.fake->operation_runs().back();
    QCOMPARE(last.value_of(u"--ffmpeg-location"_s), ffmpeg_location);
    QCOMPARE(last.value_of(u"--js-runtimes"_s), js_runtimes);
}

// The second row's program ignores the polite request to end, so the engine has to go further than
// asking to get rid of it.
void TestMediaEngine::terminate_all_ends_a_hanging_engine_data() {
    QTest::addColumn<QByteArray>("steps");
    QTest::newRow("engine that obeys terminate") << QByteArray(R"([{"hang": true}])");
    QTest::newRow("engine that ignores terminate")
        << QByteArray(R"([{"ignore_term": true}, {"hang": true}])");
}

// Ends a running engine from outside while another thread waits in the attempt. It checks that the
// process is really gone, that the waiting attempt gets the closing message, and that the engine
// object refuses new work from then on.
void TestMediaEngine::terminate_all_ends_a_hanging_engine() {
    QFETCH(QByteArray, steps);
    QVERIFY(_bed.fake->write(json::array({{{"steps", fake_steps(steps)}}})));
    const auto engine = _bed.make_engine();
    // Written by the worker and read here only after join, so it needs no lock. The starting text
    // would show up in the comparison if the worker never stored a result.
    QString error = u"still running"_s;
    std::thread worker([&] { error = silent_attempt(*engine); });
    // A failed check returns from the test early, and destroying a std::thread that is still
    // joinable ends the whole program. Declared after the thread, the guard runs before the
    // thread's destructor; it ends the engine first, as join would otherwise wait on the hang.
    const auto stop_worker = qScopeGuard([&] {
        if (worker.joinable()) { // only when a check below failed
            engine->terminate_all();
            engine->wait_until_ended(std::chrono::seconds(10));
            worker.join();
        }
    });
    // Waits until the fake has recorded its start, so that there is a process to end and a process
    // id to look up.
    QTRY_COMPARE_WITH_TIMEOUT(int(_bed.fake->operation_runs().size()), 1, 20000);
    const long long pid = _bed.fake->operation_runs().front().pid;

    // terminate_all only signals; the engine is gone (and reaped) once wait_until_ended says so.
    engine->terminate_all();
    QVERIFY(engine->wait_until_ended(std::chrono::seconds(10)));
#ifdef Q_OS_WIN
    QVERIFY(!process_alive(pid));
#else
    // Signal 0 delivers nothing and only asks whether the process exists. One that has exited but
    // was not reaped still counts as existing, so ESRCH proves both. errno is cleared first so
    // that an older value can't pass for the answer.
    errno = 0;
    QCOMPARE(::kill(static_cast<pid_t>(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
#endif
    worker.join();
    const QString stopped =
        u"no cookies: "_s + FAKE_ENGINE_NAME + u" was stopped because the application is closing.";
    QCOMPARE(error, stopped);

    // Later attempts fail at once, without starting the engine.
    QCOMPARE(silent_attempt(*engine, true), stopped);
    // Still the one run from before: the refused attempt added none.
    QCOMPARE(int(_bed.fake->operation_runs().size()), 1);
}

// Rows differ in how the conversion is cut short, and in whether a file with the target's name was
// there before the download.
void TestMediaEngine::a_conversion_cut_short_leaves_no_half_written_target_data() {
    QTest::addColumn<bool>("target_was_there");
    QTest::addColumn<bool>("stalls"); // else stopped
    QTest::newRow("stopped while converting") << false << false;
    QTest::newRow("stalled while converting") << false << true;
    QTest::newRow("a file of the same name that was there before stays") << true << false;
}

void TestMediaEngine::a_conversion_cut_short_leaves_no_half_written_target() {
    // The engine converts into the final name ("[ExtractAudio] Destination: ..."); the next run
    // would take a half-written file there for a finished download. Only the moment of the
    // stop is faked.
    QFETCH(bool, target_was_there);
    QFETCH(bool, stalls);
    const QString folder = QDir(_bed.home->path()).filePath(u"downloads"_s);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(make_executable(QDir(_bed.bin()).filePath(u"ffmpeg"_s + executable_suffix())));
    // The short stall limit lets the row with the stalled conversion end by itself soon after the
    // fake stops printing.
    _bed.settings->update([&](SettingsSnapshot& s) {
        s.download_dir = folder;
        s.download_stall_timeout = 1;
    });
    const QString source = QDir(folder).filePath(u"Clip [clip-1].webm"_s);
    const QString target = QDir(folder).filePath(u"Clip [clip-1].mp3"_s);
    // The file is closed at the end of this block, so its content is on disk before the engine
    // starts.
    if (target_was_there) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("the user's own file");
    }
    const std::string started = "postprocess:POST {\"status\": \"started\", \"postprocessor\": \"ExtractAudio\"}";
    // The order of the steps copies a real conversion: the downloaded source exists, the start of
    // ExtractAudio is reported, the destination is announced, the target appears and then nothing
    // more happens. Cutting it off at that point leaves source and target side by side.
    QVERIFY(_bed.fake->write(json::array({{{"mode", "download"},
                                           {"steps",
                                            {{{"touch", source.toStdString()}},
                                             {{"out", started}},
                                             {{"out", "[ExtractAudio] Destination: " + target.toStdString()}},
                                             {{"touch", target.toStdString()}},
                                             {{"hang", true}}}}}})));
    const auto engine = _bed.make_engine();
    std::stop_source stop;
    QString error = u"still running"_s;
    // The worker passes on the stop token and keeps the way the attempt ended as text.
    // EngineStopped has its own handler ahead of the general one, so a requested stop reads
    // "stopped" and can't be confused with an error message.
    std::thread worker([&] {
        AttemptControl control;
        control.stop = stop.get_token();
        try {
            engine->extract_with_fallback(u"http://127.0.0.1:9/clip"_s, true, {}, u"mp3"_s, true, control);
            error.clear();
        } catch (const EngineStopped&) {
            error = u"stopped"_s;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    // Leaving the test early must not destroy a joinable thread. The stop request comes before
    // join, or the wait could last as long as the attempt; asking a second time does no harm.
    const auto join = qScopeGuard([&] { // only when a check below failed
        stop.request_stop();
        if (worker.joinable()) {
            worker.join();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() == 0 || target_was_there, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(int(_bed.fake->operation_runs().size()), 1, 20000);
    // The stalled row gets no stop request, so there the join below waits for the engine's own
    // time limit to end the attempt.
    if (!stalls) {
        stop.request_stop();
    }
    worker.join();
    if (stalls) {
        QVERIFY2(error.contains(u"timed out"_s), qPrintable(error));
    } else {
        QCOMPARE(error, u"stopped"_s);
    }
    // A target made by this run has to be gone, while one that was there before must remain; both
    // cases come down to the state before the run.
    QCOMPARE(QFileInfo::exists(target), target_was_there);
    QVERIFY(QFileInfo::exists(source)); // a retry converts it again without downloading
}

// Provides a main without a GUI application, so the tests run without a display. The .moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMediaEngine)
#include "test_media_engine.moc"
