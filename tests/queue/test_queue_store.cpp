// The kept queue: what is written comes back, and a file that is not a kept queue is put aside,
// never read as half a queue and never overwritten.
#include "base/atomic_file.h"
#include "queue/queue_file_writer.h"
#include "queue/queue_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Only the address and status are set; media, quality, the texts and the flags keep LinkItem's own
// defaults, so a test that needs another value sets it afterwards.
LinkItem link(const QString& url, const QString& status) {
    LinkItem item;
    item.url = url;
    item.status = status;
    return item;
}

// A file that can't be opened gives a marker text rather than empty bytes, so a comparison tells a
// file that has gone from one that is there but empty.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncate drops what an earlier call left at the path. The count is compared as well, so a short
// write fails the test's setup instead of passing for a damaged queue.
bool write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A plain literal: moc misreads raw strings.
const QByteArray VALID_ONE =
    "{\"version\": 1, \"links\": [{\"url\": \"https://a.example/v\", \"media\": \"default\", "
    "\"quality\": \"default\", \"status\": \"pendiente\", \"error\": null, \"title\": null, "
    "\"thumbnail_path\": null, \"thumbnail_error\": null}]}";

// The kept form of one link whose title pads the file to exactly `bytes`.
QByteArray queue_of_size(qint64 bytes) {
    // The queue is first measured with an empty title, so whatever surrounds the title text is
    // already in `bare`. Each 't' then adds one byte: with a bare size of 200 and 1000 asked for,
    // the title gets 800 letters. `bytes` must not be smaller than the bare size.
    LinkItem item = link(u"https://e.example/long"_s, link_status::pending);
    item.title = QString();
    const qint64 bare = queue_to_json({item}).size();
    item.title = QString(static_cast<qsizetype>(bytes - bare), u't');
    return queue_to_json({item});
}

} // namespace

// addColumn and QFETCH carry a LinkItem through Qt's meta-type system, which needs the type
// declared. The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(LinkItem)

class TestQueueStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs a slot with the one of the same name plus _data, fills the table from it, then
    // runs the test once per row. Renaming one of a pair without the other leaves QFETCH without
    // its columns.
    void round_trip_data();
    void round_trip();
    void final_write_holds_links_in_progress_as_pending();
    void what_a_cut_short_download_left_is_kept_data();
    void what_a_cut_short_download_left_is_kept();
    void unreadable_file_is_put_aside_data();
    void unreadable_file_is_put_aside();
    void earlier_bad_copy_is_kept();
    void a_link_with_many_fields_loads();
    void missing_file_is_an_empty_queue();
    void writer_writes_the_newest_content();
    void writer_leaves_out_what_the_file_holds();
    void writer_writes_only_what_the_reader_takes_data();
    void writer_writes_only_what_the_reader_takes();
    void a_full_queue_of_busy_links_is_kept();
    void only_a_regular_file_is_read_data();
    void only_a_regular_file_is_read();
};

