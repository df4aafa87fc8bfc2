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

// Stands for the page being read. Entries with no usable address of their own are expected to fall
// back on it together with their item number.
const QString PAGE = u"https://v.example/page"_s;

MediaInfo json(const char* text) { return MediaInfo::parse(text); }

// "address|item|title" for each queue link, item and title empty when there are none.
QStringList described(const std::vector<LinkItem>& items) {
    QStringList lines;
    for (const LinkItem& item : items) {
        // A missing number leaves two bars side by side, as in "url||title". A missing title and
        // an empty one read the same here.
        lines << item.url + u'|' + (item.playlist_item ? QString::number(*item.playlist_item) : QString()) + u'|' +
                     item.title.value_or(QString());
    }
    return lines;
}

// Takes the numbers the entries carry instead of counting positions, because entries are chosen by
// number.
std::vector<int> every_number(const MediaList& list) {
    std::vector<int> numbers;
    for (const MediaListEntry& entry : list.entries) {
        numbers.push_back(entry.number);
    }
    return numbers;
}

// Entry i has the number i, lasts i minutes and alternates between "Odd clip" and "Even clip". So
// list_of(3) holds Odd clip 1, Even clip 2 and Odd clip 3, and a filter on one of the words splits
// any longer list in a known way.
MediaListPtr list_of(int count, const QString& title = u"Big list"_s) {
    auto list = std::make_shared<MediaList>();
    list->title = title;
    for (int i = 1; i <= count; ++i) {
        list->entries.push_back({i, (i % 2 == 0 ? u"Even clip "_s : u"Odd clip "_s) + QString::number(i), 60.0 * i,
                                 u"https://v.example/watch?v="_s + QString::number(i)});
    }
    return list;
}

// A controller without an engine (nothing is analysed: the test posts what the workers would)
// whose runs are recorded.
struct Queue {
    explicit Queue(const QString& language) {
        // The language is set before the engine and controller receive the settings, which they
        // share with this struct through the same pointer.
        settings->update([&](SettingsSnapshot& s) { s.language_mode = language; });
        QueueControllerParts parts;
        parts.engine = std::make_shared<MediaEngine>(std::nullopt, inbox, settings);
        parts.inbox = inbox;
        parts.settings = settings;
        // The callback keeps a pointer to this struct and only stores what a run was given, so
        // nothing is downloaded. A copied Queue would leave the callback writing to the first one,
        // hence the deleted copy operations below.
        parts.launch_run = [this](std::vector<RunEntry> entries, std::stop_token) { ran = std::move(entries); };
        controller = std::make_unique<QueueController>(std::move(parts));
        controller->refresh_rows(); // the rows take the language
    }
    // Closes the controller while the inbox, the settings and the recorded runs still exist.
    ~Queue() { controller->close(); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    // Reports, as the analysis would, that `link` read as `list`.
    void read_as_list(LinkId link, const QString& url, MediaListPtr list, bool whole_list = false) {
        // Posting only puts the message in the inbox; deliver() then makes the controller handle
        // it on the test's own thread. The result is therefore in place when this method returns,
        // with no waiting.
        QualitiesReady ready;
        ready.link = link;
        ready.url = url;
        // An empty object is enough, since these tests look only at the list that comes with it.
        ready.info = std::make_shared<MediaInfo>(MediaInfo::object());
        ready.list = std::move(list);
        ready.whole_list = whole_list;
        inbox->post(ready);
        controller->deliver();
    }
    // Positions shift when entries join the queue, so tests take the id first and go on using
    // that.
    LinkId id_at(int position) const { return controller->links().at(position)->id; }
    QStringList links() const { return described(controller->links().items()); }

    // Members are destroyed in reverse order, so the controller, declared last, goes before the
    // inbox, the settings and the vector its callback fills. Keep it last.
    std::shared_ptr<WorkerQueue> inbox = std::make_shared<WorkerQueue>();
    std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>();
    // Holds the entries of the latest run only; a further run replaces them.
    std::vector<RunEntry> ran;
    std::unique_ptr<QueueController> controller;
};

} // namespace

