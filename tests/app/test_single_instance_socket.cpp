// The channel between a later start and the window: connections that never say a word neither
// hold the window's thread nor keep a hand-off out for long; a start says whether its line was
// taken, delivered to a window that holds it unanswered, or never taken (asking again meanwhile);
// the socket of a long settings path lives in a folder of the user's alone, and a start hands
// nothing to a listener of another user.
#include "support/app_runner.h"
#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include "base/socket_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

#ifndef Q_OS_WIN

const QString LINK = u"http://127.0.0.1:9/handed"_s;

// A settings folder whose socket's path is too long for a socket's address.
QString long_settings_dir(const QTemporaryDir& root) { return root.filePath(QString(100, u'q')); }

// Hands `links` to the window of `settings_dir` from a thread of its own, as a later start would
// from its process, while this thread's event loop (where a window of this process listens) turns;
// `meanwhile` runs here once the start has begun.
HandOverResult hand_over_beside(const QString& settings_dir, const QStringList& links,
                                std::chrono::milliseconds limit,
                                const std::function<void()>& meanwhile = {}) {
    std::atomic<bool> done = false;
    HandOverResult result = HandOverResult::Failed;
    std::thread later([&] {
        SingleInstance start(settings_dir);
        result = start.hand_over({links, false}, limit);
        done = true;
    });
    if (meanwhile) {
        meanwhile();
    }
    while (!done) {
        QTest::qWait(10);
    }
    later.join();
    return result;
}

// Sets variables for one test and puts them back as they were.
class EnvironmentChange {
public:
    explicit EnvironmentChange(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            _saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
    }
    ~EnvironmentChange() {
        for (const Saved& saved : _saved) {
            if (saved.set) {
                qputenv(saved.name, saved.value);
            } else {
                qunsetenv(saved.name);
            }
        }
    }
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> _saved;
};

// A socket's descriptor, closed when it goes.
class Socket {
public:
    explicit Socket(int fd = -1) : _fd(fd) {}
    Socket(Socket&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Socket& operator=(Socket&&) = delete;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    [[nodiscard]] int fd() const { return _fd; }
    [[nodiscard]] bool valid() const { return _fd >= 0; }

private:
    int _fd;
};

sockaddr_un address_of(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(),
                std::min<size_t>(static_cast<size_t>(name.size()), sizeof(address.sun_path) - 1));
    return address;
}

// A connection that never says a word; none when the window's queue is full.
Socket connect_silently(const QString& path) {
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_un address = address_of(path);
    if (!socket.valid() || ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return Socket();
    }
    return socket;
}