// A row holds the link as it goes in, and separately the status and interrupted flag expected
// back, because those two may differ from what went in. The other fields must return unchanged.
void TestQueueStore::round_trip_data() {
    QTest::addColumn<LinkItem>("item");
    QTest::addColumn<QString>("status_back");
    QTest::addColumn<bool>("interrupted_back");

    // Sets the text fields together with what is awkward to write as JSON: line breaks inside the
    // error, an ampersand in the address, accented and Japanese letters, and an emoji that takes
    // two UTF-16 units in a QString.
    LinkItem full = link(u"https://example.com/watch?v=1&t=2"_s, link_status::error);
    full.media = u"mp3"_s;
    full.quality = u"720p_or_less"_s;
    full.error = u"HTTP Error 404: Not Found\n\nsecond attempt"_s;
    full.title = u"Título «largo» 動画 🎬"_s;
    full.thumbnail_path = u"/home/ana/.cache/preview 1.png"_s;
    full.thumbnail_error = u"no picture"_s;
    QTest::newRow("failed, own choices, every text") << full << link_status::error << false;

    QTest::newRow("pending") << link(u"https://example.com/a"_s, link_status::pending) << link_status::pending
                             << false;
    QTest::newRow("completed") << link(u"https://example.com/b"_s, link_status::completed)
                               << link_status::completed << false;
    // Work in progress can't go on after a restart, so the reader turns this status into pending;
    // the interrupted flag is what tells such a link from one that was simply waiting.
    QTest::newRow("analysing comes back pending, interrupted")
        << link(u"https://example.com/c"_s, link_status::analyzing) << link_status::pending << true;
    QTest::newRow("downloading comes back pending, interrupted")
        << link(u"https://example.com/d"_s, link_status::downloading) << link_status::pending << true;
    // Its status stays pending in the queue; the file says it was being worked on.
    LinkItem under_analysis = link(u"https://example.com/e"_s, link_status::pending);
    // The status alone would be written as pending and the interruption lost. The expected true
    // shows that the flag, too, reaches the file.
    under_analysis.analysis_running = true;
    QTest::newRow("pending under analysis comes back interrupted")
        << under_analysis << link_status::pending << true;

    // The address has letters outside ASCII in host, path and query, and must come back as the
    // same text, not in a percent-encoded or punycode form.
    LinkItem unicode = link(u"https://例え.テスト/動画?q=ñandú"_s, link_status::pending);
    unicode.media = u"jpeg"_s;
    unicode.quality = u"best"_s;
    QTest::newRow("unicode url") << unicode << link_status::pending << false;
}

// Takes one link through queue_to_json, a file on disk and load_queue_file. A second, completed
// link follows it, so the test also sees that the order is kept and that one entry doesn't spill
// into the next.
void TestQueueStore::round_trip() {
    QFETCH(LinkItem, item);
    QFETCH(QString, status_back);
    QFETCH(bool, interrupted_back);
    const LinkItem other = link(u"http://other.example/x"_s, link_status::completed);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    // The file is written directly, without QueueFileWriter, so a failure here points to the
    // format or the reader and not to the writer's timing.
    QVERIFY(write_all(path, queue_to_json({item, other})));
    const QueueFileLoad load = load_queue_file(path);

    QVERIFY(load.kept_as.isEmpty());
    // QCOMPARE leaves the function when it fails, so this check must come before items[0] and
    // items[1] are used. The cast gives both sides the same type, which QCOMPARE asks for.
    QCOMPARE(load.items.size(), std::size_t(2));
    const LinkItem& back = load.items[0];
    QCOMPARE(back.url, item.url);
    QCOMPARE(back.media, item.media);
    QCOMPARE(back.quality, item.quality);
    QCOMPARE(back.status, status_back);
    QCOMPARE(back.interrupted, interrupted_back);
    QCOMPARE(back.error, item.error);
    QCOMPARE(back.title, item.title);
    QCOMPARE(back.thumbnail_path, item.thumbnail_path);
    QCOMPARE(back.thumbnail_error, item.thumbnail_error);
    QCOMPARE(load.items[1].url, other.url);
    QVERIFY(QFile::exists(path)); // a good file stays where it is
}

// The second argument of queue_to_json marks the last write, in which links being worked on are
// written as pending. The three links cover a download, a failure and a pending link whose
// analysis is running.
void TestQueueStore::final_write_holds_links_in_progress_as_pending() {
    std::vector<LinkItem> items{link(u"https://e.example/1"_s, link_status::downloading),
                                link(u"https://e.example/2"_s, link_status::error),
                                link(u"https://e.example/3"_s, link_status::pending)};
    items[2].analysis_running = true;
    const QByteArray text = queue_to_json(items, true);
    // These two are the words the file uses for downloading and analysing. The same links are
    // written without the flag below and do contain them, which shows that their absence here
    // comes from the flag.
    QVERIFY(!text.contains("descargando"));
    QVERIFY(!text.contains("analizando"));
    QVERIFY(text.contains("\"error\""));
    QVERIFY(queue_to_json(items).contains("descargando"));
    QVERIFY(queue_to_json(items).contains("analizando"));
    // Keys keep the documented order.
    QVERIFY(text.indexOf("\"version\"") < text.indexOf("\"links\""));
    // indexOf gives the first match, so with several links this compares the keys of the first
    // one.
    QVERIFY(text.indexOf("\"url\"") < text.indexOf("\"thumbnail_error\""));
}

