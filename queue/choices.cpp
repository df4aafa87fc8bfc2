/*
 * Converts between the media and quality values stored in a link and the labels its combo shows.
 * An empty or "default" value follows the global choice. Labels are not parsed:
 * display_quality_to_value builds the candidates again with item_format_quality_display and
 * compares them, so a label is only recognised under the same language and global choice that
 * produced it.
 */
#include "queue/choices.h"

#include "engine/heights.h"
#include "settings/translations.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DEFAULT_VALUE = u"default"_s;

const std::array<QString, 3> MEDIA_ORDER = {u"mp4"_s, u"mp3"_s, u"jpeg"_s};

QString own_or_default(const QString& value) {
    return value.isEmpty() ? DEFAULT_VALUE : value;
}

// Resolves one step only: a global quality that is itself "default" stays so and shows the
// default_quality text.
QString resolve_quality(const QString& value, const GlobalChoice& global) {
    return value == DEFAULT_VALUE ? global.quality_mode : value;
}

} // namespace

QString effective_item_media(const LinkItem& item, const GlobalChoice& global) {
    const QString media = own_or_default(item.media);
    return media == DEFAULT_VALUE ? global.media_mode : media;
}

int mp3_links_to_download(const std::vector<LinkItem>& items, const GlobalChoice& global) {
    int count = 0;
    for (const LinkItem& item : items) {
        const bool taken = item.status == link_status::pending || item.status == link_status::error;
        // Uses the effective media, so a link left on "default" counts when the global format is
        // mp3.
        if (taken && !item.list && effective_item_media(item, global) == u"mp3"_s) {
            ++count;
        }
    }
    return count;
}

QString effective_item_quality(const LinkItem& item, const GlobalChoice& global) {
    return resolve_quality(own_or_default(item.quality), global);
}

QString quality_display(const QString& quality, const QString& language) {
    if (quality == DEFAULT_VALUE)
        return translate(language, u"default_quality"_s);
    if (quality == u"best"_s)
        return u"Best"_s;
    if (const std::optional<int> height = cap_height(quality))
        return QString::number(*height) % u'p';
    return quality;
}

QString item_format_quality_display(const LinkItem& item, const GlobalChoice& global,
                                    const std::optional<QString>& media,
                                    const std::optional<QString>& quality) {
    // JPEG and MP3 labels ignore the quality, so every quality of those formats shares one label.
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
    // Drops repeats: with "default" resolving to "best", a list holding both yields "MP4 - Best"
    // once, and an MP3 link gets a single "MP3 - Audio".
    const auto offer = [&labels](const QString& label) {
        if (!labels.contains(label))
            labels.append(label);
    };
    const QString base_media = effective_item_media(item, global);
    for (const QString& value : qualities)
        offer(item_format_quality_display(item, global, base_media, resolve_quality(value, global)));
    const QString own_quality = effective_item_quality(item, global);
    // The other formats follow with the link's own quality. An MP4 link with qualities "default"
    // and "best" under a global "best" offers "MP4 - Best", "MP3 - Audio", then the JPEG label.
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
        // The media is stored explicitly, so only the quality goes on following. "MP3 - Audio"
        // always matches here, giving mp3 with "default".
        if (label == item_format_quality_display(item, global, media, global.quality_mode))
            return {media, DEFAULT_VALUE};
    }
    for (const QString& value : qualities) {
        const QString quality = resolve_quality(value, global);
        for (const QString& media : MEDIA_ORDER) {
            // Returns the listed value, not the resolved one.
            if (label == item_format_quality_display(item, global, media, quality))
                return {media, value};
        }
    }
    // An unknown label, such as a JPEG one in another language, puts the link back on both global
    // choices.
    return {DEFAULT_VALUE, DEFAULT_VALUE};
}

QString apply_item_quality_choice(LinkItem& item, const QString& label, const GlobalChoice& global) {
    // Without known qualities only labels of the global quality can match; others reset the link.
    const QStringList qualities = item.qualities.isEmpty() ? QStringList{DEFAULT_VALUE} : item.qualities;
    auto [media, quality] = display_quality_to_value(label, qualities, item, global);
    item.media = std::move(media);
    item.quality = std::move(quality);
    // Built after storing, so a reset link reports the global label rather than the one passed in.
    return item_format_quality_display(item, global);
}
