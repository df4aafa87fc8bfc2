#pragma once

#include <QtGlobal>

// Background work gives way to the window. The engines (with the programs they start) and the
// threads that read their output and make previews run below normal priority: with three engines
// keeping both cores of a small machine busy, the window's thread still gets a CPU at once
// instead of waiting its turn behind them. They lose nothing on an idle machine.

// How much lower, as a POSIX nice value (Windows: the "below normal" class).
inline constexpr int BACKGROUND_NICE = 10;

// The calling thread.
void lower_thread_priority();
// A process just started, and the programs it goes on to start.
void lower_process_priority(qint64 pid);
