#include "ui/rounded_frame.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

RoundedFrame::RoundedFrame(QWidget* parent, int radius, const QString& fill, const QString& border,
                           int border_width)
    : QFrame(parent), _radius(radius), _fill(fill.isEmpty() ? QColor() : QColor(fill)),
      _border(border.isEmpty() ? QColor() : QColor(border)), _border_width(border_width) {
    setAttribute(Qt::WA_StyledBackground, false);
    setFrameShape(QFrame::NoFrame);
    const int margin = _border.isValid() ? _border_width : 0;
    setContentsMargins(margin, margin, margin, margin);
}

void RoundedFrame::set_fill(const QString& color) {
    _fill = color.isEmpty() ? QColor() : QColor(color);
    _body = QPixmap();
    update();
}

void RoundedFrame::set_border(const QString& color, int width) {
    const QColor next = color.isEmpty() ? QColor() : QColor(color);
    if (next == _border && width == _border_width) {
        return;
    }
    const int touched = std::max(width, _border_width);
    if (width != _border_width || next.isValid() != _border.isValid()) {
        _body = QPixmap(); // the body's shape follows the border's width
    }
    _border = next;
    _border_width = width;
    // Only the band the border lies in: the LED effect changes it many times a second, and a
    // full repaint would redraw every child of the card each time.
    update(border_region(touched));
}

QRegion RoundedFrame::border_region(int width) const {
    const QRect box = rect();
    // The stroke is centred on a line inset by half its width and spreads one more pixel with
    // anti-aliasing; along a straight edge it stays within width + 2 pixels.
    const int edge = std::max(width, 0) + 2;
    QRegion band = QRegion(box).subtracted(QRegion(box.adjusted(edge, edge, -edge, -edge)));
    // In a corner the arc bows inwards by r (1 - 1/sqrt 2) at its middle.
    const int r = std::min(_radius, std::min(box.width(), box.height()) / 2);
    const int corner = static_cast<int>(std::ceil(r * (1.0 - 1.0 / std::sqrt(2.0)))) + edge + 1;
    if (corner > edge) {
        band += QRegion(box.left(), box.top(), corner, corner);
        band += QRegion(box.right() - corner + 1, box.top(), corner, corner);
        band += QRegion(box.left(), box.bottom() - corner + 1, corner, corner);
        band += QRegion(box.right() - corner + 1, box.bottom() - corner + 1, corner, corner);
    }
    return band;
}

void RoundedFrame::set_backdrop(const QPixmap& picture) {
    _backdrop = picture;
    _body = QPixmap();
    update();
}

void RoundedFrame::clear_backdrop() {
    _backdrop = QPixmap();
    _body = QPixmap();
    update();
}

void RoundedFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _body = QPixmap();
}

const QPixmap& RoundedFrame::body() {
    // Fill and backdrop, clipped to the rounded shape, drawn once per size and picture: a border
    // change (many a second with the LED effect) then only copies the part it repaints.
    if (_body.isNull() && width() > 0 && height() > 0) {
        _body = QPixmap(size());
        _body.fill(Qt::transparent);
        QPainter painter(&_body);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPainterPath shape = body_shape(_border.isValid() ? _border_width : 0);
        if (_fill.isValid()) {
            painter.fillPath(shape, _fill);
        }
        if (!_backdrop.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setClipPath(shape);
            painter.drawPixmap(rect(), _backdrop);
        }
    }
    return _body;
}

QPainterPath RoundedFrame::body_shape(int border_width) const {
    const qreal inset = border_width / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal r = std::min<qreal>(_radius, std::min(box.width(), box.height()) / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    return shape;
}

void RoundedFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, body());
    if (_border.isValid() && _border_width > 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(_border, _border_width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(body_shape(_border_width));
    }
}
