#include "queue/engine_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int KILL_WAIT_MS = 5000;

// Terminate the whole tree, give it the grace, then kill whatever is left of it (FFmpeg
// children included, even when the engine itself went at once).
void end_tree(QProcess& process, ProcessTree& tree) {
    tree.terminate();
    process.waitForFinished(static_cast<int>(EngineProcess::TERMINATE_GRACE.count()));
    tree.kill();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(KILL_WAIT_MS);
    }
}

// Keeps a running tree in the set for the life of the scope.
class Registration {
public:
    Registration(ProcessTree::Set* trees, ProcessTree& tree) : _trees(trees), _tree(tree) {
        if (_trees != nullptr) {
            _trees->add(&_tree);
        }
    }
    ~Registration() {
        if (_trees != nullptr) {
            _trees->remove(&_tree);
        }
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    ProcessTree::Set* _trees;
    ProcessTree& _tree;
};

} // namespace

EngineProcess::EngineProcess(QString program, QStringList arguments)
    : _program(std::move(program)), _arguments(std::move(arguments)) {}

EngineExit EngineProcess::run(const LineSink& on_line, const std::function<bool()>& stop_requested) {
    QProcess process;
    process.setProgram(_program);
    process.setArguments(_arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!_working_directory.isEmpty()) {
        process.setWorkingDirectory(_working_directory);
    }
    // The engine never needs input; a closed stdin keeps any prompt from blocking it.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Titles and file names are read back as UTF-8 whatever the user's locale says.
    environment.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
    environment.insert(u"PYTHONUTF8"_s, u"1"_s);
    process.setProcessEnvironment(environment);
    ProcessTree::prepare(process);

    if (stop_requested()) {
        return {EngineExit::Kind::Stopped, 0, {}, {}};
    }
    ProcessTree tree;
    const Registration registration(_trees, tree);
    process.start();
    if (!process.waitForStarted(-1)) {
        return {EngineExit::Kind::FailedToStart, 0, process.errorString(), {}};
    }
    tree.attach(process);

    EngineLineSplitter splitter;
    const auto drain = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            splitter.feed(chunk, on_line);
            return true;
        }
        return false;
    };

    const int poll_ms = static_cast<int>(POLL_INTERVAL.count());
    QElapsedTimer since_output;
    since_output.start();
    QElapsedTimer since_hook;
    since_hook.start();
    QElapsedTimer waited;
    EngineExit ended{EngineExit::Kind::Finished, 0, {}, {}};
    bool ended_early = false;
    while (process.state() != QProcess::NotRunning) {
        if (stop_requested()) {
            end_tree(process, tree);
            ended = {EngineExit::Kind::Stopped, 0, {}, {}};
            ended_early = true;
            break;
        }
        if (_stall_limit) {
            const std::chrono::milliseconds limit = _stall_limit();
            if (limit.count() > 0 && since_output.elapsed() > limit.count()) {
                end_tree(process, tree);
                ended = {EngineExit::Kind::Stalled, 0, {}, limit};
                ended_early = true;
                break;
            }
        }
        waited.start();
        if (!process.waitForReadyRead(poll_ms) && process.state() != QProcess::NotRunning &&
            waited.elapsed() < poll_ms / 2) {
            // waitForReadyRead gives up at once when the engine has closed its output but still
            // runs; wait for the end instead of spinning.
            process.waitForFinished(poll_ms);
        }
        if (drain()) {
            since_output.start();
        }
        if (_idle_hook && since_hook.elapsed() >= poll_ms) {
            since_hook.start();
            _idle_hook();
        }
    }
    drain();
    splitter.finish(on_line);
    if (_idle_hook) {
        _idle_hook();
    }

    if (ended_early) {
        return ended;
    }
    if (process.error() == QProcess::FailedToStart) {
        return {EngineExit::Kind::FailedToStart, 0, process.errorString(), {}};
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        return {EngineExit::Kind::Crashed, process.exitCode(), {}, {}};
    }
    return {EngineExit::Kind::Finished, process.exitCode(), {}, {}};
}
