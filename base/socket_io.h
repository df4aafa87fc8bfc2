#pragma once

#include <QByteArrayView>

#ifndef Q_OS_WIN

// Sends all of `data` on a connected socket (POSIX), going on after interruptions and short
// sends and never raising SIGPIPE; false once the peer is gone or the socket fails.
bool send_all(int fd, QByteArrayView data);

#endif
