/*
 * Checks that replacing a file is all or nothing: afterwards the target holds either all the new
 * bytes or, when the write fails, all the old ones. Tests prepare a temporary folder with plain
 * writes, call the function under test, then read the target back and often list the folder to
 * catch leftover temporary files. Lack of space is tried both with a simulated limit and on a
 * real, tiny file system. Other tests cover the clearing of stale temporary files, folders made by
 * several threads at once, and targets that are held open or are links.
 */
#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <latch>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that cannot be opened reads as empty, so where empty content is expected the folder
// listing is what proves that the file exists.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets up old content without the code under test, so a fault there cannot spoil the starting
// point.
bool write_plain(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Patterned bytes, so a file that holds a mix of old and new content shows it.
QByteArray pattern(qsizetype size, char first) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // The bytes repeat every 23, from 'a' to 'w' when first is 'a'. As 23 does not divide 4096
        // or 1024 * 1024, a lost or doubled piece of such a size shifts the pattern and shows.
        bytes[i] = static_cast<char>(first + i % 23);
    }
    return bytes;
}

QStringList folder_entries(const QString& folder) {
    // Hidden files are included because the temporary names begin with a dot. Folders are left
    // out, and sorting by name lets tests compare with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writes_and_replaces_data();
    void writes_and_replaces();
    void refused_targets_data();
    void refused_targets();
    void short_write_keeps_the_old_file_data();
    void short_write_keeps_the_old_file();
    void full_disk_keeps_the_old_file();
    void stale_temporary_files_are_removed();
    void folders_made_side_by_side_all_succeed();
    void a_file_held_open_for_a_moment_is_still_replaced();
    void a_link_is_followed_only_to_a_file_data();
    void a_link_is_followed_only_to_a_file();
};

void TestAtomicFile::writes_and_replaces_data() {
    QTest::addColumn<QByteArray>("old"); // empty: no file before
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("new file") << QByteArray() << QByteArray("fresh");
    // The new content is far shorter than the old, so any tail of the old file left behind would
    // show.
    QTest::newRow("longer file replaced") << pattern(5000, 'a') << QByteArray("short");
    QTest::newRow("empty content") << QByteArray("old") << QByteArray();
    // The extra 17 bytes make the last piece a partial one.
    QTest::newRow("many pieces") << QByteArray("old") << pattern(3 * 1024 * 1024 + 17, 'k');
}

void TestAtomicFile::writes_and_replaces() {
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"file.json"_s);
    if (!old.isEmpty()) {
        QVERIFY(write_plain(path, old));
    }
    const WriteResult result = write_file_atomically(path, data);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(read_bytes(path), data);
    QCOMPARE(folder_entries(dir.path()), QStringList{u"file.json"_s}); // no temporary file left
}

void TestAtomicFile::refused_targets_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("folder that does not exist") << u"missing/file.json"_s;
    QTest::newRow("a folder has the name") << u"folder"_s;
}

void TestAtomicFile::refused_targets() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    const WriteResult result = write_file_atomically(dir.filePath(relative), "data");
    QVERIFY(!result.ok);
    // The message must name the target the caller asked for, in the platform's own separators, not
    // just the temporary file.
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(dir.filePath(relative))), qPrintable(result.error));
    // The subfolder does not count, as only files are listed; an empty list means that the refused
    // write left nothing behind.
    QCOMPARE(folder_entries(dir.path()), QStringList());
}

// "limit" is how many bytes fit and "size" how many are written, so each row runs out of room at a
// different point.
void TestAtomicFile::short_write_keeps_the_old_file_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("nothing fits") << qint64(0) << qsizetype(100);
    QTest::newRow("cut in the middle") << qint64(50) << qsizetype(100);
    QTest::newRow("one byte short") << qint64(99) << qsizetype(100);
    // The first mebibyte fits and the write fails 5 bytes into the second, after earlier data has
    // already gone out.
    QTest::newRow("cut in a later piece") << qint64(1024 * 1024 + 5) << qsizetype(2 * 1024 * 1024);
}

