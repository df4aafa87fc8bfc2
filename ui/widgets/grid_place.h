#pragma once

#include <QGridLayout>
#include <QWidget>

// Outer spacing around a widget in its grid cell, in pixels.
struct Pad {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    static Pad all(int v) { return {v, v, v, v}; }
    static Pad xy(int x, int y) { return {x, x, y, y}; }
};

// How a widget sits in its cell: stretched east-west, filling the cell, or aligned left/right
// (vertically centred, at its natural size), or centred.
enum class Sticky { Stretch, Fill, Left, Right, Center };

// Places `widget` in a grid cell with outer spacing: a nested layout whose margins are the
// spacing fills the cell and holds the widget as `sticky` says.
QGridLayout* grid_place(QGridLayout* grid, QWidget* widget, int row, int column, Pad pad, Sticky sticky,
                        int row_span = 1, int column_span = 1);

// A grid layout with no margins and no spacing of its own, installed on `parent`.
QGridLayout* bare_grid(QWidget* parent);
