#pragma once

#include "queue/link_item.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the last session left unfinished in a kept queue read back at start.
struct LeftUnfinished {
    int interrupted = 0;       // links it was working on when it ended without closing
    QStringList removed_files; // half-written files of theirs that were removed
};

// Settles the links of a kept queue before they are shown. A link the last session was working
// on when it ended without closing (a crash, a kill) fails with `interrupted_error` and is not
// started again by itself: if it made the program crash, it would crash every start; it waits
// for the user's Retry or the next run. A file a link began and never finished (an MP3 conversion
// cut short with the session) is half written under its final name, which the engine would take
// for a finished download: it is removed.
LeftUnfinished settle_left_unfinished(std::vector<LinkItem>& items, const QString& interrupted_error);
