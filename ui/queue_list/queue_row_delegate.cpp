/*
 * Draws queue rows without a widget per row: a few hidden "stamp" widgets lend their style, and
 * each visible row is painted from its RowModel. geometry() is the single source of positions;
 * painting, hit tests, tooltips, the editor's place and the text height all use it, so what is
 * drawn and what reacts to the mouse agree. Mouse presses and releases are matched to a control
 * and run the actions. A real combo exists only while a row is being edited; it ends the edit when
 * its pop-up closes and then passes on the choice.
 */
#include "ui/queue_list/queue_row_delegate.h"

#include "looks/color_math.h"
#include "queue/queue_list_model.h"
#include "ui/styles/widget_styles.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int SIDE_SPACING = 10;   // between the list's edges and the row
constexpr int BOTTOM_SPACING = 5;  // below every row
constexpr int BORDER = 1;
constexpr int ROW_RADIUS = 14;
constexpr int NUMBER_WIDTH = 26;
// Leaves 2 pixels on each side of a 74 x 56 picture; paint_preview() shrinks anything larger.
constexpr QSize PREVIEW_BOX{78, 60};
constexpr int PREVIEW_RADIUS = 10;
constexpr int TITLE_FONT_SIZE = 13;
// The wrap widths are upper limits in pixels; a narrower text column wraps earlier.
constexpr int TITLE_WRAP = 310;
constexpr int LINK_WRAP = 360;
constexpr int TITLE_GAP = 3; // below the title
constexpr int HINT_GAP = 2;  // above the hint
constexpr int MIN_COMBO_WIDTH = 132;
constexpr int CONTROL_HEIGHT = 30;
constexpr int CONTROL_RADIUS = 10;
constexpr int RETRY_WIDTH = 86;
constexpr int REMOVE_WIDTH = 34;
constexpr int CHIP_PAD_X = 10;
constexpr int CHIP_PAD_Y = 4;
constexpr int CELL_PAD = 10;   // above and below every cell but the number's
constexpr int NUMBER_PAD = 12; // above and below the number
constexpr int MARK_SIZE = 16;
// Long titles wrap at any character; past these many lines the rest is elided (the tooltip has it).
constexpr int TITLE_MAX_LINES = 4;
constexpr int LINK_MAX_LINES = 2;
constexpr int HINT_MAX_LINES = 2;
constexpr qsizetype HEIGHT_CACHE_LIMIT = 20000;

RowModel model_of(const QModelIndex& index) { return index.data(QueueListModel::RowRole).value<RowModel>(); }

// Breaks `text` into lines of at most `width` pixels, at word boundaries where it can and
// anywhere where it must; the last allowed line is elided when text remains.
QStringList wrap_lines(const QString& text, const QFont& font, int width, int max_lines, bool* cut = nullptr) {
    // `cut` is set to true on eliding and is not cleared otherwise, so one flag can collect the
    // result of several calls. The caller has to initialise it.
    QStringList lines;
    if (text.isEmpty() || width <= 0) {
        return lines;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // With max_lines 4 this is checked on the fourth line, when three are stored. If that line
        // does not reach the end of the text, everything from its start is elided to the width; a
        // text that ends exactly there gets no ellipsis. simplified() turns line breaks in the
        // remainder into spaces.
        if (lines.size() == max_lines - 1 && line.textStart() + line.textLength() < text.size()) {
            const QFontMetrics metrics(font);
            lines.append(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            if (cut != nullptr) {
                *cut = true;
            }
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The height a text line takes, rounded up as text layouts round each line.
int line_height(const QFont& font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height())); }

int chip_width(const QFont& font, const QString& text) {
    // Rounded up so the last glyph is not cut: a text 41.3 pixels wide gives 42 + 20 = 62.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 2 * CHIP_PAD_X;
}

QPushButton* button_stamp(const QString& text, const QString& fill, const QString& hover, int width,
                          const StylePalette& palette) {
    ButtonLook look;
    look.fill = fill;
    look.hover = hover;
    look.radius = CONTROL_RADIUS;
    // The texts of the row's buttons stay readable on their fills, enabled or not.
    look.text = {readable_text_on(fill, palette.button_text, palette.text),
                 readable_text_on(fill, palette.disabled_text, palette.button_text)};
    QPushButton* button = make_button(nullptr, text, look, width, CONTROL_HEIGHT);
    // A widget is normally polished when first shown. The stamps are not shown, so their style
    // sheet has to be applied here, before they are measured or painted with. The button has no
    // parent, so the caller owns it.
    button->ensurePolished();
    return button;
}

// The row combo: reports the end of its pop-up, which ends the edit.
class RowCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> on_popup_closed;
    // Runs when an entry is picked and also when the pop-up is dismissed, so the callback alone
    // cannot tell whether there was a choice.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (on_popup_closed) {
            on_popup_closed();
        }
    }
};

} // namespace

