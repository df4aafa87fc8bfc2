#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QThread;
class QTcpServer;
class QTcpSocket;

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request the server received. Header names are lower-cased.
struct LocalHttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // target without the query, still percent-encoded
    HttpHeaderList headers;

    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

// A canned answer. `stall` keeps the connection open and never answers (for timeouts).
struct LocalHttpReply {
    int status = 200;
    HttpHeaderList headers;
    QByteArray body;
    bool stall = false;
};

// A small HTTP/1.1 server on 127.0.0.1 and a free port, for tests. It runs its own thread, so
// a test that blocks its thread (a synchronous download, a child process) still gets answers.
// GET and HEAD of files under `root` (Content-Type by extension, Content-Length, single byte
// ranges), 404 for anything missing, and canned routes that win over files. Every answer closes
// its connection. Destroying the server stops it and drops open connections.
class LocalHttpServer {
public:
    explicit LocalHttpServer(const QString& root = {});
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    [[nodiscard]] quint16 port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by `path` (which should begin with "/").
    [[nodiscard]] QString url(const QString& path = QStringLiteral("/")) const;

    void set_root(const QString& root);
    [[nodiscard]] QString root() const;

    // Routes match the whole target (path and query) first, then the path alone.
    void add_route(const QString& path, const LocalHttpReply& reply);
    void add_route(const QString& path, int status, const QByteArray& body,
                   const HttpHeaderList& headers = {});
    void add_redirect(const QString& path, const QString& location, int status = 302);
    void add_stall(const QString& path);
    // Computes the answer on the server's thread; keep it free of test assertions.
    void add_handler(const QString& path, std::function<LocalHttpReply(const LocalHttpRequest&)> handler);
    void remove_route(const QString& path);

    [[nodiscard]] std::vector<LocalHttpRequest> requests() const;
    // How many requests named this path (query ignored).
    [[nodiscard]] int hits(const QString& path) const;
    void clear_requests();

    [[nodiscard]] static QByteArray content_type_for(const QString& file_name);

private:
    void start();
    void accept_connections();
    void on_ready_read(QTcpSocket* socket);
    LocalHttpReply answer(const LocalHttpRequest& request) const;
    LocalHttpReply serve_file(const LocalHttpRequest& request) const;

    QThread* _thread = nullptr;
    QObject* _context = nullptr; // lives on _thread; owns the listening socket and connections
    QTcpServer* _server = nullptr;
    quint16 _port = 0;

    mutable std::mutex _mutex;
    QString _root;
    std::map<QByteArray, std::function<LocalHttpReply(const LocalHttpRequest&)>> _routes;
    std::vector<LocalHttpRequest> _requests;
};
