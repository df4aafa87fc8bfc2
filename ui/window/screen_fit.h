#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

// Keeps a top-level window within its screen: the opening and minimum sizes are lowered to the
// screen's available area (less the window frame) now, and again once the window is shown and
// its real frame is known.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    ScreenFit(QWidget* window, QSize wanted_size, QSize wanted_minimum);

    // The room for the window's inside on its screen, given the frame around it.
    static QSize room_for(const QWidget* window);
    void fit(bool resize_window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    QSize _wanted_size;
    QSize _wanted_minimum;
    bool _shown = false;
};
