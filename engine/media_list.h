#pragma once

#include "engine/media_info.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One entry of a list page (a playlist, a channel, a page with several videos) as the engine's
// flat reading gives it: no entry's own page has been read.
struct MediaListEntry {
    int number = 0; // its place in the list, 1 for the first: what the engine's item choice takes
    QString title;  // may be empty when the list gives none
    std::optional<double> duration; // seconds, when the list says
    // The entry's own address; empty when it has none besides the list page's (a page with
    // several embedded videos), and then it is reached as the page plus its number.
    QString url;
};

struct MediaList {
    QString title; // the list's own title, else its address
    std::vector<MediaListEntry> entries;
};
using MediaListPtr = std::shared_ptr<const MediaList>;

// The list an analysis found, or null when the metadata is of one media. `page_url` is the link
// that was analysed: entries whose address is the page's own are numbered items of it.
MediaListPtr media_list_from_info(const MediaInfo& info, const QString& page_url);

// "page title (k)": how a numbered item of a page is named.
QString list_item_title(const QString& list_title, int number);

// True for a link to one video that also names a list it belongs to (a "list" parameter): it is
// analysed as the video, and the whole list is offered apart.
bool link_names_a_list(const QString& url);
