#include "single_instance.h"

#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/socket_io.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// A hand-off is a short list of links; anything longer is not one.
constexpr qsizetype HAND_OFF_MAX_BYTES = 1024 * 1024;
// How long the window waits for a connected start to send its line.
constexpr int READ_LIMIT_MS = 1000;
const QByteArray TAKEN = "ok\n";

QString folder_hash(const QString& settings_dir) {
    const QByteArray path = QDir(settings_dir).absolutePath().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

QByteArray SingleInstance::encode(const HandOff& hand_off) {
    nlohmann::json links = nlohmann::json::array();
    for (const QString& link : hand_off.links) {
        links.push_back(link.toStdString());
    }
    nlohmann::json line = {{"links", std::move(links)}, {"auto_download", hand_off.auto_download}};
    if (hand_off.close) {
        line["close"] = true;
    }
    return QByteArray::fromStdString(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n';
}

std::optional<HandOff> SingleInstance::decode(const QByteArray& line) {
    const OrderedJsonRead read = read_ordered_json(line.trimmed(), 4);
    if (!read.value || !read.value->is_object()) {
        return std::nullopt;
    }
    const nlohmann::ordered_json& value = *read.value;
    const auto links = value.find("links");
    const auto auto_download = value.find("auto_download");
    const auto close = value.find("close");
    if (links == value.end() || !links->is_array() || auto_download == value.end() ||
        !auto_download->is_boolean() || (close != value.end() && !close->is_boolean())) {
        return std::nullopt;
    }
    HandOff hand_off;
    hand_off.auto_download = auto_download->get<bool>();
    hand_off.close = close != value.end() && close->get<bool>();
    for (const auto& link : *links) {
        if (!link.is_string()) {
            return std::nullopt;
        }
        hand_off.links << QString::fromStdString(link.get<std::string>());
    }
    return hand_off;
}

#ifdef Q_OS_WIN

#include <QLocalServer>
#include <QLocalSocket>

namespace {

QString server_name(const QString& settings_dir) {
    return u"orlume-quillmere-"_s + folder_hash(settings_dir);
}

} // namespace

struct SingleInstance::Listener {
    QLocalServer server;
};

bool SingleInstance::hand_over(const HandOff& hand_off, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max<int>(0, static_cast<int>(limit.count() - clock.elapsed())); };
    while (clock.elapsed() < limit.count()) {
        QLocalSocket socket;
        socket.connectToServer(server_name(_settings_dir));
        if (!socket.waitForConnected(left())) {
            QThread::msleep(100); // the window may be starting still
            continue;
        }
        socket.write(encode(hand_off));
        // A write the pipe took at once leaves nothing to wait for (and the wait says false). The
        // window answers and hangs up as soon as the whole line is there, which can come before
        // this side sees its write complete: the wait then says false too, with the line
        // delivered. Either way the answer tells.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(left())) {
        }
        // What arrived before the first wait is read first: a wait only reports bytes yet to come.
        QByteArray answer = socket.readAll();
        while (!answer.contains('\n') && socket.waitForReadyRead(left())) {
            answer += socket.readAll();
        }
        answer += socket.readAll();
        if (answer.isEmpty()) {
            // No word back (Wine's pipes were seen to end a wait early or close first): ask again.
            // A window that took the links already finds them queued and keeps one of each.
            QThread::msleep(100);
            continue;
        }
        return answer == TAKEN;
    }
    return false;
}

void SingleInstance::take_connections() {
    while (QLocalSocket* socket = _listener->server.nextPendingConnection()) {
        // The request may be there already: a wait only reports bytes yet to come.
        QByteArray line = socket->readAll();
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && line.size() <= HAND_OFF_MAX_BYTES && clock.elapsed() < READ_LIMIT_MS &&
               socket->waitForReadyRead(static_cast<int>(READ_LIMIT_MS - clock.elapsed()))) {
            line += socket->readAll();
        }
        const std::optional<HandOff> hand_off = line.contains('\n') ? decode(line) : std::nullopt;
        if (hand_off) {
            socket->write(TAKEN);
            socket->waitForBytesWritten(READ_LIMIT_MS);
        }
        socket->disconnectFromServer();
        socket->deleteLater();
        if (hand_off) {
            Q_EMIT handed(*hand_off);
        }
    }
}

bool SingleInstance::listen(Listener& listener) const {
    // Only this user may connect.
    listener.server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(server_name(_settings_dir));
    return listener.server.listen(server_name(_settings_dir));
}

#else

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// In the settings folder, which is the user's own; one of its own in the user's runtime folder
// when that path is too long for a socket's address.
QByteArray socket_path(const QString& settings_dir) {
    const QByteArray inside = QFile::encodeName(QDir(settings_dir).filePath(u"instance.sock"_s));
    if (inside.size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
        return inside;
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) {
        runtime = QDir::tempPath();
    }
    return QFile::encodeName(QDir(runtime).filePath(u"quillmere-"_s + folder_hash(settings_dir) + u".sock"_s));
}

