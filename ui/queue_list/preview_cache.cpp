/*
 * Serves row pictures from a hash and, on a miss, decodes the pixels into a QImage and stores it.
 */
#include "ui/queue_list/preview_cache.h"

#include "queue/thumbnails.h"

#include <optional>

namespace {

QImage to_image(const RgbPixels& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.data.size() < qsizetype(pixels.width) * pixels.height * 3) {
        return {};
    }
    // QImage only wraps the caller's buffer here; copy() gives it pixels that outlive `pixels`.
    return QImage(reinterpret_cast<const uchar*>(pixels.data.constData()), pixels.width, pixels.height,
                  pixels.width * 3, QImage::Format_RGB888)
        .copy();
}

} // namespace

QImage PreviewCache::get(const QString& preview_path, const StylePalette& palette, const QString& style_name) {
    const QString key = style_name + u'\n' + preview_path;
    const auto found = _images.constFind(key);
    if (found != _images.constEnd()) {
        return *found;
    }
    ++_decoded;
    const std::optional<QString> path =
        preview_path.isEmpty() ? std::nullopt : std::optional<QString>(preview_path);
    QImage image = to_image(queue_preview_pixels(path, palette));
    // A null image is stored too, so pixels that fail the size check are not decoded again.
    _images.insert(key, image);
    return image;
}
