/*
 * Applies worker results to small in-memory queues and compares the records before and after as
 * lists of text, so a write to the wrong row or field shows up as well as a missing one. A test
 * fills a queue through replace_all or add, builds an event that names its link by id, applies it,
 * then checks both the returned row and the records. An id that isn't queued must give nullopt and
 * leave the queue alone. The tables count on a new queue handing out ids 1, 2 and so on in list
 * order.
 */
#include "queue/event_apply.h"
#include "queue/link_queue.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString A = u"https://a.test/1"_s;
const QString B = u"https://b.test/2"_s;
const QString C = u"https://c.test/3"_s;

// Shared and const, so an event and a record can hold the same parsed metadata; qualities_ready
// checks that by comparing pointers.
MediaInfoPtr info_from(const char* json) {
    return std::make_shared<const MediaInfo>(MediaInfo::parse(json));
}

// Two links (ids 1 and 2): the first analysed with firefox cookies and failed once, the second
// fresh.
LinkQueue two_links() {
    // No id is set here: replace_all numbers the records. The second keeps its defaults apart from
    // the URL.
    std::vector<LinkItem> items(2);
    items[0].url = A;
    items[0].status = link_status::error;
    items[0].info = info_from(R"({"title":"old"})");
    items[0].cookies_used = u"firefox"_s;
    items[0].error = u"old failure"_s;
    items[0].title = u"old"_s;
    items[1].url = B;
    LinkQueue queue;
    queue.replace_all(std::move(items));
    return queue;
}

// Every field of a record, so one comparison shows what an event touched.
QStringList fields_of(const LinkItem& item) {
    // The quotes keep a set but empty value, shown as '', apart from an unset one, shown as none.
    const auto opt = [](const std::optional<QString>& v) { return v ? u"'"_s + *v + u"'"_s : u"none"_s; };
    // row_update_data picks fields by their place in this list (1 is the status, 4 the error), so
    // a new field belongs at the end, and the expected lists need it too.
    return {item.url,
            item.status,
            item.info ? QString::fromStdString(item.info->dump()) : u"none"_s,
            opt(item.cookies_used),
            opt(item.error),
            item.media,
            item.quality,
            item.qualities.join(u','),
            opt(item.title),
            opt(item.thumbnail_path),
            opt(item.thumbnail_error)};
}

// A snapshot as text, so later changes to the queue don't reach it; comparing two of them also
// catches a row that moved or vanished.
QList<QStringList> fields_of(const std::vector<LinkItem>& items) {
    QList<QStringList> all;
    for (const LinkItem& item : items)
        all.append(fields_of(item));
    return all;
}

} // namespace

class TestEventApply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void row_update_data();
    void row_update();
    void qualities_ready_data();
    void qualities_ready();
    void title_from_metadata_data();
    void title_from_metadata();
    void results_follow_their_link_across_removals();
    void ids_are_never_reused();
    void qualities_error_data();
    void qualities_error();
};

