#include "net/http_client.h"

#include "support/endless_http_server.h"
#include "support/local_http_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// A body big enough to arrive in many pieces, so limits are checked across piece boundaries.
QByteArray patterned_body(qsizetype size) {
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}

constexpr qsizetype BIG = 300'000;

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void bounded_read_data();
    void bounded_read();
    void only_web_links_data();
    void only_web_links();
    void unannounced_body_cut_at_the_limit_data();
    void unannounced_body_cut_at_the_limit();
    void huge_announced_length_data();
    void huge_announced_length();
    void stalled_server_times_out();
    void closed_port_fails();

private:
    QTemporaryDir _dir;
    std::unique_ptr<LocalHttpServer> _server;
};

void TestHttpClient::initTestCase() {
    QVERIFY(_dir.isValid());
    QFile secret(_dir.filePath(u"secret.txt"_s));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-LOCAL-CONTENT");
    secret.close();

    _server = std::make_unique<LocalHttpServer>();
    _server->add_route(u"/ok"_s, 200, "hello", {{"Content-Type", "image/png"}});
    _server->add_route(u"/missing"_s, 404, "gone");
    _server->add_route(u"/broken"_s, 500, "oops");
    _server->add_route(u"/bad"_s, 400, "bad");
    _server->add_route(u"/teapot"_s, 418, {});
    _server->add_route(u"/empty"_s, 204, {});
    _server->add_route(u"/big"_s, 200, patterned_body(BIG));
    _server->add_route(u"/big404"_s, 404, patterned_body(BIG));
    _server->add_redirect(u"/hop1"_s, _server->url(u"/hop2"_s), 301);
    _server->add_redirect(u"/hop2"_s, u"/ok"_s, 307); // relative location
    _server->add_redirect(u"/to-missing"_s, _server->url(u"/missing"_s));
    _server->add_redirect(u"/to-file"_s, QUrl::fromLocalFile(_dir.filePath(u"secret.txt"_s)).toString());
    _server->add_redirect(u"/to-ftp"_s, u"ftp://127.0.0.1:"_s + QString::number(_server->port()) + u"/x"_s);
    _server->add_redirect(u"/loop"_s, u"/loop"_s);
    _server->add_stall(u"/stall"_s);
    _server->add_route(u"/terabyte"_s, 200, "tiny", {{"Content-Length", "1000000000000"}});
}

void TestHttpClient::answers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<long>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<QString>("error"); // empty: no failure expected; else a part of the message

    QTest::newRow("plain") << u"/ok"_s << 200L << QByteArray("hello") << u"image/png"_s << QString();
    QTest::newRow("no content") << u"/empty"_s << 204L << QByteArray() << QString() << QString();
    QTest::newRow("not found names status and reason")
        << u"/missing"_s << 0L << QByteArray() << QString() << u"HTTP Error 404: Not Found"_s;
    QTest::newRow("lowest error status") << u"/bad"_s << 0L << QByteArray() << QString()
                                         << u"HTTP Error 400: Bad Request"_s;
    QTest::newRow("server error") << u"/broken"_s << 0L << QByteArray() << QString()
                                  << u"HTTP Error 500: Internal Server Error"_s;
    QTest::newRow("unknown reason") << u"/teapot"_s << 0L << QByteArray() << QString() << u"HTTP Error 418"_s;
    QTest::newRow("two redirects, one relative")
        << u"/hop1"_s << 200L << QByteArray("hello") << u"image/png"_s << QString();
    QTest::newRow("redirect to an error") << u"/to-missing"_s << 0L << QByteArray() << QString()
                                          << u"HTTP Error 404"_s;
    QTest::newRow("redirect loop ends") << u"/loop"_s << 0L << QByteArray() << QString() << u"redirect"_s;
    QTest::newRow("large error body still an error")
        << u"/big404"_s << 0L << QByteArray() << QString() << u"HTTP Error 404"_s;
}

void TestHttpClient::answers() {
    QFETCH(QString, path);
    QFETCH(long, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, content_type);
    QFETCH(QString, error);

    _server->clear_requests();
    try {
        const HttpResponse response = http_get(_server->url(path), 5, 1024);
        QVERIFY2(error.isEmpty(), "expected a failure");
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        QCOMPARE(response.content_type, content_type);
        QVERIFY(!response.truncated);
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(!error.isEmpty(), qPrintable(message));
        QVERIFY2(message.contains(error, Qt::CaseInsensitive), qPrintable(message));
    }
    const auto requests = _server->requests();
    QVERIFY(!requests.empty());
    for (const auto& request : requests) {
        QCOMPARE(request.header("user-agent"), QByteArray("Mozilla/5.0"));
    }
}

