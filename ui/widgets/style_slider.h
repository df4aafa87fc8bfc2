#pragma once

#include "looks/style_palette.h"
#include "settings/ui_var.h"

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

    StyleSlider(QWidget* parent, TextVar* variable, std::function<void(const QString& label)> command,
                const StylePalette& style, int width = 204, int height = 44);

    // Stores the lower-cased label when it names a style, else "premium"; redraws.
    void set(const QString& label);
    // A choice at horizontal position x (what a click or a drag does).
    void _choose_from_event(double x);
    void draw() { update(); }

    [[nodiscard]] bool has_picture(int position) const;
    [[nodiscard]] std::optional<QImage> picture(int position) const;
    // The position a horizontal coordinate falls in (segment = width / 3, clamped to 0..2).
    [[nodiscard]] int position_at(double x) const;
    // The position whose value the variable holds; position 0 for anything else.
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
    TextVar* _variable;
    std::function<void(const QString&)> _command;
    StylePalette _style;
    int _width, _height;
    std::array<std::optional<QImage>, 3> _images;
};
