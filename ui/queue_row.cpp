/*
 * Builds one queue row as a tree of widgets from a RowModel. The constructor fills a one-row grid
 * from left to right, wrapping each widget in its own small layout through add_cell, and connects
 * the controls to the caller's callbacks. Each callback gets the position the row was built with.
 * column_of reads the same grid back to tell which column a widget landed in, so it depends on the
 * wrapping done by add_cell.
 */
#include "ui/queue_row.h"

#include "ui/widget_styles.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ROW_RADIUS = 14;
constexpr int NUMBER_WIDTH = 26;
constexpr QSize PREVIEW_BOX{78, 60};
// Smaller than PREVIEW_BOX by 4 in each direction, so a full-size picture leaves a 2 pixel rim of
// the box visible on every side.
constexpr QSize PREVIEW_PICTURE{74, 56};
constexpr int PREVIEW_RADIUS = 10;
constexpr int TITLE_FONT_SIZE = 13;
constexpr int TITLE_WRAP = 310;
constexpr int LINK_WRAP = 360;
constexpr int COMBO_WIDTH = 132;
constexpr int CONTROL_HEIGHT = 30;
constexpr int CONTROL_RADIUS = 10;
constexpr int RETRY_WIDTH = 86;
constexpr int REMOVE_WIDTH = 34;
constexpr int CHIP_PAD_X = 10;
constexpr int CHIP_PAD_Y = 4;

// Each cell gets its own outer spacing (left, top, right, bottom), which a grid cannot give one
// widget on its own, so every widget sits in a small box layout with those margins.
void add_cell(QGridLayout* grid, QWidget* widget, int column, QMargins spacing, Qt::Alignment align = {}) {
    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(spacing);
    cell->setSpacing(0);
    // With the default empty alignment the widget fills its cell; with one set it keeps its
    // preferred size and is placed inside the cell.
    cell->addWidget(widget, 0, align);
    // The grid takes ownership of the cell. Its item is therefore a layout, not the widget itself,
    // which column_of has to allow for.
    grid->addLayout(cell, 0, column);
}

QLabel* make_chip(QWidget* parent, const RowModel& model) {
    auto* chip = new QLabel(model.chip_text, parent);
    chip->setAlignment(Qt::AlignCenter);
    const QString base = u"QLabel { background-color: "_s + model.chip_fill + u"; color: "_s + model.chip_text_color +
                         u"; padding: "_s + QString::number(CHIP_PAD_Y) + u"px "_s + QString::number(CHIP_PAD_X) +
                         u"px; border-radius: %1px; }"_s;
    // A pill: the radius is half the chip's own height, known only once the text is measured.
    chip->setStyleSheet(base.arg(0));
    // Applies the style sheet now, so that the size hint below already includes the padding.
    chip->ensurePolished();
    const int height = chip->sizeHint().height();
    // Fixing the height keeps the radius valid when the row grows taller. A chip measured at 24
    // pixels stays 24 and gets radius 12.
    chip->setFixedHeight(height);
    chip->setStyleSheet(base.arg(height / 2));
    return chip;
}

QLabel* make_preview(QWidget* parent, const QImage& preview, const StylePalette& palette) {
    auto* label = new QLabel(parent);
    label->setFixedSize(PREVIEW_BOX);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(u"QLabel { background-color: "_s + palette.inner + u"; border-radius: "_s +
                         QString::number(PREVIEW_RADIUS) + u"px; }"_s);
    // A null image leaves just the coloured box, so the columns line up with or without a picture.
    if (!preview.isNull()) {
        QPixmap picture = QPixmap::fromImage(preview);
        if (picture.size() != PREVIEW_PICTURE) {
            // The picture fits inside the limits without distortion: 1920 x 1080 becomes 74 x 41,
            // and the label centres it in the box.
            picture = picture.scaled(PREVIEW_PICTURE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        label->setPixmap(picture);
    }
    return label;
}

// Stacks the title above the link in one widget, so the row's grid can treat both as a single
// column. Both out pointers are written unconditionally and must not be null.
QWidget* make_text_area(QWidget* parent, const RowModel& model, const StylePalette& palette, QLabel** title_out,
                        QLabel** link_out) {
    auto* area = new QWidget(parent);
    area->setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);

    auto* title = make_label(area, model.title, palette.text, TITLE_FONT_SIZE, true);
    title->setWordWrap(true);
    title->setMaximumWidth(TITLE_WRAP);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A QLabel otherwise guesses the format, and a title containing tags could be rendered as
    // markup instead of shown literally.
    title->setTextFormat(Qt::PlainText);
    auto* title_cell = new QHBoxLayout();
    title_cell->setContentsMargins(0, 0, 0, 3);
    title_cell->addWidget(title, 1);
    // Takes the width the title cannot use: past its 310 pixel maximum the surplus goes here,
    // keeping the text at the left.
    title_cell->addStretch(0);
    grid->addLayout(title_cell, 0, 0);

    auto* link = make_label(area, model.link_text, palette.muted);
    link->setWordWrap(true);
    link->setMaximumWidth(LINK_WRAP);
    link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    link->setTextFormat(Qt::PlainText);
    auto* link_cell = new QHBoxLayout();
    link_cell->setContentsMargins(0, 0, 0, 0);
    link_cell->addWidget(link, 1);
    link_cell->addStretch(0);
    grid->addLayout(link_cell, 1, 0);

    *title_out = title;
    *link_out = link;
    return area;
}

} // namespace

