#pragma once

#include <QString>

// The chain of calls leading here, one frame a line, where the platform can tell (may be empty).
QString current_stack_trace();

// Writes a crash report (kind, message, chain of calls) to crash_log.txt in the user folder,
// UTF-8 with the platform's line ending, replacing earlier content. Returns false when it could
// not be written.
bool write_crash_log(const QString& kind, const QString& message, const QString& trace);
