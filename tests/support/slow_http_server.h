#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A loopback server that answers every GET with a large video file sent slowly (a small piece
// every 100 ms), so an engine downloading from it is still at work when a test ends it. Each
// connection has a thread of its own; all stop when the server goes.
class SlowHttpServer {
public:
    explicit SlowHttpServer(qint64 size = 200LL * 1024 * 1024, int piece = 16 * 1024);
    ~SlowHttpServer();
    SlowHttpServer(const SlowHttpServer&) = delete;
    SlowHttpServer& operator=(const SlowHttpServer&) = delete;

    [[nodiscard]] bool listening() const { return _listen_fd >= 0; }
    [[nodiscard]] int port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] QString url(const QString& path) const;
    // Connections that are being sent a body right now.
    [[nodiscard]] int sending() const { return _sending.load(); }

private:
    void accept_loop();
    void serve(int fd);

    qint64 _size;
    int _piece;
    int _listen_fd = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _sending{0};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<std::thread> _workers;
};
