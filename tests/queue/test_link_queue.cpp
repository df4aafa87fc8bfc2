/*
 * Exercises the queue as an ordered list of links (adding, removing, retrying, the size limit) and
 * the functions around it that split pasted text, word the count label and the notice of failures,
 * and decide whether an earlier analysis can be used again. Many tests start from make_queue,
 * which adds links the normal way and then writes statuses and errors straight into the records,
 * so a state can be set up without running a download. Expected texts are compared exactly, down
 * to indents and blank lines, so a change of wording has to be made here too.
 */
#include "queue/link_queue.h"
#include "queue/queue_store.h"
#include "engine/error_hints.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Test columns are stored in a QVariant, which needs the enum as a metatype. The macro has to
// stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(LinkQueue::AddResult)

namespace {

// A queue holding these links, with the statuses and errors given (shorter lists mean pending).
LinkQueue make_queue(const QStringList& urls, const QStringList& statuses = {},
                     const QList<std::optional<QString>>& errors = {}) {
    // The urls must be distinct http or https links, as add() refuses others, and neither other
    // list may be longer than urls, since at() gives null past the end.
    LinkQueue queue;
    // QTEST_ASSERT rather than QVERIFY, which returns without a value and so only fits void
    // functions.
    for (const QString& url : urls)
        QTEST_ASSERT(queue.add(url) == LinkQueue::AddResult::Added);
    for (qsizetype i = 0; i < statuses.size(); ++i)
        queue.at(static_cast<int>(i))->status = statuses[i];
    for (qsizetype i = 0; i < errors.size(); ++i)
        queue.at(static_cast<int>(i))->error = errors[i];
    return queue;
}

QStringList urls_of(const LinkQueue& queue) {
    QStringList urls;
    for (const LinkItem& item : queue.items())
        urls.append(item.url);
    return urls;
}

QStringList statuses_of(const LinkQueue& queue) {
    QStringList statuses;
    for (const LinkItem& item : queue.items())
        statuses.append(item.status);
    return statuses;
}

const QString HINT_EN =
    u"You can retry them from the list with the orange Retry button, or remove them with the red X."_s;

} // namespace

class TestLinkQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void add_data();
    void add();
    void pasted_text_queues_each_piece_data();
    void pasted_text_queues_each_piece();
    void remove_and_retry_data();
    void remove_and_retry();
    void failed_positions_follow_status();
    void clear_empties_everything();
    void label_data();
    void label();
    void split_data();
    void split();
    void failed_notice_data();
    void failed_notice();
    void error_excerpt_counts_code_points();
    void takes_no_more_links_than_it_can_keep();
    void reusable_info_data();
    void reusable_info();
};

void TestLinkQueue::add_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<LinkQueue::AddResult>("result");
    QTest::addColumn<QStringList>("urls");

    const QString a = u"https://a.test/watch?v=1"_s;
    using R = LinkQueue::AddResult;
    QTest::newRow("blanks around are trimmed")
        << QStringList{} << QString(u"  \t"_s + a + u" \n"_s) << R::Added << QStringList{a};
    // The scheme is matched in any letter case, but the text is stored unchanged.
    QTest::newRow("capital scheme kept as typed")
        << QStringList{} << u"HTTPS://A.test/X"_s << R::Added << QStringList{u"HTTPS://A.test/X"_s};
    // Nothing has to follow the scheme: add() accepts a link without a host.
    QTest::newRow("bare scheme") << QStringList{} << u"http://"_s << R::Added << QStringList{u"http://"_s};
    QTest::newRow("appended at the end")
        << QStringList{a} << u"http://b.test"_s << R::Added << QStringList{a, u"http://b.test"_s};
    QTest::newRow("duplicate after trimming")
        << QStringList{a} << QString(u" "_s + a + u"\n"_s) << R::Duplicate << QStringList{a};
    // Duplicates are compared letter by letter, since two addresses that differ only in case can
    // lead to different pages.
    QTest::newRow("letter case makes another link")
        << QStringList{a} << a.toUpper() << R::Added << QStringList{a, a.toUpper()};
    QTest::newRow("plain words") << QStringList{a} << u"hello world"_s << R::Invalid << QStringList{a};
    QTest::newRow("other scheme") << QStringList{} << u"ftp://a.test/file"_s << R::Invalid << QStringList{};
    QTest::newRow("only blanks") << QStringList{} << u"   "_s << R::Invalid << QStringList{};
}