QueueRowDelegate::QueueRowDelegate(const StylePalette& palette, const QString& style_name, QObject* parent)
    : QStyledItemDelegate(parent), _palette(palette), _style_name(style_name) {
    _combo_stamp.reset(make_combo(nullptr, row_combo_labels(), combo_style(_palette), CONTROL_RADIUS, 0,
                                  CONTROL_HEIGHT));
    // The combo's width is measured once from the full set of labels, so the combos line up in all
    // rows and do not change width with the current choice. The style has to be applied before
    // sizeHint() is asked, or the padding would be missing.
    _combo_stamp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _combo_stamp->ensurePolished();
    _combo_width = std::max(MIN_COMBO_WIDTH, _combo_stamp->sizeHint().width());
    _combo_stamp->setFixedWidth(_combo_width);
    // Made without a text: the label comes from the row at paint time, so one stamp serves every
    // row with that look.
    _retry_stamp.reset(button_stamp(QString(), _palette.warning, _palette.warning_hover, RETRY_WIDTH, _palette));
    _choose_stamp.reset(button_stamp(QString(), _palette.secondary, _palette.secondary_hover, RETRY_WIDTH, _palette));
    _remove_stamp.reset(button_stamp(u"X"_s, _palette.danger, _palette.danger_hover, REMOVE_WIDTH, _palette));
}

QueueRowDelegate::~QueueRowDelegate() = default;

QFont QueueRowDelegate::title_font(const QFont& base) const {
    QFont font = base;
    // A size in pixels replaces the base font's size, so a larger list font does not enlarge the
    // titles; the family is still inherited.
    font.setPixelSize(TITLE_FONT_SIZE);
    font.setBold(true);
    return font;
}

