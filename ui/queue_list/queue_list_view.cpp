/*
 * Turns keys, focus changes and mouse moves into state that the row delegate paints, and into
 * calls of the remove and retry callbacks. The reached control is stored in the delegate, not
 * here: the view changes it and repaints the current row. Scrolls by the user start a timer that
 * makes follow() do nothing for a while. The label for an empty list is refreshed on every path
 * that can change the row count: a new model, a reset, an insertion and a removal.
 */
#include "ui/queue_list/queue_list_view.h"

#include "queue/queue_list_model.h"
#include "ui/queue_list/queue_row_delegate.h"
#include "ui/styles/widget_styles.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// How long a scroll of the user's own keeps the list from following the active link.
constexpr qint64 USER_SCROLL_HOLD_MS = 4000;
constexpr int EMPTY_TEXT_SPACING = 14;
// Rows measured per step of a layout (about 10 ms of text shaping when none is known yet).
constexpr int LAYOUT_BATCH = 64;

} // namespace

QueueListView::QueueListView(QWidget* parent) : QListView(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover point would
    // not follow the mouse.
    setMouseTracking(true);
    setUniformItemSizes(false);
    // Rows differ in height, so a layout measures every row; a thousand new rows are measured a
    // batch at a time between other events, never in one long stretch.
    setLayoutMode(QListView::Batched);
    setBatchSize(LAYOUT_BATCH);
    setWordWrap(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(24);
    // Any scroll the user makes (wheel, bar, keys on the bar) holds the list where they put it.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { note_user_scroll(); });
    // Scrolling from code sets the bar's value and emits neither signal, so follow() does not
    // start the hold itself.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { note_user_scroll(); });

    _empty = new QLabel(viewport());
    _empty->setObjectName(u"queue_empty_label"_s);
    _empty->move(EMPTY_TEXT_SPACING, EMPTY_TEXT_SPACING);
    _empty->hide();
}

void QueueListView::set_row_delegate(QueueRowDelegate* delegate) {
    _delegate = delegate;
    // A view does not take ownership of its delegate: the caller must keep it alive while the view
    // uses it.
    setItemDelegate(delegate);
}

void QueueListView::set_empty_text(const QString& text, const QString& color) {
    _empty->setText(text);
    _empty->setStyleSheet(label_style_sheet(color));
    _empty->adjustSize();
    update_empty_label();
}

void QueueListView::update_empty_label() {
    const bool empty = model() == nullptr || model()->rowCount() == 0;
    _empty->setVisible(empty);
}

void QueueListView::open_combo(const QModelIndex& index) {
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable)) {
        return;
    }
    setCurrentIndex(index);
    edit(index);
    // The delegate creates no editor for a row with disabled controls, so there may be no combo
    // here.
    if (auto* combo = qobject_cast<QComboBox*>(indexWidget(index))) {
        combo->setFocus();
        combo->showPopup();
    }
}

void QueueListView::note_user_scroll() { _user_scroll.start(); }

bool QueueListView::user_scrolled_recently() const {
    // Until the first scroll the timer is invalid and its elapsed time means nothing, hence the
    // check.
    return _user_scroll.isValid() && _user_scroll.elapsed() < USER_SCROLL_HOLD_MS;
}

void QueueListView::follow(int position) {
    if (model() == nullptr || user_scrolled_recently() || position < 0 || position >= model()->rowCount()) {
        return;
    }
    // EnsureVisible leaves the list still when the row is already in sight.
    scrollTo(model()->index(position, 0), QAbstractItemView::EnsureVisible);
}

namespace {

using Part = QueueRowDelegate::Part;

// The controls Tab stops at in a row, in order.
QList<Part> row_controls(const QModelIndex& index) {
    const RowModel model = index.data(QueueListModel::RowRole).value<RowModel>();
    // No stops at all: Tab then leaves the list straight from the row.
    if (!model.controls_enabled) {
        return {};
    }
    QList<Part> parts{Part::Combo};
    if (model.has_button()) {
        parts << Part::Retry;
    }
    parts << Part::Remove;
    return parts;
}

} // namespace

void QueueListView::set_keyboard_part(int part) {
    // The part travels as an int because the header only forward-declares the delegate and cannot
    // name its Part enum.
    if (_delegate == nullptr || static_cast<int>(_delegate->keyboard_part()) == part) {
        return;
    }
    _delegate->set_keyboard_part(static_cast<Part>(part));
    if (currentIndex().isValid()) {
        viewport()->update(visualRect(currentIndex()));
    }
}

bool QueueListView::step_row_control(bool next) {
    const QModelIndex current = currentIndex();
    if (_delegate == nullptr || !current.isValid() || state() == QAbstractItemView::EditingState) {
        return false;
    }
    const QList<Part> parts = row_controls(current);
    const qsizetype at = parts.indexOf(_delegate->keyboard_part()); // -1: the row itself
    const qsizetype to = next ? at + 1 : at - 1;
    // With Combo, Retry and Remove, Tab on the row goes from -1 to 0, the combo; Tab on Remove
    // goes from 2 to 3 and leaves the list. Shift+Tab on the combo gives -1 with `at` 0, which
    // returns to the row itself; only the next one, with `at` -1, leaves.
    if (to >= parts.size() || (to < 0 && at < 0)) {
        set_keyboard_part(static_cast<int>(Part::None));
        return false;
    }
    set_keyboard_part(static_cast<int>(to < 0 ? Part::None : parts.at(to)));
    return true;
}