void TestEventApply::row_update_data() {
    QTest::addColumn<LinkId>("link");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("info"); // empty: not part of the update
    // Three states: unset is no cookie field, a null string is an analysis without a browser, text
    // is the browser's name.
    QTest::addColumn<std::optional<QString>>("cookies");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QStringList>("first");

    const auto none = std::optional<QString>();
    const QString old_info = uR"({"title":"old"})"_s;
    const QString defaults = default_item_qualities().join(u',');
    const QStringList untouched = {
        A,        u"error"_s, old_info,  u"'firefox'"_s, u"'old failure'"_s, u"default"_s, u"default"_s,
        defaults, u"'old'"_s, u"none"_s, u"none"_s};
    auto with = [&untouched](int index, const QString& value) {
        QStringList fields = untouched;
        fields[index] = value;
        return fields;
    };

    // The old error text stays: a change of status alone doesn't clear it.
    QTest::newRow("status only") << LinkId{1} << u"analizando"_s << QByteArray() << none << none << true
                                 << with(1, u"analizando"_s);
    // New metadata brings its browser along, but the title stays old: a row update doesn't read
    // the title from the metadata, as apply_qualities_ready does.
    QTest::newRow("info with a browser")
        << LinkId{1} << u"descargando"_s << QByteArray(R"({"id":"x"})") << std::optional<QString>(u"chrome"_s) << none
        << true << QStringList{A,
                               u"descargando"_s,
                               uR"({"id":"x"})"_s,
                               u"'chrome'"_s,
                               u"'old failure'"_s,
                               u"default"_s,
                               u"default"_s,
                               defaults,
                               u"'old'"_s,
                               u"none"_s,
                               u"none"_s};
    // The null string has to end as an unset value, not as '', or firefox would be replaced by a
    // browser with no name.
    QTest::newRow("info without cookies clears the browser")
        << LinkId{1} << u"descargando"_s << QByteArray(R"({"id":"y"})") << std::optional<QString>(QString()) << none
        << true << QStringList{A,
                               u"descargando"_s,
                               uR"({"id":"y"})"_s,
                               u"none"_s,
                               u"'old failure'"_s,
                               u"default"_s,
                               u"default"_s,
                               defaults,
                               u"'old'"_s,
                               u"none"_s,
                               u"none"_s};
    // An empty object is still metadata and replaces the old; only an empty byte array means none.
    // The browser goes with the metadata it was used for, so firefox is dropped.
    QTest::newRow("info with no cookie field") << LinkId{1} << u"descargando"_s << QByteArray("{}") << none << none
                                               << true << QStringList{A,
                                                                      u"descargando"_s,
                                                                      u"{}"_s,
                                                                      u"none"_s,
                                                                      u"'old failure'"_s,
                                                                      u"default"_s,
                                                                      u"default"_s,
                                                                      defaults,
                                                                      u"'old'"_s,
                                                                      u"none"_s,
                                                                      u"none"_s};
    // edge is dropped and firefox kept, because the browser describes how the stored metadata was
    // fetched, and that hasn't changed.
    QTest::newRow("cookies without info are ignored")
        << LinkId{1} << u"completado"_s << QByteArray() << std::optional<QString>(u"edge"_s) << none << true
        << with(1, u"completado"_s);
    QTest::newRow("new error text") << LinkId{1} << u"error"_s << QByteArray() << none
                                    << std::optional<QString>(u"ERROR: Unsupported URL"_s) << true
                                    << with(4, u"'ERROR: Unsupported URL'"_s);
    // The result is still a row: it tells that the link was found, not that something changed.
    QTest::newRow("empty status leaves the status")
        << LinkId{1} << QString() << QByteArray() << none << none << true << untouched;
    QTest::newRow("a link no longer queued") << LinkId{3} << u"completado"_s << QByteArray("{}") << none
                                             << std::optional<QString>(u"x"_s) << false << untouched;
    QTest::newRow("no link") << LinkId{0} << u"completado"_s << QByteArray() << none << none << false
                             << untouched;
}

void TestEventApply::row_update() {
    QFETCH(LinkId, link);
    QFETCH(QString, status);
    QFETCH(QByteArray, info);
    QFETCH(std::optional<QString>, cookies);
    QFETCH(std::optional<QString>, error);
    QFETCH(bool, applied);
    QFETCH(QStringList, first);

    LinkQueue queue = two_links();
    const QStringList second = fields_of(*queue.at(1));
    QueueRowUpdate update;
    update.link = link;
    update.status = status;
    if (!info.isEmpty())
        update.info = info_from(info.constData());
    update.cookies_used = cookies;
    update.error = error;

    QCOMPARE(apply_queue_row_update(queue, update), applied ? std::optional<int>(0) : std::nullopt);
    QCOMPARE(queue.size(), 2);
    QCOMPARE(fields_of(*queue.at(0)), first);
    QCOMPARE(fields_of(*queue.at(1)), second);
}

void TestEventApply::qualities_ready_data() {
    QTest::addColumn<LinkId>("link");
    QTest::addColumn<bool>("applied");

    QTest::newRow("the second link") << LinkId{2} << true;
    QTest::newRow("a link no longer queued") << LinkId{3} << false;
    QTest::newRow("no link") << LinkId{0} << false;
}

