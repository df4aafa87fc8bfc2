/*
 * Drives http_get against servers on this machine, through both its short form (address, seconds,
 * size limit) and the HttpRequest form with its hooks. initTestCase sets up one LocalHttpServer
 * whose routes serve every case, so cases that look at requests or hits clear the record first.
 * The cases cover which answers become errors, how size limits act on announced and unannounced
 * bodies, which addresses may be asked, and what a sink or progress hook gets to see. Failures are
 * told apart by message in the short form and by HttpError::Kind in the other.
 */
#include "net/http_client.h"

#include "support/endless_http_server.h"
#include "support/local_http_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <new>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// A body big enough to arrive in many pieces, so limits are checked across piece boundaries.
QByteArray patterned_body(qsizetype size) {
    // The bytes are undefined until the loop below has written every one of them.
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // The letters repeat every 26 bytes, so a piece that is lost, doubled or out of place
        // shows up in a comparison unless the shift is a multiple of 26.
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}

constexpr qsizetype BIG = 300'000;

// A redirect from `path` to /ok whose own body is `size` bytes.
void add_redirect_with_body(LocalHttpServer& server, const QString& path, qint64 size) {
    // The Location is relative, so the client has to resolve it against the server's address.
    server.add_route(
        path, LocalHttpReply{302, {{"Location", "/ok"}}, QByteArray(static_cast<qsizetype>(size), 'r')});
}

} // namespace

// Needed for the column of kinds in ended_early_data, since QTest keeps table cells as QVariants.
Q_DECLARE_METATYPE(HttpError::Kind)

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
    void address_rule_data();
    void address_rule();
    void ended_early_data();
    void ended_early();
    void sink_and_progress_see_only_the_final_answer();

private:
    // Both members live as long as the test object. The folder holds the file that a link or
    // redirect must not be able to read.
    QTemporaryDir _dir;
    std::unique_ptr<LocalHttpServer> _server;
};

// QTest runs this before the first data function, which is why the data functions can already use
// _server and _dir.
void TestHttpClient::initTestCase() {
    QVERIFY(_dir.isValid());
    QFile secret(_dir.filePath(u"secret.txt"_s));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    // A marker to search for: if it turns up in a message, the client has read a local file.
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
    // Names the port of the running server, so a client that did try ftp would find something
    // listening and not just a closed port.
    _server->add_redirect(u"/to-ftp"_s, u"ftp://127.0.0.1:"_s + QString::number(_server->port()) + u"/x"_s);
    _server->add_redirect(u"/loop"_s, u"/loop"_s);
    _server->add_stall(u"/stall"_s);
    // Announces 10^12 bytes and sends four, so whatever the client does on the strength of the
    // header alone becomes visible.
    _server->add_route(u"/terabyte"_s, 200, "tiny", {{"Content-Length", "1000000000000"}});
    // One body exactly at the cap and one a single byte over it, so the boundary itself is tested
    // from both sides.
    add_redirect_with_body(*_server, u"/redirect-at-cap"_s, REDIRECT_BODY_MAX_BYTES);
    add_redirect_with_body(*_server, u"/redirect-over-cap"_s, REDIRECT_BODY_MAX_BYTES + 1);
    _server->add_route(u"/caf%C3%A9"_s, 200, "coffee");
    _server->add_redirect(u"/to-cafe"_s, u"/caf%C3%A9"_s);
    _server->add_route(u"/refused/file"_s, 200, "must not be fetched");
    _server->add_redirect(u"/to-refused"_s, u"/refused/file"_s);
    // Its thousand bytes of "r" occur nowhere in /big's pattern at such length, so any that leak
    // into the final answer break the comparison.
    _server->add_route(u"/to-big"_s, LocalHttpReply{302, {{"Location", "/big"}}, QByteArray(1000, 'r')});
}