QueueRow::QueueRow(QWidget* parent, const RowModel& model, const QImage& preview, const StylePalette& palette,
                   const Actions& actions)
    : RoundedFrame(parent, ROW_RADIUS, model.row_fill, model.row_border, 1) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Only the text column absorbs extra width, which holds the controls at the right edge.
    grid->setColumnStretch(2, 1);

    // Copied so the callbacks below capture a plain number and not a reference to the model, which
    // may be gone when they run.
    const int position = model.position;

    _number = make_label(this, model.number_text, palette.muted);
    _number->setFixedWidth(NUMBER_WIDTH);
    _number->setAlignment(Qt::AlignCenter);
    add_cell(grid, _number, 0, QMargins(10, 12, 6, 12));

    _preview = make_preview(this, preview, palette);
    add_cell(grid, _preview, 1, QMargins(0, 10, 10, 10));

    auto* text_area = make_text_area(this, model, palette, &_title, &_link);
    // At its own height, centred, so a short title does not drift away from its link.
    add_cell(grid, text_area, 2, QMargins(0, 10, 10, 10), Qt::AlignVCenter);

    // The current label is set before any signal is connected, and only a user's choice
    // (activation) runs the callback, so building a row never changes the link's choice.
    _combo = make_combo(this, model.combo_values, combo_style(palette), CONTROL_RADIUS, COMBO_WIDTH, CONTROL_HEIGHT);
    // A label missing from the list gives index -1, which is raised to 0, so the combo shows its
    // first entry.
    _combo->setCurrentIndex(std::max<qsizetype>(0, model.combo_values.indexOf(model.combo_current)));
    _combo->setEnabled(model.controls_enabled);
    add_cell(grid, _combo, 3, QMargins(0, 10, 8, 10));
    // An empty callback is not connected, since calling an empty std::function throws; the control
    // then simply does nothing.
    if (actions.choose_quality) {
        connect(_combo, &QComboBox::textActivated, this,
                [choose = actions.choose_quality, position](const QString& label) { choose(position, label); });
    }

    _chip = make_chip(this, model);
    add_cell(grid, _chip, 4, QMargins(0, 10, 8, 10));

    const ButtonTextStyle filled = filled_button_style(palette);
    if (model.has_retry) {
        ButtonLook look;
        look.fill = palette.warning;
        look.hover = palette.warning_hover;
        look.radius = CONTROL_RADIUS;
        look.text = filled;
        _retry = make_button(this, model.retry_text, look, RETRY_WIDTH, CONTROL_HEIGHT);
        _retry->setEnabled(model.controls_enabled);
        add_cell(grid, _retry, 5, QMargins(0, 10, 8, 10));
        if (actions.retry) {
            connect(_retry, &QPushButton::clicked, this, [retry = actions.retry, position] { retry(position); });
        }
    }

    ButtonLook remove_look;
    remove_look.fill = palette.danger;
    remove_look.hover = palette.danger_hover;
    remove_look.radius = CONTROL_RADIUS;
    remove_look.text = filled;
    _remove = make_button(this, u"X"_s, remove_look, REMOVE_WIDTH, CONTROL_HEIGHT);
    _remove->setEnabled(model.controls_enabled);
    // The model chooses this column because Retry is optional. It must not be 5 while Retry is
    // present, or both buttons would share a cell.
    add_cell(grid, _remove, model.remove_column, QMargins(0, 10, 10, 10));
    if (actions.remove) {
        connect(_remove, &QPushButton::clicked, this, [remove = actions.remove, position] { remove(position); });
    }
}

// Returns the grid column holding the given widget, however deeply it is nested: the title climbs
// to the text area and yields 2. Null, the row itself and widgets outside the row yield -1.
int QueueRow::column_of(QWidget* child) const {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid == nullptr || child == nullptr) {
        return -1;
    }
    // Labels of the text area sit one widget deeper; they share the area's column.
    while (child->parentWidget() != nullptr && child->parentWidget() != this) {
        child = child->parentWidget();
    }
    // The climb also stops at a widget without a parent, which means the starting widget was not
    // inside this row.
    if (child->parentWidget() != this) {
        return -1;
    }
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        // Widgets added through add_cell are found by the second test, as their grid item is the
        // wrapping layout.
        const bool holds = item->widget() == child || (item->layout() != nullptr && item->layout()->indexOf(child) >= 0);
        if (holds) {
            int row = 0;
            int column = 0;
            int row_span = 0;
            int column_span = 0;
            grid->getItemPosition(i, &row, &column, &row_span, &column_span);
            return column;
        }
    }
    return -1;
}
