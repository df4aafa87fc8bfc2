#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>

#include <array>

// A card or box that paints its own rounded rectangle: fill, border (colour and width can change
// every few milliseconds for the LED effect) and an optional backdrop picture clipped to the
// rounded shape (the frosted-glass look). Children are laid out normally on top.
class RoundedFrame : public QFrame {
    Q_OBJECT
public:
    explicit RoundedFrame(QWidget* parent = nullptr, int radius = 14, const QString& fill = QString(),
                          const QString& border = QString(), int border_width = 1);

    void set_fill(const QString& color);
    void set_border(const QString& color, int width);
    void set_backdrop(const QPixmap& picture);
    void clear_backdrop();

    [[nodiscard]] int radius() const { return _radius; }
    [[nodiscard]] QString fill_color() const { return _fill.isValid() ? _fill.name() : QString(); }
    [[nodiscard]] QString border_color() const { return _border.isValid() ? _border.name() : QString(); }
    [[nodiscard]] int border_width() const { return _border_width; }
    [[nodiscard]] const QPixmap& backdrop() const { return _backdrop; }
    // The band along the edge that a border of `width` pixels can touch, corners included: what a
    // change of border repaints (the children, well inside it, are left alone).
    [[nodiscard]] QRegion border_region(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] bool bordered() const { return _border.isValid() && _border_width > 0; }
    [[nodiscard]] QPainterPath body_shape(int border_width) const;
    // Splits the card into pieces for the current size and border width; false when the frame is
    // too small for its corners to stay apart, or its border lets the body show through.
    bool pieces();
    // The fill, then the backdrop clipped to `shape` (the clip stays set).
    void draw_body(QPainter& painter, const QPainterPath& shape) const;
    void paint_body_part(QPainter& painter, const QRect& part);
    void paint_in_pieces(QPainter& painter, const QRect& area);
    void paint_whole(QPainter& painter, const QRegion& area);
    void drop_body() {
        _body = QPixmap();
        _body_corners = {};
    }
    void drop_pieces() {
        drop_body();
        _pieces_ready = false;
    }

    int _radius;
    QColor _fill;
    QColor _border;
    int _border_width;
    QPixmap _backdrop;

    // The card is painted in pieces: its four corners as small pictures (the body clipped to the
    // rounded shape, and the border's arc kept as white coverage, lit in the border's colour
    // whenever that changes), the straight border runs as filled rectangles, and everything
    // between straight from the fill or the backdrop. No picture of the whole card is kept.
    bool _pieces_ready = false;
    bool _in_pieces = false;
    std::array<QRect, 4> _runs;
    std::array<QRect, 4> _corner_boxes;
    std::array<QRect, 3> _inner; // the body outside the corners: middle band, top and bottom
    std::array<QImage, 4> _body_corners;
    std::array<QImage, 4> _corner_masks;
    std::array<QImage, 4> _corners_lit;
    QColor _lit_color;
    QPixmap _body; // the whole body, only for cards too small to split

    mutable QRegion _band;
    mutable QSize _band_size;
    mutable int _band_width = -1;
};
