/*
 * Turns palette colours into Qt style-sheet text and builds buttons, combo boxes and labels that
 * wear it. Colours go from a StylePalette into a ButtonTextStyle or ComboStyle, then into one of
 * the sheet functions, and the finished text is set on the widget. The sheet functions depend on
 * their arguments alone and touch no widget. Corner radii are limited by a widget's fixed height,
 * so the height has to be settled before the sheet is made.
 */
#include "ui/widget_styles.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int DEFAULT_BUTTON_HEIGHT = 28;

// Width of the coloured arrow area on the right of every combo box.
constexpr int COMBO_ARROW_WIDTH = 26;

// Gives a fragment that fits inside a rule's braces, each declaration ending in "; " so more can
// follow. Size 13 and bold give "font-size: 13px; font-weight: bold; "; size 0 without bold gives
// an empty string, leaving the font alone.
QString font_rules(int font_size, bool bold) {
    QString rules;
    if (font_size > 0) {
        // Sizes are pixels everywhere in this window, so the look does not change with the DPI setting.
        rules += u"font-size: "_s + QString::number(font_size) + u"px; "_s;
    }
    if (bold) {
        rules += u"font-weight: bold; "_s;
    }
    return rules;
}

// Works on its own copy, so the caller's look keeps its full radius for other buttons. A radius of
// 20 becomes 14 at height 28; height 0 means no fixed height is known and leaves the radius as it
// is.
ButtonLook clamped_to_height(ButtonLook look, int height) {
    if (height > 0) {
        look.radius = std::min(look.radius, height / 2);
    }
    return look;
}

} // namespace

ButtonTextStyle filled_button_style(const StylePalette& palette) {
    // Filled by position: normal text colour first, disabled second. Both are strings, so a swap
    // would still compile.
    return {palette.button_text, palette.disabled_text};
}

ButtonTextStyle soft_button_style(const StylePalette& palette) {
    return {palette.soft_button_text, palette.disabled_text};
}

ComboStyle combo_style(const StylePalette& palette) {
    ComboStyle style;
    style.fg_color = palette.inner_alt;
    style.border_color = palette.border;
    style.button_color = palette.secondary;
    style.button_hover_color = palette.secondary_hover;
    style.text_color = palette.entry_text;
    style.dropdown_fg_color = palette.inner;
    style.dropdown_text_color = palette.entry_text;
    style.dropdown_hover_color = palette.panel_soft;
    return style;
}

QString button_style_sheet(const ButtonLook& look) {
    // An empty colour still writes a border rule, because without one the button would not be told
    // to drop its frame.
    const QString border =
        look.border.isEmpty() ? u"border: none; "_s : u"border: 1px solid "_s + look.border + u"; "_s;
    const QString radius = QString::number(std::max(0, look.radius));
    // The first rule sets everything; the later ones state only what changes in their state, and
    // border, padding and font carry over. Hover and pressed share one fill, and disabled changes
    // just the text colour.
    return u"QPushButton { background-color: "_s + look.fill + u"; color: "_s + look.text.text_color + u"; "_s +
           border + u"border-radius: "_s + radius + u"px; padding: 0px 8px; "_s +
           font_rules(look.font_size, look.bold) + u"}\n"_s + u"QPushButton:hover { background-color: "_s +
           look.hover + u"; }\n"_s + u"QPushButton:pressed { background-color: "_s + look.hover + u"; }\n"_s +
           u"QPushButton:disabled { color: "_s + look.text.disabled_text_color + u"; }\n"_s;
}

