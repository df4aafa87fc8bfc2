/*
 * Draws a rounded progress bar whose geometry is worked out by shape_for from sizes, mode, value
 * and sliding position alone. The setters store state and request a repaint; paintEvent then takes
 * a fresh Shape and paints backdrop, track, fill and label in that order. While the block slides,
 * _animate moves it one step and arms the single-shot timer for the next, until stop breaks that
 * chain.
 */
#include "ui/widgets/canvas_progress_bar.h"

#include "looks/readable_colors.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ANIMATION_INTERVAL_MS = 70;
constexpr double ANIMATION_STEP = 0.035;
constexpr int MIN_DRAW_WIDTH = 10;

// Half the shorter side is the limit: a box 4 wide and 18 high asked for radius 9 gets 2. A
// negative result becomes 0.
double clamped_radius(const QRectF& box, double radius) {
    return std::max(0.0, std::min({radius, box.width() / 2.0, box.height() / 2.0}));
}

void fill_round_rect(QPainter& painter, const QRectF& box, double radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, color);
}

} // namespace

CanvasProgressBar::Shape CanvasProgressBar::shape_for(int width, int height, int requested_height,
                                                      const QString& mode, double value,
                                                      double indeterminate_pos) {
    const double w = std::max(width, MIN_DRAW_WIDTH);
    // The requested height is a minimum, so the track can be taller than a widget squeezed below
    // it; the widget then cuts it off.
    const double h = std::max(height, requested_height);
    const double r = h / 2.0;
    Shape shape;
    shape.track = QRectF(0.0, 0.0, w, h);
    shape.track_radius = clamped_radius(shape.track, r);
    if (mode == u"indeterminate") {
        const double block = std::max(0.22 * w, 45.0);
        // The position runs over the width plus one block, so the block enters and leaves
        // completely. With w = 200 the block is 45 wide: position 0 puts its left edge at -45,
        // just out of sight, and 0.5 puts it at 77.5.
        const double x1 = (w + block) * indeterminate_pos - block;
        const double left = std::max(0.0, x1);
        const double right = std::min(w, x1 + block);
        // At position 0 both edges come out as 0, so no fill is set and just the track is drawn.
        if (right > left) {
            shape.fill = QRectF(QPointF(left, 0.0), QPointF(right, h));
        }
    } else {
        const double f = w * value;
        // With w = 200 and h = 18, a value of 0.02 gives 4, which is widened to 18; exactly 0
        // leaves the fill unset.
        if (f > 0.0) {
            // Any progress at all shows at least a full disc.
            shape.fill = QRectF(QPointF(0.0, 0.0), QPointF(std::max(f, h), h));
        }
    }
    if (shape.fill) {
        // The fill gets its own limit because a block partly past an edge can be narrower than the
        // track is high.
        shape.fill_radius = clamped_radius(*shape.fill, r);
    }
    return shape;
}

CanvasProgressBar::CanvasProgressBar(QWidget* parent, int height, const QString& bg_color,
                                     const QString& fill_color, const QString& text_color,
                                     const QString& canvas_bg)
    : QWidget(parent), _height(height), _bg_color(bg_color),
      _fill_color(fill_color), _text_color(text_color), _canvas_bg(canvas_bg) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    _indeterminate_job.setSingleShot(true);
    connect(&_indeterminate_job, &QTimer::timeout, this, &CanvasProgressBar::_animate);
}

QSize CanvasProgressBar::sizeHint() const {
    return {MIN_DRAW_WIDTH, _height};
}

QSize CanvasProgressBar::minimumSizeHint() const {
    return {MIN_DRAW_WIDTH, _height};
}

void CanvasProgressBar::configure(const std::optional<QString>& mode, std::optional<int> height) {
    // Changing the mode here affects drawing alone; the timer is neither started nor stopped.
    if (mode) {
        _mode = *mode;
    }
    if (height) {
        _height = *height;
        // Both size hints return the requested height and the vertical policy is Fixed, so the
        // layout must be told to ask again.
        updateGeometry();
    }
    update();
}

void CanvasProgressBar::set(double value) {
    // NaN is caught first because clamping relies on comparisons, which are all false for it.
    _value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    update();
}

void CanvasProgressBar::set(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    set(ok ? number : 0.0);
}

void CanvasProgressBar::start() {
    _mode = u"indeterminate"_s;
    // A running animation already has its next step pending; a second chain would double the speed.
    if (!_indeterminate_job.isActive()) {
        _animate();
    }
}

void CanvasProgressBar::stop() {
    // The sliding position is kept, so a later start goes on from where the block stopped.
    _indeterminate_job.stop();
    _mode = u"determinate"_s;
    update();
}

void CanvasProgressBar::_animate() {
    // Wraps past the end: 0.98 becomes 0.015. A full pass takes about 29 steps, roughly two
    // seconds at 70 ms each.
    _indeterminate_pos = std::fmod(_indeterminate_pos + ANIMATION_STEP, 1.0);
    update();
    _indeterminate_job.start(ANIMATION_INTERVAL_MS);
}

void CanvasProgressBar::set_text(const QString& text) {
    if (_text != text) {
        _text = text;
        update();
    }
}

CanvasProgressBar::Shape CanvasProgressBar::current_shape() const {
    return shape_for(width(), height(), _height, _mode, _value, _indeterminate_pos);
}

void CanvasProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // This colour stays visible in the corners outside the rounded track.
    painter.fillRect(rect(), QColor(_canvas_bg));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Shape shape = current_shape();
    fill_round_rect(painter, shape.track, shape.track_radius, QColor(_bg_color));
    if (shape.fill) {
        fill_round_rect(painter, *shape.fill, shape.fill_radius, QColor(_fill_color));
    }
    const QString label = text();
    if (!label.isEmpty()) {
        QFont font(u"Segoe UI"_s, 9);
        font.setBold(true);
        painter.setFont(font);
        // The text reads on both: drawn once clipped to the track outside the fill, once to the fill.
        QPainterPath fill_area;
        if (shape.fill) {
            fill_area.addRoundedRect(*shape.fill, shape.fill_radius, shape.fill_radius);
        }
        QPainterPath track_area;
        track_area.addRect(rect());
        painter.save();
        // Both passes centre the label in the same track rectangle under complementary clips, so a
        // letter crossing the fill's edge changes colour there without shifting.
        painter.setClipPath(track_area.subtracted(fill_area));
        painter.setPen(QColor(text_color_on_track()));
        painter.drawText(shape.track, Qt::AlignCenter, label);
        painter.restore();
        if (shape.fill) {
            painter.setClipPath(fill_area);
            painter.setPen(QColor(text_color_on_fill()));
            painter.drawText(shape.track, Qt::AlignCenter, label);
        }
    }
}

void CanvasProgressBar::set_alternative_text_color(const QString& color) {
    _alternative_text_color = color;
    update();
}

QString CanvasProgressBar::text_color_on_track() const {
    // Worked out afresh on each call from the four current colours, so a new alternative colour
    // needs no other refresh.
    return progress_inks(_bg_color, _fill_color, _text_color, _alternative_text_color).on_track;
}

QString CanvasProgressBar::text_color_on_fill() const {
    return progress_inks(_bg_color, _fill_color, _text_color, _alternative_text_color).on_fill;
}
