// Stopping a run, the kept queue, and ending the window cleanly.
#include "ui/window/app.h"

#include "queue/action_state.h"
#include "queue/analysis_pool.h"
#include "queue/download_run.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "ui/window/queue_persistence.h"

#include <QApplication>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

void App::stop_run() {
    if (!is_busy || !_run || _stopping) {
        return;
    }
    _stopping = true;
    log(t(u"stop_requested_log"_s));
    _run->request_stop();
    // The button stays "Stop" but cannot be pressed again until the run has ended.
    set_busy(true);
}

void App::finish_stopped_run() {
    if (!is_busy) {
        return; // the run ended on its own first
    }
    // A link the run had taken and not finished is pending again, whatever the last row update said.
    link_items.hold_in_progress_as_pending();
    if (CanvasProgressBar* bar = w.progress) {
        bar->stop();
        bar->configure(u"determinate"_s);
    }
    set_small_status(t(u"run_stopped_small"_s));
    _run.reset();
    _stopping = false;
    set_action_state(action_state_for_queue(link_items.items()));
    set_busy(false);
    request_queue_refresh();
}

void App::restore_queue() {
    QueueFileLoad load = _persistence->load();
    if (load.items.empty()) {
        return;
    }
    link_items.replace_all(std::move(load.items));
    const int n = link_items.size();
    log(t(u"queue_restored_log"_s, {{u"n"_s, n}}));
    set_small_status(n == 1 ? t(u"one_link_prepared"_s) : t(u"links_prepared"_s, {{u"n"_s, n}}));
    set_action_state(action_state_for_queue(link_items.items()));
    request_queue_refresh();
    for (int i = 0; i < n; ++i) {
        if (link_items.at(i)->status == link_status::pending) {
            analyze_link_qualities_async(i);
        }
    }
}

void App::on_close() {
    if (_closing) {
        return;
    }
    _closing = true;
    active_job_id->fetch_add(1);
    _pump_timer.stop();
    worker_queue->set_wake({}); // workers may outlive the window: they must not wake it
    // The window goes at once; what follows happens behind it.
    hide();
    if (_run) {
        _run->request_stop();
    }
    _analysis->cancel_all();
    continue_close();
}

void App::continue_close() {
    // Pop-up windows go with the main window. A modal one with a loop of its own (the folder
    // chooser) must end before the window is deleted, so closing goes on once it has.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->close();
        modal->hide();
        QTimer::singleShot(0, this, [this] { continue_close(); });
        return;
    }
    QTimer::singleShot(0, this, [this] {
        finish_close();
        deleteLater();
    });
}

void App::finish_close() {
    if (_close_finished) {
        return;
    }
    _close_finished = true;
    if (_persistence) {
        _persistence->save_final();
    }
    // No engine (nor anything it started) may keep running once the window has gone.
    if (_engine) {
        _engine->terminate_all();
        // The window is already hidden: wait here for the engines' process groups to go, killing
        // those that ignore the request, so none outlives the application.
        _engine->wait_until_ended(std::chrono::milliseconds(2500));
    }
}
