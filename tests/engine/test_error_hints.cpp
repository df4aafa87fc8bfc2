/*
 * Runs the yt-dlp engine against a local HTTP server, or takes recorded engine output, and checks
 * which hint kind the text maps to and what wording reaches the user. Setup finds the engine and
 * fills a temporary site whose files and status routes provoke the failures; the live test then
 * picks a scenario, captures stderr and passes it to the hint functions with an access label in
 * front. Recorded rows go through the same classifier without starting a process, so they also run
 * where the live test is skipped. Further tests pin the cleaned-up error text, its fallbacks and
 * the notice for an engine that is not installed.
 */
#include "engine/error_hints.h"
#include "support/local_http_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Words of the engine's advice for its own command line, which the user must never see.
const QStringList ADVICE_WORDS{u"report this issue"_s, u"yt-dlp -U"_s, u"latest version"_s,
                               u"--ffmpeg-location"_s, u"--cookies"_s, u"install_requirements.bat"_s};

} // namespace

// Failures as the real engine words them map to the hint for what the user can do.
class TestErrorHints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase runs once before the tests, and a slot
    // ending in _data fills the table for the slot of the same name without that ending. Renaming
    // one half of a pair leaves the other without its rows.
    void initTestCase();
    void real_engine_texts_data();
    void real_engine_texts();
    void recorded_texts_data();
    void recorded_texts();
    void unknown_failure_keeps_the_engine_words();
    void user_facing_text_data();
    void user_facing_text();
    void engine_missing_names_the_fix();

private:
    // The engine's stderr for one failing run with these arguments (the link comes last).
    QString run_engine(const QStringList& args, const QString& url, const QByteArray& path_env = {});

    // Full path of the engine, set once in initTestCase. It is empty when no engine was found,
    // which is tolerated only on Windows, where the live test skips.
    QString _engine;
    // Both folders delete themselves with the test object. The server is declared after the site
    // folder, so it is destroyed first and does not outlive the files it was given.
    QTemporaryDir _site_root;
    QTemporaryDir _out;
    std::unique_ptr<LocalHttpServer> _server;
};

