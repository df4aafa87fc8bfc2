#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <vector>

// One part of the composed background picture and where it lies on the canvas. The picture is
// kept only in parts: where the glass panels cover the canvas it never shows.
struct PicturePiece {
    QRect place;
    QPixmap picture;
};

// Paints the pieces that meet `area` (one clip rectangle at a time: the raster engine then copies
// pixels directly).
void paint_picture_pieces(QPainter& painter, const std::vector<PicturePiece>& pieces, const QRegion& area);

// The full-window surface behind every card: its plain colour, and the composed background
// picture on top of it once there is one.
class BackgroundCanvas : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundCanvas(QWidget* parent = nullptr, const QString& canvas_bg = QString());

    void set_pieces(std::vector<PicturePiece> pieces);
    [[nodiscard]] const std::vector<PicturePiece>& pieces() const { return _pieces; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _canvas_bg;
    std::vector<PicturePiece> _pieces;
};
