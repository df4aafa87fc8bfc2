#include "ui/widgets/led_borders.h"

#include "looks/color_math.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// About 15 frames a second, each repainting only the band along the four borders. The wave moves
// by one colour a second (the step follows the interval); a slow fade needs no more frames, and
// every frame costs the whole window's repaint machinery for that band.
constexpr int FRAME_INTERVAL_MS = 66;
constexpr double PHASE_STEP = FRAME_INTERVAL_MS / 1000.0;
constexpr double PANEL_OFFSET = 0.55;
constexpr int LED_BORDER_WIDTH = 2;
constexpr int PLAIN_BORDER_WIDTH = 1;

} // namespace

LedBorders::LedBorders(std::function<bool()> active, QObject* parent)
    : QObject(parent), _active(std::move(active)) {
    _led_job.setSingleShot(true);
    connect(&_led_job, &QTimer::timeout, this, &LedBorders::animate_led_borders);
}

void LedBorders::set_panels(const std::vector<QPointer<RoundedFrame>>& panels, const StylePalette& style) {
    _panels = panels;
    _style = style;
}

QStringList LedBorders::wave_colors() const {
    if (_style.led_colors.isEmpty()) {
        return {_style.accent};
    }
    return _style.led_colors;
}

void LedBorders::set_window(QWidget* window) {
    if (_window) {
        _window->removeEventFilter(this);
    }
    _window = window;
    if (_window) {
        _window->installEventFilter(this);
    }
}

bool LedBorders::window_showing() const {
    return !_window || (_window->isVisible() && !_window->isMinimized());
}

bool LedBorders::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Hidden or minimised: the pending frame goes. Shown again: the wave resumes.
            if (!window_showing()) {
                cancel();
            } else if (!frame_pending() && _active && _active()) {
                animate_led_borders();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void LedBorders::cancel() {
    _led_job.stop();
}

void LedBorders::start_led_effect() {
    cancel();
    if (_active && _active()) {
        animate_led_borders();
    } else {
        reset_led_borders();
    }
}

void LedBorders::animate_led_borders() {
    // A frame drawn by hand replaces the pending one: never two chains of frames.
    cancel();
    if (!_active || !_active()) {
        reset_led_borders();
        return;
    }
    const QStringList colors = wave_colors();
    for (std::size_t i = 0; i < _panels.size(); ++i) {
        if (RoundedFrame* panel = _panels[i].data()) {
            panel->set_border(led_wave_color(colors, _led_phase, static_cast<double>(i) * PANEL_OFFSET),
                              LED_BORDER_WIDTH);
        }
    }
    const double count = static_cast<double>(std::max<qsizetype>(colors.size(), 1));
    _led_phase = std::fmod(_led_phase + PHASE_STEP, count);
    if (window_showing()) {
        _led_job.start(FRAME_INTERVAL_MS);
    }
}

void LedBorders::reset_led_borders() {
    for (const auto& panel : _panels) {
        if (panel) {
            panel->set_border(_style.border, PLAIN_BORDER_WIDTH);
        }
    }
}
