// The fetch behind engine updates: every redirect hop is judged like the first address, and a
// redirect's own body is capped.
#include "engine_update/engine_updater.h"
#include "engine_update/update_fetch.h"
#include "support/local_http_server.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestUpdateFetch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void redirects_data();
    void redirects();
};

void TestUpdateFetch::redirects_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("body_bytes"); // of the redirect itself
    QTest::addColumn<int>("refusal");    // FetchError::Kind; -1: the file arrives
    const int address = static_cast<int>(FetchError::Kind::AddressRefused);
    QTest::newRow("to a file on the same machine") << u"/files/yt-dlp"_s << 100 << -1;
    QTest::newRow("to a private address") << u"http://10.0.0.1/files/yt-dlp"_s << 0 << address;
    QTest::newRow("to https on a local network") << u"https://192.168.1.1/yt-dlp"_s << 0 << address;
    QTest::newRow("to link-local metadata") << u"https://169.254.169.254/latest"_s << 0 << address;
    QTest::newRow("to plain http elsewhere") << u"http://example.invalid/yt-dlp"_s << 0 << address;
    QTest::newRow("with a body over the cap")
        << u"/files/yt-dlp"_s << static_cast<int>(REDIRECT_BODY_MAX_BYTES + 1)
        << static_cast<int>(FetchError::Kind::Http);
}

void TestUpdateFetch::redirects() {
    QFETCH(QString, location);
    QFETCH(int, body_bytes);
    QFETCH(int, refusal);
    LocalHttpServer server;
    server.add_route(u"/files/yt-dlp"_s, 200, "engine");
    server.add_route(u"/moved"_s,
                     LocalHttpReply{302, {{"Location", location.toUtf8()}}, QByteArray(body_bytes, 'x')});
    FetchLimits limits;
    limits.max_bytes = ENGINE_MAX_BYTES;
    limits.loopback_allowed = true; // the release is on this machine, as the tests' releases are
    try {
        const QByteArray body = fetch_bytes(server.url(u"/moved"_s), limits);
        QCOMPARE(refusal, -1);
        QCOMPARE(body, QByteArray("engine"));
    } catch (const FetchError& error) {
        QVERIFY2(static_cast<int>(error.kind()) == refusal, error.what());
    }
    // Without that leave, this machine is refused from the first address on.
    limits.loopback_allowed = false;
    try {
        fetch_bytes(server.url(u"/moved"_s), limits);
        QFAIL("a loopback address was fetched");
    } catch (const FetchError& error) {
        QCOMPARE(error.kind(), FetchError::Kind::AddressRefused);
    }
    QCOMPARE(server.hits(u"/moved"_s), 1); // the refused start never reached the server
}

QTEST_GUILESS_MAIN(TestUpdateFetch)
#include "test_update_fetch.moc"