// Qt Test calls the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. Each test builds its own objects, so none depends on what an
// earlier one left behind.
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
    void the_choice_shows_titles_from_outside_on_one_line();
};

void TestLists::flat_results_become_queue_links_data() {
    QTest::addColumn<QString>("info");
    QTest::addColumn<QStringList>("links"); // empty: not a list

    QTest::newRow("a video") << uR"J({"_type": "video", "id": "a", "title": "A", "webpage_url": "https://v.example/page"})J"_s
                             << QStringList{};
    // The null entry is dropped, the spaces around "Two" are trimmed, and the last entry stays
    // without a title rather than getting an invented one. Four entries thus give three links.
    QTest::newRow("a playlist of pages")
        << uR"J({"_type": "playlist", "title": "Mix", "webpage_url": "https://v.example/list?id=9", "entries": [
                {"_type": "url", "url": "https://v.example/watch?v=1", "title": "One", "duration": 61},
                {"_type": "url_transparent", "url": "https://v.example/watch?v=2", "title": "  Two  "},
                null,
                {"_type": "url", "url": "https://v.example/watch?v=4"}]})J"_s
        << QStringList{u"https://v.example/watch?v=1||One"_s, u"https://v.example/watch?v=2||Two"_s,
                       u"https://v.example/watch?v=4||"_s};
    // Entries that are lists themselves are queued as plain links by address; they are not opened
    // at this stage.
    QTest::newRow("a channel of lists")
        << uR"J({"_type": "playlist", "title": "Channel", "entries": [
                {"_type": "url", "url": "https://v.example/c/chan/videos", "title": "Channel - Videos"},
                {"_type": "url", "url": "https://v.example/c/chan/shorts", "title": "Channel - Shorts"}]})J"_s
        << QStringList{u"https://v.example/c/chan/videos||Channel - Videos"_s,
                       u"https://v.example/c/chan/shorts||Channel - Shorts"_s};
    // Both entries point back to the page, the second apart from its "#x" fragment, so the address
    // cannot tell them apart. Each is queued as the page address plus an item number.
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
    // Compares both ways, so a list that unexpectedly comes back null fails here instead of
    // slipping past the block below.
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

// An address counts only if it names a video and also a list that is not empty. A playlist address
// is a list already, so it has no further list to offer.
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
    // Spanish is passed in as the row's language, so the button text below also shows that the
    // translation is used.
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
    // The inner parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(described(*back), (QStringList{PAGE + u"||"_s, PAGE + u"|2|Page (2)"_s}));

    // The same media twice is no kept queue; a number must be a whole number from 1.
    QVERIFY(!queue_from_json(queue_to_json({second, second})));
    // Zero, a negative number, a fraction and a number written as a string: each must make the
    // whole text unreadable as a queue.
    for (const char* bad : {"0", "-1", "1.5", "\"2\""}) {
        QByteArray broken = text;
        // Depends on the exact spacing queue_to_json writes. If that changed, nothing would be
        // replaced, the text would still be read, and the check below would fail.
        broken.replace("\"playlist_item\": 2", QByteArray(QByteArray("\"playlist_item\": ") + bad));
        QVERIFY2(!queue_from_json(broken), bad);
    }
}