// The window has hung up on a silent connection (it sends such a one nothing).
bool hung_up(const Socket& socket) {
    char byte = 0;
    const ssize_t got = ::recv(socket.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A plain listening socket at `path`, such as anyone who can write to its folder could make.
Socket listen_at(const QString& path) {
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(path);
    if (!socket.valid() || ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(socket.fd(), 8) != 0) {
        return Socket();
    }
    return socket;
}

// What a connection waiting at `listener` says before it ends; none when none is waiting.
std::optional<QByteArray> read_waiting(const Socket& listener) {
    pollfd waiting{listener.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) {
        return std::nullopt;
    }
    const Socket client(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    QByteArray said;
    char buffer[4096];
    pollfd readable{client.fd(), POLLIN, 0};
    while (::poll(&readable, 1, 5000) > 0) {
        const ssize_t got = ::read(client.fd(), buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        said.append(buffer, got);
    }
    return said;
}

// Plays a window at `listener` until `stop`: it takes each connection, reads its line and, as
// `window` says, "answers" it, "holds" the connection without a word until the start hangs up,
// "hangs up" at once without a word, or "hangs up once" and answers the next. The lines it read.
QByteArrayList play_window(const Socket& listener, const QString& window, const std::atomic<bool>& stop) {
    QByteArrayList lines;
    while (!stop) {
        pollfd waiting{listener.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        const Socket client(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) {
            continue;
        }
        QByteArray line;
        char buffer[4096];
        pollfd readable{client.fd(), POLLIN, 0};
        while (!line.contains('\n') && ::poll(&readable, 1, 10000) > 0) {
            const ssize_t got = ::read(client.fd(), buffer, sizeof(buffer));
            if (got <= 0) {
                break;
            }
            line.append(buffer, got);
        }
        lines << line;
        if (window == u"answers" || (window == u"hangs up once" && lines.size() > 1)) {
            send_all(client.fd(), "ok\n");
        } else if (window == u"holds") {
            while (::poll(&readable, 1, 60000) > 0 && ::read(client.fd(), buffer, sizeof(buffer)) > 0) {
            }
        }
    }
    return lines;
}

// Every socket file below `folder`.
QStringList sockets_under(const QString& folder) {
    QStringList sockets;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            sockets << path;
        }
    }
    return sockets;
}

#endif

} // namespace

class TestSingleInstanceSocket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_hand_off_is_taken_while_silent_clients_hold_on();
    void the_window_turns_while_silent_clients_wait();
    void a_start_says_what_became_of_its_links_data();
    void a_start_says_what_became_of_its_links();
    void the_socket_folder_data();
    void the_socket_folder();
    void a_start_waits_for_the_socket_folder();
    void a_listener_at_the_shared_temporary_path_gets_nothing();
    void the_peer_check_data();
    void the_peer_check();
    void a_listener_of_another_user_gets_nothing();
};

// Twenty connections that never send a word, all waiting at the window's socket before it looks:
// a start coming after them is still taken, and before the window has hung up on all of them (a
// window giving each silent one its second in turn reads the start's line only after the last).
void TestSingleInstanceSocket::a_hand_off_is_taken_while_silent_clients_hold_on() {
#ifdef Q_OS_WIN
    QSKIP("the silent connections are Unix sockets; the named pipe's side follows the same design");
#else
    const QTemporaryDir settings;
    QVERIFY(settings.isValid());
    SingleInstance window(settings.path());
    QVERIFY(window.claim());
    std::vector<Socket> silent;
    for (int i = 0; i < 20; ++i) {
        if (Socket socket = connect_silently(settings.filePath(u"instance.sock"_s)); socket.valid()) {
            silent.push_back(std::move(socket));
        }
    }
    QVERIFY(silent.size() > 8); // more than the window keeps open at once
    QStringList handed;
    qsizetype hung_up_on_when_handed = -1;
    connect(&window, &SingleInstance::handed, this, [&](const HandOff& hand_off) {
        handed << hand_off.links;
        hung_up_on_when_handed = std::ranges::count_if(silent, hung_up);
    });

    QCOMPARE(hand_over_beside(settings.path(), {LINK}, 60s), HandOverResult::Taken);
    QCOMPARE(handed, QStringList{LINK});
    QVERIFY2(hung_up_on_when_handed < static_cast<qsizetype>(silent.size()),
             qPrintable(u"%1 of %2"_s.arg(hung_up_on_when_handed).arg(silent.size())));
#endif
}

// While the window holds connections that say nothing, its thread goes on: a timer of the window's
// thread fires between its hanging up on some of them and on the others. Waiting on one after
// another, the window hung up on all of them in one go, nothing else running meanwhile.
void TestSingleInstanceSocket::the_window_turns_while_silent_clients_wait() {
#ifdef Q_OS_WIN
    QSKIP("the silent connections are Unix sockets; the named pipe's side follows the same design");
#else
    const QTemporaryDir settings;
    QVERIFY(settings.isValid());
    SingleInstance window(settings.path());
    QVERIFY(window.claim());
    // More than the window keeps open at once.
    std::vector<Socket> silent;
    for (int i = 0; i < 20; ++i) {
        if (Socket socket = connect_silently(settings.filePath(u"instance.sock"_s)); socket.valid()) {
            silent.push_back(std::move(socket));
        }
    }
    QVERIFY(silent.size() > 1);
    const auto ended = [&] { return std::ranges::count_if(silent, hung_up); };

    bool turned_between = false;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        const auto count = ended();
        turned_between = turned_between || (count > 0 && count < static_cast<qsizetype>(silent.size()));
    });
    tick.start();
    QTRY_COMPARE_WITH_TIMEOUT(ended(), static_cast<qsizetype>(silent.size()), 60000);
    QVERIFY(turned_between);
#endif
}

void TestSingleInstanceSocket::a_start_says_what_became_of_its_links_data() {
    QTest::addColumn<QString>("window"); // what the window does with each line (see play_window)
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<bool>("said_sent"); // the start says its links were sent, not confirmed
    QTest::addColumn<int>("asked");      // connections the start makes at the least
    QTest::newRow("taken") << u"answers"_s << 0 << false << 1;
    // A window busy or closing, with the line in its socket: it reads it once it gets to it, and the
    // start is no failure.
    QTest::newRow("window holds the connection, never answers") << u"holds"_s << 0 << true << 1;
    // A window answers every line it takes: one that hangs up first did not take it (its second
    // ran out, the line was too long, or it closed), and the start asks again until its time is up.
    QTest::newRow("window hangs up without answering") << u"hangs up"_s << 1 << false << 2;
    QTest::newRow("hung up on once, then taken") << u"hangs up once"_s << 0 << false << 2;
}

