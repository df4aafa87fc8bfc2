/*
 * Builds the plain-text report on one link from the engine's JSON metadata, the queue and the
 * global choices. Each metadata value is looked up as a pointer that may be null, tested for being
 * given, then turned into displayable text or handed to a formatter. What is missing ends as a
 * translated "not available", a "?" or a fallback field, so incomplete metadata still gives a full
 * report. The chosen media decides whether the report closes with a mode note or a list of
 * formats. Nothing is changed or kept between calls.
 */
#include "queue/result_report.h"

#include "base/formatting.h"
#include "settings/translations.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The report lists only the tail of a site's formats: the best renditions come last.
constexpr std::size_t SHOWN_FORMATS = 8;

// The pointer leads into `object` and is valid only as long as that is. A key holding JSON null
// gives a non-null pointer, so callers have to tell "absent" and "null" apart themselves.
const MediaInfo* field(const MediaInfo& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Whether a value counts as given: the engine writes 0, "" or null for what it does not know.
bool is_given(const MediaInfo* value) {
    if (!value)
        return false;
    // The numeric types are split because the JSON library stores them apart, and each is read as
    // its own kind. JSON null falls to the default and counts as not given.
    switch (value->type()) {
    case MediaInfo::value_t::boolean:
        return value->get<bool>();
    case MediaInfo::value_t::number_integer:
        return value->get<long long>() != 0;
    case MediaInfo::value_t::number_unsigned:
        return value->get<unsigned long long>() != 0;
    case MediaInfo::value_t::number_float:
        return value->get<double>() != 0.0;
    case MediaInfo::value_t::string:
        // json::empty() is about containers and says false for every text.
        return !value->get_ref<const std::string&>().empty();
    case MediaInfo::value_t::array:
    case MediaInfo::value_t::object:
        return !value->empty();
    default:
        return false;
    }
}

// A value of the metadata as the report shows it: on its one line, control characters and
// reordering marks visible instead of obeyed (the metadata is the site's).
QString text_of(const MediaInfo& value) {
    // Strings are taken directly because dump() would put quotes around them and escape their
    // contents. For other values the replace handler matters: by default dump() throws on text
    // that is not valid UTF-8.
    if (value.is_string())
        return displayable_text(QString::fromStdString(value.get_ref<const std::string&>()));
    return displayable_text(QString::fromStdString(value.dump(-1, ' ', false, MediaInfo::error_handler_t::replace)));
}

// The value as the formatters take it: numbers and texts pass, anything else is "no value".
QVariant to_variant(const MediaInfo* value) {
    // Unlike is_given(), this lets 0 and false through as values; only null, arrays and objects,
    // or a missing field, become an invalid QVariant.
    if (!value)
        return {};
    switch (value->type()) {
    case MediaInfo::value_t::boolean:
        return value->get<bool>();
    case MediaInfo::value_t::number_integer:
        return QVariant::fromValue(value->get<qlonglong>());
    case MediaInfo::value_t::number_unsigned:
        return QVariant::fromValue(value->get<qulonglong>());
    case MediaInfo::value_t::number_float:
        return value->get<double>();
    case MediaInfo::value_t::string:
        return text_of(*value);
    default:
        return {};
    }
}

QString not_available(const QString& language) {
    return translate(language, u"not_available"_s);
}

// The formatters' Spanish marker, in the window's language.
QString localised(const QString& formatted, const QString& language) {
    // Only a text that is the marker as a whole is swapped; any other formatter result passes
    // unchanged.
    return formatted == NOT_AVAILABLE_MARKER ? not_available(language) : formatted;
}

QString text_or_not_available(const MediaInfo* value, const QString& language) {
    return is_given(value) ? text_of(*value) : not_available(language);
}

// "1920x1080" when both sizes are given, else none.
std::optional<QString> size_text(const MediaInfo& object) {
    const MediaInfo* width = field(object, "width");
    const MediaInfo* height = field(object, "height");
    // One size alone is of no use: a width of 1920 with a height of 0 gives none, not "1920x0".
    if (!is_given(width) || !is_given(height))
        return std::nullopt;
    return text_of(*width) % u'x' % text_of(*height);
}

// The site's own wording wins over the computed size. An empty result means neither was given, and
// each caller puts its own replacement there.
QString resolution_text(const MediaInfo& object) {
    if (const MediaInfo* resolution = field(object, "resolution"); is_given(resolution))
        return text_of(*resolution);
    return size_text(object).value_or(QString());
}

// A field the site left out, or sent as null, reads "?".
QString format_field(const MediaInfo& format, const char* key) {
    const MediaInfo* value = field(format, key);
    return value && !value->is_null() ? text_of(*value) : u"?"_s;
}

bool has_stream(const MediaInfo& format) {
    const MediaInfo* vcodec = field(format, "vcodec");
    const MediaInfo* acodec = field(format, "acodec");
    const auto is_none = [](const MediaInfo* codec) {
        return codec && codec->is_string() && *codec == "none";
    };
    // Only an entry that says "none" for both codecs is left out. A codec that is absent or null
    // is unknown, not ruled out, so such an entry stays.
    return !is_none(vcodec) || !is_none(acodec);
}

QString format_line(const MediaInfo& format, const QString& language) {
    QString resolution = resolution_text(format);
    if (resolution.isEmpty())
        resolution = u"audio/video"_s;
    const MediaInfo* filesize = field(format, "filesize");
    // An exact size of 0 or null gives way to the approximate one. That may be absent too, in
    // which case human_size() receives an invalid QVariant.
    const MediaInfo* size = is_given(filesize) ? filesize : field(format, "filesize_approx");
    return u"  - "_s % format_field(format, "format_id") % u" | "_s % format_field(format, "ext") % u" | "_s %
           resolution % u" | v:"_s % format_field(format, "vcodec") % u" | a:"_s %
           format_field(format, "acodec") % u" | "_s % localised(human_size(to_variant(size)), language);
}

void append_format_lines(QStringList& lines, const MediaInfo& info, const QString& language) {
    const MediaInfo* formats = field(info, "formats");
    if (!formats || !formats->is_array() || formats->empty())
        return;
    // The heading counts each entry the site sent, including those filtered out below, so it can
    // be higher than the number of streams.
    lines.append(
        translate(language, u"detected_formats"_s, {{u"n"_s, static_cast<qint64>(formats->size())}}));
    std::vector<const MediaInfo*> shown;
    for (const MediaInfo& format : *formats) {
        if (format.is_object() && has_stream(format))
            shown.push_back(&format);
    }
    // With 26 streams the list starts at index 18 and shows the last 8. The comparison comes first
    // because the sizes are unsigned: 5 - 8 would wrap to a huge index.
    const std::size_t first = shown.size() > SHOWN_FORMATS ? shown.size() - SHOWN_FORMATS : 0;
    for (std::size_t i = first; i < shown.size(); ++i)
        lines.append(format_line(*shown[i], language));
}

} // namespace