void TestAtomicFile::short_write_keeps_the_old_file() {
    QFETCH(qint64, limit);
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"config.json"_s);
    QVERIFY(write_plain(path, "the user's settings"));
    {
        // The limit lasts as long as this object, so the block has to end before the write is
        // tried again below.
        const ScopedWriteLimitForTesting disk(limit);
        const WriteResult result = write_file_atomically(path, pattern(size, 'a'));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(u"No space left on device"_s), qPrintable(result.error));
    }
    QCOMPARE(read_bytes(path), QByteArray("the user's settings"));
    QCOMPARE(folder_entries(dir.path()), QStringList{u"config.json"_s});
    // The same write goes through once there is room again.
    QVERIFY(write_file_atomically(path, pattern(size, 'a')).ok);
    QCOMPARE(read_bytes(path), pattern(size, 'a'));
}

void TestAtomicFile::full_disk_keeps_the_old_file() {
#ifndef Q_OS_LINUX
    QSKIP("needs a Linux tmpfs");
#else
    const QString mount = QStandardPaths::findExecutable(u"mount"_s);
    const QString umount = QStandardPaths::findExecutable(u"umount"_s);
    QTemporaryDir dir;
    // The mount is tried only when both tools were found, so a file system that could not be
    // unmounted is never mounted.
    if (mount.isEmpty() || umount.isEmpty() ||
        QProcess::execute(mount, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=256k"_s, u"tmpfs"_s, dir.path()}) != 0) {
        QSKIP("cannot mount a small tmpfs here (needs root)");
    }
    // Declared after the folder and so run before the folder is deleted, also when a check returns
    // early. A folder that is still a mount point could not be removed.
    const auto unmount = qScopeGuard([&] { QProcess::execute(umount, {dir.path()}); });

    const QString path = dir.filePath(u"config.json"_s);
    QVERIFY(write_file_atomically(path, "the user's settings").ok);
    // Fill the disk up to the last byte.
    {
        QFile filler(dir.filePath(u"filler"_s));
        // Unbuffered, so that each write reaches the file system and a lack of room shows in its
        // return value rather than at a later flush.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Stops at the first short or failed write. With 256 KiB in all, that takes at most 64
        // blocks of 4096 bytes.
        while (filler.write(block) == block.size()) {
        }
    }
    const WriteResult result = write_file_atomically(path, pattern(64 * 1024, 'a'));
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(u"No space left on device"_s), qPrintable(result.error));
    QCOMPARE(read_bytes(path), QByteArray("the user's settings"));
    // The filler is still there, so the write failed for want of room, and the temporary file it
    // may have begun is gone.
    QCOMPARE(folder_entries(dir.path()), (QStringList{u"config.json"_s, u"filler"_s}));
#endif
}

void TestAtomicFile::stale_temporary_files_are_removed() {
    QTemporaryDir dir;
    const QDateTime hour_ago = QDateTime::currentDateTime().addSecs(-3600);
    // Left by a write the process never finished, by one that may be under way, and files that
    // only look alike.
    const QStringList names = {u".quillmere-old1.tmp"_s, u".quillmere-new1.tmp"_s, u"quillmere-old2.tmp"_s,
                               u".quillmere-old3.txt"_s, u"config.json"_s};
    for (const QString& name : names) {
        QVERIFY(write_plain(dir.filePath(name), "x"));
        // Files with "old" in their name are dated an hour back; the others keep the present time.
        if (name.contains(u"old"_s)) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(hour_ago, QFileDevice::FileModificationTime));
        }
    }
    // Only .quillmere-old1.tmp meets every condition. new1 is too recent, old2 lacks the leading
    // dot, old3 has another extension and config.json has neither the prefix nor the extension.
    QCOMPARE(remove_stale_temporary_files(dir.path()), 1);
    QCOMPARE(folder_entries(dir.path()),
             (QStringList{u".quillmere-new1.tmp"_s, u".quillmere-old3.txt"_s, u"config.json"_s, u"quillmere-old2.tmp"_s}));
}

