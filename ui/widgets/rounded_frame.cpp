#include "ui/widgets/rounded_frame.h"

#include <QPaintEvent>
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
    drop_body();
    update();
}

void RoundedFrame::set_border(const QString& color, int width) {
    const QColor next = color.isEmpty() ? QColor() : QColor(color);
    if (next == _border && width == _border_width) {
        return;
    }
    const int touched = std::max(width, _border_width);
    if (width != _border_width || next.isValid() != _border.isValid() || next.alpha() != _border.alpha()) {
        drop_pieces(); // the body's shape and the corners follow the border's width
    }
    _border = next;
    _border_width = width;
    // Only the band the border lies in: the LED effect changes it many times a second, and a
    // full repaint would redraw every child of the card each time.
    update(border_region(touched));
}

QRegion RoundedFrame::border_region(int width) const {
    if (width == _band_width && size() == _band_size) {
        return _band;
    }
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
    _band = band;
    _band_size = size();
    _band_width = width;
    return band;
}

void RoundedFrame::set_backdrop(const QPixmap& picture) {
    _backdrop = picture;
    drop_body();
    update();
}

void RoundedFrame::clear_backdrop() {
    _backdrop = QPixmap();
    drop_body();
    update();
}

void RoundedFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    drop_pieces();
}

QPainterPath RoundedFrame::body_shape(int border_width) const {
    const qreal inset = border_width / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal r = std::min<qreal>(_radius, std::min(box.width(), box.height()) / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    return shape;
}

bool RoundedFrame::pieces() {
    if (_pieces_ready) {
        return _in_pieces;
    }
    _pieces_ready = true;
    _in_pieces = false;
    _corner_masks = {};
    _corners_lit = {};
    _lit_color = QColor();
    const int w = bordered() ? _border_width : 0;
    const int W = width();
    const int H = height();
    // Under a straight run the body is hidden only by an opaque border.
    if (W <= 0 || H <= 0 || (w > 0 && _border.alpha() != 255)) {
        return false;
    }
    const qreal inset = w / 2.0;
    const qreal r = std::max<qreal>(std::min<qreal>(_radius, std::min(W - w, H - w) / 2.0), 0.0);
    // Past this distance from a corner the card is straight: the border covers exactly the outer
    // w pixels (it runs from the edge to w pixels in, on whole pixels) and the body the rest.
    const int c = static_cast<int>(std::ceil(inset + r));
    if (2 * c > W || 2 * c > H) {
        return false;
    }
    _corner_boxes = {QRect(0, 0, c, c), QRect(W - c, 0, c, c), QRect(0, H - c, c, c), QRect(W - c, H - c, c, c)};
    _inner = {QRect(0, c, W, H - 2 * c), QRect(c, 0, W - 2 * c, c), QRect(c, H - c, W - 2 * c, c)};
    _runs = {};
    if (w > 0) {
        _runs = {QRect(c, 0, W - 2 * c, w), QRect(c, H - w, W - 2 * c, w), QRect(0, c, w, H - 2 * c),
                 QRect(W - w, c, w, H - 2 * c)};
        if (c > 0) {
            const QPainterPath shape = body_shape(w);
            for (std::size_t i = 0; i < _corner_boxes.size(); ++i) {
                QImage mask(c, c, QImage::Format_ARGB32_Premultiplied);
                mask.fill(Qt::transparent);
                QPainter painter(&mask);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.translate(-_corner_boxes[i].topLeft());
                painter.setPen(QPen(Qt::white, w));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(shape);
                painter.end();
                _corner_masks[i] = std::move(mask);
            }
        }
    }
    _in_pieces = true;
    return true;
}

void RoundedFrame::draw_body(QPainter& painter, const QPainterPath& shape) const {
    if (_fill.isValid()) {
        painter.fillPath(shape, _fill);
    }
    if (!_backdrop.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setClipPath(shape);
        painter.drawPixmap(rect(), _backdrop);
    }
}

void RoundedFrame::paint_body_part(QPainter& painter, const QRect& part) {
    if (part.isEmpty()) {
        return;
    }
    if (_fill.isValid() && (_backdrop.isNull() || _backdrop.hasAlphaChannel())) {
        painter.fillRect(part, _fill);
    }
    if (_backdrop.isNull()) {
        return;
    }
    if (_backdrop.size() == size()) {
        painter.drawPixmap(part.topLeft(), _backdrop, part);
    } else if (_backdrop.width() == 1 && _backdrop.height() == 1 && !_backdrop.hasAlphaChannel()) {
        // A plain colour (the glass before its first picture).
        painter.fillRect(part, _backdrop.toImage().pixelColor(0, 0));
    } else {
        // A picture cut for another size (the window is being resized): stretched until the
        // next one arrives.
        painter.save();
        painter.setClipRect(part, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(rect(), _backdrop);
        painter.restore();
    }
}

void RoundedFrame::paint_in_pieces(QPainter& painter, const QRect& area) {
    for (const QRect& part : _inner) {
        paint_body_part(painter, part & area);
    }
    const bool corners = _corner_boxes[0].width() > 0;
    if (corners && _body_corners[0].isNull() && (_fill.isValid() || !_backdrop.isNull())) {
        const QPainterPath shape = body_shape(bordered() ? _border_width : 0);
        for (std::size_t i = 0; i < _corner_boxes.size(); ++i) {
            QImage corner(_corner_boxes[i].size(), QImage::Format_ARGB32_Premultiplied);
            corner.fill(Qt::transparent);
            QPainter p(&corner);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(-_corner_boxes[i].topLeft());
            draw_body(p, shape);
            p.end();
            _body_corners[i] = std::move(corner);
        }
    }
    if (!_body_corners[0].isNull()) {
        for (std::size_t i = 0; i < _corner_boxes.size(); ++i) {
            if (_corner_boxes[i].intersects(area)) {
                painter.drawImage(_corner_boxes[i].topLeft(), _body_corners[i]);
            }
        }
    }
    if (!bordered()) {
        return;
    }
    for (const QRect& run : _runs) {
        const QRect part = run & area;
        if (!part.isEmpty()) {
            painter.fillRect(part, _border);
        }
    }
    if (!corners) {
        return;
    }
    if (_lit_color != _border) {
        for (std::size_t i = 0; i < _corner_masks.size(); ++i) {
            QImage lit = _corner_masks[i];
            QPainter tint(&lit);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(lit.rect(), _border);
            tint.end();
            _corners_lit[i] = std::move(lit);
        }
        _lit_color = _border;
    }
    for (std::size_t i = 0; i < _corner_boxes.size(); ++i) {
        if (_corner_boxes[i].intersects(area)) {
            painter.drawImage(_corner_boxes[i].topLeft(), _corners_lit[i]);
        }
    }
}

void RoundedFrame::paint_whole(QPainter& painter, const QRegion& area) {
    if (_body.isNull()) {
        _body = QPixmap(size());
        _body.fill(Qt::transparent);
        QPainter p(&_body);
        p.setRenderHint(QPainter::Antialiasing, true);
        draw_body(p, body_shape(bordered() ? _border_width : 0));
    }
    painter.setClipRegion(area);
    painter.drawPixmap(0, 0, _body);
    if (bordered()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(_border, _border_width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(body_shape(_border_width));
    }
}

void RoundedFrame::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!pieces()) {
        paint_whole(painter, event->region());
        return;
    }
    // One rectangle of the dirty area at a time: with a single rectangle as its clip the raster
    // engine copies and fills pixels directly, while a clip made of many rectangles (the border
    // band) sends every line through span fills handed out to worker threads, which the LED
    // effect would pay for dozens of times a second.
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        paint_in_pieces(painter, area);
    }
}
