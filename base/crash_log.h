#pragma once

#include <QString>

#include <typeinfo>

// The chain of calls leading here, one frame a line, where the platform can tell (may be empty).
QString current_stack_trace();

// A readable name for the dynamic type of a caught exception ("std::runtime_error").
QString exception_kind_name(const std::type_info& type);

// The report write_crash_log puts in the file: "kind: message", then the chain of calls, with the
// platform's line ending throughout.
QString crash_report_text(const QString& kind, const QString& message, const QString& trace);

// Writes a crash report (kind, message, chain of calls) to crash_log.txt in the user folder,
// UTF-8 with the platform's line ending, replacing earlier content. Returns false when it could
// not be written.
bool write_crash_log(const QString& kind, const QString& message, const QString& trace);

// From now on a crash that no exception handler sees (a stack overflow, a bad memory access)
// writes a short report to crash_log.txt before the process ends: on POSIX systems from a fatal
// signal's handler, on a stack of its own, with the chain of calls; on Windows from an
// unhandled-exception filter, with the exception's code, the module and offset it happened at,
// the thread, the chain of calls and the last lines of the log file, and the process ends with
// the exception's code as its status. Call early, on the main thread (a later call only follows
// changed paths); does nothing where a sanitizer handles such signals itself.
void install_crash_signal_handlers();
