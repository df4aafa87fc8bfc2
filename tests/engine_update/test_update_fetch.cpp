// The fetch behind engine updates: every redirect hop is judged by the update's address rule like
// the first address.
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
    QTest::addColumn<bool>("refused");
    QTest::newRow("to a file on the same machine") << u"/files/yt-dlp"_s << false;
    QTest::newRow("to a private address") << u"http://10.0.0.1/files/yt-dlp"_s << true;
    QTest::newRow("to https on a local network") << u"https://192.168.1.1/yt-dlp"_s << true;
    QTest::newRow("to link-local metadata") << u"https://169.254.169.254/latest"_s << true;
    QTest::newRow("to plain http elsewhere") << u"http://example.invalid/yt-dlp"_s << true;
}

void TestUpdateFetch::redirects() {
    QFETCH(QString, location);
    QFETCH(bool, refused);
    LocalHttpServer server;
    server.add_route(u"/files/yt-dlp"_s, 200, "engine");
    server.add_route(u"/moved"_s, LocalHttpReply{302, {{"Location", location.toUtf8()}}, "moved"});
    FetchLimits limits;
    limits.max_bytes = ENGINE_MAX_BYTES;
    limits.loopback_allowed = true; // the release is on this machine, as the tests' releases are
    try {
        const QByteArray body = fetch_bytes(server.url(u"/moved"_s), limits);
        QVERIFY2(!refused, "a refused address was fetched");
        QCOMPARE(body, QByteArray("engine"));
    } catch (const HttpError& error) {
        QVERIFY2(refused && error.kind() == HttpError::Kind::AddressRefused, error.what());
    }
    // Without that leave, this machine is refused from the first address on.
    limits.loopback_allowed = false;
    try {
        fetch_bytes(server.url(u"/moved"_s), limits);
        QFAIL("a loopback address was fetched");
    } catch (const HttpError& error) {
        QCOMPARE(error.kind(), HttpError::Kind::AddressRefused);
    }
    QCOMPARE(server.hits(u"/moved"_s), 1); // the refused start never reached the server
}

QTEST_GUILESS_MAIN(TestUpdateFetch)
#include "test_update_fetch.moc"
