#pragma once

#include "looks/style_palette.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

// The three-position style switch of the header.
class StyleSlider : public QWidget {
    Q_OBJECT
public:
    struct Mode {
        const char* value;
        const char* label;
        const char* picture;
        const char* letter;
    };
    static const std::array<Mode, 3> MODES;

    // Shows `current` (a style's value); a choice goes to `command`, which decides what happens.
    StyleSlider(QWidget* parent, const QString& current, std::function<void(const QString& label)> command,
                const StylePalette& style, int width = 204, int height = 44);

    // Shows the lower-cased label when it names a style, else "premium".
    void set(const QString& label);
    [[nodiscard]] const QString& current() const { return _current; }
    // A choice at horizontal position x (what a click or a drag does).
    void _choose_from_event(double x);
    void draw() { update(); }

    [[nodiscard]] bool has_picture(int position) const;
    [[nodiscard]] std::optional<QImage> picture(int position) const;
    // The position a horizontal coordinate falls in (segment = width / 3, clamped to 0..2).
    [[nodiscard]] int position_at(double x) const;
    // The position of the style shown; position 0 for anything else.
    [[nodiscard]] int active_position() const;
    [[nodiscard]] double segment_width() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString _current;
    std::function<void(const QString&)> _command;
    StylePalette _style;
    int _width, _height;
    std::array<std::optional<QImage>, 3> _images;
};
