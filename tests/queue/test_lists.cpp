// Lists: what a flat reading of a list page becomes in the queue, the kept queue's item
// numbers, the controller's list rows and choices, and the choice window's model.
#include "queue/link_queue.h"
#include "queue/list_choice_model.h"
#include "queue/queue_controller.h"
#include "queue/queue_list_model.h"
#include "queue/queue_store.h"
#include "queue/row_model.h"
#include "settings/translations.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString PAGE = u"https://v.example/page"_s;

MediaInfo json(const char* text) { return MediaInfo::parse(text); }

// "address|item|title" for each queue link, item and title empty when there are none.
QStringList described(const std::vector<LinkItem>& items) {
    QStringList lines;
    for (const LinkItem& item : items) {
        lines << item.url + u'|' + (item.playlist_item ? QString::number(*item.playlist_item) : QString()) + u'|' +
                     item.title.value_or(QString());
    }
    return lines;
}

std::vector<int> every_number(const MediaList& list) {
    std::vector<int> numbers;
    for (const MediaListEntry& entry : list.entries) {
        numbers.push_back(entry.number);
    }
    return numbers;
}

MediaListPtr list_of(int count, const QString& title = u"Big list"_s) {
    auto list = std::make_shared<MediaList>();
    list->title = title;
    for (int i = 1; i <= count; ++i) {
        list->entries.push_back({i, (i % 2 == 0 ? u"Even clip "_s : u"Odd clip "_s) + QString::number(i), 60.0 * i,
                                 u"https://v.example/watch?v="_s + QString::number(i)});
    }
    return list;
}

} // namespace

class TestLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flat_results_become_queue_links_data();
    void flat_results_become_queue_links();
    void links_that_also_name_a_list_data();
    void links_that_also_name_a_list();
    void the_kept_queue_keeps_item_numbers();
    void a_list_row_offers_its_entries_and_gives_way_to_the_chosen();
    void a_list_from_the_command_line_is_queued_unasked();
    void the_whole_list_of_a_video_link_is_offered_and_added_after_it();
    void the_choice_counts_what_the_filter_shows();
};

void TestLists::flat_results_become_queue_links_data() {
    QTest::addColumn<QString>("info");
    QTest::addColumn<QStringList>("links"); // empty: not a list

    QTest::newRow("a video") << uR"J({"_type": "video", "id": "a", "title": "A", "webpage_url": "https://v.example/page"})J"_s
                             << QStringList{};
    QTest::newRow("a playlist of pages")
        << uR"J({"_type": "playlist", "title": "Mix", "webpage_url": "https://v.example/list?id=9", "entries": [
                {"_type": "url", "url": "https://v.example/watch?v=1", "title": "One", "duration": 61},
                {"_type": "url_transparent", "url": "https://v.example/watch?v=2", "title": "  Two  "},
                null,
                {"_type": "url", "url": "https://v.example/watch?v=4"}]})J"_s
        << QStringList{u"https://v.example/watch?v=1||One"_s, u"https://v.example/watch?v=2||Two"_s,
                       u"https://v.example/watch?v=4||"_s};
    QTest::newRow("a channel of lists")
        << uR"J({"_type": "playlist", "title": "Channel", "entries": [
                {"_type": "url", "url": "https://v.example/c/chan/videos", "title": "Channel - Videos"},
                {"_type": "url", "url": "https://v.example/c/chan/shorts", "title": "Channel - Shorts"}]})J"_s
        << QStringList{u"https://v.example/c/chan/videos||Channel - Videos"_s,
                       u"https://v.example/c/chan/shorts||Channel - Shorts"_s};
    QTest::newRow("a page with embedded videos")
        << uR"J({"_type": "playlist", "id": "page", "title": "Page", "webpage_url": "https://v.example/page", "entries": [
                {"id": "page-1", "title": "Page (1)", "webpage_url": "https://v.example/page", "formats": []},
                {"id": "page-2", "title": "Page (2)", "webpage_url": "https://v.example/page#x", "formats": []}]})J"_s
        << QStringList{PAGE + u"|1|Page (1)"_s, PAGE + u"|2|Page (2)"_s};
    QTest::newRow("entries without addresses that could be links")
        << uR"J({"_type": "multi_video", "entries": [{"_type": "url", "url": "javascript:alert(1)"}, {"url": "relative/3"}]})J"_s
        << QStringList{PAGE + u"|1|"_s + PAGE + u" (1)"_s, PAGE + u"|2|"_s + PAGE + u" (2)"_s};
}

