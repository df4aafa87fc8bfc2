#include "ui/styles/widget_styles.h"

#include "looks/readable_colors.h"

#include <QAbstractItemView>
#include <QFontMetrics>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int DEFAULT_BUTTON_HEIGHT = 28;

// Width of the coloured arrow area on the right of every combo box.
constexpr int COMBO_ARROW_WIDTH = 26;
// Left padding of a combo's text, and of a button's text on each side.
constexpr int COMBO_TEXT_PADDING = 8;
constexpr int COMBO_GAP_BEFORE_ARROW = 4;
constexpr int BUTTON_TEXT_PADDING = 8;
// Room for the border (and the focus ring) and a few pixels so the font's side bearings never clip.
constexpr int TEXT_SLACK = 8;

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

ButtonLook clamped_to_height(ButtonLook look, int height) {
    if (height > 0) {
        look.radius = std::min(look.radius, height / 2);
    }
    return look;
}

} // namespace

ButtonTextStyle filled_button_style(const StylePalette& palette) {
    return {palette.button_text, palette.disabled_text, palette.button_text_dark, palette.panel, palette.text};
}

ButtonTextStyle soft_button_style(const StylePalette& palette) {
    return {palette.soft_button_text, palette.disabled_text, palette.text, palette.panel, palette.text};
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
    style.disabled_text_color = palette.disabled_text;
    style.focus_color = palette.text;
    return style;
}

QString button_style_sheet(const ButtonLook& look) {
    const QString border =
        look.border.isEmpty() ? u"border: none; "_s : u"border: 1px solid "_s + look.border + u"; "_s;
    const QString radius = QString::number(std::max(0, look.radius));
    // Every text keeps its contrast on the fill it sits on, in every state.
    const ButtonInks inks = button_inks(look.fill, look.hover, look.text.text_color, look.text.alternative_text_color,
                                        look.text.disabled_text_color, look.text.backdrop_color);
    const QString focus = look.text.focus_color.isEmpty() ? inks.normal.text : look.text.focus_color;
    return u"QPushButton { background-color: "_s + inks.normal.fill + u"; color: "_s + inks.normal.text + u"; "_s +
           border + u"border-radius: "_s + radius + u"px; padding: 0px 8px; "_s +
           font_rules(look.font_size, look.bold) + u"}\n"_s + u"QPushButton:hover { background-color: "_s +
           inks.hover.fill + u"; color: "_s + inks.hover.text + u"; }\n"_s +
           u"QPushButton:pressed { background-color: "_s + inks.hover.fill + u"; color: "_s + inks.hover.text +
           u"; }\n"_s + u"QPushButton:focus { border: 2px solid "_s + focus + u"; }\n"_s +
           u"QPushButton:disabled { background-color: "_s + inks.disabled.fill + u"; color: "_s +
           inks.disabled.text + u"; }\n"_s;
}

QString combo_style_sheet(const ComboStyle& style, int radius) {
    const QString r = QString::number(std::max(0, radius)) + u"px"_s;
    const QString arrow = QString::number(COMBO_ARROW_WIDTH) + u"px"_s;
    const ComboInks inks = combo_inks(style.fg_color, style.text_color,
                                      style.disabled_text_color.isEmpty() ? style.text_color
                                                                          : style.disabled_text_color);
    const QString focus = style.focus_color.isEmpty() ? inks.text : style.focus_color;
    return u"QComboBox { background-color: "_s + style.fg_color + u"; color: "_s + inks.text +
           u"; border: 1px solid "_s + style.border_color + u"; border-radius: "_s + r +
           // The arrow area (origin: border) takes its own room: the right padding only keeps the
           // text off it.
           u"; padding: 0px "_s + QString::number(COMBO_GAP_BEFORE_ARROW) + u"px 0px "_s +
           QString::number(COMBO_TEXT_PADDING) +
           u"px; selection-background-color: "_s +
           // The drop-down's entries are drawn with the combo's own selection colours.
           style.dropdown_hover_color + u"; selection-color: "_s + style.dropdown_text_color + u"; }\n"_s +
           // Keyboard focus shows as a ring in the text colour; disabled, text and arrow fade.
           u"QComboBox:focus { border: 2px solid "_s + focus + u"; }\n"_s + u"QComboBox:disabled { color: "_s +
           inks.disabled_text + u"; }\n"_s +
           // The arrow area keeps the field's outer corners on the right.
           u"QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: "_s + arrow +
           u"; border: none; background-color: "_s + style.button_color + u"; border-top-right-radius: "_s + r +
           u"; border-bottom-right-radius: "_s + r + u"; }\n"_s + u"QComboBox::drop-down:hover { background-color: "_s +
           style.button_hover_color + u"; }\n"_s + u"QComboBox::drop-down:disabled { background-color: "_s +
           style.fg_color + u"; }\n"_s +
           // A triangle drawn from borders, in the text colour, so no picture file is needed. The side
           // borders must be "none" coloured: transparent ones flatten the triangle into a bar.
           u"QComboBox::down-arrow { width: 0px; height: 0px; border-left: 5px solid none; "_s +
           u"border-right: 5px solid none; border-top: 6px solid "_s + inks.text + u"; }\n"_s +
           u"QComboBox::down-arrow:disabled { border-top: 6px solid "_s + inks.disabled_text + u"; }\n"_s +
           u"QComboBox QAbstractItemView { background-color: "_s +
           style.dropdown_fg_color + u"; color: "_s + style.dropdown_text_color + u"; border: 1px solid "_s +
           style.border_color + u"; selection-background-color: "_s + style.dropdown_hover_color +
           u"; selection-color: "_s + style.dropdown_text_color + u"; outline: 0px; }\n"_s +
           u"QComboBox QAbstractItemView::item:hover { background-color: "_s + style.dropdown_hover_color +
           u"; }\n"_s;
}

