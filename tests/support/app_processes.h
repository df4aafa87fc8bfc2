#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a test sees of a program it started and killed: the processes still running, and the
// statuses the program last kept.

#ifndef Q_OS_WIN
// Processes (other than this one) whose command line names any of `marks` (a server's address,
// the test's home).
QList<qint64> processes_naming(const QStringList& marks);
#endif

// The statuses of the links in a kept queue file, in order; "<missing>" or "<unreadable>" when
// there is none to read.
QStringList saved_statuses(const QString& path);
