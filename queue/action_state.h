#pragma once

#include "core/style_palette.h"

#include <QString>

// How the big action button and the status line look in one state.
struct ActionStateView {
    QString text;
    QString fill;
    QString hover_fill;
    QString text_color;
    QString status_line;
};

// The view for `state` with `count` queued links (any status). Unknown states look like "error".
ActionStateView action_state_view(const QString& state, int count, const StylePalette& palette,
                                  const QString& language);

// Which controls are enabled in and out of busy mode.
struct BusyControls {
    bool buttons_enabled = true; // paste, add, clear, clear-queue, failed-links
    bool media_combo_enabled = true;
    bool quality_combo_enabled = true;
    bool cookies_combo_enabled = true;
    bool row_controls_enabled = true; // per-row combo, retry and remove
};
BusyControls busy_controls(bool is_busy, const QString& media_mode);
