#pragma once

#include "engine/engine_host.h"
#include "process/engine_line_splitter.h"
#include "process/process_tree.h"

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class QProcessEnvironment;

// The environment every engine run gets: the application's, with the engine's text in UTF-8
// and PYTHONPATH without its relative entries (python_path_without_relative_entries).
QProcessEnvironment engine_environment();

// A PYTHONPATH value (entries joined by ':', ';' on Windows) with only its absolute folders, in
// their order; none when nothing is left. Python reads an empty or relative entry against its
// current folder, which for the engine is wherever the application was started or a download
// folder: a json.py or sitecustomize.py there would run inside the engine. The common
// "PYTHONPATH=$PYTHONPATH:/x" gives an empty first entry when PYTHONPATH was unset.
std::optional<QString> python_path_without_relative_entries(const QString& value);

// How one engine process ended.
struct EngineExit {
    enum class Kind {
        Finished,      // exited on its own; `code` is the exit status
        Crashed,       // ended by a signal; `code` is the signal number where the platform tells it
        FailedToStart, // `start_error` says why
        Stopped,       // ended on request (terminate, then kill)
        Stalled,       // ended after `stall_limit` without any output
    };
    Kind kind = Kind::Finished;
    int code = 0;
    QString start_error;
    std::chrono::milliseconds stall_limit{0};

    [[nodiscard]] bool succeeded() const { return kind == Kind::Finished && code == 0; }
};

// Runs one engine process to its end on the calling thread, without an event loop: the
// waitFor* calls block this thread only, so a worker (or the UI thread in a self-check, which
// must not react meanwhile) can use it alike. Output is handed over line by line as it arrives;
// the engine's two channels are read as one stream (its errors and warnings carry their own
// prefixes), which keeps what is held in memory to one read and one cut line. The engine runs
// as a process tree of its own: ending it ends the programs it started too.
class EngineProcess {
public:
    using LineSink = EngineLineSplitter::LineSink;

    // How often a quiet engine is checked for a stop request.
    static constexpr std::chrono::milliseconds POLL_INTERVAL{50};
    // How long a terminated engine may take before it is killed.
    static constexpr std::chrono::milliseconds TERMINATE_GRACE{1500};

    EngineProcess(QString program, QStringList arguments);

    void set_working_directory(const QString& folder) { _working_directory = folder; }
    // The engine is ended once it has printed nothing for the returned time (asked again at
    // each check, so that the caller can allow more during slow stages); zero means no limit.
    void set_stall_limit(std::function<std::chrono::milliseconds()> limit) { _stall_limit = std::move(limit); }
    // Called between reads, at most once per POLL_INTERVAL, and once more at the end.
    void set_idle_hook(std::function<void()> hook) { _idle_hook = std::move(hook); }
    // Where the running tree is registered, so that it can be ended from another thread.
    void set_tree_set(ProcessTree::Set* trees) { _trees = trees; }
    // Runs may be served by this warm host when it has one ready for the program.
    void set_warm_host(EngineHost* host) { _host = host; }

    // `stop` and `deadline` are checked between reads; once a stop is requested or the deadline
    // has passed, the process tree is terminated, then killed after TERMINATE_GRACE, and the run
    // ends as Stopped.
    EngineExit run(const LineSink& on_line, std::stop_token stop = {},
                   QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Whether the last run was served by the warm host.
    [[nodiscard]] bool was_hosted() const { return _hosted; }

private:
    // Whether the run must end now at the caller's request.
    struct EndWhen {
        std::stop_token stop;
        QDeadlineTimer deadline;
        [[nodiscard]] bool now() const { return stop.stop_requested() || deadline.hasExpired(); }
    };
    EngineExit run_started(const LineSink& on_line, const EndWhen& end_when);
    // Nothing when the host went before the run began (the run is then started cold).
    std::optional<EngineExit> run_hosted(const EngineHost::Connection& connection, const LineSink& on_line,
                                         const EndWhen& end_when);

    QString _program;
    QStringList _arguments;
    QString _working_directory;
    std::function<std::chrono::milliseconds()> _stall_limit;
    std::function<void()> _idle_hook;
    ProcessTree::Set* _trees = nullptr;
    EngineHost* _host = nullptr;
    bool _hosted = false;
};