void TestLists::a_list_row_offers_its_entries_and_gives_way_to_the_chosen() {
    // A separate copy of the list, so that a fourth entry can be added to it.
    auto list = std::make_shared<MediaList>(*list_of(3, u"Three"_s));
    // With no title, duration or address, this entry can only be queued as item 4 of the list's
    // page, under the list's title: "Three (4)".
    list->entries.push_back({4, {}, std::nullopt, {}}); // an item of the page itself
    const QString list_url = u"https://v.example/list"_s;
    {
        Queue queue(u"en"_s);
        // One paste gives three links: the list sits at position 1, and the last link is the same
        // address as the list's entry 2.
        queue.controller->add_pasted(u"https://v.example/first "_s + list_url + u" https://v.example/watch?v=2"_s);
        queue.read_as_list(queue.id_at(1), list_url, list);
        const RowModel row = queue.controller->model().row(1);
        QCOMPARE(row.title, u"Three"_s);
        QCOMPARE(row.chip_text, u"4 videos"_s);
        QCOMPARE(row.button, RowModel::Button::Choose);
        QCOMPARE(row.button_text, translate(u"en"_s, u"choose_entries"_s));
        // The list alone is not downloaded: a run takes the other links.
        queue.controller->start_run();
        // Three links are queued and the list row is left out, which leaves two.
        QCOMPARE(queue.ran.size(), std::size_t{2});
    }

    Queue queue(u"en"_s);
    QueueController& controller = *queue.controller;
    controller.add_pasted(list_url + u" https://v.example/watch?v=2"_s);
    const LinkId link = queue.id_at(0);
    queue.read_as_list(link, list_url, list);
    // The spy is attached after the list has been read, so the one signal counted comes from
    // choose_from_list.
    QSignalSpy wanted(&controller, &QueueController::choice_wanted);
    controller.choose_from_list(link);
    QCOMPARE(wanted.size(), 1);

    // Entries 2 (queued already), 3 and 4 chosen: they take the list row's place, in order.
    QCOMPARE(controller.take_entries(link, *list, {4, 3, 2}, false), 2);
    // The link that was queued before stays where it was and does not take over the title "Even
    // clip 2" from the list.
    QCOMPARE(queue.links(), (QStringList{u"https://v.example/watch?v=3||Odd clip 3"_s, list_url + u"|4|Three (4)"_s,
                                         u"https://v.example/watch?v=2||"_s}));
    QCOMPARE(controller.model().rowCount(), 3);
    QCOMPARE(controller.display().small_status, translate(u"en"_s, u"paste_many_added"_s, {{u"n"_s, 2}}));
    controller.start_run();
    // With the list row gone, all three links can run, unlike in the first part of the test.
    QCOMPARE(queue.ran.size(), std::size_t{3});
    // The item number must reach the run, as entry 4 shares its address with the page; an entry
    // with its own address carries none.
    QCOMPARE(queue.ran[1].playlist_item, std::optional<int>(4));
    QCOMPARE(queue.ran[0].playlist_item, std::nullopt);
}

void TestLists::a_list_from_the_command_line_is_queued_unasked() {
    Queue queue(u"es"_s);
    QSignalSpy wanted(queue.controller.get(), &QueueController::choice_wanted);
    queue.controller->add_from_command_line({u"https://v.example/list"_s, u"https://v.example/other"_s});
    queue.read_as_list(queue.id_at(0), u"https://v.example/list"_s, list_of(2));
    // No choice is asked for: both entries take the list's place at once, ahead of the link that
    // followed it.
    QCOMPARE(wanted.size(), 0);
    QCOMPARE(queue.links(), (QStringList{u"https://v.example/watch?v=1||Odd clip 1"_s,
                                         u"https://v.example/watch?v=2||Even clip 2"_s, u"https://v.example/other||"_s}));
}

void TestLists::the_whole_list_of_a_video_link_is_offered_and_added_after_it() {
    Queue queue(u"en"_s);
    QueueController& controller = *queue.controller;
    const QString video = u"https://v.example/watch?v=1&list=PL"_s;
    controller.add_pasted(video + u" https://v.example/last"_s);
    const LinkId link = queue.id_at(0);
    QSignalSpy wanted(&controller, &QueueController::choice_wanted);

    // A list that could not be read leaves the video's row as it was and says so.
    queue.inbox->post(QualitiesError{link, video, u"ERROR: no list"_s, true});
    controller.deliver();
    QVERIFY(!controller.links().at(0)->analysis_error);
    QCOMPARE(controller.display().small_status, translate(u"en"_s, u"whole_list_failed"_s));

    const MediaListPtr list = list_of(3);
    queue.read_as_list(link, video, list, true);
    QCOMPARE(wanted.size(), 1);
    QCOMPARE(wanted.at(0).at(2).toBool(), true); // the video's row stays
    // The list is handed on with the signal and not kept on the row, which therefore goes on being
    // a video.
    QVERIFY(!controller.links().at(0)->list);

    // Passing true keeps the video's row, and the entries go straight after it, before the link
    // that was already next.
    QCOMPARE(controller.take_entries(link, *list, {2, 3}, true), 2);
    QCOMPARE(queue.links(), (QStringList{video + u"||"_s, u"https://v.example/watch?v=2||Even clip 2"_s,
                                         u"https://v.example/watch?v=3||Odd clip 3"_s, u"https://v.example/last||"_s}));
}

