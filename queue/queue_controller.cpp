/*
 * Runs the link queue for the user interface: it carries out the user's actions, keeps the texts
 * and states to display, and starts and stops analyses and download runs. Work goes out through
 * the analysis pool and the run launcher; events come back through the inbox, whose wake call
 * queues deliver() on the controller's own thread. Links are remembered by id wherever time may
 * pass, because positions shift when rows are removed. Actions that change several things open a
 * Hold, so listeners get one display_changed() at the end instead of one per change.
 */
#include "queue/queue_controller.h"

#include "base/activity_log.h"
#include "base/tool_discovery.h"
#include "queue/action_state.h"
#include "queue/analysis_pool.h"
#include "queue/download_run.h"
#include "queue/event_apply.h"
#include "queue/paste_links.h"
#include "queue/queue_list_model.h"
#include "queue/queue_store.h"
#include "queue/restored_links.h"
#include "queue/result_report.h"
#include "settings/translations.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QTime>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often a run's held-back status line may be shown.
constexpr int STATUS_TICK_MS = 150;

// Captures the three members it needs by value instead of referring to `parts`: the result is
// stored inside the same struct it is made from, and a detached run may last longer than the
// controller.
RunLauncher download_run_launcher(const QueueControllerParts& parts) {
    return [engine = parts.engine, inbox = parts.inbox, settings = parts.settings](std::vector<RunEntry> entries,
                                                                                 std::stop_token stop) {
        DownloadRun::start_detached(std::make_shared<DownloadRun>(engine, inbox, settings), std::move(entries),
                                    std::move(stop));
    };
}

} // namespace

QueueController::QueueController(QueueControllerParts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)), _model(std::make_unique<QueueListModel>(_links)) {
    // A launcher handed in by the creator takes precedence over the default one.
    if (!_parts.launch_run) {
        _parts.launch_run = download_run_launcher(_parts);
    }
    if (_parts.engine) {
        _analysis = std::make_unique<AnalysisPool>(_parts.engine, _parts.inbox);
    }
    // The wake call may come from a worker's thread. The queued call returns to that worker at
    // once and runs deliver() on the controller's thread, the only one that should touch the queue
    // and the display.
    _parts.inbox->set_wake([this] { QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection); });
    _next_slice.setSingleShot(true);
    // An interval of 0 fires on the next pass of the event loop, so pending interface events get a
    // turn between slices.
    _next_slice.setInterval(0);
    connect(&_next_slice, &QTimer::timeout, this, &QueueController::deliver);
    _status_ticker.setInterval(STATUS_TICK_MS);
    connect(&_status_ticker, &QTimer::timeout, this, [this] {
        // Without this tick, a line held back by the rate limit would stay unseen until another
        // report arrived.
        if (auto line = _progress_status.take_due(QDateTime::currentMSecsSinceEpoch())) {
            _display.status_line = *line;
            changed();
        }
    });
    show_at_rest();
    if (!_parts.inbox->empty()) {
        _next_slice.start(); // what was posted before the controller was there
    }
}

QueueController::~QueueController() {
    // Workers may outlive the controller: they must not call into it.
    _parts.inbox->set_wake({});
    // Only a request: the destructor does not wait for the run to finish, which is why the wake
    // call had to be cleared first.
    if (_run) {
        _run->request_stop();
    }
}

QString QueueController::language() const { return _parts.settings->language(); }

QString QueueController::t(const QString& key, const TextArgs& args) const {
    return translate(language(), key, args);
}

GlobalChoice QueueController::global_choice() const {
    // One snapshot for all three modes, so they belong to the same moment even if a setting
    // changes meanwhile.
    const SettingsSnapshot settings = _parts.settings->snapshot();
    return GlobalChoice{settings.media_mode, settings.quality_mode, settings.language_mode};
}

bool QueueController::timer_armed() const { return _next_slice.isActive() || _status_ticker.isActive(); }

// Signals at once when no Hold is open; otherwise it only leaves the mark that the last Hold to
// close will look for.
void QueueController::changed() {
    _dirty = true;
    if (_holding == 0) {
        _dirty = false;
        Q_EMIT display_changed();
    }
}

QueueController::Hold::~Hold() {
    // Holds nest: add_pasted() with three links opens one and each add() inside opens another, yet
    // only the outermost signals. The mark is cleared before the signal, so a listener that causes
    // another change gets a signal for that too.
    if (--_controller._holding == 0 && std::exchange(_controller._dirty, false)) {
        Q_EMIT _controller.display_changed();
    }
}

// ---- what the user does ----

