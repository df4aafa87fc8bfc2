#pragma once

#include <QElapsedTimer>
#include <QListView>

#include <functional>

class QLabel;
class QueueRowDelegate;

// The queue list: draws only the rows in sight (through QueueRowDelegate), never scrolls
// sideways, and drives the rows by keyboard: Up/Down pick a row, Space, F2, Return or Alt+Down
// open its format combo, R retries a failed link, Delete removes the link. Tab goes through the
// row's own controls (format combo, Retry when the link failed, X), where Space or Return press
// the one reached, and then on out of the list; Shift+Tab comes back the same way.
class QueueListView : public QListView {
    Q_OBJECT
public:
    explicit QueueListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void set_row_delegate(QueueRowDelegate* delegate);
    [[nodiscard]] QueueRowDelegate* row_delegate() const { return _delegate; }
    // The text shown while the list has no rows.
    void set_empty_text(const QString& text, const QString& color);
    [[nodiscard]] QLabel* empty_label() const { return _empty; }

    // Opens the row's combo as an editor with its pop-up showing.
    void open_combo(const QModelIndex& index);
    // Scrolls the row into view unless the user scrolled the list in the last few seconds.
    void follow(int position);
    [[nodiscard]] bool user_scrolled_recently() const;
    // How many times the rows were laid out (every row's height asked for).
    [[nodiscard]] int layouts() const { return _layouts; }
    void doItemsLayout() override;

    std::function<void(int position)> on_remove;
    std::function<void(int position)> on_retry;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    // Moves the keyboard to the row's next (or previous) control; false past the last (first).
    bool step_row_control(bool next);
    void set_keyboard_part(int part);
    void note_user_scroll();
    void update_empty_label();

    QueueRowDelegate* _delegate = nullptr;
    QLabel* _empty = nullptr;
    QElapsedTimer _user_scroll;
    int _layouts = 0;
};