void TestHttpClient::answers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<long>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content_type");
    // Rows with an error leave status, body and type at 0 or empty. Those values are never
    // compared, because http_get is expected to throw first.
    QTest::addColumn<QString>("error"); // empty: no failure expected; else a part of the message

    QTest::newRow("plain") << u"/ok"_s << 200L << QByteArray("hello") << u"image/png"_s << QString();
    QTest::newRow("no content") << u"/empty"_s << 204L << QByteArray() << QString() << QString();
    QTest::newRow("not found names status and reason")
        << u"/missing"_s << 0L << QByteArray() << QString() << u"HTTP Error 404: Not Found"_s;
    // 400 is the edge from which a status counts as a failure; the 204 row above shows an empty
    // body alone is none.
    QTest::newRow("lowest error status") << u"/bad"_s << 0L << QByteArray() << QString()
                                         << u"HTTP Error 400: Bad Request"_s;
    QTest::newRow("server error") << u"/broken"_s << 0L << QByteArray() << QString()
                                  << u"HTTP Error 500: Internal Server Error"_s;
    // Only the number is looked for, as this status comes without a reason to name.
    QTest::newRow("unknown reason") << u"/teapot"_s << 0L << QByteArray() << QString() << u"HTTP Error 418"_s;
    QTest::newRow("two redirects, one relative")
        << u"/hop1"_s << 200L << QByteArray("hello") << u"image/png"_s << QString();
    QTest::newRow("redirect to an error") << u"/to-missing"_s << 0L << QByteArray() << QString()
                                          << u"HTTP Error 404"_s;
    QTest::newRow("redirect loop ends") << u"/loop"_s << 0L << QByteArray() << QString() << u"redirect"_s;
    // The body of 300,000 bytes is far over the 1024 limit used in answers(), yet the status must
    // be reported, not a truncated response.
    QTest::newRow("large error body still an error")
        << u"/big404"_s << 0L << QByteArray() << QString() << u"HTTP Error 404"_s;
    // A redirect's own body is dropped; its cap does not follow the answer's (1024 here).
    QTest::newRow("redirect with a body at its cap")
        << u"/redirect-at-cap"_s << 200L << QByteArray("hello") << u"image/png"_s << QString();
    QTest::newRow("redirect with a body over its cap")
        << u"/redirect-over-cap"_s << 0L << QByteArray() << QString() << u"carries more than 64 KB"_s;
}

void TestHttpClient::answers() {
    QFETCH(QString, path);
    QFETCH(long, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, content_type);
    QFETCH(QString, error);

    // The user-agent check below goes through every recorded request, so those of earlier rows
    // must be gone.
    _server->clear_requests();
    try {
        const HttpResponse response = http_get(_server->url(path), 5, 1024);
        // Reached only when nothing was thrown; a row that names an error therefore fails here.
        QVERIFY2(error.isEmpty(), "expected a failure");
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        QCOMPARE(response.content_type, content_type);
        QVERIFY(!response.truncated);
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        // The reverse case: a row that expects success fails with the client's own message as the
        // explanation.
        QVERIFY2(!error.isEmpty(), qPrintable(message));
        QVERIFY2(message.contains(error, Qt::CaseInsensitive), qPrintable(message));
    }
    const auto requests = _server->requests();
    QVERIFY(!requests.empty());
    // One row can make several requests, and each redirect hop has to carry the header, not only
    // the first.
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
    // A body exactly as long as the limit is complete and must not be marked as truncated.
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
    // With an expected size of 0 this compares against an empty array, so the same line serves
    // full and refused bodies.
    QCOMPARE(response.body, patterned_body(BIG).left(expected_size));
    QCOMPARE(response.truncated, truncated);
}

void TestHttpClient::only_web_links_data() {
    QTest::addColumn<QString>("url");

    // The server is asked over http and answers with the forbidden link, so the scheme has to be
    // judged again after a redirect.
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
        // Getting any response is a failure, and the body is printed to show what was read.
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
    // Three million and one bytes: large enough that the count must be carried from piece to
    // piece, and the last piece has to be cut.
    QTest::newRow("across many pieces") << qint64(3'000'001);
}

// With no length announced, the limit can only be noticed while reading. The result is a body of
// exactly the limit, unlike bounded_read, where a known length leaves it empty.
void TestHttpClient::unannounced_body_cut_at_the_limit() {
    QFETCH(qint64, limit);
    const EndlessHttpServer endless(QByteArray("prefix"));
    const HttpResponse response = http_get(endless.url(), 10, limit);
    QVERIFY(response.truncated);
    QCOMPARE(response.body.size(), limit);
    // A limit of 10 is longer than the six bytes of "prefix", so the whole word must be there: the
    // cut is made at the end, not the start.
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
        // A normal return is right only for the row with a limit, where the announced length alone
        // settles the matter.
        QVERIFY(limit.has_value());
        QVERIFY(response.truncated);
        QVERIFY(response.body.isEmpty());
    } catch (const std::runtime_error& e) {
        // The server sends four bytes and closes: a clean transfer error, never an allocation failure.
        QVERIFY2(!limit.has_value(), e.what());
        // The prefix marks a message made by the client, which a bad_alloc from reserving 10^12
        // bytes would not carry.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(u"Could not fetch"_s), e.what());
    }
}

