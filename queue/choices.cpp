#include "queue/choices.h"

#include "core/translations.h"

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DEFAULT_VALUE = u"default"_s;
const QString BEST_SELECTOR = u"bv*+ba/best"_s;

struct HeightCap {
    int height;
    QString value;
};

// Tallest first: the order in which a link's list offers them.
const std::array<HeightCap, 6> HEIGHT_CAPS = {{
    {2160, u"2160p_or_less"_s},
    {1440, u"1440p_or_less"_s},
    {1080, u"1080p_or_less"_s},
    {720, u"720p_or_less"_s},
    {480, u"480p_or_less"_s},
    {360, u"360p_or_less"_s},
}};

// Offered by every list, even when the site has nothing that tall: a link analysed without
// formats still gets the usual choices.
const std::array<QString, 3> ALWAYS_OFFERED = {u"1080p_or_less"_s, u"720p_or_less"_s, u"480p_or_less"_s};

// Heights beyond any cap all mean the same; clamping keeps huge unsigned values positive.
constexpr unsigned long long HEIGHT_CEILING = 1ULL << 32;

const std::array<QString, 3> MEDIA_ORDER = {u"mp4"_s, u"mp3"_s, u"jpeg"_s};

const HeightCap* find_cap(const QString& quality) {
    for (const HeightCap& cap : HEIGHT_CAPS) {
        if (cap.value == quality)
            return &cap;
    }
    return nullptr;
}

QString own_or_default(const QString& value) {
    return value.isEmpty() ? DEFAULT_VALUE : value;
}

QString resolve_quality(const QString& value, const GlobalChoice& global) {
    return value == DEFAULT_VALUE ? global.quality_mode : value;
}

} // namespace

QString effective_item_media(const LinkItem& item, const GlobalChoice& global) {
    const QString media = own_or_default(item.media);
    return media == DEFAULT_VALUE ? global.media_mode : media;
}

QString effective_item_quality(const LinkItem& item, const GlobalChoice& global) {
    return resolve_quality(own_or_default(item.quality), global);
}

QString quality_display(const QString& quality, const QString& language) {
    if (quality == DEFAULT_VALUE)
        return translate(language, u"default_quality"_s);
    if (quality == u"best"_s)
        return u"Best"_s;
    if (const HeightCap* cap = find_cap(quality))
        return QString::number(cap->height) % u'p';
    return quality;
}

QString item_format_quality_display(const LinkItem& item, const GlobalChoice& global,
                                    const std::optional<QString>& media,
                                    const std::optional<QString>& quality) {
    const QString shown_media = media ? *media : effective_item_media(item, global);
    if (shown_media == u"jpeg"_s)
        return u"JPEG - "_s % translate(global.language, u"thumbnail_format"_s);
    if (shown_media == u"mp3"_s)
        return u"MP3 - Audio"_s;
    const QString shown_quality = quality ? *quality : effective_item_quality(item, global);
    return shown_media.toUpper() % u" - "_s % quality_display(shown_quality, global.language);
}

QStringList item_quality_display_values(const LinkItem& item, const QStringList& qualities,
                                        const GlobalChoice& global) {
    QStringList labels;
    const auto offer = [&labels](const QString& label) {
        if (!labels.contains(label))
            labels.append(label);
    };
    const QString base_media = effective_item_media(item, global);
    for (const QString& value : qualities)
        offer(item_format_quality_display(item, global, base_media, resolve_quality(value, global)));
    const QString own_quality = effective_item_quality(item, global);
    for (const QString& media : MEDIA_ORDER) {
        if (media != base_media)
            offer(item_format_quality_display(item, global, media, own_quality));
    }
    return labels;
}

std::pair<QString, QString> display_quality_to_value(const QString& label, const QStringList& qualities,
                                                     const LinkItem& item, const GlobalChoice& global) {
    // A label that equals the global quality's label keeps the link following the global quality.
    for (const QString& media : MEDIA_ORDER) {
        if (label == item_format_quality_display(item, global, media, global.quality_mode))
            return {media, DEFAULT_VALUE};
    }
    for (const QString& value : qualities) {
        const QString quality = resolve_quality(value, global);
        for (const QString& media : MEDIA_ORDER) {
            if (label == item_format_quality_display(item, global, media, quality))
                return {media, value};
        }
    }
    return {DEFAULT_VALUE, DEFAULT_VALUE};
}

QString apply_item_quality_choice(LinkItem& item, const QString& label, const GlobalChoice& global) {
    const QStringList qualities = item.qualities.isEmpty() ? QStringList{DEFAULT_VALUE} : item.qualities;
    auto [media, quality] = display_quality_to_value(label, qualities, item, global);
    item.media = std::move(media);
    item.quality = std::move(quality);
    return item_format_quality_display(item, global);
}

QStringList qualities_from_info(const MediaInfo& info) {
    // Only the tallest height matters: every cap at or below it is offered.
    long long tallest = -1;
    if (info.is_object()) {
        const auto formats = info.find("formats");
        if (formats != info.end() && formats->is_array()) {
            for (const auto& format : *formats) {
                if (!format.is_object())
                    continue;
                const auto height = format.find("height");
                // A fractional or textual height is not something a cap can be compared with.
                if (height == format.end() || !height->is_number_integer())
                    continue;
                const long long value = height->is_number_unsigned()
                                            ? static_cast<long long>(std::min<unsigned long long>(
                                                  height->get<unsigned long long>(), HEIGHT_CEILING))
                                            : height->get<long long>();
                tallest = std::max(tallest, value);
            }
        }
    }
    QStringList list{DEFAULT_VALUE, u"best"_s};
    for (const HeightCap& cap : HEIGHT_CAPS) {
        if (tallest >= cap.height)
            list.append(cap.value);
    }
    for (const QString& value : ALWAYS_OFFERED) {
        if (!list.contains(value))
            list.append(value);
    }
    return list;
}

QString quality_format(const std::optional<QString>& quality_override, const QString& quality_mode) {
    QString quality = quality_override.value_or(quality_mode);
    if (quality == DEFAULT_VALUE)
        quality = quality_mode;
    const HeightCap* cap = find_cap(quality);
    if (!cap)
        return BEST_SELECTOR;
    const QString h = QString::number(cap->height);
    return u"bv*[height<="_s % h % u"]+ba/b[height<="_s % h % u"]/best[height<="_s % h % u"]/best"_s;
}