QueueRowGeometry QueueRowDelegate::geometry(const QRect& item_rect, const RowModel& model,
                                            const QFont& font) const {
    QueueRowGeometry g;
    g.frame = item_rect.adjusted(SIDE_SPACING, model.top_spacing, -SIDE_SPACING, -BOTTOM_SPACING);
    const QRect inner = g.frame.adjusted(BORDER, BORDER, -BORDER, -BORDER);
    const auto centred = [&inner](int x, int width, int height) {
        return QRect(x, inner.top() + (inner.height() - height) / 2, width, height);
    };

    // Controls from the right edge inwards.
    int right = inner.right() + 1 - SIDE_SPACING;
    // `right` is the first pixel past the free space, hence the + 1 on QRect::right(). In an item
    // 800 wide at x 0, the inner area runs from 11 to 788, so `right` starts at 779, Remove covers
    // 745 to 778, and the next control ends before 737.
    g.remove = centred(right - REMOVE_WIDTH, REMOVE_WIDTH, CONTROL_HEIGHT);
    right = g.remove.left() - 8;
    // Without a button g.retry stays empty and its space goes to the chip, the combo and the
    // texts.
    if (model.has_button()) {
        // "Retry" keeps its width; longer labels ("Add the whole list…") widen their button.
        const int button_w = std::max(RETRY_WIDTH, button_width_for(_retry_stamp.get(), model.button_text));
        g.retry = centred(right - button_w, button_w, CONTROL_HEIGHT);
        right = g.retry.left() - 8;
    }
    const QFontMetrics metrics(font);
    const int chip_w = chip_width(font, model.chip_text);
    g.chip = centred(right - chip_w, chip_w, metrics.height() + 2 * CHIP_PAD_Y);
    right = g.chip.left() - 8;
    g.combo = centred(right - _combo_width, _combo_width, CONTROL_HEIGHT);
    right = g.combo.left() - SIDE_SPACING;

    // Number and preview from the left edge; in a list too narrow for all, the preview and then
    // the number give way before any control does.
    int left = inner.left() + SIDE_SPACING;
    // The number needs 32 pixels and is placed first; the preview needs 78 of what is left. With
    // 110 or more free both are shown, from 32 to 109 only the number, and below that neither.
    const bool show_number = right - left >= NUMBER_WIDTH + 6;
    if (show_number) {
        g.number = centred(left, NUMBER_WIDTH, metrics.height());
        left += NUMBER_WIDTH + 6;
    }
    if (right - left >= PREVIEW_BOX.width()) {
        g.preview = centred(left, PREVIEW_BOX.width(), PREVIEW_BOX.height());
        left += PREVIEW_BOX.width() + 10;
        // Hangs over the preview's top right corner by 4 pixels each way. It is set for every row
        // with a preview, so painting and hit tests check the analysis flags too.
        g.mark = QRect(g.preview.right() + 1 - MARK_SIZE + 4, g.preview.top() - 4, MARK_SIZE, MARK_SIZE);
    } else if ((model.analysis_busy || model.analysis_warning) && right - left >= MARK_SIZE) {
        // Without the preview the analysis mark keeps a place of its own, before the texts.
        g.mark = centred(left, MARK_SIZE, MARK_SIZE);
        left += MARK_SIZE + 6;
    }

    // In a very narrow list the controls can use up more than the row has; the difference is then
    // negative, and a width of 0 makes wrap_lines() return no lines.
    const int text_width = std::max(0, right - left);
    const QFont bold = title_font(font);
    // The title and the link share one flag, which is true when either was elided. An elided hint
    // does not set it, as its result goes to a local.
    g.title_lines = wrap_lines(model.title, bold, std::min(TITLE_WRAP, text_width), TITLE_MAX_LINES, &g.title_cut);
    g.link_lines = wrap_lines(model.link_text, font, std::min(LINK_WRAP, text_width), LINK_MAX_LINES, &g.title_cut);
    bool hint_cut = false;
    g.hint_lines = wrap_lines(model.hint, font, std::min(LINK_WRAP, text_width), HINT_MAX_LINES, &hint_cut);
    const int title_h = static_cast<int>(g.title_lines.size()) * line_height(bold);
    const int link_h = static_cast<int>(g.link_lines.size()) * line_height(font);
    const int hint_h = g.hint_lines.isEmpty() ? 0 : HINT_GAP + static_cast<int>(g.hint_lines.size()) * line_height(font);
    // With lines of 18 pixels for the title and 17 for the rest, two title lines, one link line
    // and one hint line give 36 + 3 + 17 + 19 = 75. The title gap is counted even for an empty
    // title.
    const int text_h = title_h + TITLE_GAP + link_h + hint_h;
    g.text = centred(left, text_width, text_h);
    g.title = QRect(g.text.left(), g.text.top(), std::min(TITLE_WRAP, text_width), title_h);
    g.link = QRect(g.text.left(), g.title.bottom() + 1 + TITLE_GAP, std::min(LINK_WRAP, text_width), link_h);
    // hint_h includes the gap above the hint, so it is taken off again for the rectangle: in the
    // example above the hint starts at 58, is 17 high and ends at 75, the bottom of the text
    // block.
    if (hint_h > 0) {
        g.hint = QRect(g.text.left(), g.link.bottom() + 1 + HINT_GAP, std::min(LINK_WRAP, text_width),
                       hint_h - HINT_GAP);
    }
    return g;
}

