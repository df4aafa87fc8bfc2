#include "engine/engine_process.h"

#include "engine/engine_host.h"

#include "base/socket_io.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <QProcess>
#include <QProcessEnvironment>

#include <utility>

#ifndef Q_OS_WIN
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

// What both ways of running an engine do between reads: the stop and stall checks, and the
// idle hook at most once per poll interval.
class RunWatch {
public:
    RunWatch(const std::function<std::chrono::milliseconds()>& stall_limit, const std::function<void()>& idle_hook)
        : _stall_limit(stall_limit), _idle_hook(idle_hook) {
        _since_output.start();
        _since_hook.start();
    }

    // Why the run must end now, if it must: a stop request, or silence beyond the stall limit
    // (when silence counts yet).
    template <typename EndWhen>
    [[nodiscard]] std::optional<EngineExit> reason_to_end(const EndWhen& end_when, bool silence_counts = true) const {
        if (end_when.now()) {
            return EngineExit{EngineExit::Kind::Stopped, 0, {}, {}};
        }
        if (silence_counts && _stall_limit) {
            const std::chrono::milliseconds limit = _stall_limit();
            if (limit.count() > 0 && _since_output.elapsed() > limit.count()) {
                return EngineExit{EngineExit::Kind::Stalled, 0, {}, limit};
            }
        }
        return std::nullopt;
    }
    void output_seen() { _since_output.start(); }
    void between_reads() {
        if (_idle_hook && _since_hook.elapsed() >= EngineProcess::POLL_INTERVAL.count()) {
            _since_hook.start();
            _idle_hook();
        }
    }
    void finished() const {
        if (_idle_hook) {
            _idle_hook();
        }
    }

private:
    const std::function<std::chrono::milliseconds()>& _stall_limit;
    const std::function<void()>& _idle_hook;
    QElapsedTimer _since_output;
    QElapsedTimer _since_hook;
};

// A folder that names where it is without a current folder. On Windows "C:lib" is read against
// the drive's current folder and "\lib" against the current drive: both relative, though QDir
// takes them for absolute; "C:\lib", "C:/lib" and "\\server\share" are absolute.
bool is_absolute_folder(const QString& entry) {
#ifdef Q_OS_WIN
    const auto separator = [](QChar c) { return c == u'\\' || c == u'/'; };
    const auto drive_letter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (entry.size() >= 3 && drive_letter(entry.at(0)) && entry.at(1) == u':' && separator(entry.at(2))) {
        return true;
    }
    return entry.size() >= 2 && separator(entry.at(0)) && separator(entry.at(1));
#else
    return entry.startsWith(u'/');
#endif
}

} // namespace

