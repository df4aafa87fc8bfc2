#include "queue/queue_controller.h"

#include "base/activity_log.h"
#include "base/tool_discovery.h"
#include "queue/action_state.h"
#include "queue/analysis_pool.h"
#include "queue/download_run.h"
#include "queue/event_apply.h"
#include "queue/paste_links.h"
#include "queue/queue_list_model.h"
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

// A pass applies at least this many events, and stops early only after this long, so a flood of
// events (a worker logging thousands of lines) never freezes the window; the rest follow in the
// next pass, once the window has been drawn.
constexpr int PASS_MIN_EVENTS = 64;
constexpr qint64 PASS_SLICE_MS = 6;
// How often a run's held-back status line may be shown.
constexpr int STATUS_TICK_MS = 150;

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
    if (!_parts.launch_run) {
        _parts.launch_run = download_run_launcher(_parts);
    }
    if (_parts.engine) {
        _analysis = std::make_unique<AnalysisPool>(_parts.engine, _parts.inbox);
    }
    _parts.inbox->set_wake([this] { QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection); });
    _next_slice.setSingleShot(true);
    _next_slice.setInterval(0);
    connect(&_next_slice, &QTimer::timeout, this, &QueueController::deliver);
    _status_ticker.setInterval(STATUS_TICK_MS);
    connect(&_status_ticker, &QTimer::timeout, this, [this] {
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
    if (_run) {
        _run->request_stop();
    }
}

QString QueueController::language() const { return _parts.settings->language(); }

QString QueueController::t(const QString& key, const TextArgs& args) const {
    return translate(language(), key, args);
}

GlobalChoice QueueController::global_choice() const {
    const SettingsSnapshot settings = _parts.settings->snapshot();
    return GlobalChoice{settings.media_mode, settings.quality_mode, settings.language_mode};
}

bool QueueController::timer_armed() const { return _next_slice.isActive() || _status_ticker.isActive(); }

void QueueController::changed() {
    _dirty = true;
    if (_holding == 0) {
        _dirty = false;
        Q_EMIT display_changed();
    }
}

QueueController::Hold::~Hold() {
    if (--_controller._holding == 0 && std::exchange(_controller._dirty, false)) {
        Q_EMIT _controller.display_changed();
    }
}

// ---- what the user does ----

void QueueController::add(const QString& text) {
    const Hold hold(*this);
    const QString url = text.trimmed();
    switch (_model->add(url)) {
    case LinkQueue::AddResult::Invalid:
        return;
    case LinkQueue::AddResult::Duplicate:
        set_small_status(t(u"duplicate_url"_s));
        return;
    case LinkQueue::AddResult::Added:
        break;
    }
    log(t(u"link_added_log"_s, {{u"url"_s, url}}));
    _display.count_label = queue_label(_links.size(), language());
    // During a run the button keeps its running look; the run's end offers the new link.
    if (!_display.busy) {
        set_action_state(u"ready"_s);
    }
    const int n = _links.size();
    _display.small_status = n == 1 ? t(u"one_link_prepared"_s) : t(u"links_prepared"_s, {{u"n"_s, n}});
    changed();
    analyze(n - 1);
}

bool QueueController::add_pasted(const QString& text, bool report_when_none) {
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
        add(pasted.links.front());
        return true;
    }
    PasteOutcome outcome;
    outcome.refused = static_cast<int>(pasted.refused.size());
    for (const QString& link : pasted.links) {
        const auto& items = _links.items();
        const bool queued =
            std::any_of(items.begin(), items.end(), [&link](const LinkItem& item) { return same_link(item, link, std::nullopt); });
        if (queued) {
            ++outcome.duplicates;
        } else {
            add(link);
            ++outcome.added;
        }
    }
    // One status for the whole paste, after the per-link ones.
    set_small_status(paste_status_text(outcome, language()));
    return true;
}

