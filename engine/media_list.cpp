/*
 * Turns the engine's JSON record of an analysed link into a list of entries, and holds two small
 * helpers for numbered titles and links that name a list. media_list_from_info checks the record's
 * shape and gives null unless it is a list; each object among its entries then passes through
 * entry_from. Fields are type-checked before they are read, so a missing or mistyped title,
 * duration or address stays empty instead of throwing.
 */
#include "engine/media_list.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

QString text_field(const MediaInfo& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string&>())
                                                 : QString();
}

// Strict parsing plus the scheme and host checks turn away a bare id such as "abc123", which has
// no scheme.
bool is_web_address(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// The same page, whatever a trailing fragment says.
bool same_page(const QString& a, const QString& b) {
    // The query still counts: "/p/#x" equals "/p" on one host, but "/p?v=1" and "/p?v=2" differ.
    return QUrl(a).adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash) ==
           QUrl(b).adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

MediaListEntry entry_from(const MediaInfo& record, int position, const QString& page, const QString& list_page) {
    MediaListEntry entry;
    entry.number = position;
    entry.title = text_field(record, "title").simplified();
    const auto duration = record.find("duration");
    // A negative duration counts as not given; 0 is kept.
    if (duration != record.end() && duration->is_number() && duration->get<double>() >= 0) {
        entry.duration = duration->get<double>();
    }
    const QString type = text_field(record, "_type");
    // A flat entry points at its own page; an entry read in full names the page it was found on.
    QString address = (type == u"url" || type == u"url_transparent") ? text_field(record, "url")
                                                                      : text_field(record, "webpage_url");
    if (address.isEmpty()) {
        address = text_field(record, "url");
    }
    // The list's own address would only lead back to the list, so url stays empty and the entry is
    // reached by its number.
    if (is_web_address(address) && !same_page(address, page) && !same_page(address, list_page)) {
        entry.url = address;
    }
    return entry;
}

} // namespace

MediaListPtr media_list_from_info(const MediaInfo& info, const QString& page_url) {
    if (!info.is_object()) {
        return nullptr;
    }
    const auto type = info.find("_type");
    const auto entries = info.find("entries");
    if (type == info.end() || !type->is_string() || entries == info.end() || !entries->is_array()) {
        return nullptr;
    }
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind != "playlist" && kind != "multi_video") {
        return nullptr;
    }
    auto list = std::make_shared<MediaList>();
    const QString list_page = text_field(info, "webpage_url");
    list->title = text_field(info, "title").simplified();
    if (list->title.isEmpty()) {
        list->title = page_url;
    }
    list->entries.reserve(entries->size());
    int position = 0;
    for (const MediaInfo& record : *entries) {
        ++position; // the engine numbers items by their place, missing ones included
        // For [A, null, C] the entries are numbered 1 and 3, so number - 1 is no index into the
        // vector.
        if (record.is_object()) {
            list->entries.push_back(entry_from(record, position, page_url, list_page));
        }
    }
    return list;
}

QString list_item_title(const QString& list_title, int number) {
    return list_title + u" ("_s + QString::number(number) + u')';
}

// "/watch?v=a&list=b" and "/a?list=b" give true, "/playlist?list=b" and an empty "list=" give
// false.
bool link_names_a_list(const QString& url) {
    const QUrl link(url);
    const QUrlQuery query(link);
    // A video of a list is named by the video besides the list: "watch?v=...&list=...".
    return query.hasQueryItem(u"list"_s) && !query.queryItemValue(u"list"_s).isEmpty() &&
           (query.hasQueryItem(u"v"_s) || !link.path().endsWith(u"/playlist"_s));
}