void TestHttpClient::stalled_server_times_out() {
    try {
        // A timeout of one second keeps the case short; the stalled route gives no answer to end
        // it sooner.
        http_get(_server->url(u"/stall"_s), 1, std::nullopt);
        QFAIL("a server that never answers gave a response");
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(u"timed out"_s, Qt::CaseInsensitive), qPrintable(message));
        // The message has to name the address, so a reader of the error can tell which fetch timed
        // out.
        QVERIFY2(message.contains(_server->url(u"/stall"_s)), qPrintable(message));
    }
}

void TestHttpClient::closed_port_fails() {
    QString url;
    {
        // The server lives only inside this block. Its address is read while it runs, and the port
        // is closed again before the fetch.
        const LocalHttpServer gone;
        url = gone.url(u"/x"_s);
    }
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, http_get(url, 3, std::nullopt));
}

void TestHttpClient::address_rule_data() {
    QTest::addColumn<QString>("path");
    // A refused address is included as the last entry, since the rule must see it in order to
    // refuse it. Nothing may follow it.
    QTest::addColumn<QStringList>("judged"); // paths, in the order the rule saw them
    QTest::addColumn<bool>("refused");

    QTest::newRow("allowed, through a redirect")
        << u"/hop1"_s << QStringList{u"/hop1"_s, u"/hop2"_s, u"/ok"_s} << false;
    QTest::newRow("first address refused") << u"/refused/file"_s << QStringList{u"/refused/file"_s} << true;
    QTest::newRow("redirect refused")
        << u"/to-refused"_s << QStringList{u"/to-refused"_s, u"/refused/file"_s} << true;
    // The rule is handed the address as libcurl gets it, percent-encoded.
    QTest::newRow("judged as sent") << u"/café"_s << QStringList{u"/caf%C3%A9"_s} << false;
    QTest::newRow("redirect judged as sent")
        << u"/to-cafe"_s << QStringList{u"/to-cafe"_s, u"/caf%C3%A9"_s} << false;
}

void TestHttpClient::address_rule() {
    QFETCH(QString, path);
    QFETCH(QStringList, judged);
    QFETCH(bool, refused);

    QStringList seen;
    HttpRequest request;
    request.url = _server->url(path);
    // The rule notes each address before judging it, so the list shows the hops in order and also
    // reveals one that was asked twice or skipped.
    request.address_allowed = [&seen](const QString& address) {
        seen << address;
        return !address.contains(u"/refused/"_s);
    };
    // This text is for the error message, which must end with it after a colon; the decision
    // itself is made by the function above.
    request.allowed_addresses = u"nothing under /refused/."_s;
    // Makes the count of hits on /refused/file at the end belong to this row alone.
    _server->clear_requests();
    try {
        const HttpResponse response = http_get(request);
        QVERIFY2(!refused, "a refused address was fetched");
        QCOMPARE(response.status, 200L);
    } catch (const HttpError& error) {
        // A row that expects success fails here too, whatever the kind of error, because refused
        // is false.
        QVERIFY2(refused && error.kind() == HttpError::Kind::AddressRefused, error.what());
        QVERIFY2(QString::fromUtf8(error.what()).endsWith(u": nothing under /refused/."_s), error.what());
    }
    // Built from paths at run time, since the server's address is not known when the table is
    // written.
    QStringList expected;
    for (const QString& judged_path : judged) {
        expected << _server->url(judged_path);
    }
    QCOMPARE(seen, expected);
    QCOMPARE(_server->hits(u"/refused/file"_s), 0); // a refused address is never asked
}

