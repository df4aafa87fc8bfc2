#pragma once

#include "base/tool_discovery.h"

#include <QString>
#include <QStringList>

#include <optional>

// Which part of a page of several media: one of them by its number in the page (1 for the
// first), or the whole list even when the link names one video of it. Neither: the video the
// link names, or the list when the link names only a list.
struct MediaPart {
    std::optional<int> playlist_item;
    bool whole_list = false;
};

// What one engine run is asked for, and with which tools. `MediaEngine::request_for` fills it
// from the settings and the link's choices; `engine_arguments` turns it into the command line.
struct EngineRequest {
    enum class Output {
        Metadata,  // an analysis: only the metadata, nothing downloaded
        Mp4,       // video and audio, merged and remuxed to MP4
        Mp3,       // the audio, converted to MP3 (its sources kept: the run removes its own)
        Thumbnail, // a download run that asks the engine for no media (the picture is fetched apart)
    };
    Output output = Output::Metadata;
    QString format;          // the engine's format selector (MP4 and MP3)
    QString download_dir;    // downloads: the folder, in the platform's form
    QString output_template; // downloads: the files' path template in it, in the platform's form
    std::optional<QString> cookies_from_browser;
    JsRuntimes js_runtimes;             // handed over when the engine knows --js-runtimes
    std::optional<QString> ffmpeg_dir;  // in the platform's form
    MediaPart part;

    [[nodiscard]] bool download() const { return output != Output::Metadata; }
};

// The engine's command line for `request`: --ignore-config, the options, "--", the link. With
// `info_json_dir` the metadata is written as JSON files into that folder (the engine's messages
// stay on its output) and an analysis only simulates; without it an analysis prints the
// metadata on its output (-J).
// A file or folder name inside an output template: a literal "%" is written twice.
QString template_literal(QString text);

QStringList engine_arguments(const EngineRequest& request, const QString& url, bool accepts_js_runtimes,
                             const QString& info_json_dir = QString());
