// A file a link's download began under its final name (an audio conversion) is noted while it is
// written, forgotten once the link leaves the download, and, when the session ended before either,
// removed at the next start with the link set to start over.
#include "queue/event_apply.h"
#include "queue/link_queue.h"
#include "queue/restored_links.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestLeftUnfinished : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void note_follows_the_download_data();
    void note_follows_the_download();
    void next_start_settles_what_was_left_data();
    void next_start_settles_what_was_left();
};

void TestLeftUnfinished::note_follows_the_download_data() {
    QTest::addColumn<QString>("status_after"); // the run's next word on the link
    QTest::addColumn<bool>("note_kept");
    QTest::addColumn<bool>("start_over_kept");
    QTest::newRow("still downloading") << u"descargando"_s << true << true;
    QTest::newRow("completed: nothing left to remove, nothing to start over") << u"completado"_s << false << false;
    // The download removed what it began; a later one still starts over.
    QTest::newRow("failed") << u"error"_s << false << true;
    QTest::newRow("stopped") << u"pendiente"_s << false << true;
}

void TestLeftUnfinished::note_follows_the_download() {
    QFETCH(QString, status_after);
    QFETCH(bool, note_kept);
    QFETCH(bool, start_over_kept);
    std::vector<LinkItem> items(2);
    items[0].url = u"https://a.test/1"_s;
    items[0].status = link_status::downloading;
    items[0].start_over = true;
    items[1].url = u"https://b.test/2"_s;
    LinkQueue queue;
    queue.replace_all(std::move(items));
    const LinkId first = queue.at(0)->id;

    QCOMPARE(apply_unfinished_file(queue, UnfinishedFile{first, u"/dl/Talk [x].mp3"_s}), std::optional<int>(0));
    QCOMPARE(queue.at(0)->unfinished_file, std::optional<QString>(u"/dl/Talk [x].mp3"_s));
    QVERIFY(!queue.at(1)->unfinished_file);
    // A note for a link that has left the queue touches nothing.
    QCOMPARE(apply_unfinished_file(queue, UnfinishedFile{first + 100, u"/dl/other.mp3"_s}), std::nullopt);

    QueueRowUpdate update;
    update.link = first;
    update.status = status_after;
    QVERIFY(apply_queue_row_update(queue, update));
    QCOMPARE(queue.at(0)->unfinished_file.has_value(), note_kept);
    QCOMPARE(queue.at(0)->start_over, start_over_kept);
}

void TestLeftUnfinished::next_start_settles_what_was_left_data() {
    QTest::addColumn<QString>("status");     // as read back
    QTest::addColumn<bool>("interrupted");   // read back as in progress
    QTest::addColumn<QString>("left");       // what lies at the noted path: none, file, link, folder
    QTest::addColumn<QString>("status_after");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("start_over");
    QTest::newRow("converting when the session ended") << u"pendiente"_s << true << u"file"_s << u"error"_s << true << true;
    QTest::newRow("written as pending at the last save") << u"pendiente"_s << false << u"file"_s << u"pendiente"_s << true << true;
    QTest::newRow("the file has gone already") << u"pendiente"_s << true << u"none"_s << u"error"_s << false << true;
    // Only a plain file is ever removed: never what a link points to, never a folder.
    QTest::newRow("a link at the path") << u"pendiente"_s << true << u"link"_s << u"error"_s << false << true;
    QTest::newRow("a folder at the path") << u"pendiente"_s << true << u"folder"_s << u"error"_s << false << true;
    QTest::newRow("a completed link finished its files") << u"completado"_s << false << u"file"_s << u"completado"_s << false << false;
    QTest::newRow("interrupted, nothing noted") << u"pendiente"_s << true << QString() << u"error"_s << false << false;
}

void TestLeftUnfinished::next_start_settles_what_was_left() {
    QFETCH(QString, status);
    QFETCH(bool, interrupted);
    QFETCH(QString, left);
    QFETCH(QString, status_after);
    QFETCH(bool, removed);
    QFETCH(bool, start_over);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Talk [x].mp3"_s);
    const QString elsewhere = dir.filePath(u"kept.mp3"_s);
    QFile other(elsewhere);
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("whole") == 5);
    other.close();
    if (left == u"file") {
        QFile half(path);
        QVERIFY(half.open(QIODevice::WriteOnly) && half.write("half") == 4);
    } else if (left == u"link") {
        QVERIFY(QFile::link(elsewhere, path));
    } else if (left == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(u"Talk [x].mp3"_s));
    }

    std::vector<LinkItem> items(1);
    items[0].url = u"https://a.test/1"_s;
    items[0].status = status;
    items[0].interrupted = interrupted;
    if (!left.isNull()) {
        items[0].unfinished_file = path;
    }
    const LeftUnfinished settled = settle_left_unfinished(items, u"closed unexpectedly"_s);

    QCOMPARE(items[0].status, status_after);
    QCOMPARE(items[0].error.has_value(), interrupted);
    QCOMPARE(settled.interrupted, interrupted ? 1 : 0);
    QCOMPARE(settled.removed_files, removed ? QStringList{path} : QStringList{});
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !left.isEmpty() && left != u"none" && !removed);
    QCOMPARE(items[0].start_over, start_over);
    QVERIFY(!items[0].unfinished_file);
    QVERIFY(QFile::exists(elsewhere));
}

QTEST_GUILESS_MAIN(TestLeftUnfinished)
#include "test_left_unfinished.moc"