void TestLinkQueue::add() {
    QFETCH(QStringList, existing);
    QFETCH(QString, text);
    QFETCH(LinkQueue::AddResult, result);
    QFETCH(QStringList, urls);

    LinkQueue queue = make_queue(existing);
    // A status that add() doesn't give, so the last check notices if the first record is reset. On
    // an empty queue at(0) is null and there is nothing to mark.
    if (LinkItem* first = queue.at(0))
        first->status = link_status::completed;
    QCOMPARE(queue.add(text), result);
    QCOMPARE(urls_of(queue), urls);
    if (result == LinkQueue::AddResult::Added) {
        const LinkItem& added = queue.items().back();
        QCOMPARE(added.status, link_status::pending);
        QCOMPARE(added.qualities, default_item_qualities());
    }
    // A refused or added link never disturbs the records already there.
    if (!existing.isEmpty())
        QCOMPARE(queue.items().front().status, link_status::completed);
}

void TestLinkQueue::pasted_text_queues_each_piece_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QList<LinkQueue::AddResult>>("results");
    QTest::addColumn<QStringList>("urls");

    using R = LinkQueue::AddResult;
    QTest::newRow("one link") << QStringList{} << u" https://a.test \n"_s << QList<R>{R::Added}
                              << QStringList{u"https://a.test"_s};
    QTest::newRow("three links on lines and tabs")
        << QStringList{} << u"https://a.test\r\nhttps://b.test\thttps://c.test"_s
        << QList<R>{R::Added, R::Added, R::Added}
        << QStringList{u"https://a.test"_s, u"https://b.test"_s, u"https://c.test"_s};
    // b.test was queued before the paste, while the second a.test repeats the paste itself. Both
    // are refused, because each piece is in the queue before the next one is checked.
    QTest::newRow("each duplicate refused on its own")
        << QStringList{u"https://b.test"_s}
        << u"https://a.test https://b.test https://a.test https://c.test"_s
        << QList<R>{R::Added, R::Duplicate, R::Duplicate, R::Added}
        << QStringList{u"https://b.test"_s, u"https://a.test"_s, u"https://c.test"_s};
    // split_links cuts at white space without judging the pieces; it is add() that turns the two
    // words away.
    QTest::newRow("words between links")
        << QStringList{} << u"see https://a.test now"_s << QList<R>{R::Invalid, R::Added, R::Invalid}
        << QStringList{u"https://a.test"_s};
}

void TestLinkQueue::pasted_text_queues_each_piece() {
    QFETCH(QStringList, existing);
    QFETCH(QString, pasted);
    QFETCH(QList<LinkQueue::AddResult>, results);
    QFETCH(QStringList, urls);

    LinkQueue queue = make_queue(existing);
    QList<LinkQueue::AddResult> got;
    for (const QString& piece : split_links(pasted))
        got.append(queue.add(piece));
    QCOMPARE(got, results);
    QCOMPARE(urls_of(queue), urls);
}

void TestLinkQueue::remove_and_retry_data() {
    // True calls remove_at and false calls retry; both start from the same three links and must
    // refuse the same positions.
    QTest::addColumn<bool>("remove");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("removed_url");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("statuses");

    const QString a = u"https://a.test"_s, b = u"https://b.test"_s, c = u"https://c.test"_s;
    const QString err = link_status::error, ok = link_status::completed, pend = link_status::pending;
    // Starting queue: a completed, b failed, c failed.
    QTest::newRow("remove middle closes the gap")
        << true << 1 << true << b << QStringList{a, c} << QStringList{ok, err};
    QTest::newRow("remove first") << true << 0 << true << a << QStringList{b, c} << QStringList{err, err};
    QTest::newRow("remove last") << true << 2 << true << c << QStringList{a, b} << QStringList{ok, err};
    // Position 3 is the first one past the three links. A refused call returns no URL and leaves
    // list and statuses as they were.
    QTest::newRow("remove past the end")
        << true << 3 << false << QString() << QStringList{a, b, c} << QStringList{ok, err, err};
    QTest::newRow("remove negative") << true << -1 << false << QString() << QStringList{a, b, c}
                                     << QStringList{ok, err, err};
    QTest::newRow("retry failed link")
        << false << 2 << true << QString() << QStringList{a, b, c} << QStringList{ok, err, pend};
    QTest::newRow("retry past the end")
        << false << 3 << false << QString() << QStringList{a, b, c} << QStringList{ok, err, err};
    QTest::newRow("retry negative") << false << -1 << false << QString() << QStringList{a, b, c}
                                    << QStringList{ok, err, err};
}

