#include "base/socket_io.h"

#ifndef Q_OS_WIN

#include <cerrno>
#include <sys/socket.h>

bool send_all(int fd, QByteArrayView data) {
    while (!data.isEmpty()) {
        const ssize_t sent = ::send(fd, data.data(), static_cast<size_t>(data.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data = data.sliced(sent);
    }
    return true;
}

#endif
