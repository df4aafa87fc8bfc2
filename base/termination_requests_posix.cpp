// Termination signals through a self-pipe: the handler only writes the signal's number.
#include "base/termination_requests.h"

#ifndef Q_OS_WIN

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> SIGNALS = {SIGTERM, SIGINT, SIGHUP};
// The handler has no object to reach, so the descriptor is global; -1 means there is nowhere to
// write.
int g_write_fd = -1;

extern "C" void on_termination_signal(int number) {
    // The signal may land between a failed call and the check of its errno, so the handler must
    // leave that value as it found it.
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_write_fd >= 0) {
        // A full pipe already holds a request; nothing more to say.
        [[maybe_unused]] const ssize_t written = ::write(g_write_fd, &byte, 1);
    }
    errno = saved_errno;
}

} // namespace

struct TerminationRequests::Impl {
    std::array<int, 2> fds{-1, -1};
    std::array<struct sigaction, SIGNALS.size()> previous{};
    QSocketNotifier* notifier = nullptr;
};

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent), _impl(new Impl) {
    // On failure both descriptors stay -1: no handler is installed, and the destructor has nothing
    // to restore.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, _impl->fds.data()) != 0) {
        return;
    }
    ::fcntl(_impl->fds[0], F_SETFL, ::fcntl(_impl->fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(_impl->fds[1], F_SETFL, ::fcntl(_impl->fds[1], F_GETFL) | O_NONBLOCK);
    g_write_fd = _impl->fds[0];

    _impl->notifier = new QSocketNotifier(_impl->fds[1], QSocketNotifier::Read, this);
    connect(_impl->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Reads until the socket is empty, one signal emitted per byte. This end must be
        // non-blocking, or the last read would hang the event loop.
        while (::read(_impl->fds[1], &byte, 1) == 1) {
            Q_EMIT requested(byte);
        }
    });

    // Handlers go in last, once the descriptor and its notifier are ready to receive.
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
        ::sigaction(SIGNALS[i], &action, &_impl->previous[i]);
    }
}

TerminationRequests::~TerminationRequests() {
    if (_impl->fds[0] >= 0) {
        // Teardown runs in reverse: the old handlers return before the descriptor is withdrawn,
        // and the notifier goes before the socket it watches is closed.
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            ::sigaction(SIGNALS[i], &_impl->previous[i], nullptr);
        }
        g_write_fd = -1;
        delete _impl->notifier;
        ::close(_impl->fds[0]);
        ::close(_impl->fds[1]);
    }
    delete _impl;
}

void TerminationRequests::ending_done() {}

#endif