void TestQueueStore::what_a_cut_short_download_left_is_kept_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("final_write"); // the last write before the program ends
    QTest::newRow("converting") << u"descargando"_s << false;
    // The last write turns this status into pending, so the name of the unfinished file has to
    // survive although the status that explains it is gone.
    QTest::newRow("converting at the last write") << u"descargando"_s << true;
    QTest::newRow("failed") << u"error"_s << false;
}

// Works on the bytes alone, with no file between queue_to_json and queue_from_json. The name has a
// folder with an accent, quotation marks and brackets, and must come back exactly.
void TestQueueStore::what_a_cut_short_download_left_is_kept() {
    QFETCH(QString, status);
    QFETCH(bool, final_write);
    LinkItem item = link(u"https://example.com/talk"_s, status);
    const QString file = u"/home/ana/Música/Charla «1» [x].mp3"_s;
    item.unfinished_file = file;
    const std::optional<std::vector<LinkItem>> back = queue_from_json(queue_to_json({item}, final_write));
    // queue_from_json gives an empty optional when it refuses the text, so this has to hold before
    // `back` is dereferenced.
    QVERIFY(back);
    QCOMPARE(back->at(0).unfinished_file, std::optional<QString>(file));
    // Older readers see the links as before: the key is there only while it matters.
    const QByteArray plain = queue_to_json({link(u"https://example.com/talk"_s, status)});
    QVERIFY(!plain.contains("unfinished_file"));
}

// Most rows take VALID_ONE and change one thing, so that one thing is the reason for the refusal.
// QByteArray(VALID_ONE) makes a copy first, because replace() edits in place and the constant is
// shared.
void TestQueueStore::unreadable_file_is_put_aside_data() {
    QTest::addColumn<QByteArray>("content");
    // A file of no bytes exists, so it counts as damaged and is put aside, unlike a missing file,
    // which is an ordinary empty queue.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << VALID_ONE.left(VALID_ONE.size() / 2);
    QTest::newRow("not JSON") << QByteArray("url=https://a.example/v\n");
    // The length is given because the first byte is zero; without it the text would end there and
    // this row would be the same as the empty one.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
    QTest::newRow("a list, not an object") << QByteArray("[{\"url\": \"https://a.example/v\"}]");
    QTest::newRow("links not a list") << QByteArray("{\"version\": 1, \"links\": {\"url\": \"https://a.example/v\"}}");
    QTest::newRow("version missing") << QByteArray("{\"links\": []}");
    // A number the reader doesn't know is refused even though the rest of the file is well formed,
    // so a file of another version is kept whole under its new name.
    QTest::newRow("newer version") << QByteArray(VALID_ONE).replace("\"version\": 1", "\"version\": 2");
    QTest::newRow("version as text") << QByteArray(VALID_ONE).replace("\"version\": 1", "\"version\": \"1\"");
    QTest::newRow("url a number") << QByteArray(VALID_ONE).replace("\"https://a.example/v\"", "42");
    QTest::newRow("title an object") << QByteArray(VALID_ONE).replace("\"title\": null", "\"title\": {}");
    QTest::newRow("unfinished file not a text")
        << QByteArray(VALID_ONE).replace("\"title\": null", "\"title\": null, \"unfinished_file\": 1");
    QTest::newRow("status unknown") << QByteArray(VALID_ONE).replace("pendiente", "paused");
    QTest::newRow("url not a link") << QByteArray(VALID_ONE).replace("https://a.example/v", "file:///etc/passwd");
    QTest::newRow("media missing") << QByteArray(VALID_ONE).replace("\"media\": \"default\",", "");
    // mid() gives the text from the first link to the end of the file, closing brackets included.
    // Putting that in place of the closing brackets makes {link}, {link}]}: well-formed JSON whose
    // only trouble is the repeated address.
    QTest::newRow("same link twice")
        << QByteArray(VALID_ONE).replace("}]}", QByteArray(QByteArray("}, ") + VALID_ONE.mid(VALID_ONE.indexOf("{\"url\""))));
    // Spaces after the closing brace are allowed in JSON, so the content stays valid and only its
    // size, VALID_ONE plus the whole limit, is too much.
    QByteArray huge = VALID_ONE;
    huge.append(QByteArray(MAX_QUEUE_FILE_BYTES, ' '));
    QTest::newRow("huge") << huge;
    // A hundred thousand lists inside one another. A reader that called itself for each level
    // without a bound could run out of stack, so the load has to refuse this and return.
    QTest::newRow("nested too deep")
        << QByteArray(VALID_ONE).replace("\"title\": null", QByteArray("\"title\": " + QByteArray(100'000, '[') + QByteArray(100'000, ']')));
}

// The same outcome is asked for whatever the damage: an empty queue, the original bytes under the
// .bad name, and nothing left at the path.
void TestQueueStore::unreadable_file_is_put_aside() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    QVERIFY(write_all(path, content));

    const QueueFileLoad load = load_queue_file(path);

    QVERIFY(load.items.empty());
    QCOMPARE(load.kept_as, path + u".bad"_s);
    // With the damaged file moved out of the way, a new queue can be written at the path without
    // destroying anything, so writing stays allowed.
    QVERIFY(!load.must_not_write);
    QVERIFY(!QFile::exists(path));
    // QByteArray compares by length and content, so the row that starts with a zero byte is
    // compared in full too.
    QVERIFY(read_all(load.kept_as) == content);
}