void TestEventApply::qualities_ready() {
    QFETCH(LinkId, link);
    QFETCH(bool, applied);

    std::vector<LinkItem> records(2);
    records[0] = two_links().items()[0];
    records[1].url = B;
    records[1].media = u"mp3"_s; // a choice made before the analysis came back survives it
    LinkQueue queue;
    queue.replace_all(std::move(records));
    const QList<QStringList> before = fields_of(queue.items());

    QualitiesReady ready;
    ready.link = link;
    // The URL is that of row 1 in each case, also for ids 3 and 0, where nothing may be applied:
    // the id decides.
    ready.url = B;
    // dump() gives the keys in sorted order, so formats comes before title in the expected text
    // below.
    ready.info = info_from(R"({"title":"A song","formats":[]})");
    ready.cookies_used = u"brave"_s;
    ready.qualities = {u"default"_s, u"best"_s, u"720p_or_less"_s};
    ready.thumbnail_path = u"/cache/b.jpg"_s;
    ready.thumbnail_error = std::nullopt;

    QCOMPARE(apply_qualities_ready(queue, ready), applied ? std::optional<int>(1) : std::nullopt);
    if (!applied) {
        QCOMPARE(fields_of(queue.items()), before);
        return;
    }
    // A reference into the queue, so the checks after the second event see what that event
    // changed.
    const std::vector<LinkItem>& items = queue.items();
    QCOMPARE(fields_of(items[0]), before[0]);
    QCOMPARE(fields_of(items[1]),
             (QStringList{B, u"pendiente"_s, uR"({"formats":[],"title":"A song"})"_s, u"'brave'"_s, u"none"_s,
                          u"mp3"_s, u"default"_s, u"default,best,720p_or_less"_s, u"'A song'"_s,
                          u"'/cache/b.jpg'"_s, u"none"_s}));
    QCOMPARE(items[1].info, ready.info);

    // A later result for the same link replaces the preview fields, errors included.
    ready.thumbnail_path = std::nullopt;
    ready.thumbnail_error = u"HTTP 404"_s;
    // Unset clears brave here, since this event is a complete result; in a row update an unset
    // error leaves the old text.
    ready.cookies_used = std::nullopt;
    QVERIFY(apply_qualities_ready(queue, ready));
    QCOMPARE(items[1].thumbnail_path, std::nullopt);
    QCOMPARE(items[1].thumbnail_error, std::optional<QString>(u"HTTP 404"_s));
    QCOMPARE(items[1].cookies_used, std::nullopt);
}

void TestEventApply::title_from_metadata_data() {
    QTest::addColumn<QByteArray>("json"); // empty: no metadata at all
    QTest::addColumn<std::optional<QString>>("title");

    const auto none = std::optional<QString>();
    // The delimiter j is needed because the title's closing bracket and quote would end a plain
    // raw string.
    QTest::newRow("text") << QByteArray(R"j({"title":"Ñandú (1)"})j")
                          << std::optional<QString>(u"Ñandú (1)"_s);
    QTest::newRow("empty text kept") << QByteArray(R"({"title":""})") << std::optional<QString>(QString());
    QTest::newRow("missing") << QByteArray(R"({"id":"x"})") << none;
    QTest::newRow("null") << QByteArray(R"({"title":null})") << none;
    // Numbers become text, while a boolean, a list or an object gives no title.
    QTest::newRow("whole number") << QByteArray(R"({"title":2024})") << std::optional<QString>(u"2024"_s);
    QTest::newRow("real number") << QByteArray(R"({"title":1.5})") << std::optional<QString>(u"1.5"_s);
    QTest::newRow("boolean") << QByteArray(R"({"title":true})") << none;
    QTest::newRow("list") << QByteArray(R"({"title":["a"]})") << none;
    QTest::newRow("object") << QByteArray(R"({"title":{"en":"a"}})") << none;
    QTest::newRow("metadata not an object") << QByteArray("[]") << none;
    QTest::newRow("no metadata") << QByteArray() << none;
}

void TestEventApply::title_from_metadata() {
    QFETCH(QByteArray, json);
    QFETCH(std::optional<QString>, title);

    LinkQueue queue = two_links();
    QualitiesReady ready;
    ready.link = 1;
    ready.url = A;
    // A null info still applies; it just leaves the link without a title.
    ready.info = json.isEmpty() ? nullptr : info_from(json.constData());
    ready.qualities = default_item_qualities();
    QVERIFY(apply_qualities_ready(queue, ready));
    // The old title never survives a fresh analysis.
    QCOMPARE(queue.at(0)->title, title);
}

