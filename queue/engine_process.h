#pragma once

#include "queue/engine_line_splitter.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// How one engine process ended.
struct EngineExit {
    enum class Kind {
        Finished,      // exited on its own; `code` is the exit status
        Crashed,       // ended by a signal; `code` is the signal number where the platform tells it
        FailedToStart, // `start_error` says why
        Stopped,       // ended on request (terminate, then kill)
    };
    Kind kind = Kind::Finished;
    int code = 0;
    QString start_error;

    [[nodiscard]] bool succeeded() const { return kind == Kind::Finished && code == 0; }
};

// Runs one engine process to its end on the calling thread, without an event loop: the
// waitFor* calls block this thread only, so a worker (or the UI thread in a self-check, which
// must not react meanwhile) can use it alike. Output is handed over line by line as it arrives.
class EngineProcess {
public:
    using LineSink = EngineLineSplitter::LineSink;

    // How often a quiet engine is checked for a stop request.
    static constexpr std::chrono::milliseconds POLL_INTERVAL{50};
    // How long a terminated engine may take before it is killed.
    static constexpr std::chrono::milliseconds TERMINATE_GRACE{1500};

    EngineProcess(QString program, QStringList arguments);

    // `stop_requested` is polled between reads; when it turns true the process is terminated,
    // then killed after TERMINATE_GRACE, and the run ends as Stopped.
    EngineExit run(const LineSink& on_stdout_line, const LineSink& on_stderr_line,
                   const std::function<bool()>& stop_requested);

private:
    QString _program;
    QStringList _arguments;
};