void TestLinkQueue::remove_and_retry() {
    QFETCH(bool, remove);
    QFETCH(int, position);
    QFETCH(bool, done);
    QFETCH(QString, removed_url);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, statuses);

    LinkQueue queue = make_queue({u"https://a.test"_s, u"https://b.test"_s, u"https://c.test"_s},
                                 {link_status::completed, link_status::error, link_status::error},
                                 {std::nullopt, u"first failure"_s, u"second failure"_s});
    if (remove) {
        const std::optional<QString> removed = queue.remove_at(position);
        QCOMPARE(removed.has_value(), done);
        QCOMPARE(removed.value_or(QString()), removed_url);
    } else {
        QCOMPARE(queue.retry(position), done);
    }
    QCOMPARE(urls_of(queue), urls);
    QCOMPARE(statuses_of(queue), statuses);
    // A retried link loses its old error; the others keep theirs.
    for (const LinkItem& item : queue.items()) {
        // c is the only link the table retries with success. Then done && !remove is true and its
        // error must be gone; in the other rows where c is still queued, second failure must
        // remain.
        if (item.url == u"https://c.test"_s)
            QCOMPARE(item.error.has_value(), !(done && !remove));
    }
}

void TestLinkQueue::failed_positions_follow_status() {
    // Positions 3 and 4 stay out of the result: downloading is no failure, and ERROR in capitals
    // isn't the error status, so the comparison is case-sensitive.
    LinkQueue queue = make_queue({u"http://1"_s, u"http://2"_s, u"http://3"_s, u"http://4"_s, u"http://5"_s},
                                 {link_status::error, link_status::completed, link_status::error,
                                  link_status::downloading, u"ERROR"_s});
    QCOMPARE(queue.failed_positions(), (std::vector<int>{0, 2}));
    // A retry changes the status in place, so the other failed link keeps position 2.
    QVERIFY(queue.retry(0));
    QCOMPARE(queue.failed_positions(), (std::vector<int>{2}));
}

void TestLinkQueue::clear_empties_everything() {
    LinkQueue queue = make_queue({u"http://1"_s, u"http://2"_s}, {link_status::error});
    queue.clear();
    QVERIFY(queue.empty());
    // contains() takes a position, not a link; 0 was valid before the clear.
    QVERIFY(!queue.contains(0));
    QVERIFY(!queue.at(0));
    // The same links can be queued again afterwards.
    QCOMPARE(queue.add(u"http://1"_s), LinkQueue::AddResult::Added);
}

void TestLinkQueue::label_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    // Only 1 takes the singular; 0 is worded as a plural in both languages.
    QTest::newRow("none en") << 0 << u"en"_s << u"0 links ready"_s;
    QTest::newRow("one en") << 1 << u"en"_s << u"1 link ready"_s;
    QTest::newRow("two en") << 2 << u"en"_s << u"2 links ready"_s;
    QTest::newRow("none es") << 0 << u"es"_s << u"0 enlaces preparados"_s;
    QTest::newRow("one es") << 1 << u"es"_s << u"1 enlace preparado"_s;
    QTest::newRow("twelve es") << 12 << u"es"_s << u"12 enlaces preparados"_s;
}

void TestLinkQueue::label() {
    QFETCH(int, count);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QCOMPARE(queue_label(count, language), expected);
}