void TestHttpClient::bounded_read_data() {
    QTest::addColumn<std::optional<qint64>>("limit");
    QTest::addColumn<qsizetype>("expected_size");
    QTest::addColumn<bool>("truncated");

    QTest::newRow("no limit") << std::optional<qint64>() << BIG << false;
    QTest::newRow("limit above the body") << std::optional<qint64>(BIG + 1) << BIG << false;
    QTest::newRow("limit equal to the body") << std::optional<qint64>(BIG) << BIG << false;
    // The announced length alone is enough to refuse: nothing of the body is read.
    QTest::newRow("one byte short") << std::optional<qint64>(BIG - 1) << qsizetype{0} << true;
    QTest::newRow("zero") << std::optional<qint64>(0) << qsizetype{0} << true;
}

void TestHttpClient::bounded_read() {
    QFETCH(std::optional<qint64>, limit);
    QFETCH(qsizetype, expected_size);
    QFETCH(bool, truncated);

    const HttpResponse response = http_get(_server->url(u"/big"_s), 5, limit);
    QCOMPARE(response.status, 200L);
    QCOMPARE(response.body.size(), expected_size);
    QCOMPARE(response.body, patterned_body(BIG).left(expected_size));
    QCOMPARE(response.truncated, truncated);
}

void TestHttpClient::only_web_links_data() {
    QTest::addColumn<QString>("url");

    QTest::newRow("redirect to a local file") << _server->url(u"/to-file"_s);
    QTest::newRow("redirect to ftp") << _server->url(u"/to-ftp"_s);
    QTest::newRow("local file link") << QUrl::fromLocalFile(_dir.filePath(u"secret.txt"_s)).toString();
    QTest::newRow("ftp link") << u"ftp://127.0.0.1:"_s + QString::number(_server->port()) + u"/x"_s;
    QTest::newRow("dict link") << u"dict://127.0.0.1:"_s + QString::number(_server->port()) + u"/d:x"_s;
}

void TestHttpClient::only_web_links() {
    QFETCH(QString, url);
    try {
        const HttpResponse response = http_get(url, 3, std::nullopt);
        QFAIL(qPrintable(u"fetched: "_s + QString::fromUtf8(response.body)));
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(!message.contains(u"TOP-SECRET"_s), qPrintable(message));
        // Refused by scheme, not merely failing on the wire.
        QVERIFY2(message.contains(u"not supported"_s, Qt::CaseInsensitive), qPrintable(message));
    }
}

void TestHttpClient::unannounced_body_cut_at_the_limit_data() {
    QTest::addColumn<qint64>("limit");
    QTest::newRow("inside the first piece") << qint64(10);
    QTest::newRow("across many pieces") << qint64(3'000'001);
}

void TestHttpClient::unannounced_body_cut_at_the_limit() {
    QFETCH(qint64, limit);
    const EndlessHttpServer endless(QByteArray("prefix"));
    const HttpResponse response = http_get(endless.url(), 10, limit);
    QVERIFY(response.truncated);
    QCOMPARE(response.body.size(), limit);
    QVERIFY(response.body.startsWith(QByteArray("prefix").left(limit)));
}

void TestHttpClient::huge_announced_length_data() {
    QTest::addColumn<std::optional<qint64>>("limit");
    QTest::newRow("with a limit: refused at once") << std::optional<qint64>(50 << 20);
    QTest::newRow("without a limit: no allocation of the announced size") << std::optional<qint64>();
}

void TestHttpClient::huge_announced_length() {
    QFETCH(std::optional<qint64>, limit);
    try {
        const HttpResponse response = http_get(_server->url(u"/terabyte"_s), 5, limit);
        QVERIFY(limit.has_value());
        QVERIFY(response.truncated);
        QVERIFY(response.body.isEmpty());
    } catch (const std::runtime_error& e) {
        // The server sends four bytes and closes: a clean transfer error, never an allocation failure.
        QVERIFY2(!limit.has_value(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(u"Could not fetch"_s), e.what());
    }
}

void TestHttpClient::stalled_server_times_out() {
    try {
        http_get(_server->url(u"/stall"_s), 1, std::nullopt);
        QFAIL("a server that never answers gave a response");
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(u"timed out"_s, Qt::CaseInsensitive), qPrintable(message));
        QVERIFY2(message.contains(_server->url(u"/stall"_s)), qPrintable(message));
    }
}

void TestHttpClient::closed_port_fails() {
    QString url;
    {
        const LocalHttpServer gone;
        url = gone.url(u"/x"_s);
    }
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, http_get(url, 3, std::nullopt));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
