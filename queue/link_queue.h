#pragma once

#include "queue/link_item.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The ordered list of queued links and the rules that keep it consistent. The window's
// operations (add_url, remove_url_at, ...) call these and then log, redraw and restyle.
class LinkQueue {
public:
    enum class AddResult { Added, Duplicate, Invalid, Full };

    [[nodiscard]] const std::vector<LinkItem>& items() const { return _items; }
    [[nodiscard]] int size() const { return static_cast<int>(_items.size()); }
    [[nodiscard]] bool empty() const { return _items.empty(); }
    [[nodiscard]] bool contains(int position) const { return position >= 0 && position < size(); }
    [[nodiscard]] LinkItem* at(int position);
    [[nodiscard]] const LinkItem* at(int position) const;
    // Where the link with this id is now; none once it has left the queue.
    [[nodiscard]] std::optional<int> position_of(LinkId id) const;

    // Trims the text; refuses non-links and duplicates (exact comparison of trimmed text), and,
    // as Full, every link once the queue holds MAX_QUEUE_LINKS (more would not fit its file).
    AddResult add(const QString& text);
    // Queues entries of a list at `position` (the end when outside the queue), in their order,
    // leaving out those queued already and those past MAX_QUEUE_LINKS; each gets a new id. How
    // many were queued.
    int insert_entries(int position, std::vector<LinkItem> entries);
    // Replaces the whole queue (a kept queue read at start, taken whole whatever its size); every
    // link gets a new id.
    void replace_all(std::vector<LinkItem> items);
    // Every link the run had taken and not finished is pending again.
    void hold_in_progress_as_pending();
    // The removed url, or none for a position outside the queue.
    std::optional<QString> remove_at(int position);
    // Back to pending with no error; false for a position outside the queue.
    bool retry(int position);
    void clear();

    // Positions of links whose status is error, in queue order.
    [[nodiscard]] std::vector<int> failed_positions() const;

private:
    std::vector<LinkItem> _items;
    LinkId _last_id = 0;
};

// The queue header's count text.
QString queue_label(int count, const QString& language);

// Splits pasted text into links: white-space separated pieces, in order.
QStringList split_links(const QString& text);

// The failed-links notice, or none when no link failed (the caller shows no_failed_links).
std::optional<QString> failed_links_notice(const std::vector<LinkItem>& items, const QString& language);

// The helper tools the failed links' errors say are missing: "ffmpeg" and "deno" (the JavaScript
// runtime the program can get), in that order, each once.
QStringList tools_missing_in_failures(const std::vector<LinkItem>& items);

// One entry of a download run's list.
struct RunEntry {
    RunEntry(int at, LinkId id, QString link, QString link_quality, QString effective_media,
             MediaInfoPtr info = nullptr, std::optional<QString> info_cookies = std::nullopt,
             std::chrono::steady_clock::time_point info_time = std::chrono::steady_clock::now())
        : position(at), link_id(id), url(std::move(link)), quality(std::move(link_quality)), media(std::move(effective_media)),
          known_info(std::move(info)), known_cookies(std::move(info_cookies)), known_at(info_time) {}

    int position = -1; // where the link was when the run started (the log's link number)
    LinkId link_id = 0; // what the run's events name
    QString url;
    QString quality; // the link's own, possibly "default"
    QString media;   // the effective media
    // Metadata of a recent analysis the download may start from, the cookie source that gave
    // it (none = without cookies) and when; a long run may reach the link after it has aged.
    MediaInfoPtr known_info;
    std::optional<QString> known_cookies;
    std::chrono::steady_clock::time_point known_at;
    std::optional<int> playlist_item; // one numbered media of the page
};

// The queue links for the entries numbered `numbers` of `list`, read from `page_url`, in the
// list's order, with the list row's format choice: an entry with its own address by that
// address, one without as the page plus its number ("page title (k)").
std::vector<LinkItem> list_entry_items(const QString& page_url, const MediaList& list, const std::vector<int>& numbers,
                                       const QString& media, const QString& quality);

// How long the addresses in an analysis's metadata are trusted for a download.
inline constexpr std::chrono::minutes KNOWN_INFO_LIFETIME{15};

// The metadata of `item` a download may start from at `now`: from an analysis within
// KNOWN_INFO_LIFETIME, of one media (not a page of several); null otherwise.
MediaInfoPtr reusable_info(const LinkItem& item, std::chrono::steady_clock::time_point now);