void TestLists::the_choice_counts_what_the_filter_shows() {
    ListChoiceModel model(list_of(7), u"es"_s);
    // The filter's row numbers differ from the model's own, which is why visible_source_rows() is
    // used to translate them before anything is checked or cleared.
    ListChoiceFilter filter(&model);
    // Every entry starts out checked.
    QCOMPARE(model.checked_count(), 7);
    // Row 2 is entry 3, since rows count from 0: 60 * 3 = 180 seconds, shown as 03:00.
    QCOMPARE(model.data(model.index(2, ListChoiceModel::DurationColumn)).toString(), u"03:00"_s);
    QCOMPARE(model.headerData(ListChoiceModel::TitleColumn, Qt::Horizontal, Qt::DisplayRole).toString(), u"Título"_s);

    // "None" with a filter clears only what it shows; "all" brings back only those.
    filter.setFilterFixedString(u"EVEN"_s);
    QCOMPARE(filter.rowCount(), 3);
    model.set_checked(filter.visible_source_rows(), false);
    // 7 checked less the 3 shown leaves 4, the odd entries that the filter was hiding.
    QCOMPARE(model.checked_count(), 4);
    QCOMPARE(model.chosen_numbers(), (std::vector<int>{1, 3, 5, 7}));
    filter.setFilterFixedString(QString());
    // Goes through the model's own index, where row 1 is entry 2. The chosen numbers then come
    // back in list order, not in the order of checking.
    QVERIFY(model.setData(model.index(1, ListChoiceModel::NumberColumn), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.chosen_numbers(), (std::vector<int>{1, 2, 3, 5, 7}));
    QCOMPARE(add_entries_text(model.checked_count(), u"es"_s), u"Añadir 5 enlaces"_s);
    // A count of one takes the singular wording.
    QCOMPARE(add_entries_text(1, u"en"_s), u"Add 1 link"_s);
}

void TestLists::the_choice_shows_titles_from_outside_on_one_line() {
    auto list = std::make_shared<MediaList>();
    // U+202E turns the direction of the text after it, so a title could be displayed differently
    // from what it contains. Such characters are expected to show as U+FFFD.
    list->title = u"List \u202Etsil"_s;
    list->entries.push_back({1, u"harmless \u202Egpj.exe\nsecond"_s, std::nullopt, u"https://v.example/1"_s});
    list->entries.push_back({2, QString(), std::nullopt, u"https://v.example/\x1b" u"[8m2"_s});
    // With neither title nor address, the row falls back on the list's title and the entry's
    // number.
    list->entries.push_back({3, QString(), std::nullopt, QString()});
    const ListChoiceModel model(list, u"en"_s);
    const auto title = [&model](int row) {
        return model.data(model.index(row, ListChoiceModel::TitleColumn)).toString();
    };
    // The line break becomes a space, while the direction character is replaced by a visible mark.
    QCOMPARE(title(0), u"harmless \uFFFDgpj.exe second"_s);
    // An entry without a title shows its address, cleaned in the same way: only the escape
    // character is replaced, and the "[8m" after it stays as plain text.
    QCOMPARE(title(1), u"https://v.example/\uFFFD[8m2"_s);
    QCOMPARE(title(2), u"List \uFFFDtsil (3)"_s);
}

// Runs with a core application only, so no display is needed. The include below brings in the code
// moc generates, which a Q_OBJECT class declared in a source file needs.
QTEST_GUILESS_MAIN(TestLists)
#include "test_lists.moc"
