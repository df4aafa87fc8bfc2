#include "queue/event_apply.h"

namespace {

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

std::optional<int> apply_queue_row_update(LinkQueue& queue, const QueueRowUpdate& update) {
    const std::optional<int> position = queue.position_of(update.link);
    if (!position)
        return std::nullopt;
    LinkItem& item = *queue.at(*position);
    // Every update the run posts names a status; an empty one would turn the row into an
    // unknown state, so it means "unchanged".
    if (!update.status.isEmpty()) {
        item.status = update.status;
        if (item.status != link_status::downloading && item.status != link_status::analyzing)
            item.unfinished_file.reset();
    }
    if (update.info) {
        item.info = *update.info;
        item.cookies_used = browser_or_none(update.cookies_used);
    }
    if (update.error)
        item.error = update.error;
    return position;
}

std::optional<int> apply_unfinished_file(LinkQueue& queue, const UnfinishedFile& file) {
    const std::optional<int> position = queue.position_of(file.link);
    if (position)
        queue.at(*position)->unfinished_file = file.path;
    return position;
}

std::optional<int> apply_qualities_ready(LinkQueue& queue, const QualitiesReady& ready) {
    const std::optional<int> position = queue.position_of(ready.link);
    if (!position)
        return std::nullopt;
    LinkItem& item = *queue.at(*position);
    item.analysis_running = false;
    if (ready.whole_list) {
        return position; // the list is offered apart; the video's row stays as it was
    }
    item.list = ready.list;
    item.info = ready.info;
    item.cookies_used = browser_or_none(ready.cookies_used);
    item.qualities = ready.qualities;
    item.thumbnail_path = ready.thumbnail_path;
    item.thumbnail_error = ready.thumbnail_error;
    item.title = item.list ? std::optional(item.list->title) : title_of(ready.info);
    item.analysis_error.reset();
    item.analysed_at = std::chrono::steady_clock::now();
    return position;
}

std::optional<int> apply_analysis_started(LinkQueue& queue, const AnalysisStarted& started) {
    const std::optional<int> position = queue.position_of(started.link);
    if (position)
        queue.at(*position)->analysis_running = true;
    return position;
}

std::optional<int> apply_qualities_error(LinkQueue& queue, const QualitiesError& error) {
    const std::optional<int> position = queue.position_of(error.link);
    if (!position)
        return std::nullopt;
    LinkItem& item = *queue.at(*position);
    item.analysis_running = false;
    if (!error.whole_list) {
        item.analysis_error = error.error; // a list that could not be read leaves the video as it was
    }
    return position;
}
