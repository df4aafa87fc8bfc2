#include "pictures/preview_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>

using vips::VError;
using vips::VImage;

namespace {

std::optional<std::array<double, 3>> parse_colour(const QString& text) {
    if (!text.startsWith(u'#') || (text.size() != 7 && text.size() != 4)) {
        return std::nullopt;
    }
    const bool short_form = text.size() == 4;
    std::array<double, 3> channels{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString digits = short_form ? QString(2, text.at(1 + i)) : text.mid(1 + 2 * i, 2);
        const uint value = digits.toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        channels[static_cast<std::size_t>(i)] = value;
    }
    return channels;
}

} // namespace

// Three 8-bit sRGB bands. Alpha is dropped, not blended: a transparent area shows whatever colour
// its pixels hold.
VImage to_rgb8(VImage image) {
    const VipsInterpretation interpretation = image.interpretation();
    const bool plain_8bit = image.format() == VIPS_FORMAT_UCHAR &&
                            (interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_RGB ||
                             interpretation == VIPS_INTERPRETATION_B_W ||
                             interpretation == VIPS_INTERPRETATION_MULTIBAND);
    if (!plain_8bit) {
        try {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        } catch (const VError&) {
            // No conversion known for this space: its bands are taken as they are.
        }
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.cast(VIPS_FORMAT_UCHAR);
    }
    if (image.bands() >= 3) {
        image = image.extract_band(0, VImage::option()->set("n", 3));
    } else {
        const VImage grey = image.extract_band(0);
        image = VImage::bandjoin(std::vector<VImage>{grey, grey, grey});
    }
    return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

namespace {

// The size a picture of width x height gets inside a box, aspect kept: the limiting side takes the
// box's size and the other side is whichever of its floor and ceiling keeps the aspect closer (the
// floor on a tie), never below 1. Nothing happens when the picture already fits.
std::optional<std::pair<int, int>> fitted_size(int width, int height, int box_width, int box_height) {
    if (box_width >= width && box_height >= height) {
        return std::nullopt;
    }
    const double aspect = static_cast<double>(width) / height;
    const auto closer = [](double exact, auto distance) {
        const double low = std::floor(exact);
        const double high = std::ceil(exact);
        const double chosen = distance(high) < distance(low) ? high : low;
        return std::max(static_cast<int>(chosen), 1);
    };
    if (static_cast<double>(box_width) / box_height >= aspect) {
        const int fitted_width = closer(box_height * aspect, [&](double n) { return std::abs(aspect - n / box_height); });
        return std::pair{fitted_width, box_height};
    }
    const int fitted_height = closer(box_width / aspect, [&](double n) {
        return n == 0.0 ? 0.0 : std::abs(aspect - box_width / n);
    });
    return std::pair{box_width, fitted_height};
}

} // namespace

VImage resize_exact(const VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) {
        return image;
    }
    VImage out = image.resize(static_cast<double>(width) / image.width(),
                              VImage::option()
                                  ->set("vscale", static_cast<double>(height) / image.height())
                                  ->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The scale factors are exact ratios, but rounding inside the resampler may still land one
    // pixel off; the box arithmetic relies on the exact size.
    if (out.width() > width || out.height() > height) {
        out = out.crop(0, 0, std::min(out.width(), width), std::min(out.height(), height));
    }
    if (out.width() < width || out.height() < height) {
        out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return out;
}

namespace {

// The loaders pictures may reach; every other one (SVG, PDF, ImageMagick, ...) stays blocked for
// the life of the process, whoever asks for it.
constexpr const char* ALLOWED_LOADERS[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif",
                                           "VipsForeignLoadWebp", "VipsForeignLoadHeif"};

void block_unwanted_loaders() {
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : ALLOWED_LOADERS) {
        vips_operation_block_set(loader, FALSE);
    }
}

const char* buffer_loader(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg:
        return "jpegload_buffer";
    case PictureFormat::Png:
        return "pngload_buffer";
    case PictureFormat::Gif:
        return "gifload_buffer";
    case PictureFormat::Webp:
        return "webpload_buffer";
    case PictureFormat::Heif:
        return "heifload_buffer";
    case PictureFormat::None:
        break;
    }
    return nullptr;
}

bool loader_exists(const char* name) { return vips_type_find("VipsOperation", name) != 0; }

} // namespace

