/*
 * Exercises an embedded HTTP server over real loopback sockets. For each data row, answers()
 * starts a fresh server on a temporary folder, sends one hand-written request and compares status,
 * content type, body and sometimes one more header. The folder tree is built once in
 * initTestCase() and only read afterwards. A second test keeps one server across several requests
 * to check its request log, a stalled connection and the closing of the port. The client side
 * blocks without running an event loop, so the server has to answer without help from the test's
 * thread.
 */
#include "support/local_http_server.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Status stays 0 when the connection fails or no complete header block arrives, so a failed
// exchange cannot match a row's expected status.
struct RawReply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-cased names
    QByteArray body;
};

// Speaks HTTP by hand so the test sees exactly what went over the wire.
RawReply raw_request(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray data;
    // The end of the reply is taken from the server closing the connection, not from
    // Content-Length. A connection left open costs a further 5 seconds of silence before the loop
    // gives up.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
        data += socket.readAll();
    }
    // Bytes may arrive together with the close, which ends the loop before they are read. Without
    // this last read, short replies could come back empty.
    data += socket.readAll();
    RawReply reply;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) {
        return reply;
    }
    // Splitting on the line feed leaves a carriage return at the end of each line; trimmed()
    // removes it from the header values below.
    const QList<QByteArray> lines = data.left(end).split('\n');
    // "HTTP/1.1 206 Partial Content" gives "206" as its second word. value(1) yields an empty
    // array if there is no second word, and toInt() then gives 0.
    reply.status = lines.front().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    reply.body = data.mid(end + 4);
    return reply;
}

// `extra` must hold whole header lines, each ending in \r\n, because the final \r\n added here
// forms the blank line that ends the request.
QByteArray get(const QByteArray& target, const QByteArray& extra = {}, const QByteArray& method = "GET") {
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A failed check returns from this helper only. The test is marked as failed, but the caller goes
// on to its next line.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestLocalHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void records_requests_and_stops();

private:
    // One folder serves all rows and both tests, and it is deleted with the test object.
    QTemporaryDir _root;
};

void TestLocalHttpServer::initTestCase() {
    QVERIFY(_root.isValid());
    // "www" is the folder that gets served. "sub" stays empty, for the row that asks for a folder
    // without an index.
    QVERIFY(QDir(_root.path()).mkpath(u"www/hls/sub"_s));
    write_file(_root.filePath(u"www/hls/index.m3u8"_s), "#EXTM3U\n");
    // Each digit equals its own offset, so the body of a range reply shows directly which bytes
    // were sent.
    write_file(_root.filePath(u"www/hls/seg0.ts"_s), "0123456789");
    write_file(_root.filePath(u"www/pic.webp"_s), "RIFF....WEBP");
    write_file(_root.filePath(u"www/name with space.jpg"_s), "jpeg!");
    // Lies beside "www", not inside it, so a request can reach it only by leaving the served root.
    write_file(_root.filePath(u"outside_secret.txt"_s), "secret");
}

void TestLocalHttpServer::answers_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("extra_header"); // "name: value" that must be present

    QTest::newRow("playlist type") << get("/hls/index.m3u8") << 200 << QByteArray("application/vnd.apple.mpegurl")
                                   << QByteArray("#EXTM3U\n") << QByteArray("content-length: 8");
    QTest::newRow("segment type and query ignored")
        << get("/hls/seg0.ts?token=1") << 200 << QByteArray("video/mp2t") << QByteArray("0123456789")
        << QByteArray("accept-ranges: bytes");
    QTest::newRow("webp") << get("/pic.webp") << 200 << QByteArray("image/webp") << QByteArray("RIFF....WEBP")
                          << QByteArray();
    QTest::newRow("percent-encoded name") << get("/name%20with%20space.jpg") << 200 << QByteArray("image/jpeg")
                                          << QByteArray("jpeg!") << QByteArray();
    // The length must be the 10 bytes a GET would send, although no body follows.
    QTest::newRow("head keeps length, drops body")
        << get("/hls/seg0.ts", {}, "HEAD") << 200 << QByteArray("video/mp2t") << QByteArray()
        << QByteArray("content-length: 10");
    // Both ends are inclusive: 2-4 is three bytes out of 10.
    QTest::newRow("closed range") << get("/hls/seg0.ts", "Range: bytes=2-4\r\n") << 206 << QByteArray("video/mp2t")
                                  << QByteArray("234") << QByteArray("content-range: bytes 2-4/10");
    QTest::newRow("open range") << get("/hls/seg0.ts", "Range: bytes=7-\r\n") << 206 << QByteArray("video/mp2t")
                                << QByteArray("789") << QByteArray("content-range: bytes 7-9/10");
    // A suffix counts from the end: the last 2 of 10 bytes start at offset 8 and end at 9.
    QTest::newRow("suffix range") << get("/hls/seg0.ts", "Range: bytes=-2\r\n") << 206 << QByteArray("video/mp2t")
                                  << QByteArray("89") << QByteArray("content-range: bytes 8-9/10");
    // Valid offsets run from 0 to 9, so 10 is the first start that cannot be served. The reply
    // still names the full size.
    QTest::newRow("range past the end") << get("/hls/seg0.ts", "Range: bytes=10-\r\n") << 416
                                        << QByteArray("video/mp2t") << QByteArray()
                                        << QByteArray("content-range: bytes */10");
    QTest::newRow("missing file") << get("/nope.mp4") << 404 << QByteArray("text/plain; charset=utf-8")
                                  << QByteArray("not found\n") << QByteArray();
    QTest::newRow("folder without index") << get("/hls/sub") << 404 << QByteArray("text/plain; charset=utf-8")
                                          << QByteArray("not found\n") << QByteArray();
    // The raw socket sends ".." untouched, whereas a URL class might resolve it before it reached
    // the server.
    QTest::newRow("climbing out of the root") << get("/../outside_secret.txt") << 404
                                              << QByteArray("text/plain; charset=utf-8") << QByteArray("not found\n")
                                              << QByteArray();
    // %2e%2e becomes ".." only after decoding, so a check made on the undecoded path alone would
    // miss it.
    QTest::newRow("encoded climb") << get("/%2e%2e/outside_secret.txt") << 404
                                   << QByteArray("text/plain; charset=utf-8") << QByteArray("not found\n")
                                   << QByteArray();
    // The route's key includes the query. The "playlist type" row asks for the same path without
    // it and gets the file, though the route is registered there too.
    QTest::newRow("canned route wins over file")
        << get("/hls/index.m3u8?canned") << 503 << QByteArray("text/x-canned") << QByteArray("busy")
        << QByteArray("retry-after: 1");
    // An empty content type column matches a missing header, because value() returns an empty
    // array for an unknown key. The target comes back as given, and raw_request() does not follow
    // it.
    QTest::newRow("redirect") << get("/moved") << 302 << QByteArray() << QByteArray()
                              << QByteArray("location: file:///etc/passwd");
    QTest::newRow("handler sees headers") << get("/echo", "User-Agent: Probe/1\r\n") << 200 << QByteArray()
                                          << QByteArray("Probe/1") << QByteArray();
    QTest::newRow("not http") << QByteArray("hello\r\n\r\n") << 400 << QByteArray("text/plain; charset=utf-8")
                              << QByteArray("bad request\n") << QByteArray();
}

