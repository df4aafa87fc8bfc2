#include "single_instance.h"
#include "single_instance_lock.h"

#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/socket_io.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// A hand-off is a short list of links; anything longer is not one.
constexpr qsizetype HAND_OFF_MAX_BYTES = 1024 * 1024;
// How long the window gives a connection to send its line.
constexpr int READ_LIMIT_MS = 1000;
// Connections the window keeps open at once. A start sends its line as soon as it is connected, so
// only connections that say nothing stay open long; past this many, more of them would only cost
// the window descriptors and timers.
constexpr std::size_t MAX_CLIENTS = 8;
// How long a start waits before it tries to connect again.
constexpr int RETRY_MS = 100;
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

struct SingleInstance::Client {
    QLocalSocket* socket = nullptr; // the server's child; deleted once it has hung up
    QByteArray line;
    std::unique_ptr<QTimer> deadline;
};

struct SingleInstance::Listener {
    // The clients go before the server, whose children their sockets are.
    QLocalServer server;
    std::vector<std::unique_ptr<Client>> clients;
};

HandOverResult SingleInstance::hand_over(const HandOff& hand_off, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    const auto left = [&] { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); };
    const QByteArray line = encode(hand_off);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server_name(_settings_dir));
        if (!socket.waitForConnected(left())) {
            QThread::msleep(std::min(RETRY_MS, left())); // the window may be starting still
            continue;
        }
        socket.write(line);
        // A write the pipe took at once leaves nothing to wait for (and the wait says false). The
        // window answers and hangs up as soon as the whole line is there, which can come before
        // this side sees its write complete: the wait then says false too, with the line
        // delivered. Either way the answer tells.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(left())) {
        }
        // What arrived before the first wait is read first: a wait only reports bytes yet to come.
        // Wine's pipes were seen to end a wait early: it is waited for again while the pipe is open.
        QByteArray answer = socket.readAll();
        while (!answer.contains('\n') && !deadline.hasExpired() &&
               socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForReadyRead(std::min(RETRY_MS, left()));
            answer += socket.readAll();
        }
        answer += socket.readAll();
        if (answer == TAKEN) {
            return HandOverResult::Taken;
        }
        if (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState &&
            socket.bytesToWrite() == 0) {
            // Out of time with the whole line in the window's pipe and the pipe still open: a window
            // busy or closing, which reads it once it gets to it.
            return HandOverResult::Sent;
        }
        // The window answers every line it takes, so a hang-up before the answer means the line was
        // not taken (its second ran out first, or it closed): asked again while time is left. A
        // window that took the links already finds them queued and keeps one of each.
        QThread::msleep(std::min(RETRY_MS, left()));
    }
    return HandOverResult::Failed;
}

void SingleInstance::accept_client() {
    Listener& listener = *_listener;
    if (listener.clients.size() >= MAX_CLIENTS || !listener.server.hasPendingConnections()) {
        return; // the rest wait in the server's queue until one of those open ends
    }
    auto client = std::make_unique<Client>();
    Client* const taken = client.get();
    taken->socket = listener.server.nextPendingConnection();
    taken->deadline = std::make_unique<QTimer>(this);
    taken->deadline->setSingleShot(true);
    connect(taken->deadline.get(), &QTimer::timeout, this, [this, taken] { end_client(taken); });
    taken->deadline->start(READ_LIMIT_MS);
    // What is left when it hangs up is read then, and ends it.
    connect(taken->socket, &QLocalSocket::readyRead, this, [this, taken] { read_client(taken); });
    connect(taken->socket, &QLocalSocket::disconnected, this, [this, taken] { read_client(taken); });
    listener.clients.push_back(std::move(client));
    // One connection per turn of the event loop.
    if (listener.server.hasPendingConnections()) {
        QTimer::singleShot(0, this, &SingleInstance::accept_client);
    }
    // The line may have come before the socket was taken: its readyRead has gone by then.
    if (taken->socket->bytesAvailable() > 0 || taken->socket->state() != QLocalSocket::ConnectedState) {
        read_client(taken);
    }
}

void SingleInstance::read_client(Client* client) {
    QLocalSocket* const socket = client->socket;
    client->line += socket->readAll();
    const qsizetype end = client->line.indexOf('\n');
    if (end < 0 && client->line.size() <= HAND_OFF_MAX_BYTES && socket->state() == QLocalSocket::ConnectedState) {
        return; // the rest is to come
    }
    const std::optional<HandOff> hand_off =
        end >= 0 && end < HAND_OFF_MAX_BYTES ? decode(client->line.first(end + 1)) : std::nullopt;
    if (hand_off) {
        socket->write(TAKEN); // goes out as the socket hangs up
    }
    end_client(client);
    if (hand_off) {
        Q_EMIT handed(*hand_off);
    }
}

