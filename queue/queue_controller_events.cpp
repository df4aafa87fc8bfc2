// The queue controller's side of what the workers report: their events applied on the UI thread
// in passes, and a run's end.
#include "queue/queue_controller.h"

#include "base/activity_log.h"
#include "base/tool_discovery.h"
#include "queue/action_state.h"
#include "queue/event_apply.h"
#include "queue/queue_list_model.h"
#include "queue/result_report.h"
#include "settings/translations.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTime>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// A pass applies at least this many events, and stops early only after this long, so a flood of
// events (a worker logging thousands of lines) never freezes the window; the rest follow in the
// next pass, once the window has been drawn.
constexpr int PASS_MIN_EVENTS = 64;
constexpr qint64 PASS_SLICE_MS = 6;

} // namespace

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