LinkQueue::AddResult QueueController::add(const QString& text, Seen seen) {
    const Hold hold(*this);
    const QString url = text.trimmed();
    const LinkQueue::AddResult result = _model->add(url);
    switch (result) {
    case LinkQueue::AddResult::Invalid:
        // Returned without any status text; the caller decides whether to say something.
        return result;
    case LinkQueue::AddResult::Duplicate:
        set_small_status(t(u"duplicate_url"_s));
        return result;
    case LinkQueue::AddResult::Full:
        set_small_status(t(u"queue_full"_s, {{u"n"_s, MAX_QUEUE_LINKS}}));
        return result;
    case LinkQueue::AddResult::Added:
        break;
    }
    log(t(u"link_added_log"_s, {{u"url"_s, url}}));
    _display.count_label = queue_label(_links.size(), language());
    // During a run the button keeps its running look; the run's end offers the new link.
    if (!_display.busy) {
        set_action_state(u"ready"_s);
    }
    // A new link goes to the end of the queue, so its position is n - 1.
    const int n = _links.size();
    _display.small_status = n == 1 ? t(u"one_link_prepared"_s) : t(u"links_prepared"_s, {{u"n"_s, n}});
    changed();
    if (seen == Seen::Yes) {
        analyze(n - 1);
    } else {
        // Its analysis waits for links_seen(). The id is stored, not the position, because rows
        // may be removed before then.
        _unseen.push_back(_links.at(n - 1)->id);
    }
    return result;
}

void QueueController::links_seen() {
    if (_closed) {
        return;
    }
    // Emptied before the loop, so a link is handed on once even if this is called again.
    const std::vector<LinkId> unseen = std::exchange(_unseen, {});
    for (const LinkId id : unseen) {
        // A link may have been removed, analysed or taken up by another analysis since it was
        // added; those are passed over.
        if (const std::optional<int> position = _links.position_of(id);
            position && _links.at(*position)->status == link_status::pending && !_links.at(*position)->analysis_running) {
            analyze(*position);
        }
    }
}

// Returns whether the text held any link at all, so a paste of nothing but duplicates still gives
// true. A single link with no other text takes the ordinary add() path; "example.com/v hello" does
// not, because the refused word has to be counted, and reports one added and one refused.
bool QueueController::add_pasted(const QString& text, bool report_when_none, Seen seen) {
    const Hold hold(*this);
    const PastedLinks pasted = parse_pasted_links(text);
    if (pasted.links.isEmpty()) {
        if (report_when_none && !pasted.refused.isEmpty()) {
            set_small_status(paste_status_text({0, 0, static_cast<int>(pasted.refused.size())}, language()));
        }
        return false;
    }
    if (pasted.links.size() == 1 && pasted.refused.isEmpty()) {
        // One link on its own: queued (or refused as a duplicate) with the usual status.
        add(pasted.links.front(), seen);
        return true;
    }
    PasteOutcome outcome;
    outcome.refused = static_cast<int>(pasted.refused.size());
    bool full = false;
    for (const QString& link : pasted.links) {
        const auto& items = _links.items();
        // Checked against the queue as it stands on each turn, so a link that occurs twice in the
        // same paste is added the first time and counted as a duplicate the second.
        const bool queued =
            std::any_of(items.begin(), items.end(), [&link](const LinkItem& item) { return same_link(item, link, std::nullopt); });
        if (queued) {
            ++outcome.duplicates;
        } else if (add(link, seen) == LinkQueue::AddResult::Added) {
            ++outcome.added;
        } else {
            full = true;
        }
    }
    // One status for the whole paste, after the per-link ones; a full queue is what matters most.
    set_small_status(full ? t(u"queue_full"_s, {{u"n"_s, MAX_QUEUE_LINKS}}) : paste_status_text(outcome, language()));
    return true;
}

bool QueueController::remove(LinkId link) {
    const Hold hold(*this);
    const std::optional<int> position = _links.position_of(link);
    // Refused during a run: its entries carry row numbers, which removing a row would shift.
    if (_display.busy || !position) {
        return false;
    }
    const std::optional<QString> removed = _model->remove_at(*position);
    if (!removed) {
        return false;
    }
    // Cancelled only after the row is really gone, so a refused removal leaves the analysis
    // running. There is no pool when the controller was created without an engine.
    if (_analysis) {
        _analysis->cancel(link);
    }
    log(t(u"link_removed_log"_s, {{u"url"_s, *removed}}));
    show_at_rest();
    return true;
}

void QueueController::clear() {
    const Hold hold(*this);
    if (_display.busy) {
        return;
    }
    _model->clear();
    if (_analysis) {
        _analysis->cancel_all();
    }
    _display.count_label = queue_label(0, language());
    set_bar(0.0);
    _display.percent = t(u"percent"_s);
    // This signal is sent straight away; a Hold delays only display_changed().
    Q_EMIT info_changed(t(u"active_result_empty"_s));
    set_action_state(u"idle"_s);
    set_small_status(t(u"no_links"_s));
}