bool address_of(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Reads up to a line break, waiting at most `limit_ms` in all.
QByteArray read_line(int fd, int limit_ms) {
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n') && line.size() <= HAND_OFF_MAX_BYTES && clock.elapsed() < limit_ms) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(limit_ms - clock.elapsed())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        line.append(buffer, got);
    }
    return line;
}

} // namespace

struct SingleInstance::Listener {
    int fd = -1;
    QByteArray path;
    std::unique_ptr<QSocketNotifier> notifier;

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
        }
    }
};

bool SingleInstance::hand_over(const HandOff& hand_off, std::chrono::milliseconds limit) {
    sockaddr_un address{};
    if (!address_of(socket_path(_settings_dir), address)) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            QThread::msleep(100); // the window may be starting still
            continue;
        }
        const bool sent = send_all(fd, encode(hand_off));
        const QByteArray answer =
            sent ? read_line(fd, static_cast<int>(std::max<qint64>(0, limit.count() - clock.elapsed()))) : QByteArray();
        ::close(fd);
        return answer == TAKEN;
    }
    return false;
}

void SingleInstance::take_connections() {
    for (;;) {
        const int client = ::accept4(_listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // none waiting
        }
        // Only this user's own programs are heard (the socket's mode says so too).
        ucred peer{};
        socklen_t size = sizeof(peer);
        const bool own = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
        const std::optional<HandOff> hand_off = own ? decode(read_line(client, READ_LIMIT_MS)) : std::nullopt;
        if (hand_off) {
            send_all(client, TAKEN);
        }
        ::close(client);
        if (hand_off) {
            Q_EMIT handed(*hand_off);
        }
    }
}

bool SingleInstance::listen(Listener& listener) const {
    sockaddr_un address{};
    listener.path = socket_path(_settings_dir);
    if (!address_of(listener.path, address)) {
        return false;
    }
    listener.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener.fd < 0) {
        return false;
    }
    // The lock is ours: a socket left here belongs to a process that is gone.
    ::unlink(listener.path.constData());
    const mode_t old_mask = ::umask(0177); // the socket is the user's alone from the start
    const bool bound = ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(listener.fd, 8) != 0) {
        ::close(listener.fd);
        listener.fd = -1;
        return false;
    }
    return true;
}

#endif

SingleInstance::SingleInstance(const QString& settings_dir, QObject* parent)
    : QObject(parent), _settings_dir(settings_dir), _lock(QDir(settings_dir).filePath(u"quillmere.lock"_s)) {
    // Held for as long as the window runs: only a lock whose process is gone is taken over.
    _lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::take_lock() {
    bool locked = _lock.tryLock(0);
    qint64 holder = 0;
    QString host;
    QString program;
    if (!locked && _lock.error() == QLockFile::LockFailedError && _lock.getLockInfo(&holder, &host, &program) &&
        holder == QCoreApplication::applicationPid() &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0) {
        // The lock names this very process, so a process that has ended left it and its number was
        // given again, to this start (Wine hands out the lowest free one): it is taken over. Host
        // names differ in case between the lock file and the system on Windows.
        locked = _lock.removeStaleLockFile() && _lock.tryLock(0);
    }
    return locked;
}

bool SingleInstance::claim() {
    make_folder_path(_settings_dir);
    if (!take_lock()) {
        // Another window holds it; any other failure (a folder that cannot be written) leaves
        // the window to run as it did before.
        return _lock.error() != QLockFile::LockFailedError;
    }
    auto listener = std::make_unique<Listener>();
    if (!listen(*listener)) {
        return true; // the window runs; later starts cannot hand it their links
    }
    _listener = std::move(listener);
#ifdef Q_OS_WIN
    connect(&_listener->server, &QLocalServer::newConnection, this, &SingleInstance::take_connections);
#else
    _listener->notifier = std::make_unique<QSocketNotifier>(_listener->fd, QSocketNotifier::Read);
    connect(_listener->notifier.get(), &QSocketNotifier::activated, this, &SingleInstance::take_connections);
#endif
    return true;
}

bool SingleInstance::window_running() {
    if (!QFileInfo(_settings_dir).isDir()) {
        return false;
    }
    if (take_lock()) {
        _lock.unlock();
        return false;
    }
    // A folder that cannot be locked at all has no window holding it either.
    return _lock.error() == QLockFile::LockFailedError;
}

bool SingleInstance::close_window(std::chrono::milliseconds limit) {
    // Each request is given a second: a window still starting is not listening yet, and under Wine
    // an answer was seen to go missing. Asking a window that is closing already changes nothing.
    constexpr std::chrono::milliseconds ASK_LIMIT{1000};
    constexpr unsigned long LOOK_INTERVAL_MS = 100;
    QElapsedTimer clock;
    clock.start();
    bool asked = false;
    while (window_running()) {
        const std::chrono::milliseconds left{limit.count() - clock.elapsed()};
        if (left.count() <= 0) {
            return false;
        }
        if (!asked) {
            HandOff request;
            request.close = true;
            asked = hand_over(request, std::min(left, ASK_LIMIT));
        } else {
            QThread::msleep(LOOK_INTERVAL_MS);
        }
    }
    return true;
}