void ensure_vips_started() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = vips_init("quillmere") == 0;
        if (started) {
            block_unwanted_loaders();
        }
    });
    if (!started) {
        throw VError("libvips could not be started");
    }
}

PictureFormat sniff_picture_format(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return PictureFormat::Jpeg;
    }
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        return PictureFormat::Png;
    }
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        return PictureFormat::Gif;
    }
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP")) {
        return PictureFormat::Webp;
    }
    // ISO media: a box size, "ftyp", then the major brand.
    if (bytes.size() >= 12 && bytes.sliced(4, 4) == QByteArrayView("ftyp")) {
        const QByteArrayView brand = bytes.sliced(8, 4);
        for (const char* heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
            if (brand == QByteArrayView(heif)) {
                return PictureFormat::Heif;
            }
        }
    }
    return PictureFormat::None;
}

void check_picture_decodes(const VImage& image) {
    ensure_vips_started();
    // The average needs every pixel; the loader fails on a picture cut short.
    (void)image.avg();
}

VImage fit_preview_image(const VImage& image, int box_width, int box_height, const QString& background) {
    ensure_vips_started();
    if (box_width <= 0 || box_height <= 0) {
        throw VError("the preview box has no area");
    }
    const auto colour = parse_colour(background);
    if (!colour) {
        throw VError("unknown colour " + background.toStdString());
    }

    VImage picture = to_rgb8(image.autorot());
    if (const auto size = fitted_size(picture.width(), picture.height(), box_width, box_height)) {
        picture = resize_exact(picture, size->first, size->second);
    }

    const VImage box = VImage::black(box_width, box_height)
                           .new_from_image(std::vector<double>(colour->begin(), colour->end()))
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const int x = (box_width - picture.width()) / 2;
    const int y = (box_height - picture.height()) / 2;
    return box.insert(picture, x, y).copy_memory();
}

VImage decode_image_bytes(const QByteArray& bytes, qint64 max_pixels) {
    ensure_vips_started();
    if (bytes.isEmpty()) {
        throw VError("no picture data");
    }
    const char* loader = buffer_loader(sniff_picture_format(bytes));
    if (loader == nullptr) {
        throw VError("not a JPEG, PNG, GIF, WebP or HEIF picture");
    }
    if (!loader_exists(loader)) {
        throw VError(std::string("this libvips cannot read that picture format (") + loader + ")");
    }
    // The loader keeps pointers into its buffer for as long as the picture (or a cached copy of the
    // operation) lives, so it gets a reference-counted copy of its own rather than the caller's bytes.
    VipsBlob* blob = vips_blob_copy(bytes.constData(), static_cast<size_t>(bytes.size()));
    VImage decoded;
    try {
        VImage::call(loader, VImage::option()
                                 ->set("buffer", blob)
                                 ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                                 ->set("out", &decoded));
    } catch (...) {
        vips_area_unref(reinterpret_cast<VipsArea*>(blob));
        throw;
    }
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));

    // The header is known before any pixel is decoded: a huge picture is refused before it costs
    // memory.
    if (static_cast<qint64>(decoded.width()) * decoded.height() > max_pixels) {
        throw VError("picture too large: " + std::to_string(decoded.width()) + "x" + std::to_string(decoded.height()));
    }
    return decoded;
}

RgbPixels to_rgb_pixels(const VImage& image) {
    ensure_vips_started();
    const VImage rgb = to_rgb8(image);
    std::size_t size = 0;
    void* memory = rgb.write_to_memory(&size);
    RgbPixels pixels;
    pixels.width = rgb.width();
    pixels.height = rgb.height();
    pixels.data = QByteArray(static_cast<const char*>(memory), static_cast<qsizetype>(size));
    g_free(memory);
    return pixels;
}
