#include "engine/engine_host.h"

#include "process/background_priority.h"

#include "engine_host_script.h"
#include "engine/engine_process.h"

#include "base/socket_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// The file's tail holds a zip archive's end record (a zipapp: a shebang line, then the archive).
bool ends_with_zip_directory(QFile& file) {
    constexpr qint64 END_RECORD = 22;
    if (file.size() < END_RECORD || !file.seek(file.size() - END_RECORD)) {
        return false;
    }
    return file.read(4) == QByteArray("PK\x05\x06", 4);
}

} // namespace

std::optional<QString> EngineHost::python_for(const QString& program) {
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray first_line = file.readLine(512).trimmed();
    if (!first_line.startsWith("#!")) {
        return std::nullopt;
    }
    QStringList words = QString::fromUtf8(first_line.mid(2)).split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty() && QFileInfo(words.first()).fileName() == u"env"_s) {
        words.removeFirst();
    }
    // Options to the interpreter change how the engine runs; such an engine is run as it is.
    if (words.size() != 1 || !QFileInfo(words.first()).fileName().startsWith(u"python"_s)) {
        return std::nullopt;
    }
    QString python = words.first();
    if (!QFileInfo(python).isAbsolute()) {
        python = QStandardPaths::findExecutable(python);
    }
    if (python.isEmpty() || !QFileInfo(python).isExecutable()) {
        return std::nullopt;
    }
    // A launcher script that imports the engine package, or a zipapp of it; any other Python
    // program (a wrapper doing more than start the engine) is run as it is.
    constexpr qint64 LAUNCHER_LIMIT = 64 * 1024;
    if (ends_with_zip_directory(file)) {
        return python;
    }
    if (file.size() > LAUNCHER_LIMIT || !file.seek(0)) {
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    if (text.contains("from yt_dlp import main") || text.contains("import yt_dlp")) {
        return python;
    }
    return std::nullopt;
}

EngineHost& EngineHost::shared() {
    static EngineHost host;
    return host;
}

#ifdef Q_OS_WIN

// Windows has no fork: every run starts the engine itself.
struct EngineHost::Host {};

EngineHost::EngineHost(std::chrono::seconds idle_limit) : _idle_limit(idle_limit) {}
EngineHost::~EngineHost() = default;

EngineHost::Connection EngineHost::connect(const QString&, const QStringList&) {
    return {};
}

void EngineHost::replace_unresponsive(qint64) {}

int EngineHost::draining_hosts() {
    return 0;
}

bool EngineHost::wait_ready(const QString&, std::chrono::milliseconds) {
    return false;
}

void EngineHost::stop() {}

qint64 EngineHost::host_pid() {
    return 0;
}

bool EngineHost::start_locked(const QString&, const QStringList&, const QByteArray&) {
    return false;
}

void EngineHost::stop_locked() {}

void EngineHost::drain_locked() {}

void EngineHost::collect_drained_locked() {}

#else

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool hosting_turned_off() {
    return qEnvironmentVariable("QUILLMERE_ENGINE_HOST") == u"0"_s;
}