int QueueRowDelegate::text_height(const RowModel& model, const QFont& font, int width) const {
    // The chip and button labels belong in the key although they are not part of the text block:
    // wider ones leave a narrower text column, which can add lines. The separator keeps
    // neighbouring texts from running together into the same key.
    const QString key = QString::number(width) + u'\x1f' + model.title + u'\x1f' + model.link_text + u'\x1f' +
                        model.hint + u'\x1f' + model.chip_text + u'\x1f' + model.button_text;
    const auto found = _text_heights.constFind(key);
    if (found != _text_heights.constEnd()) {
        return *found;
    }
    // The same arithmetic as geometry(), on a frame tall enough for anything.
    const QueueRowGeometry g = geometry(QRect(0, 0, width, 10000), model, font);
    // Wrapping depends on the width alone; the frame's height only moves the block up or down, so
    // the height read here holds for a row of any height.
    const int height = g.text.height();
    // The whole cache goes at once instead of tracking which entries are old; heights still needed
    // are measured again on the next request.
    if (_text_heights.size() > HEIGHT_CACHE_LIMIT) {
        _text_heights.clear();
    }
    _text_heights.insert(key, height);
    return height;
}

int QueueRowDelegate::row_height(const RowModel& model, const QFont& font, int width) const {
    const QFontMetrics metrics(font);
    // The tallest cell decides. The preview asks for 60 + 20 = 80 and a button for 50, so with
    // short texts and no top spacing a row is 2 + 80 + 5 = 87 high. The preview counts even where
    // geometry() finds no room for it. These sums must match the margins geometry() takes off, or
    // cells would not fit their frame.
    const int content = std::max({PREVIEW_BOX.height() + 2 * CELL_PAD, CONTROL_HEIGHT + 2 * CELL_PAD,
                                  metrics.height() + 2 * CHIP_PAD_Y + 2 * CELL_PAD, metrics.height() + 2 * NUMBER_PAD,
                                  text_height(model, font, width) + 2 * CELL_PAD});
    return model.top_spacing + 2 * BORDER + content + BOTTOM_SPACING;
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Rows are exactly as wide as the list: the texts wrap instead of widening it.
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        // The viewport's width leaves out a visible scroll bar, so the measured width is the one
        // the rows are painted at.
        width = view->viewport()->width();
    }
    return {width, row_height(model_of(index), option.font, width)};
}

void QueueRowDelegate::paint_frame(QPainter* painter, const QRect& frame, const RowModel& model,
                                   bool focused) const {
    // A pen is centred on its path; moving the path in by half the border keeps the whole line
    // inside the frame.
    const QRectF box = QRectF(frame).adjusted(BORDER / 2.0, BORDER / 2.0, -BORDER / 2.0, -BORDER / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, ROW_RADIUS, ROW_RADIUS);
    painter->fillPath(shape, QColor(model.row_fill));
    painter->setPen(QPen(QColor(model.row_border), BORDER));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);
    if (focused) {
        // The keyboard's row: a ring just outside the row, in the style's primary colour.
        QPainterPath ring;
        // Together with half of the 2 pixel pen the ring reaches 4 pixels out, within the 5 kept
        // free below a row.
        ring.addRoundedRect(QRectF(frame).adjusted(-3, -3, 3, 3), ROW_RADIUS + 3, ROW_RADIUS + 3);
        painter->setPen(QPen(QColor(_palette.primary), 2));
        painter->drawPath(ring);
    }
}

