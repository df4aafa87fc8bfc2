/*
 * Builds three fixed sets of colours and numbers and hands them out by style name. The make
 * functions run once, on the first call of VISUAL_STYLES, and fill a static table that is shared
 * from then on. visual_style passes the name from app_edition to palette_for, which searches that
 * table and returns a reference into it, not a copy. A single colour is then read from its field
 * or through color.
 */
#include "looks/style_palette.h"

#include "base/app_paths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// First in the table and so also the fallback of palette_for; reordering the table would change
// that. The colour fields have no defaults: one not assigned here stays an empty string, with
// nothing to report it.
StylePalette make_premium() {
    StylePalette p;
    p.window_title = u"Orlume Quillmere"_s;
    p.window_bg = u"#070606"_s;
    p.canvas_bg = u"#050404"_s;
    p.panel = u"#100d0d"_s;
    p.panel_soft = u"#171211"_s;
    p.inner = u"#090707"_s;
    p.inner_alt = u"#171313"_s;
    p.border = u"#3d342c"_s;
    p.text = u"#f8fafc"_s;
    p.muted = u"#d5c9b8"_s;
    p.button_text = u"#ffffff"_s;
    p.button_text_dark = u"#111827"_s;
    p.soft_button_text = u"#ffffff"_s;
    p.entry_text = u"#f8fafc"_s;
    p.disabled_text = u"#b7a895"_s;
    p.progress_text = u"#120d05"_s;
    p.primary = u"#c9a35b"_s;
    p.primary_hover = u"#a9833f"_s;
    // The same value stands in progress_fill, done_border and glass_highlight below. They are
    // separate strings, so a changed accent has to be carried to each by hand if they are to stay
    // alike.
    p.accent = u"#f1d38a"_s;
    p.accent_hover = u"#caa45d"_s;
    p.secondary = u"#2b2422"_s;
    p.secondary_hover = u"#3c302c"_s;
    p.danger = u"#7e2030"_s;
    p.danger_hover = u"#a02c41"_s;
    p.warning = u"#b7792d"_s;
    p.warning_hover = u"#965f20"_s;
    p.progress_bg = u"#342b27"_s;
    p.progress_fill = u"#f1d38a"_s;
    p.chip = u"#211b19"_s;
    p.success_row = u"#211a13"_s;
    p.success_border = u"#c9a35b"_s;
    p.done_row = u"#1f1a18"_s;
    p.done_border = u"#f1d38a"_s;
    p.error_row = u"#2a1118"_s;
    p.error_border = u"#c94d64"_s;
    p.glass_overlay = u"#080606"_s;
    p.glass_button = u"#3b312c"_s;
    p.glass_highlight = u"#f1d38a"_s;
    p.led_colors = {u"#6f5422"_s, u"#c9a35b"_s, u"#f7df9b"_s, u"#c9a35b"_s};
    p.background_dim = 0.16;
    p.panel_tint = 0.26;
    return p;
}

StylePalette make_gamer() {
    StylePalette p;
    p.window_title = u"Orlume Quillmere"_s;
    p.window_bg = u"#050713"_s;
    p.canvas_bg = u"#030511"_s;
    p.panel = u"#090d1c"_s;
    p.panel_soft = u"#101326"_s;
    p.inner = u"#050815"_s;
    p.inner_alt = u"#111528"_s;
    p.border = u"#26316a"_s;
    p.text = u"#f8fafc"_s;
    p.muted = u"#c7d2fe"_s;
    p.button_text = u"#ffffff"_s;
    p.button_text_dark = u"#07111f"_s;
    p.soft_button_text = u"#ffffff"_s;
    p.entry_text = u"#f8fafc"_s;
    p.disabled_text = u"#9aa8d6"_s;
    p.progress_text = u"#07111f"_s;
    p.primary = u"#00d4ff"_s;
    p.primary_hover = u"#00a5cf"_s;
    p.accent = u"#b6ff32"_s;
    p.accent_hover = u"#8bd91f"_s;
    p.secondary = u"#281b54"_s;
    p.secondary_hover = u"#3a2778"_s;
    p.danger = u"#ff2a6d"_s;
    p.danger_hover = u"#d61f59"_s;
    p.warning = u"#ff8a18"_s;
    p.warning_hover = u"#d96e0d"_s;
    p.progress_bg = u"#241944"_s;
    p.progress_fill = u"#00e5ff"_s;
    p.chip = u"#151a3a"_s;
    p.success_row = u"#062b37"_s;
    p.success_border = u"#00e5ff"_s;
    p.done_row = u"#17163c"_s;
    p.done_border = u"#b6ff32"_s;
    p.error_row = u"#351028"_s;
    p.error_border = u"#ff2a6d"_s;
    p.glass_overlay = u"#050815"_s;
    p.glass_button = u"#17204b"_s;
    p.glass_highlight = u"#00e5ff"_s;
    p.led_colors = {u"#00e5ff"_s, u"#ff2a6d"_s, u"#b6ff32"_s, u"#7c3cff"_s};
    p.background_dim = 0.12;
    p.panel_tint = 0.23;
    return p;
}

