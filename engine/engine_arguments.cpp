#include "engine/engine_output.h"
#include "engine/media_engine.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

QString scalar_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_number_integer()) {
        return QString::number(value.get<long long>());
    }
    if (value.is_number()) {
        return QString::number(value.get<double>());
    }
    return QString::fromStdString(value.dump());
}

QString field_text(const nlohmann::ordered_json& record, const char* key) {
    const auto it = record.find(key);
    return it == record.end() ? QString() : scalar_text(*it);
}

bool is_true(const nlohmann::ordered_json& value) {
    return value.is_boolean() && value.get<bool>();
}

// A file name inside an output template: a literal "%" is written twice.
QString template_literal(QString text) {
    return text.replace(u'%', u"%%"_s);
}

void append_postprocessor(QStringList& args, const nlohmann::ordered_json& postprocessor) {
    const QString key = field_text(postprocessor, "key");
    if (key == u"FFmpegExtractAudio") {
        args << u"-x"_s;
        if (const QString codec = field_text(postprocessor, "preferredcodec"); !codec.isEmpty()) {
            args << u"--audio-format"_s << codec;
        }
        if (QString quality = field_text(postprocessor, "preferredquality"); !quality.isEmpty()) {
            // The record gives a bit rate in kb/s; the command line spells it with its unit, as
            // small bare numbers there are VBR levels.
            bool numeric = false;
            quality.toInt(&numeric);
            args << u"--audio-quality"_s << (numeric ? quality + u'K' : quality);
        }
    } else if (key == u"FFmpegVideoRemuxer") {
        if (const QString format = field_text(postprocessor, "preferedformat"); !format.isEmpty()) {
            args << u"--remux-video"_s << format;
        }
    }
}

} // namespace

QStringList engine_arguments(const nlohmann::ordered_json& opts, const QString& url, bool accepts_js_runtimes,
                             const QString& info_json_dir) {
    const auto hooks = opts.find("progress_hooks");
    const bool has_progress_hooks = hooks != opts.end() && hooks->is_array() && !hooks->empty();
    const bool analysis =
        !has_progress_hooks && opts.contains("skip_download") && is_true(opts["skip_download"]);

    QStringList args{u"--ignore-config"_s};
    for (const auto& [key, value] : opts.items()) {
        if (key == "logger") {
            // The engine's ordinary messages arrive on its output as long as it is not made quiet
            // (-J would be): the metadata then goes to files of its own.
            if (!info_json_dir.isEmpty()) {
                const QString folder = template_literal(QDir::toNativeSeparators(info_json_dir + u'/'));
                if (analysis) {
                    // An analysis only simulates, which spares the engine the work of preparing
                    // a download (such as probing FFmpeg) that writing info files would cost.
                    args << u"--print-to-file"_s << u"video:%()j"_s << folder + u"video-00001.info.json"_s
                         << u"--print-to-file"_s << u"playlist:%()j"_s << folder + u"playlist.info.json"_s;
                } else {
                    args << u"--write-info-json"_s << u"-o"_s
                         << u"infojson:"_s + folder + u"video-%(autonumber)s"_s << u"-o"_s
                         << u"pl_infojson:"_s + folder + u"playlist"_s;
                }
            }
        } else if (key == "noplaylist") {
            if (is_true(value)) {
                args << u"--no-playlist"_s;
            }
        } else if (key == "keepvideo") {
            if (is_true(value)) {
                args << u"-k"_s;
            }
        } else if (key == "retries") {
            args << u"--retries"_s << scalar_text(value);
        } else if (key == "fragment_retries") {
            args << u"--fragment-retries"_s << scalar_text(value);
        } else if (key == "socket_timeout") {
            args << u"--socket-timeout"_s << scalar_text(value);
        } else if (key == "extractor_retries") {
            args << u"--extractor-retries"_s << scalar_text(value);
        } else if (key == "js_runtimes") {
            if (accepts_js_runtimes && value.is_object()) {
                for (const auto& [name, runtime] : value.items()) {
                    const QString path = field_text(runtime, "path");
                    args << u"--js-runtimes"_s
                         << (path.isEmpty() ? QString::fromStdString(name)
                                            : QString::fromStdString(name) + u':' + path);
                }
            }
        } else if (key == "ffmpeg_location") {
            args << u"--ffmpeg-location"_s << scalar_text(value);
        } else if (key == "cookiesfrombrowser") {
            if (value.is_array() && !value.empty()) {
                args << u"--cookies-from-browser"_s << scalar_text(value.front());
            }
        } else if (key == "outtmpl") {
            args << u"-o"_s << scalar_text(value);
        } else if (key == "format") {
            args << u"-f"_s << scalar_text(value);
        } else if (key == "merge_output_format") {
            args << u"--merge-output-format"_s << scalar_text(value);
        } else if (key == "postprocessors") {
            if (value.is_array()) {
                for (const auto& postprocessor : value) {
                    append_postprocessor(args, postprocessor);
                }
            }
        } else if (key == "progress_hooks") {
            if (has_progress_hooks) {
                args << u"--newline"_s << u"--progress-template"_s << QString::fromLatin1(PROGRESS_TEMPLATE)
                     << u"--progress-template"_s << QString::fromLatin1(POSTPROCESS_TEMPLATE);
            }
        } else if (key == "skip_download") {
            if (is_true(value)) {
                args << (!analysis ? u"--skip-download"_s : info_json_dir.isEmpty() ? u"-J"_s : u"--simulate"_s);
            }
        }
    }
    args << u"--"_s << url;
    return args;
}
