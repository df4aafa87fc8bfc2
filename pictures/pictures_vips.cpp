/*
 * Carries out the Pictures operations by chaining libvips steps: decode, bring to the wanted size
 * and colours, then encode as JPEG or copy out as pixels. The libvips work runs inside guarded(),
 * which starts the library and translates its errors. Since libvips computes pixels on demand, a
 * damaged picture may fail only at the final write, so that step belongs inside guarded() too.
 */
#include "pictures/pictures_vips.h"

#include "pictures/glass_compose.h"
#include "pictures/preview_image.h"

#include <vips/vips8>

namespace {

using vips::VImage;

QByteArray encode_jpeg(const VImage& image, int quality) {
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(".jpg", &buffer, &size, VImage::option()->set("Q", quality)->set("optimize_coding", true));
    QByteArray jpeg(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
    // The QByteArray has copied the bytes by now, so the buffer libvips allocated can be released.
    g_free(buffer);
    return jpeg;
}

// Runs a piece of picture work, its libvips failures turned into PictureError.
template <typename Work>
auto guarded(Work&& work) {
    try {
        // Inside the try because a failed start throws VError as well. Exceptions of other types
        // pass through unchanged.
        ensure_vips_started();
        return work();
    } catch (const vips::VError& error) {
        throw PictureError(error.what());
    }
}

class VipsPictures final : public Pictures {
public:
    // The other operations start libvips on demand, but only this call switches its operation
    // cache off.
    void start() override {
        guarded([] {
            // Every picture is composed once and kept by its user: the operation cache would
            // only hold a second copy of each intermediate picture.
            vips_cache_set_max(0);
        });
    }

    QByteArray preview_jpeg(const QByteArray& encoded, QSize box, const QString& background, int quality) override {
        return guarded([&] {
            return encode_jpeg(fit_preview_image(decode_image_bytes(encoded), box.width(), box.height(), background),
                               quality);
        });
    }

    RgbPixels preview_pixels(const QByteArray& encoded, QSize box, const QString& background) override {
        return guarded([&] {
            return to_rgb_pixels(fit_preview_image(decode_image_bytes(encoded), box.width(), box.height(), background));
        });
    }

    void check_decodes(const QByteArray& encoded) override {
        guarded([&] { check_picture_decodes(decode_image_bytes(encoded)); });
    }

    QByteArray as_jpeg(const QByteArray& encoded, int quality) override {
        // Only the leading bytes are examined: a JPEG is returned undecoded, with `quality` unused
        // and any EXIF orientation still in it.
        if (sniff_picture_format(encoded) == PictureFormat::Jpeg) {
            return encoded;
        }
        return guarded([&] {
            // autorot() turns the pixels themselves and removes the orientation tag, so a viewer
            // does not turn the result again.
            VImage image = decode_image_bytes(encoded).autorot();
            if (image.has_alpha()) {
                image = image.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
            }
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
            if (image.format() != VIPS_FORMAT_UCHAR) {
                image = image.cast(VIPS_FORMAT_UCHAR);
            }
            return encode_jpeg(image, quality);
        });
    }

    GlassPictures compose_glass(const QByteArray& encoded, QSize size, const QString& canvas_bg, double dim,
                                const std::vector<QRect>& keep, const std::vector<BackdropCut>& cuts) override {
        return guarded([&] {
            // Both copy_memory() calls compute the pixels once; without them, each crop below
            // could run decoding and scaling again.
            const VImage picture = to_rgb8(decode_image_bytes(encoded)).copy_memory();
            const VImage full =
                build_tiled_background(picture, size.width(), size.height(), canvas_bg, dim).copy_memory();
            GlassPictures result;
            result.pieces.reserve(keep.size());
            for (const QRect& place : keep) {
                // Places are not clamped as cuts are: one reaching outside `full` makes crop()
                // throw, and the whole composition fails.
                result.pieces.push_back(to_rgb_pixels(full.crop(place.x(), place.y(), place.width(), place.height())));
            }
            result.backdrops.reserve(cuts.size());
            for (const BackdropCut& cut : cuts) {
                if (cut.place.isEmpty()) {
                    result.backdrops.emplace_back(std::nullopt);
                    continue;
                }
                // The conversion to pixels sits inside the try because evaluation may fail only
                // there. With `full` 800 wide, a cut at x = 900 and 100 wide has its right edge
                // clamped to 800, so panel_backdrop() throws and only this entry stays empty.
                try {
                    result.backdrops.emplace_back(to_rgb_pixels(panel_backdrop(
                        full, cut.place.x(), cut.place.y(), cut.place.width(), cut.place.height(), cut.overlay, cut.tint)));
                } catch (const vips::VError&) {
                    result.backdrops.emplace_back(std::nullopt); // this panel keeps what it had
                }
            }
            return result;
        });
    }
};

} // namespace

std::unique_ptr<Pictures> make_vips_pictures() {
    return std::make_unique<VipsPictures>();
}
