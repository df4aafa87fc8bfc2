/*
 * Paints a fixed-size, three-segment style selector and turns mouse and keyboard input into a
 * callback. The pictures are loaded once in the constructor; painting then works from those, the
 * palette and `_current`. Clicks, drags and arrow keys all become an x coordinate, which
 * `_choose_from_event` maps to a segment and reports through `_command`. That path leaves
 * `_current` alone, so the knob moves only when the owner answers with `set()`, which stores the
 * style and repaints.
 */
#include "ui/widgets/style_slider.h"

#include "base/app_paths.h"
#include "ui/widgets/picture_file.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int PICTURE_BOX = 34;

// The selector's rounded rectangle is six overlapping pieces, each outlined: the outline colour
// therefore also traces the seams inside the shape, which is part of the selector's look.
void draw_pieced_round_rect(QPainter& painter, double x1, double y1, double x2, double y2, double radius,
                            const QColor& fill, const QColor& outline) {
    // The radius is held to half the shorter side, so opposite arcs never overlap: a box 20 high
    // asked for radius 18 gets 10. The outer limit of 0 covers a box whose corners have crossed.
    const double r = std::max(0.0, std::min({radius, (x2 - x1) / 2.0, (y2 - y1) / 2.0}));
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(fill);
    const double d = 2.0 * r;
    // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock, so a
    // start of 90 * 16 with the same span is the top-left quarter.
    painter.drawPie(QRectF(x1, y1, d, d), 90 * 16, 90 * 16);
    painter.drawPie(QRectF(x2 - d, y1, d, d), 0, 90 * 16);
    painter.drawPie(QRectF(x2 - d, y2 - d, d, d), 270 * 16, 90 * 16);
    painter.drawPie(QRectF(x1, y2 - d, d, d), 180 * 16, 90 * 16);
    painter.drawRect(QRectF(QPointF(x1 + r, y1), QPointF(x2 - r, y2)));
    painter.drawRect(QRectF(QPointF(x1, y1 + r), QPointF(x2, y2 - r)));
}

// RGBA, shrunk to fit the box with its proportions kept; a smaller picture keeps its size.
std::optional<QImage> load_picture(const QString& path) {
    QImage image = read_picture_file(path);
    if (image.isNull()) {
        return std::nullopt;
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    // The larger side decides the scale: 68 x 34 becomes 34 x 17.
    if (image.width() > PICTURE_BOX || image.height() > PICTURE_BOX) {
        image = image.scaled(PICTURE_BOX, PICTURE_BOX, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace

// The order here is the order on screen, and `_images` uses the same indices. Each value must
// equal its label in lower case, because `set()` lowers what it is given; a new style must also be
// added to the names checked there.
const std::array<StyleSlider::Mode, 3> StyleSlider::MODES = {{
    {"premium", "Premium", "premium_diamond.png", "P"},
    {"classic", "Classic", "classic_window.png", "C"},
    {"gamer", "Gamer", "gamer_glasses.png", "G"},
}};

StyleSlider::StyleSlider(QWidget* parent, const QString& current,
                         std::function<void(const QString& label)> command, const StylePalette& style,
                         int width, int height)
    : QWidget(parent), _current(current), _command(std::move(command)), _style(style), _width(width),
      _height(height) {
    setFixedSize(_width, _height);
    // Reachable with Tab; Left and Right then pick the neighbouring style.
    setFocusPolicy(Qt::TabFocus);
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        _images[i] = load_picture(
            runtime_resource_path(u"assets/theme_selector/"_s + QLatin1String(MODES[i].picture)));
    }
}

bool StyleSlider::has_picture(int position) const {
    // The range is tested before the cast, since a negative position would turn into a huge index.
    return position >= 0 && position < static_cast<int>(_images.size()) &&
           _images[static_cast<std::size_t>(position)].has_value();
}

std::optional<QImage> StyleSlider::picture(int position) const {
    if (!has_picture(position)) {
        return std::nullopt;
    }
    return _images[static_cast<std::size_t>(position)];
}

double StyleSlider::segment_width() const {
    return static_cast<double>(_width) / static_cast<double>(MODES.size());
}

int StyleSlider::position_at(double x) const {
    const double raw = x / segment_width();
    // A zero width with x at 0 gives 0/0; NaN would pass through the clamp below, and its
    // conversion to int is undefined.
    if (std::isnan(raw)) {
        return 0;
    }
    // Truncation toward zero: anything left of the first segment still counts as position 0.
    const double cut = std::trunc(std::clamp(raw, -1.0, static_cast<double>(MODES.size())));
    // The right edge belongs to the last segment: at width 300, x = 300 gives 3, which is held to
    // 2. A drag past either end likewise stays on the end segment.
    return std::clamp(static_cast<int>(cut), 0, static_cast<int>(MODES.size()) - 1);
}

int StyleSlider::active_position() const {
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        if (_current == QLatin1String(MODES[i].value)) {
            return static_cast<int>(i);
        }
    }
    // The constructor stores its style unchecked, so an unknown one shows the knob on the first
    // segment.
    return 0;
}

void StyleSlider::set(const QString& label) {
    const QString value = label.toLower();
    const bool known = value == u"gamer" || value == u"classic" || value == u"premium";
    // The command is not called from here, so it may itself call this to move the knob or put it
    // back.
    _current = known ? value : u"premium"_s;
    update();
}

void StyleSlider::_choose_from_event(double x) {
    const auto& mode = MODES[static_cast<std::size_t>(position_at(x))];
    // Keeps a drag within the selected segment from calling the command on every move.
    if (_current == QLatin1String(mode.value)) {
        return;
    }
    // The command decides what happens next (rebuild the window or put the knob back); the
    // selector itself changes nothing.
    if (_command) {
        _command(QLatin1String(mode.label));
    }
}

void StyleSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _choose_from_event(event->position().x());
    }
}

