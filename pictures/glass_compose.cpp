#include "pictures/glass_compose.h"

#include "looks/color_math.h"

#include <algorithm>
#include <cmath>
#include <vector>

using vips::VImage;

VImage blend_toward(const VImage& image, const QString& color, double weight) {
    const auto rgb = hex_to_rgb(color);
    const double keep = 1.0 - weight;
    const int bands = image.bands();
    if (image.format() == VIPS_FORMAT_UCHAR && bands <= 4) {
        // Each output byte depends only on its input byte and band: a lookup table does the blend
        // in a fraction of the time of per-pixel arithmetic (this runs on every resize).
        std::vector<unsigned char> table(static_cast<std::size_t>(256 * bands));
        for (int v = 0; v < 256; ++v) {
            for (int b = 0; b < bands; ++b) {
                const double mixed = v * keep + rgb[static_cast<std::size_t>(std::min(b, 2))] * weight;
                table[static_cast<std::size_t>(v * bands + b)] =
                    static_cast<unsigned char>(std::clamp(static_cast<int>(mixed), 0, 255));
            }
        }
        VipsImage* lut =
            vips_image_new_from_memory_copy(table.data(), table.size(), 256, 1, bands, VIPS_FORMAT_UCHAR);
        if (lut == nullptr) {
            throw vips::VError();
        }
        return image.maplut(VImage(lut));
    }
    std::vector<double> offsets;
    std::vector<double> factors;
    for (int i = 0; i < bands; ++i) {
        factors.push_back(keep);
        offsets.push_back(rgb[static_cast<std::size_t>(std::min(i, 2))] * weight);
    }
    // linear() writes float; the cast back to bytes cuts the fractions.
    return image.linear(factors, offsets).cast(VIPS_FORMAT_UCHAR);
}

VImage build_tiled_background(const VImage& source, int width, int height, const QString& canvas_bg,
                              double dim) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const double scale =
        std::max(static_cast<double>(width) / source.width(), static_cast<double>(height) / source.height());
    // Cut the part of the source that will show first, centred, then scale only that: the
    // strips that overflow the window are never resampled.
    const int keep_w = std::clamp(static_cast<int>(std::lround(width / scale)), 1, source.width());
    const int keep_h = std::clamp(static_cast<int>(std::lround(height / scale)), 1, source.height());
    const VImage kept =
        source.crop((source.width() - keep_w) / 2, (source.height() - keep_h) / 2, keep_w, keep_h);
    const VImage cropped = resize_exact(kept, width, height);
    return blend_toward(cropped, canvas_bg, dim);
}

VImage panel_backdrop(const VImage& full, int x, int y, int w, int h, const QString& overlay, double tint) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int right = std::min(x + w, full.width());
    const int bottom = std::min(y + h, full.height());
    // A panel wholly outside the picture has nothing to show; the caller skips it.
    if (right <= x || bottom <= y) {
        throw vips::VError("panel lies outside the composed picture");
    }
    VImage piece = full.crop(x, y, right - x, bottom - y);
    piece = resize_exact(piece, w, h);
    return blend_toward(piece, overlay, tint);
}