void QueueRowDelegate::paint_preview(QPainter* painter, const QueueRowGeometry& g, const RowModel& model) const {
    if (g.preview.isEmpty()) {
        return;
    }
    QPainterPath box;
    box.addRoundedRect(QRectF(g.preview), PREVIEW_RADIUS, PREVIEW_RADIUS);
    painter->fillPath(box, QColor(_palette.inner));
    // Without a source, or with a null picture, the row shows the empty box.
    const QImage picture = _preview_source ? _preview_source(model) : QImage();
    if (!picture.isNull()) {
        // Pictures are only ever shrunk: 74 x 56 is drawn as it is, 148 x 56 becomes 74 x 28, and
        // a smaller one keeps its size in the middle.
        const QImage shown = picture.size().width() > g.preview.width() - 4 || picture.height() > g.preview.height() - 4
                                 ? picture.scaled(g.preview.size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                  Qt::SmoothTransformation)
                                 : picture;
        // QRect::center() rounds down for an even width, and the extra pixel makes up for it. In a
        // box 78 wide at x 0 the centre is 38, so a picture 74 wide starts at 38 - 37 + 1 = 2 and
        // leaves 2 on both sides.
        const QPoint at = g.preview.center() - QPoint(shown.width() / 2, shown.height() / 2) + QPoint(1, 1);
        painter->drawImage(at, shown);
    }
}

void QueueRowDelegate::paint_mark(QPainter* painter, const QueueRowGeometry& g, const RowModel& model) const {
    if (!g.mark.isEmpty() && (model.analysis_busy || model.analysis_warning)) {
        const QRectF mark = QRectF(g.mark);
        painter->setPen(QPen(QColor(_palette.inner), 1.5));
        // A link being analysed shows the dots even if it also has a warning.
        if (model.analysis_busy) {
            // Three dots on the analysing colour: the link is being looked at.
            painter->setBrush(QColor(_palette.secondary));
            painter->drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(readable_text_on(_palette.secondary, u"#ffffff"_s, u"#07111f"_s)));
            for (int i = -1; i <= 1; ++i) {
                painter->drawEllipse(QPointF(mark.center().x() + i * 4.0, mark.center().y()), 1.4, 1.4);
            }
        } else {
            QPainterPath triangle;
            triangle.moveTo(mark.center().x(), mark.top() + 0.5);
            triangle.lineTo(mark.right() - 0.5, mark.bottom() - 0.5);
            triangle.lineTo(mark.left() + 0.5, mark.bottom() - 0.5);
            triangle.closeSubpath();
            painter->setBrush(QColor(_palette.warning));
            painter->drawPath(triangle);
            painter->setPen(QPen(QColor(readable_text_on(_palette.warning, u"#07111f"_s, u"#ffffff"_s)), 2));
            painter->drawLine(QPointF(mark.center().x(), mark.top() + 6), QPointF(mark.center().x(), mark.bottom() - 6));
            painter->drawPoint(QPointF(mark.center().x(), mark.bottom() - 3));
        }
    }
}