// Both .bad and .bad.1 are taken, so the third file must become .bad.2. The three contents differ,
// so an overwritten or swapped copy shows up.
void TestQueueStore::earlier_bad_copy_is_kept() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    QVERIFY(write_all(path + u".bad"_s, "first"));
    QVERIFY(write_all(path + u".bad.1"_s, "second"));
    QVERIFY(write_all(path, "third"));

    const QueueFileLoad load = load_queue_file(path);

    QCOMPARE(load.kept_as, path + u".bad.2"_s);
    QCOMPARE(read_all(path + u".bad"_s), QByteArray("first"));
    QCOMPARE(read_all(path + u".bad.1"_s), QByteArray("second"));
    QCOMPARE(read_all(path + u".bad.2"_s), QByteArray("third"));
}

void TestQueueStore::a_link_with_many_fields_loads() {
    // About a megabyte of fields nobody reads (80,000 of them) in one link: read in one pass,
    // not with a search of every earlier field for each new one.
    QByteArray fields;
    // Each piece ends in a comma and a space, so the fields can stand directly before "url":
    // {"field0": 0, "field1": 0, and so on. Looking through the earlier names for each new one
    // would take about 80,000 × 80,000 / 2, or 3.2 billion, comparisons.
    for (int i = 0; i < 80'000; ++i) {
        fields += "\"field" + QByteArray::number(i) + "\": 0, ";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    QVERIFY(write_all(path, QByteArray(VALID_ONE).replace("{\"url\"", QByteArray("{" + fields + "\"url\""))));

    const QueueFileLoad load = load_queue_file(path);
    QCOMPARE(load.items.size(), std::size_t(1));
    QCOMPARE(load.items[0].url, u"https://a.example/v"_s);
    QVERIFY(load.kept_as.isEmpty());
}

// The first start has no file yet. That must not look like a damaged one, so no .bad name is
// given, and the folder is still empty afterwards, since loading creates nothing.
void TestQueueStore::missing_file_is_an_empty_queue() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    const QueueFileLoad load = load_queue_file(path);
    QVERIFY(load.items.empty());
    QVERIFY(load.kept_as.isEmpty());
    QVERIFY(!load.must_not_write);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestQueueStore::writer_writes_the_newest_content() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    QStringList errors;
    {
        // The callback keeps a reference to `errors`, so the list is declared before the writer
        // and outlives it. The inner block ends the writer before the list is checked.
        QueueFileWriter writer(path, [&errors](const QString& error) { errors << error; });
        for (int i = 0; i < 50; ++i) {
            writer.submit(queue_to_json({link(u"https://e.example/"_s + QString::number(i), link_status::pending)}));
        }
        QVERIFY(writer.flush(std::chrono::seconds(10)));
        // Fifty contents may lead to fewer writes, because newer content can replace what is still
        // waiting. Only a lower bound is certain; what matters is that number 49, the last, is in
        // the file.
        QVERIFY(writer.writes() >= 1);
        QCOMPARE(load_queue_file(path).items.at(0).url, u"https://e.example/49"_s);

        // What is handed over just before the writer goes is still written.
        writer.submit(queue_to_json({}));
    }
    QVERIFY(load_queue_file(path).items.empty());
    // A missing or damaged file also loads as an empty queue. Finding the file still in place
    // after the load shows that a good, empty queue was written.
    QVERIFY(QFile::exists(path));
    QVERIFY(errors.isEmpty());

    // A folder that cannot hold the file: the failure is reported once, not at every write.
    QueueFileWriter broken(dir.filePath(u"missing/queue.json"_s), [&errors](const QString& error) { errors << error; });
    broken.submit("a");
    // flush() returns true although nothing could be written: it says that the content handed over
    // has been dealt with, not that it reached the disk. Failures come through the callback.
    QVERIFY(broken.flush(std::chrono::seconds(10)));
    broken.submit("b");
    QVERIFY(broken.flush(std::chrono::seconds(10)));
    QCOMPARE(errors.size(), 1);
}