void TestLists::flat_results_become_queue_links() {
    QFETCH(QString, info);
    QFETCH(QStringList, links);
    const MediaListPtr list = media_list_from_info(json(info.toUtf8().constData()), PAGE);
    QCOMPARE(list != nullptr, !links.isEmpty());
    if (list) {
        const std::vector<LinkItem> items = list_entry_items(PAGE, *list, every_number(*list), u"mp3"_s, u"best"_s);
        QCOMPARE(described(items), links);
        for (const LinkItem& item : items) {
            QCOMPARE(item.media, u"mp3"_s); // the list row's choice goes on to its entries
            QCOMPARE(item.quality, u"best"_s);
        }
    }
}

void TestLists::links_that_also_name_a_list_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("names_a_list");
    QTest::newRow("video of a list") << u"https://www.youtube.com/watch?v=abc&list=PL1"_s << true;
    QTest::newRow("short link of a list") << u"https://youtu.be/abc?list=PL1"_s << true;
    QTest::newRow("the list itself") << u"https://www.youtube.com/playlist?list=PL1"_s << false;
    QTest::newRow("empty list parameter") << u"https://www.youtube.com/watch?v=abc&list="_s << false;
    QTest::newRow("plain video") << u"https://www.youtube.com/watch?v=abc"_s << false;
}

void TestLists::links_that_also_name_a_list() {
    QFETCH(QString, url);
    QFETCH(bool, names_a_list);
    QCOMPARE(link_names_a_list(url), names_a_list);
    // Its row offers the whole list, in the row's language.
    LinkItem item;
    item.url = url;
    const RowModel row = row_model(0, item, palette_for(u"classic"_s), u"classic"_s, false, {u"mp4"_s, u"best"_s, u"es"_s});
    QCOMPARE(row.button == RowModel::Button::WholeList, names_a_list);
    QCOMPARE(row.button_text, names_a_list ? u"Añadir toda la lista…"_s : QString());
}

void TestLists::the_kept_queue_keeps_item_numbers() {
    LinkItem plain;
    plain.url = PAGE;
    LinkItem second;
    second.url = PAGE;
    second.playlist_item = 2;
    second.title = u"Page (2)"_s;
    const QByteArray text = queue_to_json({plain, second});
    // A link of its own is written exactly as before; only the numbered media carries the number.
    QCOMPARE(text.count("playlist_item"), 1);
    const auto back = queue_from_json(text);
    QVERIFY(back);
    QCOMPARE(described(*back), (QStringList{PAGE + u"||"_s, PAGE + u"|2|Page (2)"_s}));

    // The same media twice is no kept queue; a number must be a whole number from 1.
    QVERIFY(!queue_from_json(queue_to_json({second, second})));
    for (const char* bad : {"0", "-1", "1.5", "\"2\""}) {
        QByteArray broken = text;
        broken.replace("\"playlist_item\": 2", QByteArray(QByteArray("\"playlist_item\": ") + bad));
        QVERIFY2(!queue_from_json(broken), bad);
    }
}

