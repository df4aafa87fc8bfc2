// The kept queue, and ending the window cleanly.
#include "ui/window/app.h"

#include "ui/desktop/clipboard_watch.h"
#include "ui/window/queue_persistence.h"

#include <QApplication>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

void App::restore_queue() { _queue->restore(_persistence->load().items); }

void App::on_close() {
    if (_closing) {
        return;
    }
    _closing = true;
    _next_log_slice.stop();
    // Nothing copied from now on joins the queue.
    if (_clipboard_watch != nullptr) {
        _clipboard_watch->set_enabled(false);
    }
    // No more events are taken; the run and the analyses stop.
    _queue->close();
    // The window goes at once; what follows happens behind it.
    hide();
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