void TestQueueStore::writer_leaves_out_what_the_file_holds() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    const QByteArray loaded = queue_to_json({link(u"https://e.example/loaded"_s, link_status::pending)});
    const QByteArray added = queue_to_json({link(u"https://e.example/added"_s, link_status::pending)});
    // Waits after each submit, so the writes() checked next belongs to this content and two
    // contents can't merge into one write.
    const auto hand_over = [](QueueFileWriter& writer, const QByteArray& content) {
        writer.submit(content);
        return writer.flush(std::chrono::seconds(10));
    };
    // The third argument tells the writer what the file already holds. No file exists here, so the
    // count of 0 below shows that the writer goes by this argument and doesn't look at the disk.
    // The error callback is left empty.
    QueueFileWriter writer(path, {}, loaded);
    QVERIFY(hand_over(writer, loaded));
    QCOMPARE(writer.writes(), 0);
    {
        // A write that failed is not taken for what the file holds: the same content is written
        // when it comes again.
        const ScopedWriteLimitForTesting full_disk(0);
        QVERIFY(hand_over(writer, added));
    }
    // writes() counts attempts: the failed one makes it 1 although no file was made, and the retry
    // makes it 2. The last hand-over repeats what was written and leaves it at 2.
    QCOMPARE(writer.writes(), 1);
    QVERIFY(!QFile::exists(path));
    QVERIFY(hand_over(writer, added));
    QCOMPARE(writer.writes(), 2);
    QCOMPARE(load_queue_file(path).items.at(0).url, u"https://e.example/added"_s);
    QVERIFY(hand_over(writer, added));
    QCOMPARE(writer.writes(), 2);
}

// Reader and writer must agree on the size limit to the byte. If the writer allowed one more, the
// next start would put its own queue aside.
void TestQueueStore::writer_writes_only_what_the_reader_takes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("written");
    QTest::newRow("at the limit") << MAX_QUEUE_FILE_BYTES << true;
    QTest::newRow("a byte past it") << MAX_QUEUE_FILE_BYTES + 1 << false;
}

