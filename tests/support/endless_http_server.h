#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

class QObject;
class QThread;
class QTcpServer;

// A hostile picture server on 127.0.0.1: every request gets a 200 answer whose body never ends
// (no Content-Length), `prefix` first and then zeros, sent as fast as the client reads, until the
// client hangs up or `safety_cap` bytes have gone out. It runs its own thread and stops when
// destroyed.
class EndlessHttpServer {
public:
    explicit EndlessHttpServer(QByteArray prefix = QByteArray("\xFF\xD8\xFF\xE0", 4),
                               qint64 safety_cap = qint64{1} << 30);
    ~EndlessHttpServer();
    EndlessHttpServer(const EndlessHttpServer&) = delete;
    EndlessHttpServer& operator=(const EndlessHttpServer&) = delete;

    [[nodiscard]] QString url(const QString& path = QStringLiteral("/endless.jpg")) const;
    // Bytes of body sent over all connections so far.
    [[nodiscard]] qint64 bytes_sent() const { return _sent.load(); }

private:
    void accept_connections();

    QByteArray _prefix;
    qint64 _cap;
    QThread* _thread = nullptr;
    QObject* _context = nullptr;
    QTcpServer* _server = nullptr;
    quint16 _port = 0;
    std::atomic<qint64> _sent{0};
};