bool QueueController::remove(LinkId link) {
    const Hold hold(*this);
    const std::optional<int> position = _links.position_of(link);
    if (_display.busy || !position) {
        return false;
    }
    const std::optional<QString> removed = _model->remove_at(*position);
    if (!removed) {
        return false;
    }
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
    Q_EMIT info_changed(t(u"active_result_empty"_s));
    set_action_state(u"idle"_s);
    set_small_status(t(u"no_links"_s));
}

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
    log(t(u"quality_changed_log"_s, {{u"index"_s, *position + 1}, {u"quality"_s, new_label}}));
    // Only this row changes: the list keeps its scroll position.
    _model->row_changed(*position);
}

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
    const auto now = std::chrono::steady_clock::now();
    bool lists_waiting = false;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const LinkItem& item = items[static_cast<std::size_t>(i)];
        if (item.list) {
            // A list is downloaded as the entries chosen from it, never whole under one row.
            lists_waiting = lists_waiting || item.status == link_status::pending;
            continue;
        }
        if (item.status == link_status::pending || item.status == link_status::error) {
            entries.emplace_back(i, item.id, item.url, item.quality, effective_item_media(item, global),
                                 reusable_info(item, now), item.cookies_used, item.analysed_at.value_or(now));
            entries.back().playlist_item = item.playlist_item;
            entries.back().start_over = item.start_over;
        }
    }
    if (entries.empty() && lists_waiting) {
        set_small_status(t(u"choose_from_list_first"_s));
        return;
    }
    if (entries.empty()) {
        set_action_state(u"downloaded"_s);
        return;
    }
    if (_parts.before_run) {
        _parts.before_run();
    }
    _run_total = static_cast<int>(entries.size());
    _run_links.clear();
    for (const RunEntry& entry : entries) {
        _run_links.push_back(entry.link_id);
    }
    set_bar(0.0);
    _display.percent = u"0%"_s;
    _display.stopping = false;
    _run.emplace();
    set_busy(true);
    set_action_state(u"downloading"_s);
    set_small_status(t(u"download_count"_s, {{u"total"_s, _run_total}}));
    _parts.launch_run(std::move(entries), _run->get_token());
}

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
    refresh_rows();
    // Analysed once the event loop runs, so the window is up before any engine starts.
    QTimer::singleShot(0, this, [this, ids = pending_ids()] {
        if (_closed) {
            return;
        }
        for (const LinkId id : ids) {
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

void QueueController::set_action_state(const QString& state) {
    _display.action_state = state;
    _display.status_line = action_state_view(state, _links.size(), _palette, language()).status_line;
    changed();
}

void QueueController::set_small_status(const QString& text) {
    _display.small_status = text;
    changed();
}

void QueueController::set_looks(const StylePalette& palette, const QString& style_name) {
    _palette = palette;
    _style_name = style_name;
    refresh_rows();
}

void QueueController::refresh_rows() {
    ++_full_refreshes;
    _display.count_label = queue_label(_links.size(), language());
    _model->sync();
    _model->set_context({_palette, _style_name, _display.busy, global_choice()});
    changed();
}

void QueueController::log(const QString& message) {
    _parts.inbox->post(LogEvent{make_log_line(message, QTime::currentTime())});
}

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
    refresh_rows();
}

void QueueController::set_bar(double value) {
    _display.bar_sliding = false;
    _display.bar = value;
}

void QueueController::analyze(int position) {
    const LinkItem* item = _links.at(position);
    if (!_analysis || item == nullptr || !_parts.engine->available()) {
        return;
    }
    _analysis->analyze(item->id, item->url, _palette.inner, {item->playlist_item, false});
}

// ---- what the workers report ----

void QueueController::deliver() {
    if (_closed || _delivering) {
        return;
    }
    _delivering = true;
    std::optional<Hold> hold(std::in_place, *this);
    QElapsedTimer clock;
    clock.start();
    int taken = 0;
    bool more = false;
    while (auto event = _parts.inbox->try_take()) {
        try {
            apply(*event);
        } catch (const std::exception& error) {
            // One bad event must not stop the others; say what went wrong in the log.
            Q_EMIT log_line(make_log_line(t(u"error_prefix"_s) + u": "_s + QString::fromUtf8(error.what()),
                                        QTime::currentTime()));
        }
        if (++taken >= PASS_MIN_EVENTS && clock.elapsed() >= PASS_SLICE_MS) {
            more = !_parts.inbox->empty();
            break;
        }
    }
    _delivering = false;
    if (more) {
        _next_slice.start();
    }
    hold.reset(); // one announcement for the whole pass
    Q_EMIT delivered();
}

void QueueController::apply(const WorkerEvent& event) {
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, LogEvent>) {
                Q_EMIT log_line(e.line);
            } else if constexpr (std::is_same_v<E, ProgressEvent>) {
                apply_progress(e);
            } else if constexpr (std::is_same_v<E, QueueRowUpdate>) {
                if (const std::optional<int> position = apply_queue_row_update(_links, e)) {
                    note_link_status(e, *position);
                    _model->row_changed(*position);
                    // During a run the list keeps the link being worked on in sight.
                    if (_display.busy && (e.status == link_status::analyzing || e.status == link_status::downloading)) {
                        Q_EMIT follow_row(*position);
                    }
                }
            } else if constexpr (std::is_same_v<E, SmallStatusEvent>) {
                set_small_status(e.text);
            } else if constexpr (std::is_same_v<E, QualitiesReady>) {
                if (const std::optional<int> position = apply_qualities_ready(_links, e)) {
                    _model->row_changed(*position);
                }
                analysis_ended(e.link, &e, nullptr);
            } else if constexpr (std::is_same_v<E, QualitiesError>) {
                if (const std::optional<int> position = apply_qualities_error(_links, e)) {
                    log(t(u"qualities_error_log"_s, {{u"index"_s, *position + 1}, {u"error"_s, e.error}}));
                    _model->row_changed(*position);
                }
                analysis_ended(e.link, nullptr, &e);
            } else if constexpr (std::is_same_v<E, AnalysisStarted>) {
                if (const std::optional<int> position = apply_analysis_started(_links, e)) {
                    _model->row_changed(*position);
                }
            } else if constexpr (std::is_same_v<E, ActiveInfo>) {
                const std::optional<int> position = _links.position_of(e.link);
                if (e.info && position) {
                    Q_EMIT info_changed(format_info(*position, *e.info, e.cookies_used, _links.items(),
                                                  _parts.settings->download_dir(), find_ffmpeg().has_value(),
                                                  global_choice()));
                }
            } else if constexpr (std::is_same_v<E, UnfinishedFile>) {
                if (apply_unfinished_file(_links, e)) {
                    // Kept at once: the file is being written now.
                    Q_EMIT keep_now();
                }
            } else if constexpr (std::is_same_v<E, DownloadDone>) {
                finish_run(false);
            } else if constexpr (std::is_same_v<E, QueueErrorDone>) {
                finish_run(true);
            } else if constexpr (std::is_same_v<E, RunStopped>) {
                finish_stopped_run();
            }
        },
        event);
}

