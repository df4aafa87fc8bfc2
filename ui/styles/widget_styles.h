#pragma once

#include "looks/style_palette.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

// Text settings of solid buttons (button_text / disabled_text) and glass buttons
// (soft_button_text / disabled_text).
struct ButtonTextStyle {
    QString text_color;
    QString disabled_text_color;
    // The other text colour of the style, taken where text_color does not read on the fill
    // (empty: text_color is darkened or lightened instead).
    QString alternative_text_color{};
    // The surface the button sits on: a disabled button's fill fades towards it.
    QString backdrop_color{};
    // Ring shown while the button has the keyboard focus (empty: the text colour).
    QString focus_color{};
};
ButtonTextStyle filled_button_style(const StylePalette& palette);
ButtonTextStyle soft_button_style(const StylePalette& palette);

// Colours shared by every read-only combo box.
struct ComboStyle {
    QString fg_color;              // field fill: inner_alt
    QString border_color;          // border
    QString button_color;          // arrow button: secondary
    QString button_hover_color;    // secondary_hover
    QString text_color;            // entry_text
    QString dropdown_fg_color;     // inner
    QString dropdown_text_color;   // entry_text
    QString dropdown_hover_color;  // panel_soft
    QString disabled_text_color{};   // disabled_text: text and arrow of a disabled combo
    QString focus_color{};           // text: ring shown while the combo has the keyboard focus
};
ComboStyle combo_style(const StylePalette& palette);

// Everything needed to style a button.
struct ButtonLook {
    QString fill;
    QString hover;
    QString border; // empty: no border
    int radius = 12;
    ButtonTextStyle text;
    int font_size = 0; // 0: default
    bool bold = false;
};

// Style-sheet texts, kept apart from the widgets so they can be checked without a display.
// A radius larger than half the widget's height is drawn as a pill; callers that know the height
// clamp it (make_button does).
QString button_style_sheet(const ButtonLook& look);
QString combo_style_sheet(const ComboStyle& style, int radius);
QString label_style_sheet(const QString& color, int font_size = 0, bool bold = false);
// A check box on a card: text in the palette's text colour; its box a rounded square, empty with a
// muted border when off, filled with the primary colour when on, ringed in the text colour while it
// has the keyboard focus.
QString check_box_style_sheet(const StylePalette& palette);

// Creates a button with a fixed size (0 leaves that direction to the layout; the height is then
// at least the usual 28 pixels) and the look. A fixed width grows to fit the text. The button
// takes the focus from the keyboard only, and Return or Enter presses it while it has it.
QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look, int width = 0, int height = 0);
// A filled button of a pop-up or panel: the main action in primary, the others in secondary.
ButtonLook pop_up_button_look(const StylePalette& palette, bool main_action, int radius);
// Re-colours an existing button (big action button, LED button).
void apply_button_look(QPushButton* button, const ButtonLook& look);
// A read-only combo box with the shared colours and a radius, never narrower than its longest
// entry (a fixed width grows to fit it; without one, it is the minimum width).
QComboBox* make_combo(QWidget* parent, const QStringList& values, const ComboStyle& style, int radius,
                      int width = 0, int height = 0);
// Width a combo box needs to show every entry of `values` whole, in its current font.
int combo_width_for(const QComboBox* combo, const QStringList& values);
// Width a button needs to show `text` whole, in its current font.
int button_width_for(const QPushButton* button, const QString& text);
// A transparent label with a colour, an optional point size and weight.
QLabel* make_label(QWidget* parent, const QString& text, const QString& color, int font_size = 0, bool bold = false);
