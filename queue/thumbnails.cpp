#include "queue/thumbnails.h"

#include "core/app_paths.h"
#include "core/formatting.h"
#include "core/translations.h"
#include "queue/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int PREVIEW_WIDTH = 74;
constexpr int PREVIEW_HEIGHT = 56;
constexpr qint64 PREVIEW_MAX_BYTES = 5'242'880;
constexpr int PREVIEW_TIMEOUT_SECONDS = 15;
constexpr int THUMBNAIL_TIMEOUT_SECONDS = 25;
constexpr int PREVIEW_JPEG_QUALITY = 88;
constexpr int CONVERTED_JPEG_QUALITY = 92;

// A field of the engine's record as text; none when it is missing, null or an empty text.
std::optional<QString> field_text(const MediaInfo& info, const char* key) {
    if (!info.is_object()) {
        return std::nullopt;
    }
    const auto it = info.find(key);
    if (it == info.end() || it->is_null()) {
        return std::nullopt;
    }
    QString text;
    if (it->is_string()) {
        text = QString::fromStdString(it->get<std::string>());
    } else if (it->is_boolean()) {
        text = it->get<bool>() ? u"True"_s : u"False"_s;
    } else {
        text = QString::fromStdString(it->dump());
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

double dimension(const MediaInfo& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number() ? it->get<double>() : 0.0;
}

QString error_text(const std::exception& error) {
    const QString text = QString::fromUtf8(error.what()).trimmed();
    return text.isEmpty() ? u"unknown error"_s : text;
}

int hex_digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return 10 + (u - u'a');
    }
    if (u >= u'A' && u <= u'F') {
        return 10 + (u - u'A');
    }
    return -1;
}

// "#rrggbb" as three channels; none for anything else.
std::optional<std::array<int, 3>> hex_rgb(const QString& color) {
    if (color.size() != 7 || color.front() != u'#') {
        return std::nullopt;
    }
    std::array<int, 3> rgb{};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const qsizetype at = 1 + 2 * static_cast<qsizetype>(channel);
        const int high = hex_digit(color[at]);
        const int low = hex_digit(color[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        rgb[channel] = high * 16 + low;
    }
    return rgb;
}

QByteArray encode_jpeg(const vips::VImage& image, int quality) {
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(".jpg", &buffer, &size,
                          vips::VImage::option()->set("Q", quality)->set("optimize_coding", true));
    QByteArray jpeg(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
    g_free(buffer);
    return jpeg;
}

bool is_jpeg(const QByteArray& bytes) { return bytes.startsWith("\xFF\xD8\xFF"); }

// Another picture format (WebP, PNG, ...) becomes a plain 8-bit sRGB JPEG, transparency laid on
// white, so that the ".jpg" file is what its name says. Bytes that are no picture at all stay as
// they came.
QByteArray as_jpeg(const QByteArray& bytes) {
    if (is_jpeg(bytes)) {
        return bytes;
    }
    vips::VImage image;
    try {
        image = decode_image_bytes(bytes);
    } catch (const vips::VError&) {
        return bytes;
    }
    try {
        image = image.autorot();
        if (image.has_alpha()) {
            image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{255.0}));
        }
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR) {
            image = image.cast(VIPS_FORMAT_UCHAR);
        }
        return encode_jpeg(image, CONVERTED_JPEG_QUALITY);
    } catch (const vips::VError& error) {
        throw std::runtime_error("Could not convert the thumbnail to JPEG: " + std::string(error.what()));
    }
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString message = u"Could not write "_s + QDir::toNativeSeparators(path) + u": "_s + file.errorString();
        throw std::runtime_error(message.toStdString());
    }
}

QString free_thumbnail_path(const QDir& folder, const QString& title_part) {
    QString candidate = folder.filePath(title_part + u"_thumbnail.jpg"_s);
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        candidate = folder.filePath(title_part + u"_thumbnail_"_s + QString::number(n) + u".jpg"_s);
    }
    return candidate;
}

} // namespace

std::optional<QString> best_thumbnail_url(const MediaInfo& info) {
    if (!info.is_object()) {
        return std::nullopt;
    }
    const auto list = info.find("thumbnails");
    if (list != info.end() && list->is_array() && !list->empty()) {
        std::vector<std::pair<double, const MediaInfo*>> ranked;
        ranked.reserve(list->size());
        for (const auto& entry : *list) {
            const double area = entry.is_object() ? dimension(entry, "width") * dimension(entry, "height") : 0.0;
            ranked.emplace_back(area, &entry);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [area, entry] : ranked) {
            if (!entry->is_object()) {
                continue;
            }
            const auto url = entry->find("url");
            if (url != entry->end() && url->is_string() && !url->get<std::string>().empty()) {
                return QString::fromStdString(url->get<std::string>());
            }
        }
    }
    return field_text(info, "thumbnail");
}

