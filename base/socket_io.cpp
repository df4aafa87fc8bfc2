/*
 * Helpers for local stream sockets on POSIX systems, working on plain descriptors. The calls that
 * take a deadline try the operation first and sleep in wait_for() only when the socket would
 * block, so they need a non-blocking descriptor such as connect_local() gives. Failure comes back
 * as a value, and interrupted sends, reads and polls are simply tried again.
 */
#include "base/socket_io.h"

#ifndef Q_OS_WIN

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits until `fd` is ready for `events`, at the latest until `deadline`.
bool wait_for(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd ready{fd, events, 0};
        // The time left is worked out anew on each pass, so repeated interruptions do not extend
        // the wait. A hang-up or socket error counts as ready too; the caller's next call on the
        // socket reports it.
        const int got = ::poll(&ready, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got > 0;
    }
}

} // namespace

OwnedFd::~OwnedFd() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

bool send_all(int fd, QByteArrayView data) {
    while (!data.isEmpty()) {
        const ssize_t sent = ::send(fd, data.data(), static_cast<size_t>(data.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A would-block error ends here as well, so this one is for blocking sockets;
        // send_all_by() handles the others.
        if (sent <= 0) {
            return false;
        }
        data = data.sliced(sent);
    }
    return true;
}

bool local_address(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // Keeps one byte for the closing null, already there from the zeroed structure: where sun_path
    // has 108 bytes, the longest path is 107.
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

int connect_local(const sockaddr_un& address, const QDeadlineTimer& deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return fd;
    }
    // Local sockets connect at once or not at all on Linux; other systems may take a moment.
    if ((errno == EINPROGRESS || errno == EINTR) && wait_for(fd, POLLOUT, deadline)) {
        // Being writable only means the attempt is over; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            return fd;
        }
    }
    ::close(fd);
    return -1;
}

bool send_all_by(int fd, QByteArrayView data, const QDeadlineTimer& deadline) {
    while (!data.isEmpty()) {
        const ssize_t sent = ::send(fd, data.data(), static_cast<size_t>(data.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            // After a short send, say 4 of 10 bytes, the next pass offers the remaining 6.
            data = data.sliced(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

LineRead read_line_by(int fd, qsizetype max_bytes, const QDeadlineTimer& deadline) {
    LineRead read;
    // The limit is checked between reads, so up to 255 bytes beyond it may arrive, as may bytes
    // after the line break. With a limit of 300 and no break, two full reads give 512 bytes and
    // the end still says Line: a caller must look for the break itself.
    while (!read.bytes.contains('\n') && read.bytes.size() <= max_bytes) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            read.bytes.append(buffer, got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLIN, deadline)) {
                read.end = LineRead::End::Deadline;
                return read;
            }
        } else {
            // Whatever came before the hang-up stays in the bytes returned.
            read.end = LineRead::End::HungUp; // end of file, or a reset
            return read;
        }
    }
    return read;
}

bool peer_is_user(int fd, uid_t uid) {
#ifdef SO_PEERCRED
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) && peer.uid == uid;
#else
    uid_t peer_uid = 0;
    gid_t peer_gid = 0;
    return ::getpeereid(fd, &peer_uid, &peer_gid) == 0 && peer_uid == uid;
#endif
}

bool is_private_folder(const QByteArray& path, uid_t uid) {
    struct stat info {};
    // lstat looks at a link itself, not its target. The mask includes the setuid, setgid and
    // sticky bits, so a mode such as 01700 is refused too.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (info.st_mode & 07777) == 0700;
}

#endif