void TestHttpClient::ended_early_data() {
    QTest::addColumn<QString>("path"); // "endless": the endless server
    QTest::addColumn<QString>("fault");
    QTest::addColumn<HttpError::Kind>("kind");

    using Kind = HttpError::Kind;
    // Here the length is announced and in the next row it is not; both ways of finding a body too
    // large must give the same kind.
    QTest::newRow("announced length over the limit") << u"/big"_s << u"limit"_s << Kind::TooLarge;
    QTest::newRow("endless body over the limit") << u"endless"_s << u"limit"_s << Kind::TooLarge;
    // Goes through a redirect that has a body of its own before the sink is offered the final
    // answer.
    QTest::newRow("sink refuses") << u"/to-big"_s << u"sink refuses"_s << Kind::Write;
    // The bad_alloc thrown by the sink must not reach the caller as such; it has to arrive as an
    // HttpError of kind Write.
    QTest::newRow("sink throws") << u"/big"_s << u"sink throws"_s << Kind::Write;
    QTest::newRow("stop while the answer is awaited") << u"/stall"_s << u"stop"_s << Kind::Stopped;
    QTest::newRow("no byte for too long") << u"/stall"_s << u"stall"_s << Kind::Network;
}

void TestHttpClient::ended_early() {
    QFETCH(QString, path);
    QFETCH(QString, fault);
    QFETCH(HttpError::Kind, kind);

    // Started for every row, though only the one named "endless" fetches from it.
    const EndlessHttpServer endless(QByteArray("prefix"));
    HttpRequest request;
    request.url = path == u"endless" ? endless.url() : _server->url(path);
    request.stall_seconds = 30; // a fault that is missed fails the case rather than hang it
    qint64 sunk = 0;
    // The hook is set for all faults and acts on the row's name: it throws, refuses by returning
    // false, or accepts. Bytes are counted even when it then refuses.
    request.sink = [&sunk, &fault](const char* /*data*/, qint64 size) {
        if (fault == u"sink throws") {
            throw std::bad_alloc();
        }
        sunk += size;
        return fault != u"sink refuses";
    };
    if (fault == u"limit") {
        request.max_bytes = 10;
        // Turns going over the limit into an exception. The short form used in the cases above
        // returns a response marked as truncated instead.
        request.over_limit = HttpRequest::OverLimit::Fail;
    } else if (fault == u"stop") {
        const QString stalled = path;
        // Asks to stop only once the server has seen the request, so the fetch is interrupted
        // while it waits and not before it starts.
        request.stop_requested = [this, stalled] { return _server->hits(stalled) > 0; };
    } else if (fault == u"stall") {
        request.stall_seconds = 1;
    }
    // Has to come before the fetch: a hit on /stall left from an earlier case would make
    // stop_requested true from the outset.
    _server->clear_requests();
    try {
        http_get(request);
        QFAIL("the fetch ended as if nothing was wrong");
    } catch (const HttpError& error) {
        QVERIFY2(error.kind() == kind, error.what());
    }
    if (fault == u"limit") {
        // Zero, not ten: even the bytes that would have fitted under the limit are held back from
        // the sink.
        QCOMPARE(sunk, qint64{0}); // a failing fetch hands on nothing past the limit
    }
}

void TestHttpClient::sink_and_progress_see_only_the_final_answer() {
    QByteArray sunk;
    // Starts below zero so that a first report of 0 bytes passes the check that progress never
    // goes back.
    qint64 last_received = -1;
    std::optional<qint64> last_total;
    HttpRequest request;
    request.url = _server->url(u"/to-big"_s); // a redirect with a body of its own, then /big
    request.sink = [&sunk](const char* data, qint64 size) {
        sunk.append(data, static_cast<qsizetype>(size));
        return true;
    };
    request.progress = [&last_received, &last_total](qint64 received, std::optional<qint64> total) {
        // Inside the hook a failed QVERIFY leaves only the hook; the fetch goes on, but the case
        // is still recorded as failed.
        QVERIFY(received >= last_received);
        // The total may be unknown at first, but once given it must be 300,000. A total of 1,000
        // would mean the redirect's body was being reported.
        QVERIFY(!total || *total == BIG);
        last_received = received;
        last_total = total;
    };
    const HttpResponse response = http_get(request);
    QCOMPARE(response.status, 200L);
    // Bytes given to a sink are not kept in the response as well.
    QVERIFY(response.body.isEmpty());
    QCOMPARE(sunk, patterned_body(BIG));
    // The last report must cover the complete body, so a progress display fed from it ends at its
    // total.
    QCOMPARE(last_received, qint64{BIG});
    QCOMPARE(last_total, std::optional<qint64>(BIG));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
