#include "ui/widgets/grid_place.h"

QGridLayout* bare_grid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

QGridLayout* grid_place(QGridLayout* grid, QWidget* widget, int row, int column, Pad pad, Sticky sticky, int row_span,
                        int column_span) {
    // The cell is a layout of its own whose margins are the spacing: Qt grids have no per-cell
    // padding, and a nested layout gives it without a widget in between.
    auto* cell = new QGridLayout;
    cell->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
    cell->setSpacing(0);
    Qt::Alignment align;
    switch (sticky) {
    case Sticky::Stretch:
        align = Qt::AlignVCenter;
        break;
    case Sticky::Fill:
        align = {};
        break;
    case Sticky::Left:
        align = Qt::AlignLeft | Qt::AlignVCenter;
        break;
    case Sticky::Right:
        align = Qt::AlignRight | Qt::AlignVCenter;
        break;
    case Sticky::Center:
        align = Qt::AlignCenter;
        break;
    }
    cell->addWidget(widget, 0, 0, align);
    if (sticky == Sticky::Fill || sticky == Sticky::Stretch) {
        cell->setColumnStretch(0, 1);
    }
    if (sticky == Sticky::Fill) {
        cell->setRowStretch(0, 1);
    }
    grid->addLayout(cell, row, column, row_span, column_span);
    return cell;
}
