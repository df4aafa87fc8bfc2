#pragma once

#include <QString>
#include <QStringList>

class App;

// Schedules the self-check `mode` on the window's timers. Unknown modes do nothing; returns
// whether a mode was scheduled.
bool schedule_self_check(App& app, const QString& mode, const QStringList& args);