void SingleInstance::end_client(Client* client) {
    auto& clients = _listener->clients;
    const auto found = std::ranges::find(clients, client, &std::unique_ptr<Client>::get);
    if (found == clients.end()) {
        return;
    }
    const std::unique_ptr<Client> ended = std::move(*found);
    clients.erase(found);
    // Called from its own timeout, maybe: it goes once that is done.
    ended->deadline->stop();
    ended->deadline.release()->deleteLater();
    QLocalSocket* const socket = ended->socket;
    socket->disconnect(this);
    // The socket hangs up once the answer (a few bytes) has gone; one whose start reads nothing is
    // cut off after a second.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(READ_LIMIT_MS, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState) {
        socket->deleteLater();
    }
    if (_listener->server.hasPendingConnections()) {
        QTimer::singleShot(0, this, &SingleInstance::accept_client);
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections waiting in the system's queue while the window has the most it keeps open: later
// starts wait there, their lines with them, until their turn comes.
constexpr int QUEUE_LENGTH = 32;

bool fits_address(const QByteArray& path) {
    return path.size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

// Where the socket goes when the settings folder's path is too long for a socket's address: a
// folder of the user's alone, in the user's runtime folder when that is the user's alone, else in
// the temporary folder. A name in a folder anyone can write to (the temporary folder itself) would
// let another user listen there first and receive the links.
QByteArray own_socket_folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && is_private_folder(runtime, ::geteuid())) {
        return runtime + "/quillmere";
    }
    return QFile::encodeName(QDir::tempPath()) + "/quillmere-" + QByteArray::number(::getuid());
}

// In the settings folder, which is the user's own, when the path fits; else in own_socket_folder(),
// made (`make`) and checked to be the user's alone. None when it is not: no socket then.
std::optional<QByteArray> socket_path(const QString& settings_dir, bool make) {
    const QByteArray inside = QFile::encodeName(QDir(settings_dir).filePath(u"instance.sock"_s));
    if (fits_address(inside)) {
        return inside;
    }
    const QByteArray folder = own_socket_folder();
    if (make) {
        ::mkdir(folder.constData(), 0700); // one there already is checked as any other
    }
    const QByteArray path = folder + '/' + folder_hash(settings_dir).toLatin1() + ".sock";
    if (!is_private_folder(folder, ::geteuid()) || !fits_address(path)) {
        if (make) {
            qWarning().noquote() << u"quillmere: %1 is not a folder of this user's alone (mode 0700, no link); "
                                    u"later starts cannot hand their links to this window."_s.arg(
                                        QFile::decodeName(folder));
        }
        return std::nullopt;
    }
    return path;
}

} // namespace

struct SingleInstance::Client {
    int fd = -1;
    QByteArray line;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QTimer> deadline;

    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() {
        readable.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

struct SingleInstance::Listener {
    int fd = -1;
    QByteArray path;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::unique_ptr<Client>> clients;
    // Out of descriptors a moment ago: nothing is accepted until the pause ends, whatever ends.
    bool accept_paused = false;

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        clients.clear();
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
        }
    }
};

HandOverResult SingleInstance::hand_over(const HandOff& hand_off, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    const QByteArray line = encode(hand_off);
    const auto pause = [&] {
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 0, RETRY_MS)));
    };
    while (!deadline.hasExpired()) {
        // Looked for at each try: a window that holds the lock may not have made its socket's folder
        // yet.
        const std::optional<QByteArray> path = socket_path(_settings_dir, false);
        sockaddr_un address{};
        if (!path || !local_address(*path, address)) {
            pause();
            continue;
        }
        const OwnedFd socket(connect_local(address, deadline));
        if (socket.get() < 0) {
            pause(); // the window may be starting still, or its queue is full for a moment
            continue;
        }
        // Whoever listens must be this user: anyone else would receive the links (and the tokens
        // some of them carry) and could answer as the window does.
        if (!peer_is_user(socket.get(), ::geteuid())) {
            qWarning().noquote() << u"quillmere: another user listens on %1; nothing was sent."_s.arg(
                QFile::decodeName(*path));
            return HandOverResult::Failed;
        }
        if (!send_all_by(socket.get(), line, deadline)) {
            pause(); // hung up on before the whole line went (a window closing), or out of time
            continue;
        }
        const LineRead answer = read_line_by(socket.get(), HAND_OFF_MAX_BYTES, deadline);
        if (answer.bytes == TAKEN) {
            return HandOverResult::Taken;
        }
        if (answer.end == LineRead::End::Deadline) {
            // The whole line is in the window's socket and the window has not hung up: a window busy
            // or closing, which reads it once it gets to it.
            return HandOverResult::Sent;
        }
        // The window answers every line it takes, so a hang-up (or a reset) before the answer means
        // the line was not taken: the window's second ran out first, the window closed with this
        // connection still in its queue, or the line was too long. Asked again while time is left.
        pause();
    }
    return HandOverResult::Failed;
}

