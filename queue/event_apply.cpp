#include "queue/event_apply.h"

namespace {

LinkItem* item_at(std::vector<LinkItem>& items, int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= items.size())
        return nullptr;
    return &items[static_cast<std::size_t>(position)];
}

// An analysis result belongs to the link that was at that position when it started; removals
// since then may have moved another link there.
LinkItem* same_link_at(std::vector<LinkItem>& items, int position, const QString& url) {
    LinkItem* item = item_at(items, position);
    return item && item->url == url ? item : nullptr;
}

// The row shows a title in place of the link. Sites send a text; a bare number (an episode
// number, a year) is still a readable title, anything else is treated as no title.
std::optional<QString> title_of(const MediaInfoPtr& info) {
    if (!info || !info->is_object())
        return std::nullopt;
    const auto it = info->find("title");
    if (it == info->end())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string&>());
    if (it->is_number())
        return QString::fromStdString(it->dump());
    return std::nullopt;
}

// An empty browser name means the metadata came without cookies.
std::optional<QString> browser_or_none(const std::optional<QString>& cookies_used) {
    if (cookies_used && !cookies_used->isEmpty())
        return cookies_used;
    return std::nullopt;
}

} // namespace

bool apply_queue_row_update(std::vector<LinkItem>& items, const QueueRowUpdate& update) {
    LinkItem* item = item_at(items, update.position);
    if (!item)
        return false;
    // Every update the run posts names a status; an empty one would turn the row into an
    // unknown state, so it means "unchanged".
    if (!update.status.isEmpty())
        item->status = update.status;
    if (update.info) {
        item->info = *update.info;
        item->cookies_used = browser_or_none(update.cookies_used);
    }
    if (update.error)
        item->error = update.error;
    return true;
}

bool apply_qualities_ready(std::vector<LinkItem>& items, const QualitiesReady& ready) {
    LinkItem* item = same_link_at(items, ready.position, ready.url);
    if (!item)
        return false;
    item->info = ready.info;
    item->cookies_used = browser_or_none(ready.cookies_used);
    item->qualities = ready.qualities;
    item->thumbnail_path = ready.thumbnail_path;
    item->thumbnail_error = ready.thumbnail_error;
    item->title = title_of(ready.info);
    item->analysis_running = false;
    item->analysis_error.reset();
    item->analysed_at = std::chrono::steady_clock::now();
    return true;
}

bool qualities_error_applies(const std::vector<LinkItem>& items, const QualitiesError& error) {
    return error.position >= 0 && static_cast<std::size_t>(error.position) < items.size() &&
           items[static_cast<std::size_t>(error.position)].url == error.url;
}

bool apply_analysis_started(std::vector<LinkItem>& items, const AnalysisStarted& started) {
    LinkItem* item = same_link_at(items, started.position, started.url);
    if (!item)
        return false;
    item->analysis_running = true;
    return true;
}

bool apply_qualities_error(std::vector<LinkItem>& items, const QualitiesError& error) {
    LinkItem* item = same_link_at(items, error.position, error.url);
    if (!item)
        return false;
    item->analysis_running = false;
    item->analysis_error = error.error;
    return true;
}
