/*
 * Fits a window to its screen, first with an assumed frame, then again at its first showing and
 * whenever its screen changes. The wanted sizes are kept unaltered, so each fit starts from them
 * and not from an earlier, smaller result. Later fits may shrink the window but do not enlarge it
 * to the wanted size.
 */
#include "ui/window/screen_fit.h"

#include "looks/window_fit.h"

#include <QEvent>
#include <QScreen>

namespace {

// Title bar and borders of a window that has not been shown yet, so its frame is unknown.
const QSize ASSUMED_FRAME(16, 48);

} // namespace

ScreenFit::ScreenFit(QWidget* window, QSize wanted_size, QSize wanted_minimum)
    : QObject(window), _window(window), _wanted_size(wanted_size), _wanted_minimum(wanted_minimum) {
    if (_window) {
        _window->installEventFilter(this);
    }
    fit(true);
}

QSize ScreenFit::room_for(const QWidget* window) {
    const QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr) {
        return {};
    }
    QSize frame = ASSUMED_FRAME;
    if (window->isVisible()) {
        const QSize outer = window->frameGeometry().size();
        const QSize inner = window->geometry().size();
        if (outer.width() >= inner.width() && outer.height() >= inner.height()) {
            frame = outer - inner;
        }
    }
    // An available area of 1920x1040 less the assumed 16x48 leaves 1904x992.
    return screen->availableGeometry().size() - frame;
}

void ScreenFit::fit(bool resize_window) {
    if (!_window) {
        return;
    }
    const WindowSizes sizes = fit_window_sizes(_wanted_size, _wanted_minimum, room_for(_window));
    _window->setMinimumSize(sizes.minimum);
    if (resize_window) {
        _window->resize(sizes.size);
    } else if (_window->width() > sizes.size.width() || _window->height() > sizes.size.height()) {
        // Each side is limited separately: with a smaller minimum, a 1000x900 window and a fitted
        // 1200x800 give 1000x800.
        _window->resize(_window->size().boundedTo(sizes.size.expandedTo(sizes.minimum)));
    }
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Show && !_shown) {
        // Now the real frame is known; the window manager may have placed it already.
        _shown = true;
        fit(false);
    } else if (watched == _window && event->type() == QEvent::ScreenChangeInternal) {
        fit(false);
    }
    return QObject::eventFilter(watched, event);
}