// Which host serves a run: the same engine file, unchanged, under the same environment.
QByteArray host_key(const QString& program, const QStringList& environment) {
    const QFileInfo info(program);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(info.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(info.size()));
    hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    for (const QString& variable : environment) {
        hash.addData(variable.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result();
}

int connect_to(const QByteArray& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return -1;
    }
    std::memcpy(address.sun_path, socket_path.constData(), static_cast<size_t>(socket_path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// One host process. A thread of its own waits for its end, so a host that ends on its own (idle,
// drained, crashed) is collected at once.
struct EngineHost::Host {
    QByteArray key;
    QByteArray folder;      // private to this user (mkdtemp makes it 0700)
    QByteArray socket_path; // bound by the host once it is ready
    pid_t pid = -1;
    int input = -1; // its standard input: closed, the host ends

    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() {
        if (_reaper.joinable()) {
            if (!has_ended()) {
                ::kill(pid, SIGKILL);
            }
            _reaper.join();
        }
        if (input >= 0) {
            ::close(input);
        }
        ::unlink(socket_path.constData());
        ::rmdir(folder.constData());
    }

    // From its start on: waits for its end on a thread of its own.
    void watch() {
        _reaper = std::thread([this] {
            int got = 0;
            while (::waitpid(pid, &got, 0) < 0 && errno == EINTR) {
            }
            const std::lock_guard lock(_ended_mutex);
            _status = got;
            _ended = true;
            _ended_changed.notify_all();
        });
    }
    bool has_ended(int* status = nullptr) {
        const std::lock_guard lock(_ended_mutex);
        if (_ended && status != nullptr) {
            *status = _status;
        }
        return _ended;
    }
    bool wait_ended(std::chrono::milliseconds limit) {
        std::unique_lock lock(_ended_mutex);
        return _ended_changed.wait_for(lock, limit, [this] { return _ended; });
    }
    // Closes its input: it ends its runs (asked, then killed after a moment) and itself. Killed
    // when it takes longer than that.
    void end() {
        if (input >= 0) {
            ::close(input);
            input = -1;
        }
        if (!wait_ended(std::chrono::milliseconds(2500))) {
            ::kill(pid, SIGKILL);
        }
    }

private:
    std::thread _reaper;
    std::mutex _ended_mutex;
    std::condition_variable _ended_changed;
    bool _ended = false;
    int _status = 0;
};

EngineHost::EngineHost(std::chrono::seconds idle_limit) : _idle_limit(idle_limit) {}

EngineHost::~EngineHost() {
    stop();
}

bool EngineHost::start_locked(const QString& program, const QStringList& environment, const QByteArray& key) {
    const std::optional<QString> python = python_for(program);
    if (!python) {
        return false;
    }
    QByteArray folder = QDir(QDir::tempPath()).filePath(u"quill-host-XXXXXX"_s).toLocal8Bit();
    if (::mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    auto host = std::make_unique<Host>();
    host->key = key;
    host->folder = folder;
    host->socket_path = folder + "/engine.sock";

    // Its standard input: a socket rather than a pipe, so that telling a host that has just
    // died to drain fails instead of raising SIGPIPE in the application.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        ::rmdir(folder.constData());
        return false;
    }
    const QByteArray python_path = QFile::encodeName(*python);
    const QByteArray script(ENGINE_HOST_SCRIPT);
    const QByteArray engine_path = QFile::encodeName(QFileInfo(program).absoluteFilePath());
    const QByteArray idle_limit = QByteArray::number(static_cast<qint64>(_idle_limit.count()));
    std::vector<char*> argv = {const_cast<char*>(python_path.constData()), const_cast<char*>("-c"),
                               const_cast<char*>(script.constData()),
                               const_cast<char*>(host->socket_path.constData()),
                               const_cast<char*>(engine_path.constData()),
                               const_cast<char*>(idle_limit.constData()), nullptr};
    std::vector<QByteArray> variables;
    variables.reserve(static_cast<size_t>(environment.size()));
    for (const QString& variable : environment) {
        variables.push_back(variable.toLocal8Bit());
    }
    std::vector<char*> envp;
    // Python 3.11 and later leave the current folder off the import path from the start; the
    // host's first line does it for older ones.
    QByteArray safe_path("PYTHONSAFEPATH=1");
    for (QByteArray& variable : variables) {
        if (!variable.startsWith("PYTHONSAFEPATH=")) {
            envp.push_back(variable.data());
        }
    }
    envp.push_back(safe_path.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own: a terminal's Ctrl+C reaches the application, which ends its
    // runs. It stays in the application's session, and so in its scheduling group (see
    // ProcessTree::prepare), where its lower priority counts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, python_path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        ::rmdir(folder.constData());
        return false;
    }
    // Below the window's priority, and so is every run it forks.
    lower_process_priority(pid);
    host->pid = pid;
    host->input = input[1];
    host->watch();
    _host = std::move(host);
    return true;
}

void EngineHost::stop_locked() {
    if (_host) {
        _host->end();
        _host.reset();
    }
    for (const std::unique_ptr<Host>& draining : _draining) {
        draining->end();
    }
    _draining.clear();
}

void EngineHost::drain_locked() {
    // It takes no new runs and ends once its runs have ended; they are never cut short.
    if (send_all(_host->input, "drain\n")) {
        ::unlink(_host->socket_path.constData());
        _draining.push_back(std::move(_host));
    } else {
        _host->end();
        _host.reset();
    }
}

void EngineHost::collect_drained_locked() {
    std::erase_if(_draining, [](const std::unique_ptr<Host>& host) { return host->has_ended(); });
}

void EngineHost::stop() {
    const std::lock_guard lock(_mutex);
    stop_locked();
}

qint64 EngineHost::host_pid() {
    const std::lock_guard lock(_mutex);
    return _host && !_host->has_ended() ? _host->pid : 0;
}

int EngineHost::draining_hosts() {
    const std::lock_guard lock(_mutex);
    collect_drained_locked();
    return static_cast<int>(_draining.size());
}

void EngineHost::replace_unresponsive(qint64 host_pid) {
    const std::lock_guard lock(_mutex);
    if (!_host || _host->pid != host_pid) {
        return;
    }
    const QByteArray key = _host->key;
    ::kill(_host->pid, SIGKILL);
    _host.reset(); // waits for its end
    if (++_restarts > MAX_RESTARTS) {
        _failed_key = key;
    }
}

EngineHost::Connection EngineHost::connect(const QString& program, const QStringList& environment) {
    if (hosting_turned_off()) {
        return {};
    }
    const QByteArray key = host_key(program, environment);
    const std::lock_guard lock(_mutex);
    collect_drained_locked();
    if (key == _failed_key) {
        return {};
    }
    if (!_host || _host->key != key) {
        if (!python_for(program)) {
            // Not an engine a host can load: it runs cold, and another engine's host stays.
            _failed_key = key;
            return {};
        }
        if (_host) {
            drain_locked(); // the engine was updated or moved: its old host takes no new runs
            _restarts = 0;
        }
    }
    int status = 0;
    if (_host && _host->has_ended(&status)) {
        // It ended: idle for long (it gave its memory back), or it died, or it could not load
        // the engine. A dead one is started again a few times only.
        const bool went_idle = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        _host.reset();
        if (!went_idle && ++_restarts > MAX_RESTARTS) {
            _failed_key = key;
            return {};
        }
    }
    if (!_host) {
        if (!start_locked(program, environment, key)) {
            _failed_key = key;
        }
        return {};
    }
    const int fd = connect_to(_host->socket_path);
    return {fd, fd >= 0 ? static_cast<qint64>(_host->pid) : 0};
}

bool EngineHost::wait_ready(const QString& program, std::chrono::milliseconds limit) {
    const QStringList environment = engine_environment().toStringList();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const Connection connection = connect(program, environment);
        if (connection.fd >= 0) {
            ::close(connection.fd);
            return true;
        }
        {
            std::lock_guard lock(_mutex);
            if (!_host) {
                return false;
            }
        }
        QThread::msleep(20);
    }
    return false;
}

#endif