QString label_style_sheet(const QString& color, int font_size, bool bold) {
    return u"QLabel { color: "_s + color + u"; background: transparent; "_s + font_rules(font_size, bold) + u"}"_s;
}

QString check_box_style_sheet(const StylePalette& s) {
    return u"QCheckBox { color: "_s + s.text + u"; background: transparent; spacing: 8px; }\n"_s +
           u"QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid "_s + s.muted +
           u"; border-radius: 5px; background: "_s + s.inner_alt + u"; }\n"_s +
           u"QCheckBox::indicator:hover { border-color: "_s + s.primary_hover + u"; }\n"_s +
           u"QCheckBox::indicator:checked { background: "_s + s.primary + u"; border-color: "_s + s.primary +
           u"; }\n"_s + u"QCheckBox::indicator:focus { border-color: "_s + s.text + u"; }\n"_s;
}

int button_width_for(const QPushButton* button, const QString& text) {
    return button->fontMetrics().horizontalAdvance(text) + 2 * BUTTON_TEXT_PADDING + TEXT_SLACK;
}

int combo_width_for(const QComboBox* combo, const QStringList& values) {
    const QFontMetrics metrics = combo->fontMetrics();
    int widest = 0;
    for (const QString& value : values) {
        widest = std::max(widest, metrics.horizontalAdvance(value));
    }
    return widest + COMBO_TEXT_PADDING + COMBO_GAP_BEFORE_ARROW + COMBO_ARROW_WIDTH + TEXT_SLACK;
}

QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look, int width, int height) {
    auto* button = new QPushButton(text, parent);
    // A click does not leave a ring behind; Tab does, and Return then presses the button.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(true);
    if (height > 0) {
        button->setFixedHeight(height);
    } else {
        // Buttons without a stated height keep the usual button height rather than shrinking to
        // their text, which a style sheet without vertical padding would do.
        button->setMinimumHeight(DEFAULT_BUTTON_HEIGHT);
    }
    apply_button_look(button, look);
    if (width > 0) {
        // The style sheet sets the font: measure once it is in force.
        button->ensurePolished();
        button->setFixedWidth(std::max(width, button_width_for(button, text)));
    }
    return button;
}

void apply_button_look(QPushButton* button, const ButtonLook& look) {
    if (button == nullptr) {
        return;
    }
    const int height = button->minimumHeight() == button->maximumHeight() ? button->minimumHeight() : 0;
    const QString sheet = button_style_sheet(clamped_to_height(look, height));
    // Setting a style sheet polishes the button again, even when the text is the same.
    if (button->styleSheet() != sheet) {
        button->setStyleSheet(sheet);
    }
}

QComboBox* make_combo(QWidget* parent, const QStringList& values, const ComboStyle& style, int radius, int width,
                      int height) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setFocusPolicy(Qt::TabFocus);
    combo->addItems(values);
    if (height > 0) {
        combo->setFixedHeight(height);
        radius = std::min(radius, height / 2);
    }
    combo->setStyleSheet(combo_style_sheet(style, radius));
    combo->ensurePolished();
    const int needed = combo_width_for(combo, values);
    if (width > 0) {
        combo->setFixedWidth(std::max(width, needed));
    } else {
        combo->setMinimumWidth(needed);
    }
    // The drop-down list is never narrower than its entries either.
    combo->view()->setMinimumWidth(needed);
    return combo;
}

QLabel* make_label(QWidget* parent, const QString& text, const QString& color, int font_size, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(label_style_sheet(color, font_size, bold));
    return label;
}

ButtonLook pop_up_button_look(const StylePalette& palette, bool main_action, int radius) {
    ButtonLook look;
    look.fill = main_action ? palette.primary : palette.secondary;
    look.hover = main_action ? palette.primary_hover : palette.secondary_hover;
    look.radius = radius;
    look.text = filled_button_style(palette);
    return look;
}