void TestLinkQueue::split_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("single link") << u"https://a.test/x?y=1"_s << QStringList{u"https://a.test/x?y=1"_s};
    QTest::newRow("single link with blanks")
        << u"\n  https://a.test \r\n"_s << QStringList{u"https://a.test"_s};
    QTest::newRow("order kept") << u"http://b http://a"_s << QStringList{u"http://b"_s, u"http://a"_s};
    // The seven white space characters between a and b make a single cut, so no empty pieces
    // appear; a form feed separates too.
    QTest::newRow("runs of mixed white space") << u"http://a \t\r\n\n  http://b\fhttp://c"_s
                                               << QStringList{u"http://a"_s, u"http://b"_s, u"http://c"_s};
    // Text copied from a web page can hold this character; if it didn't separate, the two links
    // would be queued as one.
    QTest::newRow("no-break space separates")
        << u"http://a\u00a0http://b"_s << QStringList{u"http://a"_s, u"http://b"_s};
    QTest::newRow("letters beyond ascii stay inside a piece")
        << u"https://ñandú.test/ü"_s << QStringList{u"https://ñandú.test/ü"_s};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("only white space") << u" \t\n "_s << QStringList{};
}

void TestLinkQueue::split() {
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(split_links(text), pieces);
}

void TestLinkQueue::failed_notice_data() {
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<std::optional<QString>>>("errors");
    QTest::addColumn<QString>("language");
    QTest::addColumn<std::optional<QString>>("expected");

    const QString e = link_status::error, ok = link_status::completed, p = link_status::pending;
    // 1000 characters in three blocks: a cut at 700 keeps the 300 a and all 400 b, and a single c
    // in the notice would show that it came too late.
    const QString long_error = QString(300, u'a') + QString(400, u'b') + QString(300, u'c');
    using Errors = QList<std::optional<QString>>;

    // Without a failed link the result is nullopt and not an empty text, so a caller can tell that
    // there is nothing to show.
    QTest::newRow("nothing failed") << QStringList{ok, p, ok} << Errors{} << u"en"_s
                                    << std::optional<QString>{};
    QTest::newRow("empty queue") << QStringList{} << Errors{} << u"en"_s << std::optional<QString>{};
    // The number is the link's place in the queue counted from 1, not a count of failures, so the
    // only failure shows as 3. The hint is taken from error_hint() itself, which lets its wording
    // change without breaking this row.
    QTest::newRow("third link failed")
        << QStringList{ok, p, e} << Errors{std::nullopt, std::nullopt, u"HTTP Error 404"_s} << u"en"_s
        << std::optional<QString>(u"FAILED LINKS\n\n3. http://3\n   "_s + error_hint(u"HTTP Error 404"_s, u"en"_s) +
                                    u"\n   Error: HTTP Error 404\n\n"_s + HINT_EN);
    // The error is cut at the semicolon before the request to report the issue, while the no
    // cookies prefix is kept. Here the hint is written out in full, so this row does notice a
    // change in its wording.
    QTest::newRow("hint first, then the engine's line without its advice")
        << QStringList{e}
        << Errors{u"no cookies: ERROR: [generic] None: Unable to download webpage: HTTP Error 403: Forbidden; "
                  u"please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
                  u"appropriate issue template. Confirm you are on the latest version using  yt-dlp -U"_s}
        << u"en"_s
        << std::optional<QString>(u"FAILED LINKS\n\n1. http://1\n   The site refused access (HTTP 403). Retry "
                                  u"later, or choose your browser under Access to use your session.\n   Error: no "
                                  u"cookies: ERROR: [generic] None: Unable to download webpage: HTTP Error 403: "
                                  u"Forbidden\n\n"_s +
                                  HINT_EN);
    // These errors match no hint, so the Error line follows the link directly. The completed
    // second link is skipped but still counted, which gives the numbers 1 and 3.
    QTest::newRow("several in queue order, line feeds inside an error kept")
        << QStringList{e, ok, e} << Errors{u"one\ntwo"_s, std::nullopt, u"three"_s} << u"en"_s
        << std::optional<QString>(
               u"FAILED LINKS\n\n1. http://1\n   Error: one\ntwo\n\n3. http://3\n   Error: three\n\n"_s +
               HINT_EN);
    // The escape character and the right-to-left override become U+FFFD, so they are visible but
    // can't affect the display, and the carriage return before the line feed is dropped.
    QTest::newRow("the engine's words shown, not obeyed, their lines kept")
        << QStringList{e} << Errors{u"\x1b" u"[2Jone\r\ntwo\u202E"_s} << u"en"_s
        << std::optional<QString>(u"FAILED LINKS\n\n1. http://1\n   Error: \uFFFD[2Jone\ntwo\uFFFD\n\n"_s + HINT_EN);
    QTest::newRow("empty error shows only the numbered line")
        << QStringList{e} << Errors{QString()} << u"en"_s
        << std::optional<QString>(u"FAILED LINKS\n\n1. http://1\n\n"_s + HINT_EN);
    // With Errors{} the error is unset, unlike the empty string above; both leave out the Error
    // line rather than show it empty.
    QTest::newRow("missing error shows only the numbered line")
        << QStringList{p, e} << Errors{} << u"en"_s
        << std::optional<QString>(u"FAILED LINKS\n\n2. http://2\n\n"_s + HINT_EN);
    QTest::newRow("long error cut at 700 without mark")
        << QStringList{e} << Errors{long_error} << u"en"_s
        << std::optional<QString>(u"FAILED LINKS\n\n1. http://1\n   Error: "_s + long_error.left(700) +
                                  u"\n\n"_s + HINT_EN);
    QTest::newRow("spanish") << QStringList{e} << Errors{u"x"_s} << u"es"_s
                             << std::optional<QString>(
                                    u"ENLACES FALLIDOS\n\n1. http://1\n   Error: x\n\nPuedes reintentarlos "
                                    u"desde la lista con el botón "
                                    u"naranja \"Reintentar\", o eliminarlos con la X roja."_s);
}