void TestErrorHints::initTestCase() {
    // A full path, not just a name, is what later allows the engine to start while its own PATH is
    // replaced.
    _engine = QStandardPaths::findExecutable(u"yt-dlp"_s);
#ifndef Q_OS_WIN // the engine's own words are read on Linux; the mapping below is checked everywhere
    // A failure in initTestCase stops the whole run, so a missing engine on Linux shows up as one
    // clear message instead of a failed row for every scenario.
    QVERIFY2(!_engine.isEmpty(), "yt-dlp is not installed");
#endif
    QVERIFY(_site_root.isValid() && _out.isValid());
    // Media files the engine downloads directly; their content does not matter for failures
    // that come before or after the bytes.
    const auto write = [&](const QString& name, const QByteArray& body) {
        QFile file(QDir(_site_root.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
    };
    write(u"clip.m4a"_s, QByteArray(4096, 'a'));
    // The base name has 240 letters, 244 with the extension, which still fits the usual 255-byte
    // limit for a file name. The site can therefore hold the file, while the longer name built
    // from it for the download cannot be created.
    write(QString(240, u'n') + u".mp4"_s, QByteArray(4096, 'v'));
    // A page with a title but no media, so the engine reaches it successfully and then finds
    // nothing to extract.
    write(u"novideo.html"_s, "<html><head><title>Nothing here</title></head><body>text</body></html>");
    _server = std::make_unique<LocalHttpServer>(_site_root.path());
    // The route names double as scenario names in real_engine_texts_data: "forbidden" there is
    // requested as /forbidden here. Renaming a route means renaming its row too.
    _server->add_route(u"/forbidden"_s, 403, "no");
    _server->add_route(u"/missing"_s, 404, "no");
    _server->add_route(u"/gone"_s, 410, "no");
    _server->add_route(u"/busy"_s, 429, "slow down");
}

// Returns stderr only and does not look at the exit status; callers judge the run by its text. An
// empty result means that the engine did not start or did not finish in time, and the caller's
// check for "ERROR:" then fails.
QString TestErrorHints::run_engine(const QStringList& args, const QString& url, const QByteArray& path_env) {
    QProcess engine;
    // An empty path_env means that the engine inherits the environment of the test. Otherwise only
    // PATH is replaced, as a whole, and the other variables are kept.
    if (!path_env.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PATH"_s, QString::fromUtf8(path_env));
        engine.setProcessEnvironment(env);
    }
    // Files the engine writes under a relative name land in the temporary folder, not in the
    // directory the test was started from.
    engine.setWorkingDirectory(_out.path());
    // Ignoring the configuration and the cache keeps the settings and earlier runs of the
    // machine's user from changing the error text. The "--" ends the options, so the link is never
    // read as one.
    engine.start(_engine, QStringList{u"--ignore-config"_s, u"--no-cache-dir"_s} + args + QStringList{u"--"_s, url});
    // The limit is in milliseconds, so one run may take two minutes before it is killed.
    if (!engine.waitForFinished(120000)) {
        engine.kill();
        return {};
    }
    return QString::fromUtf8(engine.readAllStandardError());
}

// The scenario column selects the branch in real_engine_texts, and a name without its own branch
// becomes the path to request. Codes 404 and 410 share one kind, because both tell the user that
// the page is no longer there.
void TestErrorHints::real_engine_texts_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("kind");
    QTest::newRow("403") << u"forbidden"_s << u"http_403"_s;
    QTest::newRow("404") << u"missing"_s << u"http_404"_s;
    QTest::newRow("410 gone") << u"gone"_s << u"http_404"_s;
    QTest::newRow("429") << u"busy"_s << u"http_429"_s;
    QTest::newRow("connection refused") << u"refused"_s << u"network"_s;
    QTest::newRow("unsupported URL") << u"novideo"_s << u"unsupported_url"_s;
    QTest::newRow("MP3 without FFmpeg") << u"no_ffmpeg"_s << u"ffmpeg_missing"_s;
    QTest::newRow("file name too long") << u"long_name"_s << u"name_too_long"_s;
}

void TestErrorHints::real_engine_texts() {
#ifdef Q_OS_WIN
    QSKIP("Needs the real engine (Python), which the Linux tests run.");
#endif
    QFETCH(QString, scenario);
    QFETCH(QString, kind);

    QString text;
    // -J only asks for the metadata, which is enough for failures that occur while the link is
    // being read. The missing FFmpeg and the long name appear later, so those two scenarios use
    // the real download arguments.
    const QStringList analyse{u"-J"_s};
    // The template cuts the title to 150 bytes but leaves the id uncut. With an id of 240 letters
    // taken from the link, the name needs 150 + 2 + 240 + 1 + 4 = 397 bytes, well above 255.
    const QStringList download{u"-o"_s, QDir(_out.path()).filePath(u"%(title).150B [%(id)s].%(ext)s"_s)};
    if (scenario == u"refused") {
        // Listening without a port number lets the system choose a free one. Closing the socket
        // again leaves a port that refuses connections, with no fixed number that might be in use
        // on some machine.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now
        text = run_engine(analyse, u"http://127.0.0.1:%1/x"_s.arg(port));
    } else if (scenario == u"novideo") {
        text = run_engine(analyse, _server->url(u"/novideo.html"_s));
    } else if (scenario == u"no_ffmpeg") {
        // yt-dlp is started by its full path; its search for FFmpeg sees an empty PATH.
        const QTemporaryDir empty;
        // Turning the m4a audio into MP3 needs FFmpeg, so the engine has to look for it and fails
        // after the file itself was fetched.
        text = run_engine(download + QStringList{u"-x"_s, u"--audio-format"_s, u"mp3"_s},
                          _server->url(u"/clip.m4a"_s), empty.path().toUtf8());
    } else if (scenario == u"long_name") {
        text = run_engine(download, _server->url(u"/"_s + QString(240, u'n') + u".mp4"_s));
    } else {
        text = run_engine(analyse, _server->url(u"/"_s + scenario));
    }
    // Guards the checks below: without it, a run that timed out or unexpectedly succeeded would be
    // reported as a wrong kind. The text is printed on failure, so new wording in the engine can
    // be read straight from the test log.
    QVERIFY2(text.contains(u"ERROR:"_s), qPrintable(text));

    // The text as the application stores it: the access label in front.
    const QString stored = u"no cookies: "_s + text.trimmed();
    // The label stands before "ERROR:", so the classifier must find its phrases anywhere in the
    // text, not only at the start.
    QCOMPARE(error_hint_kind(stored), kind);
    const QString en = error_hint(stored, u"en"_s);
    const QString es = error_hint(stored, u"es"_s);
    // Requiring the two languages to differ catches a Spanish entry that is missing and falls back
    // to the English text.
    QVERIFY(!en.isEmpty() && !es.isEmpty() && en != es);

    // The exit text is passed in as a fallback. Finding "ERROR:" in the result shows that the
    // engine's own message survived the removal of advice and was not replaced by "exit status 1".
    const QString shown = user_facing_error(stored, u"exit status 1"_s);
    QVERIFY2(shown.contains(u"ERROR:"_s), qPrintable(shown));
    for (const QString& word : ADVICE_WORDS) {
        QVERIFY2(!shown.contains(word, Qt::CaseInsensitive), qPrintable(shown));
    }
}

// Several rows overlap in wording, so they also fix which kind wins. A change to the phrases or
// their order should be checked against the whole table, not just the row it was made for.
void TestErrorHints::recorded_texts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    // Texts the engine prints for failures a local site cannot produce, as seen in its output.
    QTest::newRow("bot check") << u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you’re not a bot. Use "
                                  u"--cookies-from-browser or --cookies for the authentication. See  "
                                  u"https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  "
                                  u"for how to manually pass cookies"_s
                               << u"sign_in"_s;
    QTest::newRow("age check") << u"ERROR: [youtube] abc: Sign in to confirm your age. This video may be "
                                  u"inappropriate for some users."_s
                               << u"sign_in"_s;
    QTest::newRow("registered users") << u"ERROR: [vimeo] 123: This video is only available for registered users"_s
                                      << u"sign_in"_s;
    // Contains "Sign in" like the rows above but must map to private_or_removed, so the private
    // wording has to win over the sign-in wording.
    QTest::newRow("private") << u"ERROR: [youtube] abc: Private video. Sign in if you've been granted access to "
                                u"this video"_s
                             << u"private_or_removed"_s;
    QTest::newRow("members only") << u"ERROR: [youtube] abc: Join this channel to get access to members-only "
                                     u"content like this video, and other exclusive perks."_s
                                  << u"private_or_removed"_s;
    QTest::newRow("removed") << u"ERROR: [youtube] abc: This video has been removed by the uploader"_s
                             << u"private_or_removed"_s;
    QTest::newRow("geo") << u"ERROR: [bbc] p0abc: This video is not available from your location due to geo "
                            u"restriction. You might want to use a VPN or a proxy server (with --proxy) to "
                            u"workaround."_s
                         << u"geo_restricted"_s;
    QTest::newRow("DNS") << u"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or "
                            u"service not known> (caused by URLError(gaierror(-2, 'Name or service not known')))"_s
                         << u"network"_s;
    QTest::newRow("reset") << u"ERROR: [download] Got error: [Errno 104] Connection reset by peer"_s << u"network"_s;
    QTest::newRow("read timeout") << u"ERROR: [generic] None: Unable to download webpage: The read operation "
                                     u"timed out"_s
                                  << u"network"_s;
    // Has no "ERROR:" at all, and neither does the locked SQLite row below. The kind must come
    // from the phrase itself, not from the engine's prefix.
    QTest::newRow("stall") << u"no cookies: The download stalled: no data for 60 s, so it was timed out."_s
                           << u"network"_s;
    QTest::newRow("ffprobe") << u"ERROR: Postprocessing: ffprobe not found. Please install or provide the path "
                                u"using --ffmpeg-location"_s
                             << u"ffmpeg_missing"_s;
    QTest::newRow("merge without ffmpeg") << u"ERROR: You have requested merging of multiple formats but ffmpeg is "
                                             u"not installed. Aborting due to --abort-on-error"_s
                                          << u"ffmpeg_missing"_s;
    QTest::newRow("firefox database")
        << u"firefox cookies: ERROR: could not find firefox cookies database in /home/u/.mozilla/firefox"_s
        << u"cookies_unreadable"_s;
    QTest::newRow("chrome database locked")
        << u"chrome cookies: ERROR: Could not copy Chrome cookie database. See  "
           u"https://github.com/yt-dlp/yt-dlp/issues/7271  for more info"_s
        << u"cookies_unreadable"_s;
    QTest::newRow("sqlite locked") << u"edge cookies: sqlite3.OperationalError: database is locked"_s
                                   << u"cookies_unreadable"_s;
    QTest::newRow("DPAPI") << u"chrome cookies: ERROR: Failed to decrypt with DPAPI. See  "
                              u"https://github.com/yt-dlp/yt-dlp/issues/10927  for more info"_s
                           << u"cookies_unreadable"_s;
    // A warning is enough for a hint here; the text need not report a failed run.
    QTest::newRow("JavaScript runtime") << u"WARNING: [youtube] No supported JavaScript runtime could be found. "
                                           u"YouTube extraction without a JS runtime has been deprecated"_s
                                        << u"js_runtime"_s;
    // Ends with the same report request as the last row of this table, which expects no kind. The
    // difference is "Unable to extract", so that phrase has to carry the match.
    QTest::newRow("outdated extractor") << u"ERROR: [youtube] abc: Unable to extract uploader id; please report "
                                           u"this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling "
                                           u"out the appropriate issue template. Confirm you are on the latest "
                                           u"version using  yt-dlp -U"_s
                                        << u"engine_outdated"_s;
    QTest::newRow("engine's own update advice") << u"WARNING: You are using an outdated version of yt-dlp. To "
                                                   u"update, use  yt-dlp -U"_s
                                                << u"engine_outdated"_s;
    QTest::newRow("disk full") << u"ERROR: unable to write data: [Errno 28] No space left on device"_s
                               << u"disk_full"_s;
    QTest::newRow("permission") << u"ERROR: unable to open for writing: [Errno 13] Permission denied: "
                                   u"'/media/x/a.mp4.part'"_s
                                << u"permission_denied"_s;
    // A different error number from the row above, yet the same kind, since in both cases the
    // target folder cannot be written to.
    QTest::newRow("read-only folder") << u"ERROR: unable to open for writing: [Errno 30] Read-only file system"_s
                                      << u"permission_denied"_s;
    // The request to report a bug mentions "the latest version"; on its own it names nothing.
    QTest::newRow("report request alone is no hint")
        << u"ERROR: [generic] x: Something odd; please report this issue on  https://github.com/yt-dlp/yt-dlp/"
           u"issues?q= , filling out the appropriate issue template. Confirm you are on the latest version using  "
           u"yt-dlp -U"_s
        << QString();
}