void QueueRowDelegate::paint_texts(QPainter* painter, const QueueRowGeometry& g, const RowModel& model,
                                   const QFont& font) const {
    painter->setPen(QColor(model.muted_color));
    painter->setFont(font);
    if (!g.number.isEmpty()) {
        painter->drawText(g.number, Qt::AlignCenter, model.number_text);
    }
    painter->save();
    // Keeps the lines from running into the controls on their right. The save and restore around
    // it end the clip before those are painted.
    painter->setClipRect(g.text);
    const QFont bold = title_font(font);
    const auto draw_lines = [painter](const QStringList& lines, const QRect& area, int height) {
        int y = area.top();
        for (const QString& line : lines) {
            painter->drawText(QRect(area.left(), y, area.width(), height), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += height;
        }
    };
    painter->setFont(bold);
    painter->setPen(QColor(model.title_color));
    draw_lines(g.title_lines, g.title, line_height(bold));
    painter->setFont(font);
    painter->setPen(QColor(model.muted_color));
    draw_lines(g.link_lines, g.link, line_height(font));
    if (!g.hint_lines.isEmpty()) {
        painter->setPen(QColor(model.hint_color));
        draw_lines(g.hint_lines, g.hint, line_height(font));
    }
    painter->restore();
}

void QueueRowDelegate::paint_combo(QPainter* painter, const QRect& rect, const RowModel& model, bool hover) const {
    QComboBox* stamp = _combo_stamp.get();
    QStyleOptionComboBox option;
    // Copies the stamp's font, palette and the like, but also its own rectangle and state, so both
    // are set again below from the row.
    option.initFrom(stamp);
    option.rect = rect;
    option.currentText = model.combo_current;
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    option.state = QStyle::State_None;
    if (model.controls_enabled) {
        option.state |= QStyle::State_Enabled;
        if (hover) {
            option.state |= QStyle::State_MouseOver;
            option.activeSubControls = QStyle::SC_ComboBoxArrow;
        }
    }
    // The state flag alone does not choose the palette's colours; the group has to be switched
    // along with it.
    option.palette.setCurrentColorGroup(model.controls_enabled ? QPalette::Active : QPalette::Disabled);
    painter->save();
    painter->setFont(stamp->font());
    // The stamp is passed as the widget because a style sheet's rules are looked up through it.
    // The frame and the label are separate calls: the first does not draw the current text.
    stamp->style()->drawComplexControl(QStyle::CC_ComboBox, &option, painter, stamp);
    stamp->style()->drawControl(QStyle::CE_ComboBoxLabel, &option, painter, stamp);
    painter->restore();
}

void QueueRowDelegate::paint_button(QPainter* painter, QPushButton* stamp, const QRect& rect, const QString& text,
                                    bool enabled, bool hover) const {
    QStyleOptionButton option;
    option.initFrom(stamp);
    option.rect = rect;
    option.text = text;
    option.state = QStyle::State_Raised;
    if (enabled) {
        option.state |= QStyle::State_Enabled;
        if (hover) {
            option.state |= QStyle::State_MouseOver;
        }
    }
    // As in paint_combo(), the colour group follows the row and not the stamp, which itself stays
    // enabled.
    option.palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
    painter->save();
    painter->setFont(stamp->font());
    stamp->style()->drawControl(QStyle::CE_PushButton, &option, painter, stamp);
    painter->restore();
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const RowModel model = model_of(index);
    const QueueRowGeometry g = geometry(option.rect, model, option.font);
    const bool row_hovered = (option.state & QStyle::State_MouseOver) != 0;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0 && option.widget != nullptr &&
                         option.widget->hasFocus();
    // The control Tab reached in the keyboard's row looks as under the mouse, with a ring.
    const Part keyed = focused ? _keyboard_part : Part::None;
    // Empty when the keyboard is on the row itself, and also when it was on a Retry button that
    // the row no longer has.
    const QRect keyed_rect = keyed == Part::Combo    ? g.combo
                             : keyed == Part::Retry  ? (model.has_button() ? g.retry : QRect())
                             : keyed == Part::Remove ? g.remove
                                                     : QRect();
    // _hover is in viewport coordinates, as option.rect is, so the two can be compared directly.
    const auto hovered = [&](const QRect& rect) {
        return (row_hovered && rect.contains(_hover)) || (!keyed_rect.isEmpty() && rect == keyed_rect);
    };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A focused row gets one ring: round the row here, or round the reached control at the end of
    // paint(), where nothing is drawn over it.
    paint_frame(painter, g.frame, model, focused && keyed_rect.isEmpty());
    paint_preview(painter, g, model);
    paint_mark(painter, g, model);
    paint_texts(painter, g, model, option.font);

    // While the row's combo is open as an editor, the editor draws itself over this.
    paint_combo(painter, g.combo, model, hovered(g.combo));

    const QFontMetrics metrics(option.font);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(g.chip), g.chip.height() / 2.0, g.chip.height() / 2.0);
    painter->fillPath(pill, QColor(model.chip_fill));
    painter->setPen(QColor(model.chip_text_color));
    painter->setFont(option.font);
    painter->drawText(g.chip, Qt::AlignCenter, model.chip_text);

    if (model.has_button()) {
        // Retry is a warning; Choose and the whole list are offers.
        QPushButton* stamp = model.button == RowModel::Button::Retry ? _retry_stamp.get() : _choose_stamp.get();
        paint_button(painter, stamp, g.retry, model.button_text, model.controls_enabled, hovered(g.retry));
    }
    paint_button(painter, _remove_stamp.get(), g.remove, u"X"_s, model.controls_enabled, hovered(g.remove));
    if (!keyed_rect.isEmpty()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(keyed_rect).adjusted(-3, -3, 3, 3), 10, 10);
        painter->setPen(QPen(QColor(_palette.primary), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(ring);
    }
    painter->restore();
}

QueueRowDelegate::Part QueueRowDelegate::part_at(const QRect& item_rect, const RowModel& model, const QFont& font,
                                                 const QPoint& point) const {
    // Worked out afresh from the same inputs as in paint(), so a click lands on the control drawn
    // at that place. The margins between rows belong to no part.
    const QueueRowGeometry g = geometry(item_rect, model, font);
    if (!g.frame.contains(point)) {
        return Part::None;
    }
    if (g.remove.contains(point)) {
        return Part::Remove;
    }
    if (model.has_button() && g.retry.contains(point)) {
        return Part::Retry;
    }
    if (g.combo.contains(point)) {
        return Part::Combo;
    }
    if (g.chip.contains(point)) {
        return Part::Chip;
    }
    // The order matters where areas overlap: the mark lies over the preview's corner and the hint
    // inside the text block, so each is tested before the larger area.
    if ((model.analysis_busy || model.analysis_warning) && g.mark.contains(point)) {
        return Part::Mark;
    }
    if (g.preview.contains(point)) {
        return Part::Preview;
    }
    if (!g.hint.isEmpty() && g.hint.contains(point)) {
        return Part::Hint;
    }
    if (g.text.contains(point)) {
        return Part::Text;
    }
    if (g.number.contains(point)) {
        return Part::Number;
    }
    return Part::None;
}

bool QueueRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* /*model*/, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    const RowModel row = model_of(index);
    const Part part = part_at(option.rect, row, option.font, mouse->position().toPoint());
    // A double click event takes the place of the second press, so it arms the control too;
    // otherwise the second of two quick clicks would do nothing on release.
    if (event->type() != QEvent::MouseButtonRelease) {
        // A press arms the control under it; the release over the same control runs it, as a
        // button does. The combo opens on the press, as a combo does.
        _pressed = index;
        _pressed_part = part;
        if (part == Part::Combo && row.controls_enabled && _actions.open_combo) {
            _actions.open_combo(index);
            return true;
        }
        // Says the press was used, so the view does not treat it as its own; other parts leave it
        // to the view.
        return part == Part::Retry || part == Part::Remove;
    }
    // The persistent index moves with its row. If rows above were removed between press and
    // release, the same link still matches; if the link itself went, the index is invalid and
    // nothing runs.
    const bool same = _pressed == QPersistentModelIndex(index) && _pressed_part == part;
    // Disarmed before the action runs, so each press leads to at most one action, even if the
    // action changes the list.
    _pressed = QPersistentModelIndex();
    _pressed_part = Part::None;
    if (!same || !row.controls_enabled) {
        return part == Part::Retry || part == Part::Remove;
    }
    if (part == Part::Retry && row.has_button() && _actions.retry) {
        _actions.retry(index.row());
        return true;
    }
    if (part == Part::Remove && _actions.remove) {
        // This may remove the row behind `index`, so the index must not be used afterwards.
        _actions.remove(index.row());
        return true;
    }
    return false;
}

