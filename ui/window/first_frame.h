#pragma once

#include <QWidget>

#include <functional>

// Runs `job` once, right after `window` has first been put on screen (its first frame drawn), or
// after `fallback_ms` if that never happens (a window started hidden or minimised). Call it after
// show(). The job goes with the window: it never runs once the window is gone.
void after_first_frame(QWidget* window, std::function<void()> job, int fallback_ms = 1000);

// Whether `window` has been shown but is not yet on screen: its first frame is still to come.
bool first_frame_pending(const QWidget* window);
