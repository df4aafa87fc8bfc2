#include "queue/thumbnails.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/formatting.h"
#include "settings/translations.h"
#include "net/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
// The largest thumbnail JPEG mode saves; a bigger answer is refused, not buffered.
constexpr qint64 THUMBNAIL_MAX_BYTES = qint64{50} << 20;
// The longest file name the file system takes: 255 bytes of UTF-8 on Linux and macOS, 255 UTF-16
// units on Windows.
constexpr qsizetype MAX_FILE_NAME_UNITS = 255;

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

// A thumbnail link: an http(s) text. A number, a record, a relative or another scheme's link is
// no link to fetch.
std::optional<QString> web_link(const MediaInfo& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (!is_url(text)) {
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

void write_or_throw(const QString& path, const QByteArray& bytes) {
    const WriteResult written = write_file_atomically(path, bytes);
    if (!written.ok) {
        throw std::runtime_error(written.error.toStdString());
    }
}

qsizetype name_units(QStringView text) {
#ifdef Q_OS_WIN
    return text.size();
#else
    return text.toUtf8().size();
#endif
}

// `title_part` followed by `suffix`, the title cut at a character boundary so that the whole name
// fits the file system's limit.
QString fitted_name(const QString& title_part, const QString& suffix) {
    const qsizetype room = MAX_FILE_NAME_UNITS - name_units(suffix);
    QStringView title(title_part);
    if (name_units(title) > room) {
        qsizetype units = 0;
        qsizetype end = 0;
        while (end < title.size()) {
            const qsizetype width = title.at(end).isHighSurrogate() && end + 1 < title.size() ? 2 : 1;
            const qsizetype more = name_units(title.sliced(end, width));
            if (units + more > room) {
                break;
            }
            units += more;
            end += width;
        }
        title = title.first(end);
    }
    return title.toString() + suffix;
}

QString free_thumbnail_path(const QDir& folder, const QString& title_part) {
    QString candidate = folder.filePath(fitted_name(title_part, u"_thumbnail.jpg"_s));
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        candidate = folder.filePath(fitted_name(title_part, u"_thumbnail_"_s + QString::number(n) + u".jpg"_s));
    }
    return candidate;
}

// The cached preview when it is a picture that decodes; a file that does not is removed, so that
// it is fetched again.
bool usable_cached_preview(const QString& path) {
    QFile file(path);
    if (file.size() <= 0) {
        return false;
    }
    if (!pictures().available()) {
        return true; // nothing can be checked, so nothing is thrown away
    }
    try {
        if (file.open(QIODevice::ReadOnly)) {
            pictures().check_decodes(file.readAll());
            return true;
        }
    } catch (const std::exception&) {
        // Falls through to removal.
    }
    file.close();
    QFile::remove(path);
    return false;
}

// The picture JPEG mode saves, checked whole before a byte is written: anything that is not one of
// the accepted formats, is over the pixel limit or does not decode is refused. A JPEG keeps the
// bytes the server sent; another format (WebP, PNG, ...) becomes a plain 8-bit sRGB JPEG,
// transparency laid on white, so that the ".jpg" file is what its name says.
QByteArray checked_jpeg(const QByteArray& bytes, const QString& language) {
    try {
        pictures().check_decodes(bytes);
    } catch (const PictureError& error) {
        const QString reason = QString::fromUtf8(error.what()).trimmed();
        throw std::runtime_error(
            translate(language, u"thumbnail_not_picture"_s, {{u"error"_s, reason.isEmpty() ? u"?"_s : reason}})
                .toStdString());
    }
    try {
        return pictures().as_jpeg(bytes, CONVERTED_JPEG_QUALITY);
    } catch (const PictureError& error) {
        throw std::runtime_error("Could not convert the thumbnail to JPEG: " + std::string(error.what()));
    }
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
            if (const auto url = entry->find("url"); url != entry->end()) {
                if (auto link = web_link(*url)) {
                    return link;
                }
            }
        }
    }
    const auto single = info.find("thumbnail");
    return single == info.end() ? std::nullopt : web_link(*single);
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
        if (!make_folder_path(folder)) {
            return {std::nullopt, u"Could not create "_s + QDir::toNativeSeparators(folder)};
        }
        const QString path = QDir(folder).filePath(preview_cache_name(info));
        if (usable_cached_preview(path)) {
            return {path, std::nullopt};
        }
        // One byte over the limit is enough to tell an oversized picture apart.
        const HttpResponse response = http_get(*url, PREVIEW_TIMEOUT_SECONDS, PREVIEW_MAX_BYTES + 1);
        if (response.truncated || response.body.size() > PREVIEW_MAX_BYTES) {
            return {std::nullopt, u"Preview image is larger than 5 MB"_s};
        }
        const QByteArray jpeg = pictures().preview_jpeg(response.body, QSize(PREVIEW_WIDTH, PREVIEW_HEIGHT),
                                                        letterbox_color, PREVIEW_JPEG_QUALITY);
        // Several analyses may cache the same media at once: a reader must never see half a file.
        write_or_throw(path, jpeg);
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
                return pictures().preview_pixels(file.readAll(), QSize(PREVIEW_WIDTH, PREVIEW_HEIGHT),
                                                 palette.inner);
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
    if (!make_folder_path(download_dir)) {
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
    const HttpResponse response = http_get(*url, THUMBNAIL_TIMEOUT_SECONDS, THUMBNAIL_MAX_BYTES);
    if (response.truncated) {
        throw std::runtime_error(translate(language, u"thumbnail_too_large"_s).toStdString());
    }
    write_or_throw(path, checked_jpeg(response.body, language));
    if (reporter.progress) {
        reporter.progress(100.0);
    }
    return path;
}
