#pragma once

#include <QByteArray>
#include <QByteArrayView>

#ifndef Q_OS_WIN

#include <sys/types.h>
#include <sys/un.h>

class QDeadlineTimer;

// A descriptor, closed when it goes.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : _fd(fd) {}
    ~OwnedFd();
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    [[nodiscard]] int get() const { return _fd; }

private:
    int _fd;
};

// Sends all of `data` on a connected socket (POSIX), going on after interruptions and short
// sends and never raising SIGPIPE; false once the peer is gone or the socket fails.
bool send_all(int fd, QByteArrayView data);

// The address of a local socket at `path`; false when the path is too long for one.
bool local_address(const QByteArray& path, sockaddr_un& address);
// A non-blocking socket connected to the local socket at `address`; -1 when nobody listens there
// or its queue of connections is full (a blocking connect would wait for room with no limit).
int connect_local(const sockaddr_un& address, const QDeadlineTimer& deadline);
// Sends all of `data` on a non-blocking socket by `deadline`, never raising SIGPIPE.
bool send_all_by(int fd, QByteArrayView data, const QDeadlineTimer& deadline);
// What a read up to a line break got, and why it stopped.
struct LineRead {
    enum class End {
        Line,     // a line break came, or more than the most asked for
        HungUp,   // the peer hung up or the connection failed (reset) first
        Deadline, // the time ran out with the connection still open
    };
    QByteArray bytes;
    End end = End::Line;
};

// Reads from a non-blocking socket up to a line break (more than `max_bytes` ends it too), until
// the peer hangs up or `deadline`.
LineRead read_line_by(int fd, qsizetype max_bytes, const QDeadlineTimer& deadline);

// Whether the process at the other end of a connected local socket runs as `uid`: for a socket
// connected to a listener, the user who made it listen. False when the system does not say.
bool peer_is_user(int fd, uid_t uid);

// Whether `path` is a folder of `uid`'s alone: a folder itself (not a link to one), owned by `uid`,
// with mode exactly 0700. Nobody else can then put, take or replace anything in it.
bool is_private_folder(const QByteArray& path, uid_t uid);

#endif
