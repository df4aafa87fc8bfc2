#pragma once

#include <QString>

#ifndef Q_OS_WIN

// Removes the lock file at `path` when no process holds it. QLockFile holds flock(LOCK_EX) on the
// lock file for as long as it is locked, and the system drops it with the process; QLockFile's own
// look at the process the file names is fooled by a number given again to a program of the same
// name. A free flock alone is not enough: QLockFile makes the file, then takes the flock, then
// writes its contents, and on unlocking closes it (dropping the flock) before it removes it. So
// the file is removed only when it names a process (a file with no contents is being written) and
// that process did not write it: it is gone, it is this one, or it started after the file was last
// written (its number was given again). Removed only while this holds the flock on it, and only if
// the name still leads to that file (another start may have taken it over and made a new one
// meanwhile).
void remove_unheld_lock(const QString& path);

#endif