QString preview_cache_name(const MediaInfo& info) {
    const QString extractor =
        field_text(info, "extractor_key").value_or(field_text(info, "extractor").value_or(u"media"_s));
    const QString id = field_text(info, "id").value_or(u"preview"_s);
    return sanitize_filename(extractor) + u'_' + sanitize_filename(id) + u".jpg"_s;
}

std::pair<std::optional<QString>, std::optional<QString>>
cache_preview_thumbnail(const MediaInfo& info, const QString& letterbox_color, const QString& language) {
    const std::optional<QString> url = best_thumbnail_url(info);
    if (!url) {
        return {std::nullopt, translate(language, u"no_thumbnail"_s)};
    }
    try {
        const QString folder = preview_cache_dir();
        if (!QDir().mkpath(folder)) {
            return {std::nullopt, u"Could not create "_s + QDir::toNativeSeparators(folder)};
        }
        const QString path = QDir(folder).filePath(preview_cache_name(info));
        if (QFileInfo(path).size() > 0) {
            return {path, std::nullopt};
        }
        // One byte over the limit is enough to tell an oversized picture apart.
        const HttpResponse response = http_get(*url, PREVIEW_TIMEOUT_SECONDS, PREVIEW_MAX_BYTES + 1);
        if (response.body.size() > PREVIEW_MAX_BYTES) {
            return {std::nullopt, u"Preview image is larger than 5 MB"_s};
        }
        ensure_vips_started();
        const vips::VImage fitted =
            fit_preview_image(decode_image_bytes(response.body), PREVIEW_WIDTH, PREVIEW_HEIGHT, letterbox_color);
        const QByteArray jpeg = encode_jpeg(fitted, PREVIEW_JPEG_QUALITY);
        // Several analyses may cache the same media at once: a reader must never see half a file.
        write_file_atomically(path, jpeg);
        return {path, std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, error_text(error)};
    }
}

RgbPixels queue_preview_pixels(const std::optional<QString>& thumbnail_path, const StylePalette& palette) {
    if (thumbnail_path && !thumbnail_path->isEmpty() && QFileInfo(*thumbnail_path).isFile()) {
        try {
            QFile file(*thumbnail_path);
            if (file.open(QIODevice::ReadOnly)) {
                ensure_vips_started();
                const vips::VImage fitted =
                    fit_preview_image(decode_image_bytes(file.readAll()), PREVIEW_WIDTH, PREVIEW_HEIGHT, palette.inner);
                return to_rgb_pixels(fitted);
            }
        } catch (const std::exception&) {
            // A broken cache file shows the placeholder and stays where it is.
        }
    }
    return preview_placeholder(palette);
}

RgbPixels preview_placeholder(const StylePalette& palette) {
    std::array<int, 3> accent{180, 180, 180};
    std::array<int, 3> muted{120, 120, 120};
    const auto read_accent = hex_rgb(palette.accent);
    const auto read_muted = hex_rgb(palette.muted);
    if (read_accent && read_muted) {
        accent = *read_accent;
        muted = *read_muted;
    }
    RgbPixels pixels;
    pixels.width = PREVIEW_WIDTH;
    pixels.height = PREVIEW_HEIGHT;
    pixels.data.resize(qsizetype{PREVIEW_WIDTH} * PREVIEW_HEIGHT * 3);
    char* out = pixels.data.data();
    for (int y = 0; y < PREVIEW_HEIGHT; ++y) {
        for (int x = 0; x < PREVIEW_WIDTH; ++x) {
            const double b = (x + y) / 130.0;
            for (std::size_t c = 0; c < 3; ++c) {
                const double value = muted[c] * (1.0 - b) + accent[c] * b;
                *out++ = static_cast<char>(static_cast<unsigned char>(static_cast<int>(value)));
            }
        }
    }
    return pixels;
}

QString download_thumbnail_file(const MediaInfo& info, const QString& download_dir, const QString& language,
                                const ThumbnailReporter& reporter) {
    const std::optional<QString> url = best_thumbnail_url(info);
    if (!url) {
        throw std::runtime_error(translate(language, u"no_thumbnail"_s).toStdString());
    }
    if (!QDir().mkpath(download_dir)) {
        const QString message = u"Could not create "_s + QDir::toNativeSeparators(download_dir);
        throw std::runtime_error(message.toStdString());
    }
    const QString title_part = sanitize_filename(field_text(info, "title").value_or(u"thumbnail"_s));
    const QString path = free_thumbnail_path(QDir(download_dir), title_part);

    if (reporter.log) {
        reporter.log(translate(language, u"downloading_jpeg_log"_s, {{u"url"_s, *url}}));
    }
    if (reporter.progress) {
        reporter.progress(std::nullopt);
    }
    const HttpResponse response = http_get(*url, THUMBNAIL_TIMEOUT_SECONDS, std::nullopt);
    ensure_vips_started();
    write_file_atomically(path, as_jpeg(response.body));
    if (reporter.progress) {
        reporter.progress(100.0);
    }
    return path;
}