void TestLists::a_list_row_offers_its_entries_and_gives_way_to_the_chosen() {
    auto inbox = std::make_shared<WorkerQueue>();
    auto settings = std::make_shared<SharedSettings>();
    settings->update([](SettingsSnapshot& s) { s.language_mode = u"en"_s; });
    std::vector<RunEntry> ran;
    QueueControllerParts parts;
    parts.engine = std::make_shared<MediaEngine>(std::nullopt, inbox, settings);
    parts.inbox = inbox;
    parts.settings = settings;
    parts.launch_run = [&ran](std::vector<RunEntry> entries, std::stop_token) { ran = std::move(entries); };
    QueueController controller(std::move(parts));
    controller.refresh_rows(); // the rows take the language
    controller.add_pasted(u"https://v.example/first https://v.example/list https://v.example/watch?v=2"_s);
    const LinkId list_link = controller.links().at(1)->id;

    auto list = std::make_shared<MediaList>(*list_of(3, u"Three"_s));
    list->entries.push_back({4, {}, std::nullopt, {}}); // an item of the page itself
    QualitiesReady ready;
    ready.link = list_link;
    ready.url = u"https://v.example/list"_s;
    ready.info = std::make_shared<MediaInfo>(MediaInfo::object());
    ready.list = list;
    inbox->post(ready);
    controller.deliver();

    const RowModel row = controller.model().row(1);
    QCOMPARE(row.title, u"Three"_s);
    QCOMPARE(row.chip_text, u"4 videos"_s);
    QCOMPARE(row.button, RowModel::Button::Choose);
    QCOMPARE(row.button_text, translate(u"en"_s, u"choose_entries"_s));

    // The list alone is not downloaded: a run takes the other links and says what waits.
    controller.start_run();
    QCOMPARE(ran.size(), std::size_t{2});
    controller.close();

    QueueControllerParts again;
    auto inbox2 = std::make_shared<WorkerQueue>();
    again.engine = std::make_shared<MediaEngine>(std::nullopt, inbox2, settings);
    again.inbox = inbox2;
    again.settings = settings;
    again.launch_run = [&ran](std::vector<RunEntry> entries, std::stop_token) { ran = std::move(entries); };
    QueueController second(std::move(again));
    second.add_pasted(u"https://v.example/list https://v.example/watch?v=2"_s);
    ready.link = second.links().at(0)->id;
    inbox2->post(ready);
    second.deliver();
    QSignalSpy wanted(&second, &QueueController::choice_wanted);
    second.choose_from_list(ready.link);
    QCOMPARE(wanted.size(), 1);

    // Entries 2 (queued already), 3 and 4 chosen: they take the list row's place, in order.
    QCOMPARE(second.take_entries(ready.link, *list, {4, 3, 2}, false), 2);
    QCOMPARE(described(second.links().items()),
             (QStringList{u"https://v.example/watch?v=3||Odd clip 3"_s, u"https://v.example/list|4|Three (4)"_s,
                          u"https://v.example/watch?v=2||"_s}));
    QCOMPARE(second.model().rowCount(), 3);
    QCOMPARE(second.display().small_status, translate(u"en"_s, u"paste_many_added"_s, {{u"n"_s, 2}}));
    second.start_run();
    QCOMPARE(ran.size(), std::size_t{3});
    QCOMPARE(ran[1].playlist_item, std::optional<int>(4));
    QCOMPARE(ran[0].playlist_item, std::nullopt);
    second.close();
}

void TestLists::a_list_from_the_command_line_is_queued_unasked() {
    auto inbox = std::make_shared<WorkerQueue>();
    auto settings = std::make_shared<SharedSettings>();
    settings->update([](SettingsSnapshot& s) { s.language_mode = u"es"_s; });
    QueueControllerParts parts;
    parts.engine = std::make_shared<MediaEngine>(std::nullopt, inbox, settings);
    parts.inbox = inbox;
    parts.settings = settings;
    parts.launch_run = [](std::vector<RunEntry>, std::stop_token) {};
    QueueController controller(std::move(parts));
    QSignalSpy wanted(&controller, &QueueController::choice_wanted);
    controller.add_from_command_line({u"https://v.example/list"_s, u"https://v.example/other"_s});

    QualitiesReady ready;
    ready.link = controller.links().at(0)->id;
    ready.url = u"https://v.example/list"_s;
    ready.info = std::make_shared<MediaInfo>(MediaInfo::object());
    ready.list = list_of(2);
    inbox->post(ready);
    controller.deliver();
    QCOMPARE(wanted.size(), 0);
    QCOMPARE(described(controller.links().items()),
             (QStringList{u"https://v.example/watch?v=1||Odd clip 1"_s, u"https://v.example/watch?v=2||Even clip 2"_s,
                          u"https://v.example/other||"_s}));
    controller.close();
}

