#include "queue/engine_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int KILL_WAIT_MS = 5000;

void end_process(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(static_cast<int>(EngineProcess::TERMINATE_GRACE.count()))) {
        process.kill();
        process.waitForFinished(KILL_WAIT_MS);
    }
}

} // namespace

EngineProcess::EngineProcess(QString program, QStringList arguments)
    : _program(std::move(program)), _arguments(std::move(arguments)) {}

EngineExit EngineProcess::run(const LineSink& on_stdout_line, const LineSink& on_stderr_line,
                              const std::function<bool()>& stop_requested) {
    QProcess process;
    process.setProgram(_program);
    process.setArguments(_arguments);
    // The engine never needs input; a closed stdin keeps any prompt from blocking it.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Titles and file names are read back as UTF-8 whatever the user's locale says.
    environment.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
    environment.insert(u"PYTHONUTF8"_s, u"1"_s);
    process.setProcessEnvironment(environment);

    if (stop_requested()) {
        return {EngineExit::Kind::Stopped, 0, {}};
    }
    process.start();
    if (!process.waitForStarted(-1)) {
        return {EngineExit::Kind::FailedToStart, 0, process.errorString()};
    }

    EngineLineSplitter out;
    EngineLineSplitter err;
    const auto drain = [&] {
        const QByteArray out_chunk = process.readAllStandardOutput();
        if (!out_chunk.isEmpty()) {
            out.feed(out_chunk, on_stdout_line);
        }
        const QByteArray err_chunk = process.readAllStandardError();
        if (!err_chunk.isEmpty()) {
            err.feed(err_chunk, on_stderr_line);
        }
    };

    const int poll_ms = static_cast<int>(POLL_INTERVAL.count());
    bool stopped = false;
    QElapsedTimer waited;
    while (process.state() != QProcess::NotRunning) {
        if (stop_requested()) {
            end_process(process);
            stopped = true;
            break;
        }
        waited.start();
        if (!process.waitForReadyRead(poll_ms) && process.state() != QProcess::NotRunning &&
            waited.elapsed() < poll_ms / 2) {
            // waitForReadyRead gives up at once when the engine has closed its stdout but still
            // runs; wait for the end instead of spinning (this still collects stderr).
            process.waitForFinished(poll_ms);
        }
        drain();
    }
    drain();
    out.finish(on_stdout_line);
    err.finish(on_stderr_line);

    if (stopped) {
        return {EngineExit::Kind::Stopped, 0, {}};
    }
    if (process.error() == QProcess::FailedToStart) {
        return {EngineExit::Kind::FailedToStart, 0, process.errorString()};
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        return {EngineExit::Kind::Crashed, process.exitCode(), {}};
    }
    return {EngineExit::Kind::Finished, process.exitCode(), {}};
}
