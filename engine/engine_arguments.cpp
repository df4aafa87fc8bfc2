#include "engine/engine_output.h"
#include "engine/engine_request.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

QString template_literal(QString text) {
    return text.replace(u'%', u"%%"_s);
}

namespace {

// Where the metadata goes: files of a folder of its own, so the engine's ordinary messages stay
// on its output as long as it is not made quiet (-J would be).
QStringList metadata_file_arguments(bool analysis, const QString& info_json_dir) {
    if (info_json_dir.isEmpty()) {
        return {};
    }
    const QString folder = template_literal(QDir::toNativeSeparators(info_json_dir + u'/'));
    if (analysis) {
        // An analysis only simulates, which spares the engine the work of preparing a download
        // (such as probing FFmpeg) that writing info files would cost.
        return {u"--print-to-file"_s, u"video:%()j"_s,    folder + u"video-00001.info.json"_s,
                u"--print-to-file"_s, u"playlist:%()j"_s, folder + u"playlist.info.json"_s};
    }
    return {u"--write-info-json"_s, u"-o"_s, u"infojson:"_s + folder + u"video-%(autonumber)s"_s,
            u"-o"_s,                u"pl_infojson:"_s + folder + u"playlist"_s};
}

} // namespace

QStringList engine_arguments(const EngineRequest& request, const QString& url, bool accepts_js_runtimes,
                             const QString& info_json_dir) {
    using Output = EngineRequest::Output;
    const bool analysis = !request.download();

    QStringList args{u"--ignore-config"_s};
    args << metadata_file_arguments(analysis, info_json_dir);
    args << (request.part.whole_list ? u"--yes-playlist"_s : u"--no-playlist"_s);
    if (request.part.playlist_item) {
        args << u"--playlist-items"_s << QString::number(*request.part.playlist_item);
    }
    if (analysis) {
        // A list is read as its entries' addresses and titles, without reading every entry's page.
        args << u"--flat-playlist"_s;
    }
    args << u"--retries"_s << u"2"_s << u"--fragment-retries"_s << u"2"_s
         << u"--socket-timeout"_s << u"20"_s << u"--extractor-retries"_s << u"1"_s;
    if (accepts_js_runtimes) {
        for (const auto& [name, path] : request.js_runtimes) {
            args << u"--js-runtimes"_s << (path.isEmpty() ? name : name + u':' + path);
        }
    }
    if (request.ffmpeg_dir) {
        args << u"--ffmpeg-location"_s << *request.ffmpeg_dir;
    }
    if (request.cookies_from_browser && !request.cookies_from_browser->isEmpty()) {
        args << u"--cookies-from-browser"_s << *request.cookies_from_browser;
    }
    if (analysis) {
        args << (info_json_dir.isEmpty() ? u"-J"_s : u"--simulate"_s);
    } else {
        args << u"-o"_s << request.output_template << u"--newline"_s << u"--progress-template"_s
             << QString::fromLatin1(PROGRESS_TEMPLATE) << u"--progress-template"_s
             << QString::fromLatin1(POSTPROCESS_TEMPLATE);
        switch (request.output) {
        case Output::Mp3:
            // 192 kb/s, spelled with its unit: small bare numbers are VBR levels there.
            args << u"-f"_s << request.format << u"-x"_s << u"--audio-format"_s << u"mp3"_s
                 << u"--audio-quality"_s << u"192K"_s << u"-k"_s;
            break;
        case Output::Mp4:
            args << u"-f"_s << request.format << u"--merge-output-format"_s << u"mp4"_s << u"--remux-video"_s
                 << u"mp4"_s;
            break;
        case Output::Thumbnail:
        case Output::Metadata:
            args << u"--skip-download"_s;
            break;
        }
    }
    args << u"--"_s << url;
    return args;
}
