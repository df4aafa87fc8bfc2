#pragma once

#include <QString>
#include <QStringList>

#include <string_view>
#include <utility>
#include <vector>

// The named colours and numbers of one visual style. Colours are "#rrggbb" in lower case.
struct StylePalette {
    QString window_title;
    QString window_bg;
    QString canvas_bg;
    QString panel;
    QString panel_soft;
    QString inner;
    QString inner_alt;
    QString border;
    QString text;
    QString muted;
    QString button_text;
    QString button_text_dark;
    QString soft_button_text;
    QString entry_text;
    QString disabled_text;
    QString progress_text;
    QString primary;
    QString primary_hover;
    QString accent;
    QString accent_hover;
    QString secondary;
    QString secondary_hover;
    QString danger;
    QString danger_hover;
    QString warning;
    QString warning_hover;
    QString progress_bg;
    QString progress_fill;
    QString chip;
    QString success_row;
    QString success_border;
    QString done_row;
    QString done_border;
    QString error_row;
    QString error_border;
    QString glass_overlay;
    QString glass_button;
    QString glass_highlight;
    QStringList led_colors;
    double background_dim = 0.0;
    double panel_tint = 0.0;

    // Looks a colour up by its field name ("primary", "danger_hover", ...); empty when unknown.
    [[nodiscard]] QString color(std::string_view key) const;
};

// The three styles in their fixed order: premium, gamer, classic.
const std::vector<std::pair<QString, StylePalette>>& VISUAL_STYLES();

// The palette of a style name; names outside the table give the premium palette.
const StylePalette& palette_for(const QString& name);

// The palette of the style currently in force (app_edition()).
const StylePalette& visual_style();

// Light appearance for classic, dark for every other name.
bool style_is_light(const QString& name);