QString combo_style_sheet(const ComboStyle& style, int radius) {
    const QString r = QString::number(std::max(0, radius)) + u"px"_s;
    // Used for both the field's right padding and the width of the arrow area, so the two change
    // together.
    const QString arrow = QString::number(COMBO_ARROW_WIDTH) + u"px"_s;
    return u"QComboBox { background-color: "_s + style.fg_color + u"; color: "_s + style.text_color +
           u"; border: 1px solid "_s + style.border_color + u"; border-radius: "_s + r +
           u"; padding: 0px "_s + arrow + u" 0px 8px; selection-background-color: "_s +
           // The drop-down's entries are drawn with the combo's own selection colours.
           style.dropdown_hover_color + u"; selection-color: "_s + style.dropdown_text_color + u"; }\n"_s +
           // The arrow area keeps the field's outer corners on the right.
           u"QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: "_s + arrow +
           u"; border: none; background-color: "_s + style.button_color + u"; border-top-right-radius: "_s + r +
           u"; border-bottom-right-radius: "_s + r + u"; }\n"_s + u"QComboBox::drop-down:hover { background-color: "_s +
           style.button_hover_color + u"; }\n"_s +
           // A triangle drawn from borders, in the text colour, so no picture file is needed. The side
           // borders must be "none" coloured: transparent ones flatten the triangle into a bar.
           u"QComboBox::down-arrow { width: 0px; height: 0px; border-left: 5px solid none; "_s +
           u"border-right: 5px solid none; border-top: 6px solid "_s + style.text_color + u"; }\n"_s + u"QComboBox QAbstractItemView { background-color: "_s +
           style.dropdown_fg_color + u"; color: "_s + style.dropdown_text_color + u"; border: 1px solid "_s +
           style.border_color + u"; selection-background-color: "_s + style.dropdown_hover_color +
           u"; selection-color: "_s + style.dropdown_text_color + u"; outline: 0px; }\n"_s +
           u"QComboBox QAbstractItemView::item:hover { background-color: "_s + style.dropdown_hover_color +
           u"; }\n"_s;
}

QString label_style_sheet(const QString& color, int font_size, bool bold) {
    return u"QLabel { color: "_s + color + u"; background: transparent; "_s + font_rules(font_size, bold) + u"}"_s;
}

// A parent, when given, owns the button and deletes it with itself. A width or height of 0 or less
// is not fixed.
QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look, int width, int height) {
    auto* button = new QPushButton(text, parent);
    if (width > 0) {
        button->setFixedWidth(width);
    }
    if (height > 0) {
        button->setFixedHeight(height);
    } else {
        // Buttons without a stated height keep the usual button height rather than shrinking to
        // their text, which a style sheet without vertical padding would do.
        button->setMinimumHeight(DEFAULT_BUTTON_HEIGHT);
    }
    // Must follow the height calls above, since apply_button_look reads the height back from the
    // button to limit the radius.
    apply_button_look(button, look);
    return button;
}

void apply_button_look(QPushButton* button, const ButtonLook& look) {
    if (button == nullptr) {
        return;
    }
    // Equal minimum and maximum mean the height was fixed. A button fixed at 36 with radius 20
    // gets 18; one with only the 28-pixel minimum counts as 0 and keeps 20. Reading it here lets a
    // later re-colouring apply the same limit without being told the height.
    const int height = button->minimumHeight() == button->maximumHeight() ? button->minimumHeight() : 0;
    button->setStyleSheet(button_style_sheet(clamped_to_height(look, height)));
}

QComboBox* make_combo(QWidget* parent, const QStringList& values, const ComboStyle& style, int radius, int width,
                      int height) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    // Filling an empty combo makes its first entry current. The caller has no pointer to connect
    // to yet, so it gets no signal for this; an empty list leaves nothing selected.
    combo->addItems(values);
    if (width > 0) {
        combo->setFixedWidth(width);
    }
    if (height > 0) {
        combo->setFixedHeight(height);
        // Changes the local parameter before the sheet is built: height 30 turns radius 20 into
        // 15. Without a fixed height the radius goes into the sheet unclamped.
        radius = std::min(radius, height / 2);
    }
    combo->setStyleSheet(combo_style_sheet(style, radius));
    return combo;
}

QLabel* make_label(QWidget* parent, const QString& text, const QString& color, int font_size, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(label_style_sheet(color, font_size, bold));
    return label;
}