void TestLinkQueue::failed_notice() {
    QFETCH(QStringList, statuses);
    QFETCH(QList<std::optional<QString>>, errors);
    QFETCH(QString, language);
    QFETCH(std::optional<QString>, expected);

    QStringList urls;
    // Names each link after its place from 1, so the number in a notice line and its URL agree.
    for (qsizetype i = 0; i < statuses.size(); ++i)
        urls.append(u"http://"_s + QString::number(i + 1));
    const LinkQueue queue = make_queue(urls, statuses, errors);
    QCOMPARE(failed_links_notice(queue.items(), language), expected);
}

void TestLinkQueue::error_excerpt_counts_code_points() {
    // Characters outside the basic plane take two UTF-16 units each; the cut counts characters
    // and never leaves half of one behind.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // 701 characters, one more than the notice keeps, so exactly one has to go.
    QString error;
    for (int i = 0; i < 701; ++i)
        error += clef;
    const LinkQueue queue = make_queue({u"http://1"_s}, {link_status::error}, {error});
    const QString notice = failed_links_notice(queue.items(), u"en"_s).value();
    // Counted from 0: heading, blank line, numbered link, error. This holds only while
    // error_hint() has nothing to say about the text, since a hint would take this place.
    const QString error_line = notice.split(u'\n').at(3);
    const QString excerpt = error_line.mid(QStringLiteral("   Error: ").size());
    // toUcs4() counts whole characters, and 700 of them are the 1400 units compared below. A cut
    // at 700 units would keep only 350 clefs.
    QCOMPARE(excerpt.toUcs4().size(), 700);
    QCOMPARE(excerpt, error.left(1400));
}

void TestLinkQueue::takes_no_more_links_than_it_can_keep() {
    const auto numbered = [](int n) -> QString { return u"https://e.example/"_s + QString::number(n); };
    // Two places are left free: one for the add() below and one for the first of the three
    // entries.
    std::vector<LinkItem> kept(MAX_QUEUE_LINKS - 2);
    // These links are numbered from 0 up and later ones below 0, so none of them is refused as a
    // duplicate.
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i].url = numbered(static_cast<int>(i));
    LinkQueue queue;
    queue.replace_all(std::move(kept));

    QCOMPARE(queue.add(numbered(-1)), LinkQueue::AddResult::Added);
    std::vector<LinkItem> entries(3);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].url = numbered(-10 - static_cast<int>(i));
    // Returns how many entries went in. One place is left for three, so -11 and -12 are dropped
    // rather than pushing out links already queued.
    QCOMPARE(queue.insert_entries(0, std::move(entries)), 1); // the first entry, in its place
    QCOMPARE(queue.items().front().url, numbered(-10));
    QCOMPARE(queue.size(), MAX_QUEUE_LINKS);

    // This link isn't queued yet, so the refusal can only come from the limit; the same link gets
    // in once a place is free.
    QCOMPARE(queue.add(numbered(-2)), LinkQueue::AddResult::Full);
    LinkItem entry;
    entry.url = numbered(-3);
    QCOMPARE(queue.insert_entries(-1, {entry}), 0);
    QCOMPARE(queue.size(), MAX_QUEUE_LINKS);
    // Room again once a link has gone.
    QVERIFY(queue.remove_at(0));
    QCOMPARE(queue.add(numbered(-2)), LinkQueue::AddResult::Added);
}