void TestLists::the_whole_list_of_a_video_link_is_offered_and_added_after_it() {
    auto inbox = std::make_shared<WorkerQueue>();
    auto settings = std::make_shared<SharedSettings>();
    settings->update([](SettingsSnapshot& s) { s.language_mode = u"en"_s; });
    QueueControllerParts parts;
    parts.engine = std::make_shared<MediaEngine>(std::nullopt, inbox, settings);
    parts.inbox = inbox;
    parts.settings = settings;
    parts.launch_run = [](std::vector<RunEntry>, std::stop_token) {};
    QueueController controller(std::move(parts));
    const QString video = u"https://v.example/watch?v=1&list=PL"_s;
    controller.add_pasted(video + u" https://v.example/last"_s);
    const LinkId link = controller.links().at(0)->id;
    QSignalSpy wanted(&controller, &QueueController::choice_wanted);

    // A list that could not be read leaves the video's row as it was and says so.
    inbox->post(QualitiesError{link, video, u"ERROR: no list"_s, true});
    controller.deliver();
    QVERIFY(!controller.links().at(0)->analysis_error);
    QCOMPARE(controller.display().small_status, translate(u"en"_s, u"whole_list_failed"_s));

    QualitiesReady ready;
    ready.link = link;
    ready.url = video;
    ready.info = std::make_shared<MediaInfo>(MediaInfo::object());
    ready.list = list_of(3);
    ready.whole_list = true;
    inbox->post(ready);
    controller.deliver();
    QCOMPARE(wanted.size(), 1);
    QCOMPARE(wanted.at(0).at(2).toBool(), true); // the video's row stays
    QVERIFY(!controller.links().at(0)->list);

    QCOMPARE(controller.take_entries(link, *ready.list, {2, 3}, true), 2);
    QCOMPARE(described(controller.links().items()),
             (QStringList{video + u"||"_s, u"https://v.example/watch?v=2||Even clip 2"_s,
                          u"https://v.example/watch?v=3||Odd clip 3"_s, u"https://v.example/last||"_s}));
    controller.close();
}

void TestLists::the_choice_counts_what_the_filter_shows() {
    ListChoiceModel model(list_of(7), u"es"_s);
    ListChoiceFilter filter(&model);
    QCOMPARE(model.checked_count(), 7);
    QCOMPARE(model.data(model.index(2, ListChoiceModel::DurationColumn)).toString(), u"03:00"_s);
    QCOMPARE(model.headerData(ListChoiceModel::TitleColumn, Qt::Horizontal, Qt::DisplayRole).toString(), u"Título"_s);

    // "None" with a filter clears only what it shows; "all" brings back only those.
    filter.setFilterFixedString(u"EVEN"_s);
    QCOMPARE(filter.rowCount(), 3);
    model.set_checked(filter.visible_source_rows(), false);
    QCOMPARE(model.checked_count(), 4);
    QCOMPARE(model.chosen_numbers(), (std::vector<int>{1, 3, 5, 7}));
    filter.setFilterFixedString(QString());
    QVERIFY(model.setData(model.index(1, ListChoiceModel::NumberColumn), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.chosen_numbers(), (std::vector<int>{1, 2, 3, 5, 7}));
    QCOMPARE(add_entries_text(model.checked_count(), u"es"_s), u"Añadir 5 enlaces"_s);
    QCOMPARE(add_entries_text(1, u"en"_s), u"Add 1 link"_s);
}

QTEST_GUILESS_MAIN(TestLists)
#include "test_lists.moc"
