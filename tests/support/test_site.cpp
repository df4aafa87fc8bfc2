/*
 * Makes a small set of HLS media with FFmpeg when the build tree has none, and serves it over a
 * local server. The constructor first makes sure of the media folder, then starts the server on
 * it, then adds two pages held in memory, one of which needs the server's address. The address
 * methods read the server, so they may be called only when ready() is true. File names are shared
 * constants, so what is written and what is served stay in step.
 */
#include "support/test_site.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The limit for one FFmpeg run; make_media() does two, so it may take up to twice as long.
constexpr int FFMPEG_TIMEOUT_MS = 180000;

const QString PAGE = u"clip.html"_s;
const QString MASTER = u"hls/master.m3u8"_s;
const QString POSTER = u"poster.jpg"_s;

// The addresses start at the root and name no host or port, so the same saved page works whatever
// port a later run gets.
QByteArray page_html() {
    return QByteArrayLiteral(R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Quill Test Clip</title>
<meta property="og:title" content="Quill Test Clip">
<meta property="og:image" content="/poster.jpg">
</head>
<body>
<video controls poster="/poster.jpg"><source src="/hls/master.m3u8" type="application/x-mpegURL"></video>
<p><a href="/missing.html">A page that is gone</a></p>
</body>
</html>
)");
}

// Runs FFmpeg in `dir`; the error text, or none.
std::optional<QString> run_ffmpeg(const QString& dir, const QStringList& arguments) {
    // Looked up in the PATH of the moment, so a test that narrows PATH must do so after the media
    // exist.
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty()) {
        return u"ffmpeg is not on the search path"_s;
    }
    QProcess process;
    process.setWorkingDirectory(dir);
    // FFmpeg writes its errors to standard error; merging the channels lets readAll() below return
    // them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + arguments);
    // waitForFinished() is also false when the program did not start or ran out of time, so this
    // one test covers a failed start, a timeout, a crash and a non-zero exit.
    if (!process.waitForFinished(FFMPEG_TIMEOUT_MS) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        // A killed process still has to be waited for, or QProcess would be destroyed while it
        // runs.
        process.waitForFinished();
        return u"ffmpeg failed: "_s + QString::fromLocal8Bit(process.readAll()) + process.errorString();
    }
    return std::nullopt;
}

// The output names below are relative and rely on run_ffmpeg() working in `dir`. A key frame every
// 25 frames at 25 frames a second, with scene-cut key frames off, gives one per second, which
// matches the one-second segments: the renditions can all be cut at the same places. In the file
// names %v becomes the name in the stream map, so the 720p playlist is hls/720p.m3u8 and its first
// segment hls/720p_000.ts.
std::optional<QString> make_media(const QString& dir) {
    if (!QDir(dir).mkpath(u"hls"_s)) {
        return u"cannot create "_s + dir;
    }
    // Three seconds of picture and tone; three renditions, one shared audio group.
    if (auto failed = run_ffmpeg(
            dir, {u"-f"_s,
                  u"lavfi"_s,
                  u"-i"_s,
                  u"testsrc2=size=1920x1080:rate=25:duration=3"_s,
                  u"-f"_s,
                  u"lavfi"_s,
                  u"-i"_s,
                  u"sine=frequency=440:duration=3"_s,
                  u"-filter_complex"_s,
                  u"[0:v]split=3[a][b][c];[a]scale=640:360[v360];[b]scale=1280:720[v720];[c]copy[v1080]"_s,
                  u"-map"_s,
                  u"[v360]"_s,
                  u"-map"_s,
                  u"[v720]"_s,
                  u"-map"_s,
                  u"[v1080]"_s,
                  u"-map"_s,
                  u"1:a"_s,
                  u"-c:v"_s,
                  u"libx264"_s,
                  u"-preset"_s,
                  u"veryfast"_s,
                  u"-pix_fmt"_s,
                  u"yuv420p"_s,
                  u"-g"_s,
                  u"25"_s,
                  u"-sc_threshold"_s,
                  u"0"_s,
                  u"-b:v:0"_s,
                  u"300k"_s,
                  u"-b:v:1"_s,
                  u"700k"_s,
                  u"-b:v:2"_s,
                  u"1200k"_s,
                  u"-c:a"_s,
                  u"aac"_s,
                  u"-b:a"_s,
                  u"96k"_s,
                  u"-f"_s,
                  u"hls"_s,
                  u"-hls_time"_s,
                  u"1"_s,
                  u"-hls_playlist_type"_s,
                  u"vod"_s,
                  u"-hls_segment_filename"_s,
                  u"hls/%v_%03d.ts"_s,
                  u"-master_pl_name"_s,
                  u"master.m3u8"_s,
                  u"-var_stream_map"_s,
                  u"a:0,agroup:aud,name:audio,default:yes v:0,agroup:aud,name:360p v:1,agroup:aud,name:720p "
                  u"v:2,agroup:aud,name:1080p"_s,
                  u"hls/%v.m3u8"_s})) {
        return failed;
    }
    // A single frame of the same test pattern, written as the JPEG that the page names as its
    // poster.
    if (auto failed = run_ffmpeg(dir, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=640x360:duration=1"_s,
                                       u"-frames:v"_s, u"1"_s, POSTER})) {
        return failed;
    }
    QFile page(QDir(dir).filePath(PAGE));
    if (!page.open(QIODevice::WriteOnly) || page.write(page_html()) < 0) {
        return u"cannot write "_s + page.fileName();
    }
    return std::nullopt;
}