// Starts no download itself: it makes the button offer one again, and the next start_run() picks
// the link up.
void QueueController::retry(LinkId link) {
    const Hold hold(*this);
    const std::optional<int> position = _links.position_of(link);
    if (_display.busy || !position || !_model->retry(*position)) {
        return;
    }
    set_action_state(u"ready"_s);
    set_small_status(t(u"retry_marked"_s));
}

void QueueController::choose_quality(LinkId link, const QString& label) {
    const std::optional<int> position = _links.position_of(link);
    if (!position) {
        return;
    }
    const QString new_label = apply_item_quality_choice(*_links.at(*position), label, global_choice());
    // People count rows from 1, so position 0 is logged as 1.
    log(t(u"quality_changed_log"_s, {{u"index"_s, *position + 1}, {u"quality"_s, new_label}}));
    // Only this row changes: the list keeps its scroll position.
    _model->row_changed(*position);
}

// The checks run from the most general reason not to start to the most specific, and each leaves
// before anything has changed except a status. Once entries exist, the run's state is set up
// completely before the launcher is called.
void QueueController::start_run() {
    const Hold hold(*this);
    if (_display.busy) {
        return;
    }
    if (_parts.engine_updating && _parts.engine_updating()) {
        set_small_status(t(u"engine_update_in_progress"_s));
        return;
    }
    if (_links.empty()) {
        set_small_status(t(u"no_queue_links"_s));
        return;
    }
    std::vector<RunEntry> entries;
    const GlobalChoice global = global_choice();
    const auto& items = _links.items();
    // One point in time for the whole loop, so the age of every analysis is judged alike; it also
    // stands in for links without an analysis time.
    const auto now = std::chrono::steady_clock::now();
    bool lists_waiting = false;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const LinkItem& item = items[static_cast<std::size_t>(i)];
        if (item.list) {
            // A list is downloaded as the entries chosen from it, never whole under one row.
            lists_waiting = lists_waiting || item.status == link_status::pending;
            continue;
        }
        // Failed links are tried again along with the waiting ones. The entry keeps the row
        // number, not a running count: with row 0 finished, row 1 failed and row 2 pending, the
        // entries carry 1 and 2.
        if (item.status == link_status::pending || item.status == link_status::error) {
            entries.emplace_back(i, item.id, item.url, item.quality, effective_item_media(item, global),
                                 reusable_info(item, now), item.cookies_used, item.analysed_at.value_or(now));
            entries.back().playlist_item = item.playlist_item;
        }
    }
    // Only when nothing else can be downloaded; otherwise the run goes ahead and the waiting lists
    // are passed over.
    if (entries.empty() && lists_waiting) {
        set_small_status(t(u"choose_from_list_first"_s));
        return;
    }
    if (entries.empty()) {
        set_action_state(u"downloaded"_s);
        return;
    }
    // Called after the last check that could still return, so it is not run for a start that comes
    // to nothing.
    if (_parts.before_run) {
        _parts.before_run();
    }
    _run_total = static_cast<int>(entries.size());
    // The ids have to be noted here, because the entries are moved away to the launcher below.
    _run_links.clear();
    for (const RunEntry& entry : entries) {
        _run_links.push_back(entry.link_id);
    }
    set_bar(0.0);
    _display.percent = u"0%"_s;
    _display.stopping = false;
    // A stop request cannot be taken back, so each run gets a fresh source instead of one that an
    // earlier stop may have used up.
    _run.emplace();
    // Comes before the launch, so the run's first events find the display already in its running
    // state.
    set_busy(true);
    set_action_state(u"downloading"_s);
    set_small_status(t(u"download_count"_s, {{u"total"_s, _run_total}}));
    _parts.launch_run(std::move(entries), _run->get_token());
}

// Asks the run to stop and returns; the display stays busy until the run ends. The stopping flag
// makes a second press do nothing.
void QueueController::stop_run() {
    const Hold hold(*this);
    if (!_display.busy || !_run || _display.stopping) {
        return;
    }
    _display.stopping = true;
    log(t(u"stop_requested_log"_s));
    _run->request_stop();
    // The button stays "Stop" but cannot be pressed again until the run has ended.
    changed();
}