// The one palette with dark text on light surfaces; style_is_light has to go on naming it.
StylePalette make_classic() {
    StylePalette p;
    p.window_title = u"Orlume Quillmere"_s;
    p.window_bg = u"#d9e3ee"_s;
    p.canvas_bg = u"#d4deea"_s;
    p.panel = u"#f8fbff"_s;
    p.panel_soft = u"#eaf1f8"_s;
    p.inner = u"#ffffff"_s;
    p.inner_alt = u"#eef4fb"_s;
    p.border = u"#4f6680"_s;
    p.text = u"#0f172a"_s;
    p.muted = u"#1f2f44"_s;
    p.button_text = u"#ffffff"_s;
    p.button_text_dark = u"#0f172a"_s;
    // Dark here while button_text is white. In the other two palettes both are #ffffff, so only
    // this style shows when the two fields are mixed up.
    p.soft_button_text = u"#102033"_s;
    p.entry_text = u"#0f172a"_s;
    p.disabled_text = u"#536275"_s;
    p.progress_text = u"#0f172a"_s;
    p.primary = u"#1d4ed8"_s;
    // Each hover colour here is darker than its base, which is no general rule: premium and gamer
    // lighten secondary on hover.
    p.primary_hover = u"#1e40af"_s;
    p.accent = u"#0369a1"_s;
    p.accent_hover = u"#075985"_s;
    p.secondary = u"#465a72"_s;
    p.secondary_hover = u"#34465c"_s;
    p.danger = u"#dc2626"_s;
    p.danger_hover = u"#b91c1c"_s;
    p.warning = u"#d97706"_s;
    p.warning_hover = u"#b45309"_s;
    p.progress_bg = u"#b9c8d8"_s;
    p.progress_fill = u"#1d4ed8"_s;
    p.chip = u"#dbe4ee"_s;
    p.success_row = u"#e0f2fe"_s;
    p.success_border = u"#0ea5e9"_s;
    p.done_row = u"#e6f4ea"_s;
    p.done_border = u"#22c55e"_s;
    p.error_row = u"#fee2e2"_s;
    p.error_border = u"#dc2626"_s;
    p.glass_overlay = u"#eef3f8"_s;
    p.glass_button = u"#d4dfeb"_s;
    p.glass_highlight = u"#1d4ed8"_s;
    p.led_colors = {u"#93c5fd"_s, u"#2563eb"_s, u"#0ea5e9"_s, u"#2563eb"_s};
    p.background_dim = 0.36;
    p.panel_tint = 0.62;
    return p;
}

} // namespace

// Compares the key with one name after another, exactly and with regard to case. A new colour
// field needs its own line here, or its name gives an empty string. window_title, led_colors and
// the two numbers cannot be reached this way.
QString StylePalette::color(std::string_view key) const {
    if (key == "window_bg") return window_bg;
    if (key == "canvas_bg") return canvas_bg;
    if (key == "panel") return panel;
    if (key == "panel_soft") return panel_soft;
    if (key == "inner") return inner;
    if (key == "inner_alt") return inner_alt;
    if (key == "border") return border;
    if (key == "text") return text;
    if (key == "muted") return muted;
    if (key == "button_text") return button_text;
    if (key == "button_text_dark") return button_text_dark;
    if (key == "soft_button_text") return soft_button_text;
    if (key == "entry_text") return entry_text;
    if (key == "disabled_text") return disabled_text;
    if (key == "progress_text") return progress_text;
    if (key == "primary") return primary;
    if (key == "primary_hover") return primary_hover;
    if (key == "accent") return accent;
    if (key == "accent_hover") return accent_hover;
    if (key == "secondary") return secondary;
    if (key == "secondary_hover") return secondary_hover;
    if (key == "danger") return danger;
    if (key == "danger_hover") return danger_hover;
    if (key == "warning") return warning;
    if (key == "warning_hover") return warning_hover;
    if (key == "progress_bg") return progress_bg;
    if (key == "progress_fill") return progress_fill;
    if (key == "chip") return chip;
    if (key == "success_row") return success_row;
    if (key == "success_border") return success_border;
    if (key == "done_row") return done_row;
    if (key == "done_border") return done_border;
    if (key == "error_row") return error_row;
    if (key == "error_border") return error_border;
    if (key == "glass_overlay") return glass_overlay;
    if (key == "glass_button") return glass_button;
    if (key == "glass_highlight") return glass_highlight;
    return {};
}

const std::vector<std::pair<QString, StylePalette>>& VISUAL_STYLES() {
    // Built on the first call, and only once even when several threads arrive together. The table
    // is const and never grows, so references to its palettes hold until the program's statics are
    // destroyed.
    static const std::vector<std::pair<QString, StylePalette>> table = {
        {u"premium"_s, make_premium()},
        {u"gamer"_s, make_gamer()},
        {u"classic"_s, make_classic()},
    };
    return table;
}

// The match is exact: "Classic" equals none of the keys and ends at the fallback, as an empty name
// does.
const StylePalette& palette_for(const QString& name) {
    for (const auto& [key, palette] : VISUAL_STYLES()) {
        if (key == name) return palette;
    }
    return VISUAL_STYLES().front().second;
}

// Asks app_edition again on each call, so a reference kept from earlier does not follow a later
// change of style.
const StylePalette& visual_style() { return palette_for(app_edition()); }

// Judged by the name alone, without a look at the palette. An unknown name counts as dark, which
// agrees with the premium fallback of palette_for.
bool style_is_light(const QString& name) { return name == u"classic"; }