void TestSingleInstanceSocket::a_start_says_what_became_of_its_links() {
#ifdef Q_OS_WIN
    QSKIP("the window is played by a Unix socket");
#else
    QFETCH(QString, window);
    QFETCH(int, exit_code);
    QFETCH(bool, said_sent);
    QFETCH(int, asked);
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString settings = home.filePath(u"Orlume/Quillmere"_s);
    QVERIFY(QDir().mkpath(settings));
    QLockFile window_lock(settings + u"/quillmere.lock"_s);
    QVERIFY(window_lock.tryLock(0));
    const Socket listener = listen_at(settings + u"/instance.sock"_s);
    QVERIFY(listener.valid());

    QByteArrayList lines;
    std::atomic<bool> stop = false;
    std::thread played([&] { lines = play_window(listener, window, stop); });
    const AppRun later = run_app({LINK}, app_environment(home.path()), 60000);
    stop = true;
    played.join();
    QVERIFY2(later.finished && later.exit_code == exit_code,
             qPrintable(u"exit code %1: %2"_s.arg(later.exit_code).arg(later.err)));
    QCOMPARE(later.err.contains(u"were sent to the window"_s), said_sent);
    QVERIFY2(lines.size() >= asked, qPrintable(QString::number(lines.size())));
    // Every time the line every version reads.
    for (const QByteArray& line : std::as_const(lines)) {
        const std::optional<HandOff> read = SingleInstance::decode(line);
        QVERIFY2(read, line.constData());
        QCOMPARE(read->links, QStringList{LINK});
        QVERIFY(!line.contains("close"));
    }
#endif
}

void TestSingleInstanceSocket::the_socket_folder_data() {
    QTest::addColumn<QString>("runtime");   // XDG_RUNTIME_DIR: "unset", "private" (0700) or "open" (0755)
    QTest::addColumn<QString>("temporary"); // <tmp>/quillmere-<uid> before the window starts
    QTest::addColumn<QString>("expected");  // where the socket goes: "runtime", "temporary" or "nowhere"
    QTest::newRow("no runtime folder") << u"unset"_s << u"missing"_s << u"temporary"_s;
    QTest::newRow("a private runtime folder") << u"private"_s << u"missing"_s << u"runtime"_s;
    QTest::newRow("a runtime folder open to others") << u"open"_s << u"missing"_s << u"temporary"_s;
    QTest::newRow("a temporary folder open to others") << u"unset"_s << u"open"_s << u"nowhere"_s;
    QTest::newRow("a temporary folder that is a link") << u"unset"_s << u"link"_s << u"nowhere"_s;
}

// A settings path too long for a socket's address puts the socket in a folder of the user's alone
// (never a name anyone can work out in a folder anyone can write to); with no such folder to be
// had the window runs without one.
void TestSingleInstanceSocket::the_socket_folder() {
#ifdef Q_OS_WIN
    QSKIP("a named pipe has no folder");
#else
    QFETCH(QString, runtime);
    QFETCH(QString, temporary);
    QFETCH(QString, expected);
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    const EnvironmentChange change({"TMPDIR", "XDG_RUNTIME_DIR"});
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString runtime_dir = root.filePath(u"run"_s);
    if (runtime == u"unset") {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        QVERIFY(QDir().mkpath(runtime_dir));
        QCOMPARE(::chmod(QFile::encodeName(runtime_dir).constData(), runtime == u"private" ? 0700 : 0755), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir));
    }
    const QString own = tmp + u"/quillmere-"_s + QString::number(::getuid());
    if (temporary == u"open") {
        QVERIFY(QDir().mkpath(own));
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    } else if (temporary == u"link") {
        const QString elsewhere = root.filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QVERIFY(QFile::link(elsewhere, own));
    }

    const QString settings = long_settings_dir(root);
    SingleInstance window(settings);
    QVERIFY(window.claim()); // the window runs, whatever becomes of its socket

    if (expected == u"nowhere") {
        QCOMPARE(sockets_under(root.path()), QStringList());
        QCOMPARE(hand_over_beside(settings, {LINK}, 1s), HandOverResult::Failed);
        return;
    }
    const QString folder = expected == u"runtime" ? runtime_dir + u"/quillmere"_s : own;
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, ::getuid());
    QCOMPARE(info.st_mode & 07777, mode_t{0700});
    const QStringList sockets = sockets_under(root.path());
    QCOMPARE(sockets.size(), 1);
    QCOMPARE(QFileInfo(sockets.front()).absolutePath(), folder);
    QCOMPARE(hand_over_beside(settings, {LINK}, 10s), HandOverResult::Taken);