// Rows with an empty kind are tested as well: for them error_hint must return nothing, so that no
// advice is shown for a failure that was not recognised.
void TestErrorHints::recorded_texts() {
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QCOMPARE(error_hint_kind(text), kind);
    const QString en = error_hint(text, u"en"_s);
    const QString es = error_hint(text, u"es"_s);
    // Compares the two empty states, so it fails both when a kind has no text and when a hint
    // appears without a kind.
    QCOMPARE(en.isEmpty(), kind.isEmpty());
    QVERIFY(kind.isEmpty() || (!es.isEmpty() && es != en));
}

// An unrecognised failure must come back unchanged, label included, and not be swapped for the
// exit text, because the engine's words are then the only information the user gets.
void TestErrorHints::unknown_failure_keeps_the_engine_words() {
    const QString text = u"no cookies: ERROR: [weird] 42: The flux capacitor is misaligned"_s;
    QCOMPARE(error_hint(text, u"en"_s), QString());
    QCOMPARE(user_facing_error(text, u"exit status 1"_s), text);
}

void TestErrorHints::user_facing_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("exit");
    QTest::addColumn<QString>("expected");
    // The cut begins at the semicolon before "please report", so the result ends in "Not Found"
    // with no stray punctuation.
    QTest::newRow("report request dropped")
        << u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found; please report this "
           u"issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. "
           u"Confirm you are on the latest version using  yt-dlp -U"_s
        << QString() << u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found"_s;
    // Here the cut falls between sentences, and the full stop after "not found" stays.
    QTest::newRow("ffmpeg-location advice dropped")
        << u"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path using "
           u"--ffmpeg-location"_s
        << QString() << u"ERROR: Postprocessing: ffprobe and ffmpeg not found."_s;
    QTest::newRow("cookie option advice dropped, message kept")
        << u"ERROR: [youtube] x: Sign in to confirm you’re not a bot. Use --cookies-from-browser or --cookies for "
           u"the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  "
           u"for how to manually pass cookies"_s
        << QString() << u"ERROR: [youtube] x: Sign in to confirm you’re not a bot."_s;
    // The blank line goes together with the advice after it, so the result has no trailing line
    // breaks. The next row is the counterpart: a blank line between two attempts must stay.
    QTest::newRow("advice line of its own dropped")
        << u"Could not import yt-dlp.\n\nRun install_requirements.bat or use the compiled EXE."_s << QString()
        << u"Could not import yt-dlp."_s;
    QTest::newRow("attempts keep their empty line")
        << u"no cookies: ERROR: a\n\nfirefox cookies: ERROR: b"_s << QString()
        << u"no cookies: ERROR: a\n\nfirefox cookies: ERROR: b"_s;
    // Nothing follows "ERROR:" on its line, so the last line of the traceback is used and the
    // label is dropped with the rest. The exit text is supplied but must not win while a
    // meaningful line exists.
    QTest::newRow("bare ERROR falls back to the last meaningful line")
        << u"no cookies: ERROR:\nTraceback (most recent call last):\n  File \"x.py\", line 1\n"
           u"ConnectionResetError: [Errno 104] Connection reset by peer\n"_s
        << u"exit status 1"_s << u"ConnectionResetError: [Errno 104] Connection reset by peer"_s;
    QTest::newRow("bare ERROR alone falls back to the exit") << u"no cookies: ERROR: "_s << u"exit status 1"_s
                                                             << u"exit status 1"_s;
    // Text made only of white space counts as empty, so the exit text is returned as it is.
    QTest::newRow("empty falls back to the exit") << u"  \n"_s << u"killed by signal 9"_s
                                                  << u"killed by signal 9"_s;
    // With neither a message nor an exit text, a fixed sentence is the last step of the fallback,
    // so the user never sees a blank error.
    QTest::newRow("never empty") << u"ERROR:"_s << QString() << u"The engine failed without saying why."_s;
}

