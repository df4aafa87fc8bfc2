// A file a link's download began under its final name (an audio conversion) is noted while it is
// written, forgotten once the link leaves the download, and, when the session ended before either,
// removed at the next start.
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
    QTest::newRow("still downloading") << u"descargando"_s << true;
    QTest::newRow("completed") << u"completado"_s << false;
    // The download removed what it began.
    QTest::newRow("failed") << u"error"_s << false;
    QTest::newRow("stopped") << u"pendiente"_s << false;
}

void TestLeftUnfinished::note_follows_the_download() {
    QFETCH(QString, status_after);
    QFETCH(bool, note_kept);
    std::vector<LinkItem> items(2);
    items[0].url = u"https://a.test/1"_s;
    items[0].status = link_status::downloading;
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
}

void TestLeftUnfinished::next_start_settles_what_was_left_data() {
    QTest::addColumn<QString>("status");   // as read back
    QTest::addColumn<bool>("interrupted"); // read back as in progress
    QTest::addColumn<QString>("name");     // the noted file's name
    QTest::addColumn<QString>("left");     // what lies at the noted path: none, file, link, folder
    QTest::addColumn<QString>("status_after");
    QTest::addColumn<bool>("removed");
    const QString mp3 = u"Talk [x].mp3"_s;
    QTest::newRow("converting when the session ended") << u"pendiente"_s << true << mp3 << u"file"_s << u"error"_s << true;
    QTest::newRow("written as pending at the last save") << u"pendiente"_s << false << mp3 << u"file"_s << u"pendiente"_s << true;
    QTest::newRow("the file has gone already") << u"pendiente"_s << true << mp3 << u"none"_s << u"error"_s << false;
    // Only a plain MP3 is ever removed: never what a link points to, never a folder, never a file
    // of another kind a changed note names.
    QTest::newRow("a link at the path") << u"pendiente"_s << true << mp3 << u"link"_s << u"error"_s << false;
    QTest::newRow("a folder at the path") << u"pendiente"_s << true << mp3 << u"folder"_s << u"error"_s << false;
    QTest::newRow("not an MP3") << u"pendiente"_s << true << u"notes.txt"_s << u"file"_s << u"error"_s << false;
    QTest::newRow("a completed link finished its files") << u"completado"_s << false << mp3 << u"file"_s << u"completado"_s << false;
    QTest::newRow("interrupted, nothing noted") << u"pendiente"_s << true << QString() << QString() << u"error"_s << false;
}

void TestLeftUnfinished::next_start_settles_what_was_left() {
    QFETCH(QString, status);
    QFETCH(bool, interrupted);
    QFETCH(QString, name);
    QFETCH(QString, left);
    QFETCH(QString, status_after);
    QFETCH(bool, removed);
#ifdef Q_OS_WIN
    if (left == u"link") {
        QSKIP("A link made on Windows is a shortcut file, an ordinary file under the name given.");
    }
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name.isEmpty() ? u"Talk [x].mp3"_s : name);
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
        QVERIFY(QDir(dir.path()).mkdir(name));
    }

    std::vector<LinkItem> items(1);
    items[0].url = u"https://a.test/1"_s;
    items[0].status = status;
    items[0].interrupted = interrupted;
    if (!name.isEmpty()) {
        items[0].unfinished_file = path;
    }
    const LeftUnfinished settled = settle_left_unfinished(items, u"closed unexpectedly"_s);

    QCOMPARE(items[0].status, status_after);
    QCOMPARE(items[0].error.has_value(), interrupted);
    QCOMPARE(settled.interrupted, interrupted ? 1 : 0);
    QCOMPARE(settled.removed_files, removed ? QStringList{path} : QStringList{});
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !left.isEmpty() && left != u"none" && !removed);
    QVERIFY(!items[0].unfinished_file);
    QVERIFY(QFile::exists(elsewhere));
}

QTEST_GUILESS_MAIN(TestLeftUnfinished)
#include "test_left_unfinished.moc"