void SingleInstance::accept_client() {
    Listener& listener = *_listener;
    const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: the notifier would call again at once for as long as that lasts.
            listener.notifier->setEnabled(false);
            listener.accept_paused = true;
            QTimer::singleShot(READ_LIMIT_MS, this, [this] {
                _listener->accept_paused = false;
                if (_listener->clients.size() < MAX_CLIENTS) {
                    _listener->notifier->setEnabled(true);
                }
            });
        }
        return; // none waiting, or one that gave up meanwhile
    }
    // Only this user's own programs are heard (the socket's mode and folder say so too).
    if (!peer_is_user(fd, ::geteuid())) {
        ::close(fd);
        return;
    }
    auto client = std::make_unique<Client>();
    Client* const taken = client.get();
    taken->fd = fd;
    taken->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read, this);
    connect(taken->readable.get(), &QSocketNotifier::activated, this, [this, taken] { read_client(taken); });
    taken->deadline = std::make_unique<QTimer>(this);
    taken->deadline->setSingleShot(true);
    connect(taken->deadline.get(), &QTimer::timeout, this, [this, taken] { end_client(taken); });
    taken->deadline->start(READ_LIMIT_MS);
    listener.clients.push_back(std::move(client));
    if (listener.clients.size() >= MAX_CLIENTS) {
        listener.notifier->setEnabled(false); // the rest wait in the queue until one of these ends
    }
}

void SingleInstance::read_client(Client* client) {
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(client->fd, buffer, sizeof(buffer));
        if (got > 0) {
            client->line.append(buffer, got);
            if (std::memchr(buffer, '\n', static_cast<size_t>(got)) != nullptr ||
                client->line.size() > HAND_OFF_MAX_BYTES) {
                break;
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest is to come
        } else {
            break; // the start hung up, or the connection failed
        }
    }
    const qsizetype end = client->line.indexOf('\n');
    const std::optional<HandOff> hand_off =
        end >= 0 && end < HAND_OFF_MAX_BYTES ? decode(client->line.first(end + 1)) : std::nullopt;
    if (hand_off) {
        // A few bytes into a socket nothing was written to: taken at once, never waited for.
        ::send(client->fd, TAKEN.constData(), static_cast<size_t>(TAKEN.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    end_client(client);
    if (hand_off) {
        Q_EMIT handed(*hand_off);
    }
}

void SingleInstance::end_client(Client* client) {
    auto& clients = _listener->clients;
    const auto found = std::ranges::find(clients, client, &std::unique_ptr<Client>::get);
    if (found == clients.end()) {
        return;
    }
    const std::unique_ptr<Client> ended = std::move(*found);
    clients.erase(found);
    // Called from one of their own signals: they go once it is done. The descriptor is closed
    // now (hanging up).
    ended->readable->setEnabled(false);
    ended->readable->disconnect();
    ended->readable.release()->deleteLater();
    ended->deadline->stop();
    ended->deadline->disconnect();
    ended->deadline.release()->deleteLater();
    if (clients.size() < MAX_CLIENTS && !_listener->accept_paused) {
        _listener->notifier->setEnabled(true);
    }
}

bool SingleInstance::listen(Listener& listener) const {
    const std::optional<QByteArray> path = socket_path(_settings_dir, true);
    sockaddr_un address{};
    if (!path || !local_address(*path, address)) {
        return false;
    }
    listener.path = *path;
    listener.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener.fd < 0) {
        return false;
    }
    // The lock is ours, and the folder the user's alone: a socket left here belongs to a process
    // that is gone.
    ::unlink(listener.path.constData());
    const mode_t old_mask = ::umask(0177); // the socket is the user's alone from the start
    const bool bound = ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(listener.fd, QUEUE_LENGTH) != 0) {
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
    if (_lock.tryLock(0)) {
        return true;
    }
    if (_lock.error() != QLockFile::LockFailedError) {
        return false;
    }
#ifdef Q_OS_WIN
    qint64 holder = 0;
    QString host;
    QString program;
    if (_lock.getLockInfo(&holder, &host, &program) && holder == QCoreApplication::applicationPid() &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0) {
        // The lock names this very process, so a process that has ended left it and its number was
        // given again, to this start (Wine hands out the lowest free one): it is taken over. Host
        // names differ in case between the lock file and the system on Windows.
        return _lock.removeStaleLockFile() && _lock.tryLock(0);
    }
    return false;
#else
    // A lock is kept only while a live process holds it, whatever process its number names now.
    remove_unheld_lock(QDir(_settings_dir).filePath(u"quillmere.lock"_s));
    return _lock.tryLock(0);
#endif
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
    connect(&_listener->server, &QLocalServer::newConnection, this, &SingleInstance::accept_client);
#else
    // One connection per call: the event loop turns between connections.
    _listener->notifier = std::make_unique<QSocketNotifier>(_listener->fd, QSocketNotifier::Read);
    connect(_listener->notifier.get(), &QSocketNotifier::activated, this, &SingleInstance::accept_client);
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
            // A request that reached the window unanswered was most likely read: its lock tells.
            asked = hand_over(request, std::min(left, ASK_LIMIT)) != HandOverResult::Failed;
        } else {
            QThread::msleep(LOOK_INTERVAL_MS);
        }
    }
    return true;
}