void TestLinkQueue::reusable_info_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("info"); // JSON text; empty for none
    QTest::addColumn<int>("age_minutes"); // -1: never analysed
    QTest::addColumn<bool>("reused");

    // One video with one format, the simplest case that can be used again; rows that share it vary
    // the age or the status instead.
    const QString video = uR"({"id": "a", "title": "A", "formats": [{"height": 720}]})"_s;
    QTest::newRow("fresh analysis of one media") << u"pendiente"_s << video << 1 << true;
    // A missing format list differs from the empty one in the last row: here the metadata has a
    // url of its own to download.
    QTest::newRow("a direct file (no format list)") << u"pendiente"_s << uR"({"id": "a", "url": "http://h/a.mp4"})"_s << 1 << true;
    // A playlist_index of null counts as none, unlike the 1 further down.
    QTest::newRow("explicit video type") << u"pendiente"_s << uR"({"_type": "video", "formats": [{}], "playlist_index": null})"_s << 1 << true;
    // Together with the rows aged 1 this only places the lifetime somewhere from 1 up to less than
    // 16 minutes.
    QTest::newRow("older than its lifetime") << u"pendiente"_s << video << 16 << false;
    // Metadata can be present without a time of analysis; its age is then unknown and it isn't
    // used again.
    QTest::newRow("never analysed (metadata of a run)") << u"pendiente"_s << video << -1 << false;
    QTest::newRow("a failed link is read afresh") << u"error"_s << video << 1 << false;
    QTest::newRow("no metadata") << u"pendiente"_s << QString() << 1 << false;
    // There are formats here, but a playlist_index marks one item out of several, so the metadata
    // doesn't stand for the whole page.
    QTest::newRow("first media of a page of several") << u"pendiente"_s << uR"({"formats": [{}], "playlist_index": 1})"_s << 1 << false;
    QTest::newRow("a page of several") << u"pendiente"_s << uR"({"_type": "playlist", "entries": []})"_s << 1 << false;
    QTest::newRow("nothing to download") << u"pendiente"_s << uR"({"id": "a", "formats": []})"_s << 1 << false;
}

void TestLinkQueue::reusable_info() {
    QFETCH(QString, status);
    QFETCH(QString, info);
    QFETCH(int, age_minutes);
    QFETCH(bool, reused);

    // The same instant dates the record and is passed to the call, so the age is exactly
    // age_minutes however slowly the test runs.
    const auto now = std::chrono::steady_clock::now();
    LinkItem item;
    item.url = u"http://h/a"_s;
    item.status = status;
    if (!info.isEmpty()) {
        item.info = std::make_shared<const MediaInfo>(MediaInfo::parse(info.toStdString()));
    }
    // For -1 analysed_at stays unset, which is not the same as an age of 0.
    if (age_minutes >= 0) {
        item.analysed_at = now - std::chrono::minutes(age_minutes);
    }
    // The leading :: is needed, because inside this class the plain name means the test slot,
    // which takes no arguments.
    const MediaInfoPtr given = ::reusable_info(item, now);
    QCOMPARE(given != nullptr, reused);
    if (reused) {
        // The pointer itself must come back, so the metadata is shared and not parsed or copied
        // again.
        QCOMPARE(given, item.info);
    }
}

// Nothing here needs a window, so a QCoreApplication is enough to run the slots.
QTEST_GUILESS_MAIN(TestLinkQueue)
#include "test_link_queue.moc"
