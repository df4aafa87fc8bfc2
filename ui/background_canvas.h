#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// The full-window surface behind every card: its plain colour, and the composed background
// picture on top of it from its top left corner once there is one.
class BackgroundCanvas : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundCanvas(QWidget* parent = nullptr, const QString& canvas_bg = QString());

    void set_picture(const QPixmap& picture);
    [[nodiscard]] const QPixmap& picture() const { return _picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _canvas_bg;
    QPixmap _picture;
};
