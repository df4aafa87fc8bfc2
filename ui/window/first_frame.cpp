/*
 * Runs a job once, after a window's first exposure or when a time limit passes. A watcher owned by
 * the window filters the native window's events and keeps a timer; both routes end in the same
 * step, which empties the stored job so that a second arrival does nothing. The native window is
 * looked up only at creation, so without one the timer alone can start the job.
 */
#include "ui/window/first_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* window, std::function<void()> job, int fallback_ms)
        : QObject(window), _job(std::move(job)) {
        if (QWindow* handle = window->windowHandle()) {
            _handle = handle;
            handle->installEventFilter(this);
            if (handle->isExposed()) {
                run_soon();
            }
        }
        _fallback.setSingleShot(true);
        connect(&_fallback, &QTimer::timeout, this, &FirstFrameWatch::run);
        _fallback.start(std::max(fallback_ms, 0));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _handle && event->type() == QEvent::Expose && _handle->isExposed()) {
            run_soon();
        }
        // The event is passed on, so the window still gets its exposure and draws.
        return false;
    }

private:
    // The window draws its first frame while handling this very exposure: the job comes after.
    void run_soon() { QMetaObject::invokeMethod(this, &FirstFrameWatch::run, Qt::QueuedConnection); }

    void run() {
        if (!_job) {
            return;
        }
        _fallback.stop();
        if (_handle) {
            _handle->removeEventFilter(this);
        }
        // The job is moved to a local and called last: it may delete the window, and this watcher
        // with it, so no member is touched afterwards.
        const std::function<void()> job = std::move(_job);
        _job = nullptr;
        deleteLater();
        job();
    }

    std::function<void()> _job;
    QPointer<QWindow> _handle;
    QTimer _fallback;
};

} // namespace

void after_first_frame(QWidget* window, std::function<void()> job, int fallback_ms) {
    if (window != nullptr && job) {
        new FirstFrameWatch(window, std::move(job), fallback_ms);
    }
}

bool first_frame_pending(const QWidget* window) {
    const QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
    return handle != nullptr && window->isVisible() && !window->isMinimized() && !handle->isExposed();
}
