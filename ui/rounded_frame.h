#pragma once

#include <QColor>
#include <QFrame>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>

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
    const QPixmap& body();
    [[nodiscard]] QPainterPath body_shape(int border_width) const;

    int _radius;
    QColor _fill;
    QColor _border;
    int _border_width;
    QPixmap _backdrop;
    QPixmap _body; // fill and backdrop in the rounded shape, drawn on first need
};
