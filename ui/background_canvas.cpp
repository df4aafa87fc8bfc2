#include "ui/background_canvas.h"

#include <QPaintEvent>
#include <QPainter>

BackgroundCanvas::BackgroundCanvas(QWidget* parent, const QString& canvas_bg)
    : QWidget(parent), _canvas_bg(canvas_bg.isEmpty() ? QColor() : QColor(canvas_bg)) {
    // Everything is painted here; the system need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent, _canvas_bg.isValid());
}

void BackgroundCanvas::set_picture(const QPixmap& picture) {
    _picture = picture;
    update();
}

void BackgroundCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Rectangle by rectangle: the raster engine copies pixels directly under a one-rectangle clip.
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        if (_canvas_bg.isValid()) {
            painter.fillRect(area, _canvas_bg);
        }
        if (!_picture.isNull()) {
            painter.drawPixmap(area.topLeft(), _picture, area);
        }
    }
}
