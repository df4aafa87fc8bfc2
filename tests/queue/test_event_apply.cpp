#include "queue/event_apply.h"
#include "queue/link_queue.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString A = u"https://a.test/1"_s;
const QString B = u"https://b.test/2"_s;
const QString C = u"https://c.test/3"_s;

MediaInfoPtr info_from(const char* json) {
    return std::make_shared<const MediaInfo>(MediaInfo::parse(json));
}

// Two links: the first analysed with firefox cookies and failed once, the second fresh.
std::vector<LinkItem> two_links() {
    std::vector<LinkItem> items(2);
    items[0].url = A;
    items[0].status = link_status::error;
    items[0].info = info_from(R"({"title":"old"})");
    items[0].cookies_used = u"firefox"_s;
    items[0].error = u"old failure"_s;
    items[0].title = u"old"_s;
    items[1].url = B;
    return items;
}

// Every field of a record, so one comparison shows what an event touched.
QStringList fields_of(const LinkItem& item) {
    const auto opt = [](const std::optional<QString>& v) { return v ? u"'"_s + *v + u"'"_s : u"none"_s; };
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
    void stale_analysis_after_removal_is_dropped();
    void qualities_error_data();
    void qualities_error();
};

void TestEventApply::row_update_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("info"); // empty: not part of the update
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

    QTest::newRow("status only") << 0 << u"analizando"_s << QByteArray() << none << none << true
                                 << with(1, u"analizando"_s);
    QTest::newRow("info with a browser")
        << 0 << u"descargando"_s << QByteArray(R"({"id":"x"})") << std::optional<QString>(u"chrome"_s) << none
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
    QTest::newRow("info without cookies clears the browser")
        << 0 << u"descargando"_s << QByteArray(R"({"id":"y"})") << std::optional<QString>(QString()) << none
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
    QTest::newRow("info with no cookie field") << 0 << u"descargando"_s << QByteArray("{}") << none << none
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
    QTest::newRow("cookies without info are ignored")
        << 0 << u"completado"_s << QByteArray() << std::optional<QString>(u"edge"_s) << none << true
        << with(1, u"completado"_s);
    QTest::newRow("new error text") << 0 << u"error"_s << QByteArray() << none
                                    << std::optional<QString>(u"ERROR: Unsupported URL"_s) << true
                                    << with(4, u"'ERROR: Unsupported URL'"_s);
    QTest::newRow("empty status leaves the status")
        << 0 << QString() << QByteArray() << none << none << true << untouched;
    QTest::newRow("past the end") << 2 << u"completado"_s << QByteArray("{}") << none
                                  << std::optional<QString>(u"x"_s) << false << untouched;
    QTest::newRow("negative") << -1 << u"completado"_s << QByteArray() << none << none << false << untouched;
}

void TestEventApply::row_update() {
    QFETCH(int, position);
    QFETCH(QString, status);
    QFETCH(QByteArray, info);
    QFETCH(std::optional<QString>, cookies);
    QFETCH(std::optional<QString>, error);
    QFETCH(bool, applied);
    QFETCH(QStringList, first);

    std::vector<LinkItem> items = two_links();
    const QStringList second = fields_of(items[1]);
    QueueRowUpdate update;
    update.position = position;
    update.status = status;
    if (!info.isEmpty())
        update.info = info_from(info.constData());
    update.cookies_used = cookies;
    update.error = error;

    QCOMPARE(apply_queue_row_update(items, update), applied);
    QCOMPARE(items.size(), std::size_t{2});
    QCOMPARE(fields_of(items[0]), first);
    QCOMPARE(fields_of(items[1]), second);
}

void TestEventApply::qualities_ready_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("applied");

    QTest::newRow("same link") << 1 << B << true;
    QTest::newRow("another link at that position") << 1 << C << false;
    QTest::newRow("link moved to another position") << 0 << B << false;
    QTest::newRow("past the end") << 2 << B << false;
    QTest::newRow("negative") << -1 << B << false;
    QTest::newRow("url differs in case") << 1 << B.toUpper() << false;
}