// `position` counts from 0 and is shown from 1. `items` supplies the total and the link's own
// choices, while `info` supplies what the site reported.
QString format_info(int position, const MediaInfo& info, const std::optional<QString>& cookies_used,
                    const std::vector<LinkItem>& items, const QString& download_dir, bool ffmpeg_found,
                    const GlobalChoice& global) {
    const QString& language = global.language;
    const auto t = [&language](const QString& key, const TextArgs& args = {}) {
        return translate(language, key, args);
    };
    // A position that left the queue still gets a report, with the global choices and no own url.
    const bool inside = position >= 0 && static_cast<std::size_t>(position) < items.size();
    const LinkItem item = inside ? items[static_cast<std::size_t>(position)] : LinkItem{};

    const QString access = cookies_used && !cookies_used->isEmpty()
                               ? t(u"cookies_from"_s, {{u"browser"_s, *cookies_used}})
                               : t(u"no_cookies"_s);
    const MediaInfo* title = field(info, "title");
    const MediaInfo* author = field(info, "uploader");
    // The channel stands in when the uploader is absent or empty; if it is not given either, the
    // line reads "not available".
    if (!is_given(author))
        author = field(info, "channel");
    const MediaInfo* page = field(info, "webpage_url");
    const QString resolution = resolution_text(info);
    const QString media = effective_item_media(item, global);
    const QString quality = effective_item_quality(item, global);
    // The stated return type matters: `%` yields a lazy string builder, and this turns it into a
    // finished QString while the translated label still exists.
    const auto labelled = [&t](const QString& key, const QString& value) -> QString {
        return t(key) % u": "_s % value;
    };

    QStringList lines{
        t(u"active_link_header"_s,
          {{u"index"_s, position + 1}, {u"total"_s, static_cast<qint64>(items.size())}}),
        QString(),
        labelled(u"selected_format"_s, media.toUpper()),
        labelled(u"selected_quality"_s, quality_display(quality, global.language)),
        labelled(u"used_access"_s, access),
        labelled(u"title_label"_s, is_given(title) ? text_of(*title) : t(u"untitled"_s)),
        labelled(u"author_label"_s, text_or_not_available(author, language)),
        labelled(u"duration_label"_s,
                 localised(format_duration(to_variant(field(info, "duration"))), language)),
        labelled(u"extractor_label"_s, text_or_not_available(field(info, "extractor"), language)),
        labelled(u"suggested_ext"_s, text_or_not_available(field(info, "ext"), language)),
        labelled(u"suggested_resolution"_s, resolution.isEmpty() ? not_available(language) : resolution),
        labelled(u"download_folder"_s, download_dir),
        u"URL: "_s % (is_given(page) ? text_of(*page) : displayable_text(item.url)),
        QString(),
    };
    // The format list appears only when the media is neither jpeg nor mp3; those two get a note on
    // their mode in its place.
    if (media == u"jpeg"_s)
        lines.append(t(u"mode_jpeg_info"_s));
    else if (media == u"mp3"_s)
        lines.append(t(u"mode_mp3_info"_s));
    else
        append_format_lines(lines, info, language);
    // This is separate from the branch above, so mp3 can get both its mode note and the warning,
    // and mp4 the warning after its formats.
    if (!ffmpeg_found && (media == u"mp4"_s || media == u"mp3"_s)) {
        lines.append(QString());
        lines.append(t(u"ffmpeg_warning"_s));
    }
    return lines.join(u'\n');
}
