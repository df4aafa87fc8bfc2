#include "ui/widgets/grid_place.h"

QGridLayout* bare_grid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

QWidget* grid_place(QGridLayout* grid, QWidget* widget, int row, int column, Pad pad, Sticky sticky, int row_span,
                    int column_span) {
    auto* holder = new QWidget(grid->parentWidget());
    holder->setAttribute(Qt::WA_TranslucentBackground);
    holder->setObjectName(widget->objectName().isEmpty() ? QStringLiteral("cell") : widget->objectName() + QStringLiteral("_cell"));
    auto* inner = new QGridLayout(holder);
    inner->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
    inner->setSpacing(0);
    widget->setParent(holder);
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
    inner->addWidget(widget, 0, 0, align);
    if (sticky == Sticky::Fill || sticky == Sticky::Stretch) {
        inner->setColumnStretch(0, 1);
    }
    if (sticky == Sticky::Fill) {
        inner->setRowStretch(0, 1);
    }
    grid->addWidget(holder, row, column, row_span, column_span);
    return holder;
}