void TestAtomicFile::folders_made_side_by_side_all_succeed() {
    // The first start: the settings, the log and the queue each make their folder under the same
    // missing parents at the same moment. Every one of them must get its folder.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    constexpr int threads = 6;
    // The race exists only while the shared parents are missing, so each round uses a new base
    // folder, and many rounds raise the chance of meeting it.
    for (int round = 0; round < 40; ++round) {
        const QString base = root.filePath(u"round%1/Orlume/Quillmere"_s.arg(round));
        std::latch start(threads);
        // Each thread writes its own element, which needs no lock. A std::vector<bool> would pack
        // the flags into shared words and make these writes a data race.
        std::array<bool, threads> made{};
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            workers.emplace_back([&, i] {
                // Holds every thread until all six have arrived, so that they start on the missing
                // parents together.
                start.arrive_and_wait();
                made[i] = make_folder_path(base + u"/part%1"_s.arg(i));
            });
        }
        // Destroying a std::jthread joins it, so after this line all results are written and may
        // be read.
        workers.clear();
        for (int i = 0; i < threads; ++i) {
            QVERIFY2(made[i] && QFileInfo(base + u"/part%1"_s.arg(i)).isDir(), qPrintable(u"round %1, folder %2"_s.arg(round).arg(i)));
        }
    }
    // A place no folder can be made stays a failure.
    const QString file = root.filePath(u"a-file"_s);
    QVERIFY(write_plain(file, "x"));
    // The parent is a regular file, so no retry could help; the call has to return false rather
    // than keep trying.
    QVERIFY(!make_folder_path(file + u"/below"_s));
}

void TestAtomicFile::a_file_held_open_for_a_moment_is_still_replaced() {
    // Another program reads the file as it is replaced (a virus scanner, a backup, the user's
    // editor). Windows refuses to replace a file that is open without shared deletion, as Qt and
    // most programs open files: the write waits for it rather than fail.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"queue.json"_s);
    QVERIFY(write_plain(path, "old"));
    // Two parties, the reader and this thread: the write cannot start before the reader has tried
    // to open the file.
    std::latch opened(2);
    bool read_ok = false;
    std::jthread reader([&] {
        QFile file(path);
        read_ok = file.open(QIODevice::ReadOnly);
        // Reached even when the open failed, so the main thread is not left waiting; read_ok
        // reports the failure after the join.
        opened.arrive_and_wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    opened.arrive_and_wait();
    const WriteResult result = write_file_atomically(path, "new");
    // Joined before read_ok is checked, so that the reader has finished with it.
    reader.join();
    QVERIFY(read_ok);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(read_bytes(path), QByteArray("new"));
    QCOMPARE(folder_entries(dir.path()), QStringList{u"queue.json"_s});
}

void TestAtomicFile::a_link_is_followed_only_to_a_file_data() {
    QTest::addColumn<QString>("pointed"); // what the link points to: "file", "fifo", "nothing"
    QTest::addColumn<bool>("followed");
    QTest::newRow("a file: replaced, the link stays") << u"file"_s << true;
    QTest::newRow("nothing yet: made where the link points") << u"nothing"_s << true;
    QTest::newRow("a FIFO: left alone, the link replaced") << u"fifo"_s << false;
}

void TestAtomicFile::a_link_is_followed_only_to_a_file() {
#ifdef Q_OS_WIN
    QSKIP("links and FIFOs are POSIX matters here");
#else
    QFETCH(QString, pointed);
    QFETCH(bool, followed);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"elsewhere"_s));
    const QString target = dir.filePath(u"elsewhere/target"_s);
    // The "nothing" case makes no target, which leaves the link dangling.
    if (pointed == u"file") {
        QVERIFY(write_plain(target, "old"));
    } else if (pointed == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    }
    const QString path = dir.filePath(u"file.json"_s);
    QVERIFY(QFile::link(target, path));

    const WriteResult result = write_file_atomically(path, "new");

    QVERIFY2(result.ok, qPrintable(result.error));
    // Read through the path, so in the followed rows, where the link remains, this also proves
    // that the new bytes reached the target.
    QCOMPARE(read_bytes(path), QByteArray("new"));
    QCOMPARE(QFileInfo(path).isSymLink(), followed);
    if (pointed == u"fifo") {
        struct stat info {};
        // Asks about the target itself: the FIFO must still be there and still be a FIFO, neither
        // deleted nor turned into a regular file.
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }
#endif
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