void TestErrorHints::user_facing_text() {
    QFETCH(QString, text);
    QFETCH(QString, exit);
    QFETCH(QString, expected);
    QCOMPARE(user_facing_error(text, exit), expected);
}

// Outside Windows the notice must keep the same opening line and blank line, then name the package
// command and the folder passed in. The Windows-only advice about a .bat file or an EXE must not
// appear there.
void TestErrorHints::engine_missing_names_the_fix() {
#ifdef Q_OS_WIN
    QSKIP("The Windows notice is the table's text.");
#else
    const QString en = engine_missing_notice(u"en"_s, u"/opt/quillmere/bin"_s);
    QVERIFY(en.startsWith(u"Could not import yt-dlp.\n\n"_s));
    QVERIFY(en.contains(u"apt install yt-dlp"_s) && en.contains(u"/opt/quillmere/bin"_s));
    QVERIFY(!en.contains(u".bat"_s) && !en.contains(u"EXE"_s));
    const QString es = engine_missing_notice(u"es"_s, u"/opt/quillmere/bin"_s);
    QVERIFY(es.startsWith(u"No se pudo importar yt-dlp.\n\n"_s) && es.contains(u"/opt/quillmere/bin"_s));
#endif
}

// Creates an application object without a GUI, so the tests run on machines with no display. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestErrorHints)
#include "test_error_hints.moc"
