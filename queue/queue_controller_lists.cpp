// Lists (playlists, channels, pages with several videos): a list row offers its entries, a video
// link that names a list offers the whole list, and the chosen entries become ordinary links.
#include "queue/queue_controller.h"

#include "queue/queue_list_model.h"
#include "queue/action_state.h"
#include "queue/analysis_pool.h"

using namespace Qt::Literals::StringLiterals;

// Walks the list rather than the numbers, so the result follows the list's own order and each
// chosen number counts once: numbers 5, 2, 2 on a list numbered upwards give entries 2 and 5. A
// number the list does not have yields nothing.
std::vector<LinkItem> list_entry_items(const QString& page_url, const MediaList& list, const std::vector<int>& numbers,
                                       const QString& media, const QString& quality) {
    const std::set<int> chosen(numbers.begin(), numbers.end());
    std::vector<LinkItem> items;
    items.reserve(chosen.size());
    for (const MediaListEntry& entry : list.entries) {
        if (!chosen.contains(entry.number)) {
            continue;
        }
        LinkItem item;
        item.media = media;
        item.quality = quality;
        if (entry.url.isEmpty()) {
            // Only the page reaches it: the page plus its number.
            item.url = page_url;
            item.playlist_item = entry.number;
            item.title = list_item_title(list.title, entry.number);
        } else {
            item.url = entry.url;
            // An untitled entry keeps its title unset instead of holding an empty string.
            if (!entry.title.isEmpty()) {
                item.title = entry.title;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Only offers the entries; nothing is queued until take_entries is called with the answer. It does
// nothing during a run, when take_entries would refuse to replace the row.
void QueueController::choose_from_list(LinkId link) {
    const std::optional<int> position = _links.position_of(link);
    if (!position || _display.busy) {
        return;
    }
    const LinkItem& item = *_links.at(*position);
    if (item.list) {
        Q_EMIT choice_wanted(link, item.list, false);
    }
}

// The result comes back through the inbox marked as a whole list, and analysis_ended then offers
// it with the video's row kept.
void QueueController::read_whole_list(LinkId link) {
    const Hold hold(*this);
    const std::optional<int> position = _links.position_of(link);
    if (!position || !_analysis || !_parts.engine->available()) {
        return;
    }
    const LinkItem& item = *_links.at(*position);
    set_small_status(t(u"reading_whole_list"_s));
    _analysis->analyze(item.id, item.url, _palette.inner, {std::nullopt, true});
}

int QueueController::take_entries(LinkId link, const MediaList& list, const std::vector<int>& numbers,
                                  bool keep_row) {
    const Hold hold(*this);
    const std::optional<int> position = _links.position_of(link);
    // A run's links must stay queued until it ends, so a row cannot be replaced meanwhile; adding
    // entries after it is still allowed.
    if (!position || (_display.busy && !keep_row)) {
        return 0;
    }
    // This refers to a link inside the queue, so the entries are built from it before the model
    // changes the queue; it must not be used after that.
    const LinkItem& from = *_links.at(*position);
    std::vector<LinkItem> entries = list_entry_items(from.url, list, numbers, from.media, from.quality);
    if (!keep_row && _analysis) {
        _analysis->cancel(link);
    }
    // Where the new rows begin: for position 3 and two entries, rows 4 and 5 are analysed when the
    // row is kept, rows 3 and 4 when it is replaced.
    const int first = keep_row ? *position + 1 : *position;
    const int added = _model->replace_with_entries(*position, std::move(entries), keep_row);
    log(t(u"list_entries_added_log"_s, {{u"n"_s, added}, {u"title"_s, list.title}}));
    _display.count_label = queue_label(_links.size(), language());
    set_small_status(added == 1 ? t(u"paste_one_added"_s) : t(u"paste_many_added"_s, {{u"n"_s, added}}));
    if (!_display.busy) {
        set_action_state(action_state_for_queue(_links.items()));
    }
    changed();
    for (int i = first; i < first + added; ++i) {
        analyze(i);
    }
    return added;
}

void QueueController::add_from_command_line(const QStringList& links) {
    const Hold hold(*this);
    for (const QString& link : links) {
        add(link);
        LinkItem* last = _links.at(_links.size() - 1);
        // The last row may belong to another link if this one was not added, so its address is
        // compared before it is marked.
        if (last != nullptr && last->url == link.trimmed() && !last->playlist_item && !last->title &&
            last->status == link_status::pending) {
            last->expand_list = true;
            // Only a link whose analysis can report back is waited for; otherwise the run could
            // wait for a result that never comes.
            if (_analysis && _parts.engine->available()) {
                _unread_from_command_line.insert(last->id);
            }
        }
    }
}

// Repeats the check at the end of analysis_ended without a result, so the run starts at once when
// no link is awaited.
void QueueController::start_run_when_read() {
    _run_when_read = true;
    analysis_ended(0, nullptr, nullptr);
}

void QueueController::analysis_ended(LinkId link, const QualitiesReady* ready, const QualitiesError* error) {
    const Hold hold(*this);
    const std::optional<int> position = _links.position_of(link);
    if (ready != nullptr && ready->list && position) {
        const LinkItem& item = *_links.at(*position);
        // Tested before expand_list, so a whole list the user asked for is offered rather than
        // queued unasked.
        if (ready->whole_list) {
            Q_EMIT choice_wanted(link, ready->list, true);
        } else if (item.expand_list) {
            std::vector<int> every;
            for (const MediaListEntry& entry : ready->list->entries) {
                every.push_back(entry.number);
            }
            take_entries(link, *ready->list, every, false);
        } else {
            changed(); // a list row waits for a choice
        }
    }
    if (error != nullptr && error->whole_list) {
        set_small_status(t(u"whole_list_failed"_s));
    }
    // A successful whole-list read does not settle the link's own analysis, so the link stays
    // awaited.
    if (ready == nullptr || !ready->whole_list) {
        _unread_from_command_line.erase(link);
    }
    // Links removed meanwhile are not waited for.
    std::erase_if(_unread_from_command_line, [this](LinkId id) { return !_links.position_of(id); });
    // The flag is cleared before starting so that later results cannot start a second run. During
    // a run it stays set, and the next analysis to end checks again.
    if (_run_when_read && _unread_from_command_line.empty() && !_display.busy) {
        _run_when_read = false;
        start_run();
    }
}
