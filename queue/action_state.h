#pragma once

#include "looks/style_palette.h"

#include <QString>

#include <vector>

struct LinkItem;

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
    bool big_button_enabled = true;   // starts, opens, and during a run stops
};
// `stopping`: a stop of the run was asked for and its end has not arrived yet.
BusyControls busy_controls(bool is_busy, const QString& media_mode, bool stopping = false);

// The state a queue read back at start shows: idle when empty, ready while any link is pending,
// else error when any failed, else downloaded.
QString action_state_for_queue(const std::vector<LinkItem>& items);

// What the window shows for the queue as it is, with no run going: the big button's state, the
// status chip, the percent text and the bar (0 or 1). Every rebuild of the window (language,
// style) and every removal shows this, so the window never contradicts its own queue.
struct QueueRestingView {
    QString action_state;
    QString small_status;
    QString percent;
    double bar = 0.0;
};
QueueRestingView resting_view_for_queue(const std::vector<LinkItem>& items, const QString& language);
