#pragma once

#include <QSize>

// The window's opening size and minimum size on a screen: the wanted sizes, each lowered to
// the room the screen leaves for the window's inside (its available area less the window
// frame), never raised.
struct WindowSizes {
    QSize size;
    QSize minimum;
};
WindowSizes fit_window_sizes(QSize wanted_size, QSize wanted_minimum, QSize room);
