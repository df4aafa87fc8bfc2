/*
 * Serves one endless-looking download to whoever connects. The constructor binds a loopback port
 * and starts one accepting thread, which hands each connection to a worker that reads the request
 * head and then trickles out zero bytes. The atomic stop flag ends the loops; the waits in poll
 * and send are bounded at 100 and 200 ms, so a thread soon sees it. The mutex guards the list of
 * workers.
 */
#include "support/slow_http_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sends everything unless the peer goes or `stop` turns true (a peer that stops reading
// cannot hold the server up).
bool send_all(int fd, const char* data, std::size_t size, const std::atomic<bool>& stop) {
    // One send may take only part of the data, so the loop moves on by what was taken until
    // nothing is left.
    while (size > 0) {
        if (stop.load()) {
            return false;
        }
        // Without MSG_NOSIGNAL, writing to a peer that has hung up raises SIGPIPE, which by
        // default ends the whole test program.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        // The send timeout set in serve() shows up here as EAGAIN; going round again is what gets
        // the stop flag read.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

SlowHttpServer::SlowHttpServer(qint64 size, int piece) : _size(size), _piece(piece) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide;
    // getsockname() then reads the chosen one back.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    _listen_fd = fd;
    _port = ntohs(address.sin_port);
    // Started last, since the thread reads _listen_fd. After an early return above there is no
    // thread and listening() stays false.
    _acceptor = std::thread([this] { accept_loop(); });
}

SlowHttpServer::~SlowHttpServer() {
    _stop.store(true);
    // The acceptor goes first: once it is joined nobody adds workers, so the list can be walked
    // and every worker joined.
    if (_acceptor.joinable()) {
        _acceptor.join();
    }
    std::lock_guard lock(_mutex);
    for (std::thread& worker : _workers) {
        worker.join();
    }
    if (_listen_fd >= 0) {
        ::close(_listen_fd);
    }
}

QString SlowHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
}

void SlowHttpServer::accept_loop() {
    while (!_stop.load()) {
        pollfd waiting{_listen_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        const int fd = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(_mutex);
        _workers.emplace_back([this, fd] { serve(fd); });
    }
}

void SlowHttpServer::serve(int fd) {
    const timeval send_timeout{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
    // Read the request head (the content is the same whatever was asked).
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !_stop.load()) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            ::close(fd);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(_size) +
                              "\r\nAccept-Ranges: none\r\nConnection: close\r\n\r\n";
    const bool head_only = head.rfind("HEAD ", 0) == 0;
    if (send_all(fd, reply.data(), reply.size(), _stop) && !head_only) {
        ++_sending;
        const std::string piece(static_cast<std::size_t>(_piece), '\0');
        qint64 left = _size;
        while (left > 0 && !_stop.load()) {
            // The last piece may be shorter: 40000 bytes in pieces of 16384 go out as 16384, 16384
            // and 7232.
            const auto size = static_cast<std::size_t>(std::min<qint64>(left, _piece));
            if (!send_all(fd, piece.data(), size, _stop)) {
                break;
            }
            left -= static_cast<qint64>(size);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        --_sending;
    }
    ::close(fd);
}