void TestEventApply::qualities_ready() {
    QFETCH(int, position);
    QFETCH(QString, url);
    QFETCH(bool, applied);

    std::vector<LinkItem> items = two_links();
    items[1].media = u"mp3"_s; // a choice made before the analysis came back survives it
    const QList<QStringList> before = fields_of(items);

    QualitiesReady ready;
    ready.position = position;
    ready.url = url;
    ready.info = info_from(R"({"title":"A song","formats":[]})");
    ready.cookies_used = u"brave"_s;
    ready.qualities = {u"default"_s, u"best"_s, u"720p_or_less"_s};
    ready.thumbnail_path = u"/cache/b.jpg"_s;
    ready.thumbnail_error = std::nullopt;

    QCOMPARE(apply_qualities_ready(items, ready), applied);
    if (!applied) {
        QCOMPARE(fields_of(items), before);
        return;
    }
    QCOMPARE(fields_of(items[0]), before[0]);
    QCOMPARE(fields_of(items[1]),
             (QStringList{B, u"pendiente"_s, uR"({"formats":[],"title":"A song"})"_s, u"'brave'"_s, u"none"_s,
                          u"mp3"_s, u"default"_s, u"default,best,720p_or_less"_s, u"'A song'"_s,
                          u"'/cache/b.jpg'"_s, u"none"_s}));
    QCOMPARE(items[1].info, ready.info);

    // A later result for the same link replaces the preview fields, errors included.
    ready.thumbnail_path = std::nullopt;
    ready.thumbnail_error = u"HTTP 404"_s;
    ready.cookies_used = std::nullopt;
    QVERIFY(apply_qualities_ready(items, ready));
    QCOMPARE(items[1].thumbnail_path, std::nullopt);
    QCOMPARE(items[1].thumbnail_error, std::optional<QString>(u"HTTP 404"_s));
    QCOMPARE(items[1].cookies_used, std::nullopt);
}

void TestEventApply::title_from_metadata_data() {
    QTest::addColumn<QByteArray>("json"); // empty: no metadata at all
    QTest::addColumn<std::optional<QString>>("title");

    const auto none = std::optional<QString>();
    QTest::newRow("text") << QByteArray(R"j({"title":"Ñandú (1)"})j")
                          << std::optional<QString>(u"Ñandú (1)"_s);
    QTest::newRow("empty text kept") << QByteArray(R"({"title":""})") << std::optional<QString>(QString());
    QTest::newRow("missing") << QByteArray(R"({"id":"x"})") << none;
    QTest::newRow("null") << QByteArray(R"({"title":null})") << none;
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

    std::vector<LinkItem> items = two_links();
    QualitiesReady ready;
    ready.position = 0;
    ready.url = A;
    ready.info = json.isEmpty() ? nullptr : info_from(json.constData());
    ready.qualities = default_item_qualities();
    QVERIFY(apply_qualities_ready(items, ready));
    // The old title never survives a fresh analysis.
    QCOMPARE(items[0].title, title);
}

void TestEventApply::stale_analysis_after_removal_is_dropped() {
    LinkQueue queue;
    for (const QString& url : {A, B, C})
        QCOMPARE(queue.add(url), LinkQueue::AddResult::Added);
    // The second link's analysis started at position 1; then the first link was removed.
    QVERIFY(queue.remove_at(0));
    const QList<QStringList> before = fields_of(queue.items());

    QualitiesReady late;
    late.position = 1;
    late.url = B;
    late.info = info_from(R"({"title":"B"})");
    late.qualities = {u"default"_s, u"best"_s};
    QVERIFY(!apply_qualities_ready(queue.items(), late));
    QVERIFY(!qualities_error_applies(queue.items(), QualitiesError{1, B, u"boom"_s}));
    QCOMPARE(fields_of(queue.items()), before);
}

void TestEventApply::qualities_error_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("applies");
    QTest::newRow("same link") << 0 << A << true;
    QTest::newRow("other link there") << 0 << B << false;
    QTest::newRow("past the end") << 2 << A << false;
    QTest::newRow("negative") << -1 << A << false;
}

void TestEventApply::qualities_error() {
    QFETCH(int, position);
    QFETCH(QString, url);
    QFETCH(bool, applies);
    const std::vector<LinkItem> items = two_links();
    QCOMPARE(qualities_error_applies(items, QualitiesError{position, url, u"ERROR: x"_s}), applies);
}

QTEST_GUILESS_MAIN(TestEventApply)
#include "test_event_apply.moc"