bool QueueRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const RowModel row = model_of(index);
    QString tip;
    switch (part_at(option.rect, row, option.font, event->pos())) {
    case Part::Text:
    case Part::Preview:
    case Part::Number:
        // The URL is always given; the full title goes on a line above it when known.
        tip = row.full_title.isEmpty() ? row.url : row.full_title + u'\n' + row.url;
        break;
    case Part::Hint:
    case Part::Chip:
        tip = row.hint;
        break;
    case Part::Mark:
        tip = row.mark_text;
        break;
    case Part::Combo:
        tip = row.combo_current;
        break;
    default:
        break;
    }
    // Retry, Remove and the gaps have no tip, and a hint or mark text may be empty. Hiding the
    // tooltip keeps one from a neighbouring part from staying up.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

QWidget* QueueRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                        const QModelIndex& index) const {
    const RowModel row = model_of(index);
    // With a null editor the view does not start an edit; QueueListView::open_combo() then finds
    // no combo to open.
    if (!row.controls_enabled) {
        return nullptr;
    }
    auto* combo = new RowCombo(parent);
    combo->setObjectName(u"queue_row_combo"_s);
    combo->addItems(row.combo_values);
    combo->setFixedSize(_combo_width, CONTROL_HEIGHT);
    combo->setStyleSheet(combo_style_sheet(combo_style(_palette), std::min(CONTROL_RADIUS, CONTROL_HEIGHT / 2)));
    // indexOf() returns -1 for a label that is not in the list, and the first entry is selected
    // instead.
    combo->setCurrentIndex(std::max<qsizetype>(0, row.combo_values.indexOf(row.combo_current)));

    // The user's choice is kept until the pop-up has closed; then the edit ends and the choice,
    // if any, is applied. Both happen after the combo has finished its own event handling.
    auto chosen = std::make_shared<std::optional<QString>>();
    // textActivated comes only from the user, so the selection set above does not count as a
    // choice. Picking the entry that is already current does.
    QObject::connect(combo, &QComboBox::textActivated, combo,
                     [chosen](const QString& label) { *chosen = label; });
    // Rows may be added or removed while the pop-up is open; the row number is read only when the
    // choice is applied, and a removed link gets none.
    const QPersistentModelIndex row_index(index);
    // createEditor() is const, but sending closeEditor needs a non-const delegate.
    auto* self = const_cast<QueueRowDelegate*>(this);
    QPointer<QWidget> guard(combo);
    combo->on_popup_closed = [self, guard, chosen, row_index] {
        // Queued, so it runs from the event loop after hidePopup() has returned; a textActivated
        // sent after the pop-up closed is still seen. The editor may be gone by then, which the
        // guard detects.
        QMetaObject::invokeMethod(
            self,
            [self, guard, chosen, row_index] {
                if (guard.isNull()) {
                    return;
                }
                // The edit ends before the choice is applied, so the row's update does not meet an
                // open editor.
                Q_EMIT self->closeEditor(guard.data(), QAbstractItemDelegate::NoHint);
                if (*chosen && row_index.isValid() && self->_actions.choose_quality) {
                    self->_actions.choose_quality(row_index.row(), **chosen);
                }
            },
            Qt::QueuedConnection);
    };
    return combo;
}

void QueueRowDelegate::setEditorData(QWidget* /*editor*/, const QModelIndex& /*index*/) const {
    // The combo is set up once, when it is created; later row changes must not move its choice.
}

void QueueRowDelegate::setModelData(QWidget* /*editor*/, QAbstractItemModel* /*model*/,
                                    const QModelIndex& /*index*/) const {
    // Choices go through the window's set_item_quality, never through the model.
}

void QueueRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    // The same rectangle paint_combo() gets, so the editor covers the painted combo exactly and
    // follows it when the row moves or is resized.
    editor->setGeometry(geometry(option.rect, model_of(index), option.font).combo);
}