void TestEventApply::results_follow_their_link_across_removals() {
    // Ten links are analysed; the second is removed while the others' analyses run. Every result
    // that comes back lands on its own link, wherever the link is now, and the removed link's
    // result touches nothing.
    LinkQueue queue;
    // ids[n] belongs to link n + 1, so ids[1] is link 2, the one removed below.
    std::vector<LinkId> ids;
    for (int n = 1; n <= 10; ++n) {
        QCOMPARE(queue.add(u"https://v.test/%1"_s.arg(n)), LinkQueue::AddResult::Added);
        ids.push_back(queue.at(n - 1)->id);
    }
    for (const LinkId id : ids)
        QVERIFY(apply_analysis_started(queue, AnalysisStarted{id, {}}));
    // Links 3 to 10 move up one row here, while the results still to come know only their ids.
    QCOMPARE(queue.remove_at(1), std::optional<QString>(u"https://v.test/2"_s));
    const QList<QStringList> after_removal = fields_of(queue.items());

    QualitiesError removed_failed{ids[1], u"https://v.test/2"_s, u"ERROR: gone"_s};
    QCOMPARE(apply_qualities_error(queue, removed_failed), std::nullopt);
    QualitiesReady removed_ready;
    removed_ready.link = ids[1];
    removed_ready.info = info_from(R"({"title":"removed"})");
    QCOMPARE(apply_qualities_ready(queue, removed_ready), std::nullopt);
    QCOMPARE(fields_of(queue.items()), after_removal);

    // Results arrive in any order.
    for (const std::size_t n : {9u, 2u, 0u, 5u, 3u, 8u, 4u, 7u, 6u}) {
        // No URL is filled in, so the id alone has to find the row.
        QualitiesReady ready;
        ready.link = ids[n];
        ready.info = info_from(QByteArray(R"({"title":"Video )" + QByteArray::number(n + 1) + R"("})").constData());
        ready.qualities = default_item_qualities();
        // Index 0 stays in row 0, the rest sit one row higher: n = 9, link 10, is in row 8. Index
        // 1 is left out of the list above, as its link is gone.
        const int expected_row = n == 0 ? 0 : static_cast<int>(n) - 1;
        QCOMPARE(apply_qualities_ready(queue, ready), std::optional<int>(expected_row));
    }
    QCOMPARE(queue.size(), 9);
    for (int row = 0; row < queue.size(); ++row) {
        // The way back from row to link: row 0 is link 1, row 1 is link 3, row 8 is link 10.
        const int n = row == 0 ? 1 : row + 2;
        const LinkItem& item = *queue.at(row);
        QCOMPARE(item.url, u"https://v.test/%1"_s.arg(n));
        QCOMPARE(item.title, std::optional<QString>(u"Video %1"_s.arg(n)));
        QVERIFY(!item.analysis_running);
    }
}

void TestEventApply::ids_are_never_reused() {
    // Removing, clearing and reading a kept queue back never hands out an id a worker may still
    // hold.
    LinkQueue queue;
    QSet<LinkId> seen;
    const auto take_ids = [&queue, &seen] {
        for (const LinkItem& item : queue.items()) {
            QVERIFY(item.id != 0);
            QVERIFY2(!seen.contains(item.id), "an id came back");
            seen.insert(item.id);
        }
    };
    queue.add(A);
    queue.add(B);
    take_ids();
    // Id 1 goes with A. Adding the same URL again must give 3 and not bring 1 back, or a late
    // result for the removed link would land on the new one.
    queue.remove_at(0);
    queue.add(A);
    QCOMPARE(queue.at(1)->id, LinkId{3});
    // Without this, take_ids would take the id of the link that stayed for a repeat.
    seen.remove(queue.at(0)->id); // B keeps its id
    take_ids();
    queue.clear();
    queue.add(C);
    take_ids();
    // The records carry no ids, so replace_all has to number them with ones not given out before.
    std::vector<LinkItem> kept(2);
    kept[0].url = A;
    kept[1].url = B;
    queue.replace_all(kept);
    take_ids();
    QCOMPARE(queue.position_of(queue.at(1)->id), std::optional<int>(1));
}

void TestEventApply::qualities_error_data() {
    QTest::addColumn<LinkId>("link");
    QTest::addColumn<bool>("applies");
    QTest::newRow("the first link") << LinkId{1} << true;
    QTest::newRow("a link no longer queued") << LinkId{7} << false;
    QTest::newRow("no link") << LinkId{0} << false;
}

void TestEventApply::qualities_error() {
    QFETCH(LinkId, link);
    QFETCH(bool, applies);
    LinkQueue queue = two_links();
    const QList<QStringList> before = fields_of(queue.items());
    // The URL is that of row 0 in each case, so a match by URL would mark the first link for ids 7
    // and 0 too.
    QCOMPARE(apply_qualities_error(queue, QualitiesError{link, A, u"ERROR: x"_s, false}),
             applies ? std::optional<int>(0) : std::nullopt);
    // fields_of leaves analysis_error out, so it is compared on its own.
    QCOMPARE(queue.at(0)->analysis_error, applies ? std::optional<QString>(u"ERROR: x"_s) : std::nullopt);
    QCOMPARE(fields_of(*queue.at(1)), before[1]);
}

// Runs the slots under a QCoreApplication, so no display is needed. The include below is required
// because a Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestEventApply)
#include "test_event_apply.moc"