bool QueueListView::focusNextPrevChild(bool next) {
    // Returning true tells Qt the Tab is used up, so the focus stays on the list.
    if (hasFocus() && step_row_control(next)) {
        return true;
    }
    return QListView::focusNextPrevChild(next);
}

void QueueListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Coming back with Shift+Tab lands on the row's last control.
    const QList<Part> parts = currentIndex().isValid() ? row_controls(currentIndex()) : QList<Part>{};
    if (event->reason() == Qt::BacktabFocusReason && !parts.isEmpty()) {
        set_keyboard_part(static_cast<int>(parts.back()));
    }
}

void QueueListView::focusOutEvent(QFocusEvent* event) {
    // An opening editor takes the focus from the list; the reached control is kept for that case.
    if (state() != QAbstractItemView::EditingState) {
        set_keyboard_part(static_cast<int>(Part::None));
    }
    QListView::focusOutEvent(event);
}

void QueueListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Another row: the keyboard is on the row itself again.
    if (_delegate != nullptr) {
        _delegate->set_keyboard_part(Part::None);
    }
    QListView::currentChanged(current, previous);
}

void QueueListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Keys of the number pad carry this extra modifier; without removing it, its Enter would not
    // count as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (current.isValid() && state() != QAbstractItemView::EditingState) {
        const int key = event->key();
        const Part keyed = _delegate != nullptr ? _delegate->keyboard_part() : Part::None;
        const bool presses = mods == Qt::NoModifier &&
                             (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
        if (presses && (keyed == Part::Retry || keyed == Part::Remove)) {
            const int row = current.row();
            // Done before the callback, which may change the rows. After a retry the keyboard goes
            // to the combo, since the Retry button may disappear; after a removal it goes to the
            // row.
            set_keyboard_part(static_cast<int>(keyed == Part::Retry ? Part::Combo : Part::None));
            if (keyed == Part::Retry && on_retry) {
                on_retry(row);
            } else if (keyed == Part::Remove && on_remove) {
                on_remove(row);
            }
            event->accept();
            return;
        }
        if (mods == Qt::NoModifier && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
            if (on_remove) {
                on_remove(current.row());
            }
            event->accept();
            return;
        }
        if (mods == Qt::NoModifier && key == Qt::Key_R) {
            if (on_retry) {
                on_retry(current.row());
            }
            event->accept();
            return;
        }
        const bool opens = (mods == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_F2 ||
                                                      key == Qt::Key_Return || key == Qt::Key_Enter)) ||
                           (mods == Qt::AltModifier && key == Qt::Key_Down);
        // Space and Return get here only when the keyboard is on the row or its combo; Retry and
        // Remove have returned above.
        if (opens) {
            open_combo(current);
            event->accept();
            return;
        }
    }
    // Up, Down and the paging keys scroll through the base class, so a changed bar value is what
    // shows that the user scrolled.
    const int before = verticalScrollBar()->value();
    QListView::keyPressEvent(event);
    if (verticalScrollBar()->value() != before) {
        note_user_scroll();
    }
}

void QueueListView::mouseMoveEvent(QMouseEvent* event) {
    if (_delegate != nullptr) {
        _delegate->set_hover_point(event->position().toPoint());
        // The row's buttons and combo light up under the mouse: repaint the row beneath it.
        const QModelIndex under = indexAt(event->position().toPoint());
        if (under.isValid()) {
            viewport()->update(visualRect(under));
        }
    }
    QListView::mouseMoveEvent(event);
}

void QueueListView::leaveEvent(QEvent* event) {
    if (_delegate != nullptr) {
        // A point outside the viewport, so no control stays lit after the mouse has gone.
        _delegate->set_hover_point(QPoint(-1, -1));
        viewport()->update();
    }
    QListView::leaveEvent(event);
}

void QueueListView::wheelEvent(QWheelEvent* event) {
    // Counts even when the list is already at its end and does not move.
    note_user_scroll();
    QListView::wheelEvent(event);
}

void QueueListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row heights follow the width (texts wrap), so a new width lays the rows out again.
    scheduleDelayedItemsLayout();
}

void QueueListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    update_empty_label();
}

void QueueListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (model != nullptr) {
        // The view's own hook for removals runs before the rows go, when rowCount() still includes
        // them, so the signal sent afterwards is used.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { update_empty_label(); });
    }
    update_empty_label();
}

void QueueListView::doItemsLayout() {
    ++_layouts;
    QListView::doItemsLayout();
}

void QueueListView::reset() {
    // A model reset sends no rowsRemoved signal, so the label is refreshed here.
    QListView::reset();
    update_empty_label();
}
