/*
 * Serves a body without a stated length to each client, on a thread of its own. The constructor
 * and destructor hand their work to that thread and wait for it, so the server and its sockets are
 * created, used and deleted there. Each connection first collects its request head, then sends the
 * answer, and from then on every bytesWritten signal tops up the socket's queue until the cap is
 * reached.
 */
#include "support/endless_http_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 PIECE_BYTES = 256 * 1024;
// Keeps the socket's own buffer short, so that a client that stops reading stops the sending.
constexpr qint64 MAX_QUEUED_BYTES = 1024 * 1024;

} // namespace

EndlessHttpServer::EndlessHttpServer(QByteArray prefix, qint64 safety_cap)
    : _prefix(std::move(prefix)), _cap(safety_cap) {
    _thread = new QThread;
    _thread->setObjectName(u"EndlessHttpServer"_s);
    _context = new QObject;
    _context->moveToThread(_thread);
    _thread->start();
    // Blocking until the lambda has run means _port is set before the constructor returns, so
    // url() needs no lock. Port 0 lets the system pick a free one.
    QMetaObject::invokeMethod(
        _context,
        [this] {
            _server = new QTcpServer(_context);
            if (!_server->listen(QHostAddress::LocalHost, 0)) {
                qFatal("EndlessHttpServer: cannot listen on 127.0.0.1");
            }
            _port = _server->serverPort();
            QObject::connect(_server, &QTcpServer::newConnection, _context, [this] { accept_connections(); });
        },
        Qt::BlockingQueuedConnection);
}

EndlessHttpServer::~EndlessHttpServer() {
    QObject* context = _context;
    // Deleting the context takes its child server along. It must come before quit(), because the
    // call needs the thread's running event loop.
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
    delete _thread;
}

QString EndlessHttpServer::url(const QString& path) const {
    return u"http://127.0.0.1:"_s + QString::number(_port) + path;
}

void EndlessHttpServer::accept_connections() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto pump = [this, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            while (socket->bytesToWrite() < MAX_QUEUED_BYTES) {
                // The count lives on the socket, so the cap applies to each connection separately,
                // while _sent adds up all of them.
                const qint64 sent = socket->property("sent").toLongLong();
                if (sent >= _cap) {
                    socket->disconnectFromHost();
                    return;
                }
                // The last piece shrinks to fit the cap: 600 KiB goes out as 256, 256 and 88 KiB.
                QByteArray piece(static_cast<qsizetype>(std::min(PIECE_BYTES, _cap - sent)), '\0');
                if (sent == 0) {
                    // The prefix overwrites the first zeros rather than being put before them, so
                    // it counts as part of the body.
                    piece.replace(0, std::min(_prefix.size(), piece.size()), _prefix);
                }
                socket->write(piece);
                socket->setProperty("sent", sent + piece.size());
                _sent += piece.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pump] {
            if (socket->property("answered").toBool()) {
                socket->readAll();
                return;
            }
            // A head may arrive in several packets, so the bytes so far are kept on the socket
            // until the blank line.
            const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            if (!head.contains("\r\n\r\n")) {
                socket->setProperty("head", head);
                return;
            }
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n");
            pump();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, pump](qint64) {
            if (socket->property("answered").toBool()) {
                pump();
            }
        });
    }
}
