#pragma once

#include "looks/style_palette.h"
#include "queue/row_model.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QComboBox;
class QPushButton;

// Where each part of one queue row lies, in the view's coordinates. Everything is laid out from
// the row's own width: the controls keep their place at the right edge, the texts take what is
// left, so no part of a row ever leaves the list.
struct QueueRowGeometry {
    QRect frame;   // the rounded row, inside the spacing around it
    QRect number;  // position + 1
    QRect preview; // the 78 x 60 box
    QRect text;    // title, link and hint lines
    QRect title;
    QRect link;
    QRect hint;
    QRect mark;    // analysis busy or warning mark, on the preview's corner
    QRect combo;
    QRect chip;
    QRect retry;   // empty unless the link failed
    QRect remove;
    QStringList title_lines;
    QStringList link_lines;
    QStringList hint_lines;
    bool title_cut = false; // a line was elided: the tooltip shows the whole text
};

// Paints the queue rows of a list view, one RowModel each (the model's RowRole). Only the row
// being edited gets a real widget, its format combo; Retry and X are hit-tested here and
// reported through the callbacks.
class QueueRowDelegate : public QStyledItemDelegate {
public:
    enum class Part { None, Number, Preview, Mark, Text, Hint, Combo, Chip, Retry, Remove };

    struct Actions {
        std::function<void(int position, const QString& label)> choose_quality;
        std::function<void(int position)> retry;
        std::function<void(int position)> remove;
        std::function<void(const QModelIndex& index)> open_combo;
    };

    QueueRowDelegate(const StylePalette& palette, const QString& style_name, QObject* parent = nullptr);
    ~QueueRowDelegate() override;

    void set_actions(Actions actions) { _actions = std::move(actions); }
    // Supplies the picture of a row (the window keeps them decoded).
    void set_preview_source(std::function<QImage(const RowModel&)> source) { _preview_source = std::move(source); }
    // The mouse position in the viewport, for the hover look of the row's controls.
    void set_hover_point(const QPoint& point) { _hover = point; }
    // The control of the keyboard's row that Tab reached (Combo, Retry or Remove; None for the
    // row itself): it is drawn lit, with a ring.
    void set_keyboard_part(Part part) { _keyboard_part = part; }
    [[nodiscard]] Part keyboard_part() const { return _keyboard_part; }

    [[nodiscard]] QueueRowGeometry geometry(const QRect& item_rect, const RowModel& model, const QFont& font) const;
    [[nodiscard]] Part part_at(const QRect& item_rect, const RowModel& model, const QFont& font,
                               const QPoint& point) const;
    // Width of every row combo: its longest label in either language, never below 132.
    [[nodiscard]] int combo_width() const { return _combo_width; }
    [[nodiscard]] QFont title_font(const QFont& base) const;
    // Height of the row, spacing included, when the list is `width` pixels wide.
    [[nodiscard]] int row_height(const RowModel& model, const QFont& font, int width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paint_frame(QPainter* painter, const QRect& frame, const RowModel& model, bool focused) const;
    void paint_texts(QPainter* painter, const QueueRowGeometry& g, const RowModel& model, const QFont& font) const;
    void paint_preview(QPainter* painter, const QueueRowGeometry& g, const RowModel& model) const;
    // The analysis mark: on the preview's corner, or on its own where the preview gave way.
    void paint_mark(QPainter* painter, const QueueRowGeometry& g, const RowModel& model) const;
    void paint_combo(QPainter* painter, const QRect& rect, const RowModel& model, bool hover) const;
    void paint_button(QPainter* painter, QPushButton* stamp, const QRect& rect, const QString& text, bool enabled,
                      bool hover) const;
    int text_height(const RowModel& model, const QFont& font, int width) const;

    StylePalette _palette;
    QString _style_name;
    Actions _actions;
    std::function<QImage(const RowModel&)> _preview_source;
    QPoint _hover{-1, -1};
    Part _keyboard_part = Part::None;
    QPersistentModelIndex _pressed;
    Part _pressed_part = Part::None;
    int _combo_width = 132;
    // Never shown: they carry the style sheets the row's controls are painted with.
    std::unique_ptr<QComboBox> _combo_stamp;
    std::unique_ptr<QPushButton> _retry_stamp;
    std::unique_ptr<QPushButton> _choose_stamp;
    std::unique_ptr<QPushButton> _remove_stamp;
    mutable QHash<QString, int> _text_heights; // by width and texts
};