void QueueController::apply_progress(const ProgressEvent& event) {
    if (progress_is_indeterminate(event)) {
        // No total known, or the engine is merging or converting after the download: the block
        // slides instead of a bar frozen at 100 %.
        _display.bar_sliding = true;
        _display.percent = u"..."_s;
    } else {
        const double value = clamp_percent(*event.percent);
        set_bar(value / 100.0);
        _display.percent = percent_text(value);
    }
    if (_display.busy) {
        if (auto line = _progress_status.on_progress(event, _run_total, language(),
                                                     QDateTime::currentMSecsSinceEpoch())) {
            _display.status_line = *line;
        }
    }
    changed();
}

void QueueController::note_link_status(const QueueRowUpdate& update, int position) {
    if (update.status == link_status::analyzing || update.status == link_status::downloading) {
        _progress_status.link_at(position);
    } else if (update.status == link_status::error) {
        // A failed link must not leave a full bar (or a sliding one) behind as if it had worked.
        if (_display.percent == u"100%" || _display.percent == u"..." || _display.bar_sliding || _display.bar >= 1.0) {
            set_bar(0.0);
            _display.percent = u"0%"_s;
            changed();
        }
    }
}

void QueueController::finish_run(bool failed) {
    _progress_status.run_ended();
    if (!_display.busy) {
        return; // not a run of this controller's (it has ended already)
    }
    if (failed) {
        _display.bar_sliding = false;
        _display.small_status = t(u"failed_links_small"_s);
    } else {
        set_bar(1.0);
        _display.percent = u"100%"_s;
        _display.small_status = t(u"download_complete_small"_s);
    }
    // Links added while the run was busy are still pending: offer them instead of "Downloaded".
    const auto& items = _links.items();
    const bool pending_left = std::any_of(items.begin(), items.end(),
                                          [](const LinkItem& item) { return item.status == link_status::pending; });
    _run.reset();
    _display.stopping = false;
    set_busy(false);
    set_action_state(failed ? u"error"_s : (pending_left ? u"ready"_s : u"downloaded"_s));
    Q_EMIT run_ended(run_end(false));
}

void QueueController::finish_stopped_run() {
    _progress_status.run_ended();
    if (!_display.busy) {
        return; // the run ended on its own first
    }
    // A link the run had taken and not finished is pending again, whatever the last row update said.
    _links.hold_in_progress_as_pending();
    _display.bar_sliding = false;
    _display.small_status = t(u"run_stopped_small"_s);
    _run.reset();
    _display.stopping = false;
    set_busy(false);
    set_action_state(action_state_for_queue(_links.items()));
    Q_EMIT run_ended(run_end(true));
}

RunEnd QueueController::run_end(bool stopped) const {
    RunEnd end;
    end.stopped = stopped;
    // Links cannot be removed while a run goes: each of the run's links is still queued.
    for (const LinkId id : _run_links) {
        const std::optional<int> position = _links.position_of(id);
        const LinkItem* item = position ? _links.at(*position) : nullptr;
        if (item == nullptr) {
            continue;
        }
        if (item->status == link_status::completed) {
            ++end.downloaded;
        } else if (item->status == link_status::error) {
            ++end.failed;
        }
    }
    return end;
}