#endif
}

// A start that comes while the window holds the lock but has not made the socket's folder yet
// looks for it again until the window listens, rather than giving up at once.
void TestSingleInstanceSocket::a_start_waits_for_the_socket_folder() {
#ifdef Q_OS_WIN
    QSKIP("a named pipe has no folder");
#else
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    const EnvironmentChange change({"TMPDIR", "XDG_RUNTIME_DIR"});
    qunsetenv("XDG_RUNTIME_DIR");
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString settings = long_settings_dir(root);
    SingleInstance window(settings);
    QStringList handed;
    connect(&window, &SingleInstance::handed, this, [&](const HandOff& hand_off) { handed << hand_off.links; });

    bool claimed = false;
    const HandOverResult result = hand_over_beside(settings, {LINK}, 60s, [&] {
        QTest::qWait(300); // the start finds no folder meanwhile
        claimed = window.claim();
    });
    QVERIFY(claimed);
    QCOMPARE(result, HandOverResult::Taken);
    QCOMPARE(handed, QStringList{LINK});
#endif
}

// Where a long settings path's socket used to be, another user could listen first and receive the
// links (and the tokens some carry), and answer "ok". A start no longer looks there.
void TestSingleInstanceSocket::a_listener_at_the_shared_temporary_path_gets_nothing() {
#ifdef Q_OS_WIN
    QSKIP("a named pipe has no folder");
#else
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    const EnvironmentChange change({"TMPDIR", "XDG_RUNTIME_DIR"});
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    const QString settings = long_settings_dir(root);
    const QByteArray hash =
        QCryptographicHash::hash(QDir(settings).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const Socket squatter = listen_at(root.filePath(u"quillmere-"_s + QString::fromLatin1(hash) + u".sock"_s));
    QVERIFY(squatter.valid());

    SingleInstance start(settings);
    QCOMPARE(start.hand_over({{LINK}, false}, 1s), HandOverResult::Failed);
    const std::optional<QByteArray> got = read_waiting(squatter);
    QVERIFY2(!got, got ? got->constData() : "");
#endif
}

void TestSingleInstanceSocket::the_peer_check_data() {
    QTest::addColumn<bool>("own_user"); // the uid asked about is this process's own
    QTest::newRow("this user") << true;
    QTest::newRow("another user") << false;
}

void TestSingleInstanceSocket::the_peer_check() {
#ifdef Q_OS_WIN
    QSKIP("a named pipe is the user's alone by its access rights");
#else
    QFETCH(bool, own_user);
    int pair[2] = {-1, -1};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const Socket one(pair[0]);
    const Socket other(pair[1]);
    QCOMPARE(peer_is_user(one.fd(), own_user ? ::getuid() : ::getuid() + 1), own_user);
#endif
}

// A listener of another user at the window's socket: the start connects, sees whose it is and
// sends nothing. Only root can make a process of another user here.
void TestSingleInstanceSocket::a_listener_of_another_user_gets_nothing() {
#ifdef Q_OS_WIN
    QSKIP("a named pipe is the user's alone by its access rights");
#else
    if (::getuid() != 0) {
        QSKIP("only root can listen as another user (the peer check itself is tested above)");
    }
    const QTemporaryDir settings;
    QVERIFY(settings.isValid());
    const Socket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(settings.filePath(u"instance.sock"_s));
    QCOMPARE(::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    int ready[2] = {-1, -1};
    QCOMPARE(::pipe(ready), 0);
    // A listening socket answers for the user who called listen(): a child of another user does.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        if (::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0 && ::listen(listener.fd(), 8) == 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
            ::pause();
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    HandOverResult result = HandOverResult::Taken;
    if (listening) {
        SingleInstance start(settings.path());
        result = start.hand_over({{LINK}, false}, 1s);
    }
    const std::optional<QByteArray> got = read_waiting(listener);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QVERIFY(listening);
    QCOMPARE(result, HandOverResult::Failed);
    QCOMPARE(got.value_or(QByteArray()), QByteArray());
#endif
}

QTEST_GUILESS_MAIN(TestSingleInstanceSocket)
#include "test_single_instance_socket.moc"
