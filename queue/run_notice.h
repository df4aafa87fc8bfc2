#pragma once

#include <QString>

// How a download run ended: its links that were downloaded and those that failed.
struct RunEnd {
    int downloaded = 0;
    int failed = 0;
    bool stopped = false; // the user pressed Stop
};

// What the desktop notice says of a run's end, e.g. "3 links downloaded, 1 failed"; the failed
// part only when some failed.
QString run_end_text(const RunEnd& end, const QString& language);

// Whether a run's end is told on the desktop: a run that ended by itself (not stopped), while
// the window is not in use, with `notify_when_done` on.
bool should_notify_run_end(const RunEnd& end, bool window_active, bool notify_when_done);