// Looks for three files only and not for the segments. That is enough because ensure_media()
// brings the folder into place by one rename, after everything in it was written.
bool media_complete(const QString& dir) {
    const QDir folder(dir);
    return folder.exists(PAGE) && folder.exists(MASTER) && folder.exists(POSTER);
}

// Made once per build tree; concurrent test programs each build a private copy and the first
// rename wins, so nobody ever reads a half-made site.
std::optional<QString> ensure_media(const QString& dir) {
    if (media_complete(dir)) {
        return std::nullopt;
    }
    // The private copy lies beside `dir`, under the same parent, so the rename stays a plain move;
    // the random id keeps programs running at once out of each other's folders.
    const QString partial = dir + u".partial-"_s + QUuid::createUuid().toString(QUuid::Id128);
    if (auto failed = make_media(partial)) {
        QDir(partial).removeRecursively();
        return failed;
    }
    // A failed rename is not yet an error: another program may have put its site there first. The
    // private copy is dropped and the check below decides by what `dir` now holds.
    if (!QDir().rename(partial, dir)) {
        QDir(partial).removeRecursively();
    }
    return media_complete(dir) ? std::nullopt : std::optional(u"the site media are incomplete in "_s + dir);
}

} // namespace

TestSite::TestSite() {
    // On failure _server stays null, which is what ready() reports.
    if (const auto failed = ensure_media(media_dir())) {
        _error = *failed;
        return;
    }
    _server = std::make_unique<LocalHttpServer>(media_dir());
    // Both videos have the same source on purpose: only their order on the page tells them apart.
    // The title must stay equal to two_videos_title().
    const QByteArray two = QByteArrayLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Quill Two Clips</title></head>
<body>
<video controls poster="/poster.jpg"><source src="/hls/master.m3u8" type="application/x-mpegURL"></video>
<video controls><source src="/hls/master.m3u8" type="application/x-mpegURL"></video>
</body></html>
)");
    _server->add_route(u"/two.html"_s, 200, two, {{"Content-Type", "text/html; charset=utf-8"}});
    // Built only now because a feed needs full addresses, and the port in them is known once the
    // server exists.
    const QByteArray feed = (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                             u"<title>Quill Feed</title><link>"_s + _server->url(u"/"_s) + u"</link>"
                             u"<item><title>First clip</title><link>"_s + page_url() + u"</link></item>"
                             u"<item><title>Second page</title><link>"_s + two_videos_url() + u"</link></item>"
                             u"</channel></rss>\n"_s).toUtf8();
    _server->add_route(u"/feed.rss"_s, 200, feed, {{"Content-Type", "application/rss+xml"}});
}

QString TestSite::two_videos_url() const {
    return _server->url(u"/two.html"_s);
}

QString TestSite::feed_url() const {
    return _server->url(u"/feed.rss"_s);
}

QString TestSite::two_videos_title() {
    return u"Quill Two Clips"_s;
}

QString TestSite::media_dir() {
    return QStringLiteral(QUILL_TEST_BINARY_DIR "/site_media");
}

// Must stay equal to the <title> and og:title in page_html(), since tests compare the engine's
// result with it.
QString TestSite::page_title() {
    return u"Quill Test Clip"_s;
}

QString TestSite::page_url() const {
    return _server->url(u"/"_s + PAGE);
}

QString TestSite::master_url() const {
    return _server->url(u"/"_s + MASTER);
}

QString TestSite::poster_url() const {
    return _server->url(u"/"_s + POSTER);
}

// No file and no route has this name, which is what makes the link a dead one.
QString TestSite::missing_url() const {
    return _server->url(u"/missing.html"_s);
}

QString TestSite::poster_path() const {
    return QDir(media_dir()).filePath(POSTER);
}