void QueueController::restore(std::vector<LinkItem> items) {
    const Hold hold(*this);
    if (items.empty()) {
        return;
    }
    // Works on the items while they are still here; the next line moves them into the queue. What
    // it reports is logged further down, after the total.
    const LeftUnfinished left = settle_left_unfinished(items, t(u"interrupted_link_error"_s));
    _links.replace_all(std::move(items));
    const int n = _links.size();
    log(t(u"queue_restored_log"_s, {{u"n"_s, n}}));
    if (left.interrupted > 0) {
        log(t(u"interrupted_links_log"_s, {{u"n"_s, left.interrupted}}));
    }
    for (const QString& path : left.removed_files) {
        log(t(u"unfinished_file_removed_log"_s, {{u"path"_s, path}}));
    }
    _display.small_status = n == 1 ? t(u"one_link_prepared"_s) : t(u"links_prepared"_s, {{u"n"_s, n}});
    set_action_state(action_state_for_queue(_links.items()));
    // The links were replaced behind the model's back, so the rows must be brought in line with
    // them.
    refresh_rows();
    // Analysed once the event loop runs, so the window is up before any engine starts.
    QTimer::singleShot(0, this, [this, ids = pending_ids()] {
        if (_closed) {
            return;
        }
        for (const LinkId id : ids) {
            // Between the restore and this call the user may have removed links or started a run,
            // so each id is looked up again and only links still pending are analysed.
            if (const std::optional<int> position = _links.position_of(id);
                position && _links.at(*position)->status == link_status::pending) {
                analyze(*position);
            }
        }
    });
}

std::vector<LinkId> QueueController::pending_ids() const {
    std::vector<LinkId> ids;
    for (const LinkItem& item : _links.items()) {
        if (item.status == link_status::pending) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

// The rows show the global choice, which reaches them only through refresh_rows(). An empty queue
// has none to update and keeps its resting state.
void QueueController::settings_changed() {
    const Hold hold(*this);
    if (_links.empty()) {
        return;
    }
    refresh_rows();
    if (!_display.busy) {
        set_action_state(u"ready"_s);
    }
}

// Derives the whole display from the queue as it now stands, for moments when no run is going on.
// During a run only the count is updated.
void QueueController::show_at_rest() {
    const Hold hold(*this);
    _display.count_label = queue_label(_links.size(), language());
    if (_display.busy) {
        changed(); // a run shows its own progress
        return;
    }
    const QueueRestingView view = resting_view_for_queue(_links.items(), language());
    _display.small_status = view.small_status;
    _display.percent = view.percent;
    set_bar(view.bar);
    set_action_state(view.action_state);
}

// Also replaces the status line with the text for the new state, so a progress line does not
// outlast a change of state.
void QueueController::set_action_state(const QString& state) {
    _display.action_state = state;
    _display.status_line = action_state_view(state, _links.size(), _palette, language()).status_line;
    changed();
}

void QueueController::set_small_status(const QString& text) {
    _display.small_status = text;
    changed();
}

// The palette is kept because status texts and new analyses use it later, not just the rows.
void QueueController::set_looks(const StylePalette& palette, const QString& style_name) {
    _palette = palette;
    _style_name = style_name;
    refresh_rows();
}

// Needed whenever the palette, style, busy state or global choice changes, since the rows get all
// four through the context set here. A change to a single row should use row_changed() instead,
// which keeps the scroll position.
void QueueController::refresh_rows() {
    ++_full_refreshes;
    _display.count_label = queue_label(_links.size(), language());
    _model->sync();
    _model->set_context({_palette, _style_name, _display.busy, global_choice()});
    changed();
}

// Goes through the inbox like the workers' events, so the line is handled in a later deliver() and
// not within this call.
void QueueController::log(const QString& message) {
    _parts.inbox->post(LogEvent{make_log_line(message, QTime::currentTime())});
}

// Final: the closed flag makes links_seen() and the delayed analysis after a restore return early,
// and keeps set_busy() from starting the ticker again. Runs and analyses are asked to stop but not
// waited for.
void QueueController::close() {
    _closed = true;
    _parts.inbox->set_wake({}); // workers may outlive the window: they must not wake it
    _next_slice.stop();
    _status_ticker.stop();
    if (_run) {
        _run->request_stop();
    }
    if (_analysis) {
        _analysis->cancel_all();
    }
}

void QueueController::set_busy(bool busy) {
    _display.busy = busy;
    if (busy && !_closed) {
        _status_ticker.start();
    } else {
        _status_ticker.stop();
    }
    // The rows are told as well, because their context includes the busy state.
    refresh_rows();
}

// Sets a fixed value, which also ends the sliding look. It sends no signal, so the caller has to
// follow with something that calls changed().
void QueueController::set_bar(double value) {
    _display.bar_sliding = false;
    _display.bar = value;
}

void QueueController::analyze(int position) {
    const LinkItem* item = _links.at(position);
    // The pool exists only if there is an engine, so testing it first also protects the call on
    // the engine. A position outside the queue or an unavailable engine leaves the link as it is.
    if (!_analysis || item == nullptr || !_parts.engine->available()) {
        return;
    }
    _analysis->analyze(item->id, item->url, _palette.inner, {item->playlist_item, false});
}
