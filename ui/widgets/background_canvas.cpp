/*
 * Fills a widget with its plain colour and lays picture pieces over it, both limited to the region
 * being repainted. New pieces arrive through set_pieces, which only requests a repaint, so they
 * show at the next paintEvent.
 */
#include "ui/widgets/background_canvas.h"

#include <QPaintEvent>
#include <QPainter>

void paint_picture_pieces(QPainter& painter, const std::vector<PicturePiece>& pieces, const QRegion& area) {
    for (const QRect& rect : area) {
        for (const PicturePiece& piece : pieces) {
            const QRect part = rect & piece.place;
            if (!part.isEmpty()) {
                // Each clip replaces the last and none is restored, so the caller's painter comes
                // back with it changed.
                painter.setClipRect(part);
                // The source is counted from the piece's own corner: with a piece at (100, 50), a
                // part at (120, 60) reads from (20, 10).
                painter.drawPixmap(part.topLeft(), piece.picture, part.translated(-piece.place.topLeft()));
            }
        }
    }
}

BackgroundCanvas::BackgroundCanvas(QWidget* parent, const QString& canvas_bg)
    : QWidget(parent), _canvas_bg(canvas_bg.isEmpty() ? QColor() : QColor(canvas_bg)) {
    // Everything is painted here; the system need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent, _canvas_bg.isValid());
}

void BackgroundCanvas::set_pieces(std::vector<PicturePiece> pieces) {
    _pieces = std::move(pieces);
    update();
}

void BackgroundCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (_canvas_bg.isValid()) {
        for (const QRect& area : event->region()) {
            painter.fillRect(area, _canvas_bg);
        }
    }
    paint_picture_pieces(painter, _pieces, event->region());
}