std::optional<QString> python_path_without_relative_entries(const QString& value) {
    QStringList kept;
    for (const QString& entry : value.split(QDir::listSeparator())) {
        if (is_absolute_folder(entry)) {
            kept.append(entry);
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return kept.join(QDir::listSeparator());
}

QProcessEnvironment engine_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Titles and file names are read back as UTF-8 whatever the user's locale says.
    environment.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
    environment.insert(u"PYTHONUTF8"_s, u"1"_s);
    if (environment.contains(u"PYTHONPATH"_s)) {
        const std::optional<QString> python_path =
            python_path_without_relative_entries(environment.value(u"PYTHONPATH"_s));
        if (python_path) {
            environment.insert(u"PYTHONPATH"_s, *python_path);
        } else {
            environment.remove(u"PYTHONPATH"_s);
        }
    }
    return environment;
}

EngineProcess::EngineProcess(QString program, QStringList arguments)
    : _program(std::move(program)), _arguments(std::move(arguments)) {}

EngineExit EngineProcess::run(const LineSink& on_line, std::stop_token stop, QDeadlineTimer deadline) {
    const EndWhen end_when{std::move(stop), deadline};
    _hosted = false;
    if (end_when.now()) {
        return {EngineExit::Kind::Stopped, 0, {}, {}};
    }
    if (_host != nullptr) {
        const EngineHost::Connection connection = _host->connect(_program, engine_environment().toStringList());
        if (connection.fd >= 0) {
            if (std::optional<EngineExit> exit = run_hosted(connection, on_line, end_when)) {
                _hosted = true;
                return *exit;
            }
        }
    }
    return run_started(on_line, end_when);
}

EngineExit EngineProcess::run_started(const LineSink& on_line, const EndWhen& end_when) {
    QProcess process;
    process.setProgram(_program);
    process.setArguments(_arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!_working_directory.isEmpty()) {
        process.setWorkingDirectory(_working_directory);
    }
    // The engine never needs input; a closed stdin keeps any prompt from blocking it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(engine_environment());
    ProcessTree::prepare(process);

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
    RunWatch watch(_stall_limit, _idle_hook);
    QElapsedTimer waited;
    std::optional<EngineExit> ended_early;
    while (process.state() != QProcess::NotRunning) {
        if ((ended_early = watch.reason_to_end(end_when))) {
            end_tree(process, tree);
            break;
        }
        waited.start();
        if (!process.waitForReadyRead(poll_ms) && process.state() != QProcess::NotRunning &&
            waited.elapsed() < poll_ms / 2) {
            // waitForReadyRead gives up at once when the engine has closed its output but still
            // runs; wait for the end instead of spinning.
            process.waitForFinished(poll_ms);
        }
        if (drain()) {
            watch.output_seen();
        }
        watch.between_reads();
    }
    drain();
    splitter.finish(on_line);
    watch.finished();

    if (ended_early) {
        return *ended_early;
    }
    if (process.error() == QProcess::FailedToStart) {
        return {EngineExit::Kind::FailedToStart, 0, process.errorString(), {}};
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        return {EngineExit::Kind::Crashed, process.exitCode(), {}, {}};
    }
    return {EngineExit::Kind::Finished, process.exitCode(), {}, {}};
}

#ifdef Q_OS_WIN

std::optional<EngineExit> EngineProcess::run_hosted(const EngineHost::Connection&, const LineSink&, const EndWhen&) {
    return std::nullopt;
}

#else

namespace {

class SocketCloser {
public:
    explicit SocketCloser(int fd) : _fd(fd) {}
    ~SocketCloser() { ::close(_fd); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int _fd;
};

} // namespace

std::optional<EngineExit> EngineProcess::run_hosted(const EngineHost::Connection& connection,
                                                    const LineSink& on_line, const EndWhen& end_when) {
    const int socket = connection.fd;
    const SocketCloser closer(socket);
    // The host's own lines (the run's process and its end) carry this word, which the engine
    // cannot print, for it never sees it.
    const QByteArray nonce = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    nlohmann::json argv = nlohmann::json::array();
    for (const QString& argument : _arguments) {
        argv.push_back(argument.toStdString());
    }
    const nlohmann::json request = {{"nonce", nonce.toStdString()},
                                    {"argv", std::move(argv)},
                                    {"cwd", QFile::encodeName(_working_directory).toStdString()}};
    if (!send_all(socket, QByteArray::fromStdString(request.dump() + '\n'))) {
        return std::nullopt;
    }

    ProcessTree tree;
    const Registration registration(_trees, tree);
    bool started = false;
    std::optional<EngineExit> ended_by_host;
    const QByteArray own_prefix = nonce + ' ';
    const LineSink sink = [&](QByteArrayView line) {
        if (!line.startsWith(own_prefix)) {
            on_line(line);
            return;
        }
        const QList<QByteArray> words = line.sliced(own_prefix.size()).toByteArray().split(' ');
        const qint64 number = words.size() == 2 ? words[1].toLongLong() : 0;
        if (words.first() == "pid" && number > 0) {
            tree.attach(number);
            started = true;
        } else if (words.first() == "exit") {
            ended_by_host = EngineExit{EngineExit::Kind::Finished, static_cast<int>(number), {}, {}};
        } else if (words.first() == "signal") {
            ended_by_host = EngineExit{EngineExit::Kind::Crashed, static_cast<int>(number), {}, {}};
        }
    };

    EngineLineSplitter splitter;
    bool open = true;
    bool got_output = false;
    // One read of what is there, waiting up to `wait_ms`; `open` turns false once the host
    // closed the line.
    const auto read_some = [&](int wait_ms) {
        got_output = false;
        pollfd watched{socket, POLLIN, 0};
        const int ready = ::poll(&watched, 1, wait_ms);
        if (ready <= 0) {
            open = ready == 0 || errno == EINTR;
            return;
        }
        char buffer[64 * 1024];
        const ssize_t got = ::read(socket, buffer, sizeof(buffer));
        if (got <= 0) {
            open = got < 0 && (errno == EINTR || errno == EAGAIN);
            return;
        }
        got_output = true;
        splitter.feed(QByteArrayView(buffer, static_cast<qsizetype>(got)), sink);
    };
    const auto end_run = [&] {
        tree.terminate();
        QElapsedTimer grace;
        grace.start();
        while (open && !ended_by_host && grace.elapsed() < TERMINATE_GRACE.count()) {
            read_some(static_cast<int>(POLL_INTERVAL.count()));
        }
        tree.kill();
    };

    RunWatch watch(_stall_limit, _idle_hook);
    std::optional<EngineExit> ended_early;
    QElapsedTimer since_request;
    since_request.start();
    while (open && !ended_by_host) {
        // Silence counts once the run has begun: until then the host is still forking it.
        if ((ended_early = watch.reason_to_end(end_when, started))) {
            end_run();
            break;
        }
        if (!started && since_request.elapsed() > std::chrono::milliseconds(EngineHost::START_DEADLINE).count()) {
            // A host that takes a run and never starts it is hung: it goes, and this run starts cold.
            _host->replace_unresponsive(connection.host_pid);
            return std::nullopt;
        }
        read_some(static_cast<int>(POLL_INTERVAL.count()));
        if (got_output) {
            watch.output_seen();
        }
        watch.between_reads();
    }
    splitter.finish(sink);
    watch.finished();
    if (ended_early) {
        return ended_early;
    }
    if (!started) {
        return std::nullopt; // the host went before the run began: start it cold
    }
    if (ended_by_host) {
        return ended_by_host;
    }
    // The host itself went while the run was going: the run ended with it.
    tree.kill();
    return EngineExit{EngineExit::Kind::Crashed, 0, {}, {}};
}

#endif
