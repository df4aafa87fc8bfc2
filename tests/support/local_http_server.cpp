/*
 * A small HTTP server for tests, answering from registered routes or from files under a root
 * folder. It runs on its own thread: a connection's bytes are gathered until the head is complete,
 * the request is parsed and recorded, answer() picks the reply, and the connection is closed.
 * Tests call the public methods from their own thread, so the routes, the root and the request log
 * are shared under _mutex. One connection carries one request.
 */
#include "support/local_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Requests larger than this without a blank line are junk; answer and close.
constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;

QByteArray reason_phrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A route may use any number, and the status line still gets some phrase.
    default: return "Status";
    }
}

// Header names are compared without regard to case, so a route that sets "content-length" is
// recognised too.
bool has_header(const HttpHeaderList& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

LocalHttpReply plain_reply(int status, const QByteArray& text) {
    LocalHttpReply reply;
    reply.status = status;
    reply.body = text;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return reply;
}

// A Content-Length set by the route wins, which lets a test announce a length that differs from
// the body. For HEAD the length still describes the body, but the body itself is left out.
QByteArray serialise(const LocalHttpReply& reply, bool head_only) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
    for (const auto& [key, value] : reply.headers) {
        out += key + ": " + value + "\r\n";
    }
    if (!has_header(reply.headers, "Content-Length")) {
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (!head_only) {
        out += reply.body;
    }
    return out;
}

std::optional<LocalHttpRequest> parse_head(const QByteArray& head) {
    // Splitting at the line feed and trimming each line handles both CRLF and bare LF endings.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QList<QByteArray> first = lines.front().trimmed().split(' ');
    if (first.size() < 3 || !first[2].startsWith("HTTP/")) {
        return std::nullopt;
    }
    LocalHttpRequest request;
    request.method = first[0].toUpper();
    request.target = first[1];
    const qsizetype query = request.target.indexOf('?');
    // For "/a.mp4?x=1" the target keeps the whole text and the path is "/a.mp4". Routes can match
    // either one, while files and hits() use the path.
    request.path = query < 0 ? request.target : request.target.left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not spoil the
        // request.
        if (line.isEmpty() || colon <= 0) {
            continue;
        }
        request.headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return request;
}

// A single "bytes=a-b", "bytes=a-" or "bytes=-n" range against a body of `size` bytes. Returns
// (first, last) inclusive, or nothing when the header is absent or not understood (whole body).
// `unsatisfiable` is set when the range is well formed but lies outside the body.
std::optional<std::pair<qint64, qint64>> parse_range(const QByteArray& header, qint64 size, bool& unsatisfiable) {
    unsatisfiable = false;
    if (!header.startsWith("bytes=") || header.contains(',')) {
        return std::nullopt;
    }
    const QByteArray range_text = header.mid(6).trimmed();
    const qsizetype dash = range_text.indexOf('-');
    if (dash < 0) {
        return std::nullopt;
    }
    // Both flags start as true because either side of the dash may be missing and is then not
    // parsed.
    bool ok_first = true;
    bool ok_last = true;
    const QByteArray first_text = range_text.left(dash).trimmed();
    const QByteArray last_text = range_text.mid(dash + 1).trimmed();
    if (first_text.isEmpty()) {
        const qint64 suffix = last_text.toLongLong(&ok_last);
        if (!ok_last || suffix <= 0) {
            return std::nullopt;
        }
        // An empty body has no last byte, and size - 1 would give -1.
        if (size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        // With 1000 bytes, "bytes=-200" gives 800 to 999. A suffix longer than the body, such as
        // 5000, is held at 0 and gives all of it.
        return std::pair{std::max<qint64>(0, size - suffix), size - 1};
    }
    const qint64 first = first_text.toLongLong(&ok_first);
    // An open end stands as the largest number until it is cut to the body below, so "bytes=900-"
    // on 1000 bytes becomes 900 to 999.
    qint64 last = last_text.isEmpty() ? std::numeric_limits<qint64>::max() : last_text.toLongLong(&ok_last);
    if (!ok_first || !ok_last || first < 0 || last < first) {
        return std::nullopt;
    }
    // Positions count from 0, so for 1000 bytes a start of 1000 is already outside.
    if (first >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    last = std::min(last, size - 1);
    return std::pair{first, last};
}

} // namespace

// The first match wins when a header is repeated. An absent header and an empty one both give an
// empty array.
QByteArray LocalHttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

LocalHttpServer::LocalHttpServer(const QString& root) : _root(root) { start(); }

LocalHttpServer::~LocalHttpServer() {
    // Sockets and the listener belong to the server thread: delete them there, then stop it.
    QObject* context = _context;
    // The call waits for the deletion and needs the thread's event loop, so quit() may only follow
    // it.
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
    delete _thread;
}

void LocalHttpServer::start() {
    _thread = new QThread;
    _thread->setObjectName(u"LocalHttpServer"_s);
    _context = new QObject;
    _context->moveToThread(_thread);
    _thread->start();
    // The listener is created on the thread that will use it. Waiting for the lambda means the
    // port is known once the constructor returns, so url() can read it without the lock.
    QMetaObject::invokeMethod(
        _context,
        [this] {
            _server = new QTcpServer(_context);
            if (!_server->listen(QHostAddress::LocalHost, 0)) {
                qFatal("LocalHttpServer: cannot listen on 127.0.0.1: %s", qPrintable(_server->errorString()));
            }
            _port = _server->serverPort();
            QObject::connect(_server, &QTcpServer::newConnection, _context, [this] { accept_connections(); });
        },
        Qt::BlockingQueuedConnection);
}

QString LocalHttpServer::url(const QString& path) const {
    return u"http://127.0.0.1:"_s + QString::number(_port) + path;
}

void LocalHttpServer::set_root(const QString& root) {
    const std::lock_guard lock(_mutex);
    _root = root;
}

// Returns a copy, so the caller goes on working with one value even if set_root() runs meanwhile.
QString LocalHttpServer::root() const {
    const std::lock_guard lock(_mutex);
    return _root;
}

void LocalHttpServer::add_route(const QString& path, const LocalHttpReply& reply) {
    // A fixed reply becomes a handler that returns its own copy each time, so answer() has only
    // one kind of route to deal with.
    add_handler(path, [reply](const LocalHttpRequest&) { return reply; });
}

void LocalHttpServer::add_route(const QString& path, int status, const QByteArray& body,
                                const HttpHeaderList& headers) {
    LocalHttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = headers;
    add_route(path, reply);
}

void LocalHttpServer::add_redirect(const QString& path, const QString& location, int status) {
    add_route(path, status, {}, {{"Location", location.toUtf8()}});
}

void LocalHttpServer::add_stall(const QString& path) {
    LocalHttpReply reply;
    // on_ready_read() sees this flag and sends nothing, leaving the client to wait on an open
    // connection.
    reply.stall = true;
    add_route(path, reply);
}

void LocalHttpServer::add_handler(const QString& path,
                                  std::function<LocalHttpReply(const LocalHttpRequest&)> handler) {
    const std::lock_guard lock(_mutex);
    // Registering a path again replaces its handler. The path may include a query, since answer()
    // tries the full target first. Handlers run on the server thread, so anything they share with
    // the test needs its own protection.
    _routes[path.toUtf8()] = std::move(handler);
}

void LocalHttpServer::remove_route(const QString& path) {
    const std::lock_guard lock(_mutex);
    _routes.erase(path.toUtf8());
}

// The copy lets a test walk through the log while more requests arrive.
std::vector<LocalHttpRequest> LocalHttpServer::requests() const {
    const std::lock_guard lock(_mutex);
    return _requests;
}

// Queries are ignored: "/a?x=1" and "/a?x=2" both count for "/a". A path given here with a query
// matches nothing, because recorded paths have none.
int LocalHttpServer::hits(const QString& path) const {
    const QByteArray wanted = path.toUtf8();
    const std::lock_guard lock(_mutex);
    return static_cast<int>(std::count_if(_requests.begin(), _requests.end(),
                                          [&](const LocalHttpRequest& r) { return r.path == wanted; }));
}

void LocalHttpServer::clear_requests() {
    const std::lock_guard lock(_mutex);
    _requests.clear();
}

QByteArray LocalHttpServer::content_type_for(const QString& file_name) {
    static const std::map<QString, QByteArray> types = {
        {u"m3u8"_s, "application/vnd.apple.mpegurl"},
        {u"ts"_s, "video/mp2t"},
        {u"mp4"_s, "video/mp4"},
        {u"m4v"_s, "video/mp4"},
        {u"m4a"_s, "audio/mp4"},
        {u"mp3"_s, "audio/mpeg"},
        {u"webm"_s, "video/webm"},
        {u"jpg"_s, "image/jpeg"},
        {u"jpeg"_s, "image/jpeg"},
        {u"png"_s, "image/png"},
        {u"webp"_s, "image/webp"},
        {u"gif"_s, "image/gif"},
        {u"html"_s, "text/html; charset=utf-8"},
        {u"htm"_s, "text/html; charset=utf-8"},
        {u"json"_s, "application/json"},
        {u"txt"_s, "text/plain; charset=utf-8"},
        {u"vtt"_s, "text/vtt"},
        {u"mpd"_s, "application/dash+xml"},
    };
    // Only the last suffix counts, in lower case, so "clip.final.MP4" is looked up as "mp4".
    const auto it = types.find(QFileInfo(file_name).suffix().toLower());
    return it == types.end() ? QByteArray("application/octet-stream") : it->second;
}

void LocalHttpServer::accept_connections() {
    // Several clients may be waiting by the time the signal is handled, so the queue is emptied
    // each time.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { on_ready_read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::on_ready_read(QTcpSocket* socket) {
    // The request head collects in a property so that partial packets keep their bytes.
    if (socket->property("answered").toBool()) {
        // Whatever follows the first head, such as a request body or a second request, is read and
        // dropped.
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("head").toByteArray() + socket->readAll();
    qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Accepts a head that ends its lines with bare line feeds, as hand-written test clients
        // may send.
        end = buffer.indexOf("\n\n");
    }
    if (end < 0) {
        // The limit is looked at only while the blank line is missing, so it stops a client that
        // sends on without ever finishing its head.
        if (buffer.size() > MAX_HEAD_BYTES) {
            socket->setProperty("answered", true);
            socket->write(serialise(plain_reply(400, "request head too large\n"), false));
            socket->disconnectFromHost();
            return;
        }
        socket->setProperty("head", buffer);
        return;
    }
    // Marked before anything is written, so later packets on this socket cannot produce a second
    // answer.
    socket->setProperty("answered", true);
    socket->setProperty("head", QVariant());

    const std::optional<LocalHttpRequest> request = parse_head(buffer.left(end));
    if (!request) {
        socket->write(serialise(plain_reply(400, "bad request\n"), false));
        socket->disconnectFromHost();
        return;
    }
    {
        // Recorded before answering, so a test that has received its reply finds the request in
        // the log. Stalled and refused requests are recorded as well. The lock ends with this
        // block because answer() takes it again.
        const std::lock_guard lock(_mutex);
        _requests.push_back(*request);
    }
    const LocalHttpReply reply = answer(*request);
    if (reply.stall) {
        return; // keep the socket open until the client gives up or the server stops
    }
    socket->write(serialise(reply, request->method == "HEAD"));
    // Qt sends what is still queued before it closes, so the reply is not cut off here.
    socket->disconnectFromHost();
}

LocalHttpReply LocalHttpServer::answer(const LocalHttpRequest& request) const {
    // The handler is copied under the lock and called after its release. It may then take its time
    // or call back into the server, for instance to change a route or count hits, without blocking
    // on the lock.
    std::function<LocalHttpReply(const LocalHttpRequest&)> handler;
    {
        const std::lock_guard lock(_mutex);
        // The full target comes first, so a route for "/v?id=1" is preferred over one for "/v",
        // which still catches the other queries.
        auto it = _routes.find(request.target);
        if (it == _routes.end()) {
            it = _routes.find(request.path);
        }
        if (it != _routes.end()) {
            handler = it->second;
        }
    }
    if (handler) {
        return handler(request);
    }
    // Only requests without a route get here. A registered route answers whatever the method is.
    if (request.method != "GET" && request.method != "HEAD") {
        LocalHttpReply reply = plain_reply(405, "method not allowed\n");
        reply.headers.emplace_back("Allow", "GET, HEAD");
        return reply;
    }
    return serve_file(request);
}

LocalHttpReply LocalHttpServer::serve_file(const LocalHttpRequest& request) const {
    const QString root_dir = root();
    if (root_dir.isEmpty()) {
        return plain_reply(404, "not found\n");
    }
    // Escapes are decoded before the path is checked, so "%2e%2e" is treated just like "..".
    const QString relative = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    const QString base = QDir::cleanPath(QFileInfo(root_dir).absoluteFilePath());
    // cleanPath() resolves ".." first, so with the root /srv/www a request for "/../x" becomes
    // /srv/x and fails the check. The slash in the comparison also keeps out a neighbour such as
    // /srv/www2.
    const QString full = QDir::cleanPath(base + u'/' + relative);
    // Refuse anything that climbs out of the served folder.
    if (full != base && !full.startsWith(base + u'/')) {
        return plain_reply(404, "not found\n");
    }
    QFileInfo info(full);
    if (info.isDir()) {
        // A folder is answered with its index page. Without one, the check below gives 404.
        info = QFileInfo(QDir(full).filePath(u"index.html"_s));
    }
    QFile file(info.filePath());
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return plain_reply(404, "not found\n");
    }
    const QByteArray content = file.readAll();
    const qint64 size = content.size();

    LocalHttpReply reply;
    reply.headers.emplace_back("Content-Type", content_type_for(info.fileName()));
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    bool unsatisfiable = false;
    // Three results are possible: a range gives 206, a well-formed one outside the file gives 416,
    // and an absent or unreadable header falls through to the whole file.
    const auto range = parse_range(request.header("range"), size, unsatisfiable);
    if (unsatisfiable) {
        reply.status = 416;
        // The star stands where the range would be, and the size tells the client what it could
        // have asked for. The body stays empty.
        reply.headers.emplace_back("Content-Range", "bytes */" + QByteArray::number(size));
        return reply;
    }
    if (range) {
        reply.status = 206;
        const QByteArray content_range = "bytes " + QByteArray::number(range->first) + '-' +
                                         QByteArray::number(range->second) + '/' + QByteArray::number(size);
        reply.headers.emplace_back("Content-Range", content_range);
        // Both ends are inclusive, hence the added 1: the range 0 to 499 is 500 bytes.
        reply.body = content.mid(range->first, range->second - range->first + 1);
        return reply;
    }
    reply.status = 200;
    reply.body = content;
    return reply;
}