void TestQueueStore::writer_writes_only_what_the_reader_takes() {
    QFETCH(qint64, bytes);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    const QByteArray before = queue_to_json({link(u"https://e.example/kept"_s, link_status::pending)});
    const QByteArray content = queue_of_size(bytes);
    // Checks the padding itself; were it off by one, the two rows would no longer stand on either
    // side of the limit.
    QCOMPARE(content.size(), bytes);
    QStringList errors;
    {
        QueueFileWriter writer(path, [&errors](const QString& error) { errors << error; });
        writer.submit(before);
        // The small queue has to be on disk before the next submit. Otherwise the newer content
        // could take its place while it waits, and there would be no earlier file to keep.
        QVERIFY(writer.flush(std::chrono::seconds(30)));
        writer.submit(content);
        QVERIFY(writer.flush(std::chrono::seconds(30)));
        // Refused again without a second report.
        writer.submit(content);
        QVERIFY(writer.flush(std::chrono::seconds(30)));
    }

    const QueueFileLoad load = load_queue_file(path);
    QVERIFY(load.kept_as.isEmpty()); // never a file the next start puts aside
    // Both contents hold one link, so this is true in either row; the branches below tell which of
    // the two is in the file.
    QCOMPARE(load.items.size(), std::size_t(1));
    if (written) {
        QVERIFY(errors.isEmpty());
        QVERIFY(queue_to_json(load.items) == content);
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(u"previous queue"_s), qPrintable(errors[0]));
        // A refused content must leave the earlier file as it was, byte for byte, and the one
        // message has to tell the user that the previous queue is what remains.
        QCOMPARE(read_all(path), before);
    }
}

void TestQueueStore::a_full_queue_of_busy_links_is_kept() {
    // As many links as the queue takes, each with a long address, a title in several scripts and
    // a preview: the file they make is one the next start reads.
    std::vector<LinkItem> items;
    items.reserve(MAX_QUEUE_LINKS);
    for (int i = 0; i < MAX_QUEUE_LINKS; ++i) {
        // Padding to eleven digits gives addresses of equal length that are all different, such as
        // 00000000042 for 42. They must differ, since a file with the same link twice is refused.
        const QString n = QString::number(i).rightJustified(11, u'0');
        LinkItem item = link(u"https://www.example.com/watch?v="_s + n + u"&list=PL0123456789abcdefghijklmnopqrstuv"_s,
                             link_status::completed);
        item.media = u"mp3"_s;
        item.quality = u"1080p_or_less"_s;
        // Letters outside ASCII take two to four bytes each in UTF-8, so the file grows by more
        // than the number of characters suggests.
        item.title = u"Canción número "_s + n + u" — directo «en vivo» 動画 🎬 (versión extendida, remasterizada)"_s;
        item.thumbnail_path = u"/home/someone/.local/share/Orlume/Quillmere/preview_cache/youtube_"_s + n + u".jpg"_s;
        items.push_back(std::move(item));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    QStringList errors;
    {
        QueueFileWriter writer(path, [&errors](const QString& error) { errors << error; });
        writer.submit(queue_to_json(items));
        QVERIFY(writer.flush(std::chrono::seconds(60)));
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    const QueueFileLoad load = load_queue_file(path);
    QVERIFY(load.kept_as.isEmpty());
    QCOMPARE(load.items.size(), items.size());
    // The last link is the one that would be missing or damaged if the end of the file had been
    // cut off.
    QCOMPARE(load.items.back().title, items.back().title);
}

void TestQueueStore::only_a_regular_file_is_read_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO, which would wait for a writer") << u"fifo"_s;
    QTest::newRow("a link to a device that never ends") << u"device"_s;
    QTest::newRow("a folder") << u"folder"_s;
}

void TestQueueStore::only_a_regular_file_is_read() {
#ifdef Q_OS_WIN
    QSKIP("FIFOs and devices in a folder are POSIX matters");
#else
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"device") {
        // Makes a symbolic link named queue.json that points to the device. Putting it aside must
        // rename the link itself, not touch what it points to.
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    } else {
        QVERIFY(QDir().mkdir(path));
    }

    // Returns at all: opening a FIFO for reading waits for a writer, and /dev/zero has no end.
    const QueueFileLoad load = load_queue_file(path);

    QVERIFY(load.items.empty());
    QCOMPARE(load.kept_as, path + u".bad"_s);
    QVERIFY(!load.must_not_write);
    // exists() follows a link and says false when the target is missing, so isSymLink() is asked
    // as well, to be sure that not even a broken link is left at the path.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
#endif
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQueueStore)
#include "test_queue_store.moc"