void TestLocalHttpServer::answers() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, content_type);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, extra_header);

    // A new server per row keeps routes and recorded requests from leaking into the next one.
    LocalHttpServer server(_root.filePath(u"www"_s));
    server.add_route(u"/hls/index.m3u8?canned"_s, 503, "busy",
                     {{"Content-Type", "text/x-canned"}, {"Retry-After", "1"}});
    server.add_redirect(u"/moved"_s, u"file:///etc/passwd"_s);
    // Sets only the body, so the 200 that the row expects comes from the default status of
    // LocalHttpReply.
    server.add_handler(u"/echo"_s, [](const LocalHttpRequest& r) {
        LocalHttpReply reply;
        reply.body = r.header("user-agent");
        return reply;
    });

    const RawReply reply = raw_request(server.port(), request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.headers.value("content-type"), content_type);
    QCOMPARE(reply.body, body);
    if (!extra_header.isEmpty()) {
        // "content-length: 10" splits into the key "content-length" and the value "10". Names in
        // the rows must be lower case, like the keys that raw_request() stores.
        const qsizetype colon = extra_header.indexOf(':');
        QCOMPARE(reply.headers.value(extra_header.left(colon)), extra_header.mid(colon + 1).trimmed());
    }
}

void TestLocalHttpServer::records_requests_and_stops() {
    // Declared outside the block so that the number outlives the server and can be tried again at
    // the end.
    quint16 port = 0;
    {
        LocalHttpServer server(_root.filePath(u"www"_s));
        port = server.port();
        QVERIFY(server.url(u"/a"_s) == u"http://127.0.0.1:"_s + QString::number(port) + u"/a"_s);
        server.add_stall(u"/hang"_s);

        // A stalled request must not hold up the others: the server answers them meanwhile.
        QTcpSocket hanging;
        hanging.connectToHost(u"127.0.0.1"_s, port);
        QVERIFY(hanging.waitForConnected(5000));
        hanging.write(get("/hang"));
        QVERIFY(hanging.waitForBytesWritten(5000));
        // Written bytes have only left the client. Polling until the server has logged them also
        // fixes /hang as the first entry, which the indexes below rely on.
        QTRY_COMPARE(server.hits(u"/hang"_s), 1);

        QCOMPARE(raw_request(port, get("/hls/seg0.ts?x=1")).status, 200);
        QCOMPARE(raw_request(port, get("/hls/seg0.ts")).status, 200);
        // Hits are counted by path without the query, so "?x=1" and the plain request add up to 2.
        QCOMPARE(server.hits(u"/hls/seg0.ts"_s), 2);
        const auto requests = server.requests();
        // The stalled request is logged as well: one for /hang plus two for the segment.
        QCOMPARE(requests.size(), std::size_t{3});
        // Unlike the hit count, the logged target keeps its query.
        QCOMPARE(requests[1].target, QByteArray("/hls/seg0.ts?x=1"));
        // get() sends "Host", so finding it as "HOST" shows that the lookup ignores case.
        QCOMPARE(requests[1].header("HOST"), QByteArray("127.0.0.1"));
        QCOMPARE(hanging.bytesAvailable(), 0);
        server.clear_requests();
        QCOMPARE(server.hits(u"/hls/seg0.ts"_s), 0);
    }
    // Gone with the object: nobody listens on the port any more.
    QTcpSocket late;
    late.connectToHost(u"127.0.0.1"_s, port);
    QVERIFY(!late.waitForConnected(2000));
}

QTEST_GUILESS_MAIN(TestLocalHttpServer)
#include "test_local_http_server.moc"
