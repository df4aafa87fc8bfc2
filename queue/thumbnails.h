#pragma once

#include "engine/media_info.h"
#include "pictures/pictures.h"
#include "looks/style_palette.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The url of the largest thumbnail (stable by area), else the single `thumbnail` link.
std::optional<QString> best_thumbnail_url(const MediaInfo& info);

// File name of the cached preview: <extractor>_<id>.jpg, both parts sanitised.
QString preview_cache_name(const MediaInfo& info);

// (cached preview path, none) or (none, error text). Never throws. `language` picks no_thumbnail's text.
std::pair<std::optional<QString>, std::optional<QString>>
cache_preview_thumbnail(const MediaInfo& info, const QString& letterbox_color, const QString& language);

// The 74 x 56 picture a row shows: the cached preview fitted on `inner`, else the gradient
// placeholder drawn from the palette's muted and accent colours.
RgbPixels queue_preview_pixels(const std::optional<QString>& thumbnail_path, const StylePalette& palette);
RgbPixels preview_placeholder(const StylePalette& palette);

// Hooks the thumbnail download reports through (the run posts them as events).
struct ThumbnailReporter {
    std::function<void(const QString& message)> log;
    std::function<void(std::optional<double> percent)> progress;
};

// Saves the best thumbnail into `download_dir` as <title>_thumbnail.jpg (or _thumbnail_N.jpg)
// and returns its path. Throws std::runtime_error with the message to record on failure.
QString download_thumbnail_file(const MediaInfo& info, const QString& download_dir, const QString& language,
                                const ThumbnailReporter& reporter);