void StyleSlider::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int target = std::clamp(active_position() + step, 0, static_cast<int>(MODES.size()) - 1);
    // Aims at the middle of the target segment, well away from rounding at its edges: at width
    // 300, target 1 gives x = 150. At either end the clamped target is the current style, so
    // nothing is reported.
    _choose_from_event((target + 0.5) * segment_width());
}

void StyleSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void StyleSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void StyleSlider::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton) {
        _choose_from_event(event->position().x());
    }
}

void StyleSlider::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(_style.panel));
    painter.setRenderHint(QPainter::Antialiasing, true);

    const double seg = segment_width();
    const int active = active_position();
    painter.save();
    // Half a pixel puts one-pixel outlines on pixel centres: crisp lines, as on a plain canvas.
    painter.translate(0.5, 0.5);
    draw_pieced_round_rect(painter, 1, 1, _width - 2, _height - 2, 18, QColor(_style.inner),
                           QColor(_style.border));
    // The knob keeps 5 pixels from its segment's sides: at width 300, position 1 runs from 105 to
    // 195.
    draw_pieced_round_rect(painter, active * seg + 5, 5, (active + 1) * seg - 5, _height - 6, 14,
                           QColor(_style.glass_button), QColor(_style.glass_highlight));
    // Ends the half-pixel shift, so that the pictures below land on whole pixels.
    painter.restore();
    if (hasFocus()) {
        // The keyboard focus: a ring around the track in the text colour.
        painter.setPen(QPen(QColor(_style.text), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2-pixel pen centred 1 pixel in covers the outer two pixels without being cut off by
        // the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
    }

    QFont font(u"Segoe UI"_s, 16);
    font.setBold(true);
    painter.setFont(font);
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        const QPointF centre(seg * static_cast<double>(i) + seg / 2.0, _height / 2.0);
        if (const auto& image = _images[i]) {
            const QPointF corner = centre - QPointF(image->width() / 2.0, image->height() / 2.0);
            // An odd-sized picture would start on a half pixel and be blurred: centre 50 and width
            // 33 give 33.5, rounded to 34.
            painter.drawImage(QPointF(std::round(corner.x()), std::round(corner.y())), *image);
        } else {
            // Only the letter, drawn when the picture did not load, changes colour with the
            // selection; a picture looks the same either way.
            const bool is_active = static_cast<int>(i) == active;
            painter.setPen(QColor(is_active ? _style.accent : _style.muted));
            const QRectF cell(centre.x() - seg / 2.0, 0, seg, _height);
            painter.drawText(cell, Qt::AlignCenter, QLatin1String(MODES[i].letter));
        }
    }
}
