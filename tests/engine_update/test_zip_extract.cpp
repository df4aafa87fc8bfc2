/*
 * Runs extract_zip over archives that are built in memory or read from fixtures, and checks both
 * the result it reports and what it leaves on disk. Each data function supplies whole archives as
 * bytes; the test writes them to a temporary folder, makes the destination and extracts. Good
 * archives must give exactly the expected tree. Hostile ones must give one particular fault and
 * leave nothing outside the destination, though files inside it are tolerated. Most hostile rows
 * change one thing in a good entry, so the fault can be traced to that change.
 */
#include "engine_update/zip_extract.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Lets a ZipFault travel through the test table, where QTest stores each cell as a QVariant.
Q_DECLARE_METATYPE(ZipFault)

namespace {

using Entries = std::vector<ZipEntry>;

ZipEntry entry(const QByteArray& name, const QByteArray& data, bool deflate = true) {
    ZipEntry made;
    made.name = name;
    made.data = data;
    made.deflate = deflate;
    return made;
}

// The directory type is in the mode's upper bits (040000), with permissions 0755 below it. The
// entry has no data, so it is stored rather than deflated.
ZipEntry folder(const QByteArray& name) {
    ZipEntry made = entry(name, {}, false);
    made.unix_mode = 040755;
    return made;
}

// Everything below `root`, as "path" for files and "path/" for folders, sorted.
QStringList listing(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Hidden and system entries are listed too, so a stray file cannot escape the comparison by
    // its attributes. The slash added to folders tells an empty folder from an empty file of the
    // same name.
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        found << (it.fileInfo().isDir() ? relative + u'/' : relative);
    }
    found.sort();
    return found;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty. Callers that must tell the two apart check for
    // emptiness themselves, as the good-archive test does with its fixtures.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that deflates well, and is large enough to take several rounds of the inflater.
QByteArray repetitive(qsizetype size) {
    QByteArray text;
    // The text repeats every 97 lines, which is 3,094 bytes and well inside deflate's 32 KB
    // window, so it shrinks a great deal.
    for (int line = 0; text.size() < size; ++line) {
        text += "line " + QByteArray::number(line % 97) + " of the engine's library\n";
    }
    // The loop stops only after a whole line has passed the size, so the surplus is cut to give
    // exactly the length asked for.
    return text.left(size);
}

QByteArray fixture(const QString& name) {
    return read_all(fixture_path(name));
}

// The library file of the fixtures made by other zip writers.
QByteArray fixture_library() {
    // Must match the python3.dll packed in the fixture archives byte for byte. Changing this text
    // or the line count means making those archives again.
    QByteArray text;
    for (int line = 0; line < 4000; ++line) {
        text += "line " + QByteArray::number(line % 97) + " of the library\n";
    }
    return text;
}

} // namespace

// Unpacking an archive that came from outside: what it may hold, and all it may not.
class TestZipExtract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void good_archives_unpack_as_they_are_data();
    void good_archives_unpack_as_they_are();
    void hostile_archives_are_refused_data();
    void hostile_archives_are_refused();
};

void TestZipExtract::good_archives_unpack_as_they_are_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("library"); // _internal/python3.dll as unpacked; empty: none
    const QByteArray library = repetitive(300 * 1024);
    // In the order listing() sorts them: a folder comes before its contents, and "_" sorts before
    // "y".
    const QStringList folder_build = {u"_internal/"_s, u"_internal/lib/"_s, u"_internal/lib/module.pyd"_s,
                                      u"_internal/python3.dll"_s, u"yt-dlp.exe"_s};
    QTest::newRow("stored file") << build_zip({entry("yt-dlp.exe", "MZ program", false)})
                                 << QStringList{u"yt-dlp.exe"_s} << QByteArray();
    // Only _internal/ has an entry of its own. The folders lib/ and lib/deep/ appear solely in a
    // file's path, so the extractor has to create them.
    QTest::newRow("deflated files in folders, the folders listed or not")
        << build_zip({entry("yt-dlp.exe", "MZ program"), folder("_internal/"),
                      entry("_internal/python3.dll", library), entry("_internal/lib/deep/module.pyd", "pyd")})
        << QStringList{u"_internal/"_s, u"_internal/lib/"_s, u"_internal/lib/deep/"_s,
                       u"_internal/lib/deep/module.pyd"_s, u"_internal/python3.dll"_s, u"yt-dlp.exe"_s}
        << library;
    QTest::newRow("empty file, made on Windows") << build_zip({[] {
        ZipEntry empty = entry("empty.txt", {}, false);
        // A mode of zero carries no Unix file type at all, and must still be taken as an ordinary
        // file.
        empty.unix_mode = 0;
        return empty;
    }()}) << QStringList{u"empty.txt"_s} << QByteArray();
    // The archive begins after 23 bytes of script text, so a reader that expects a zip signature
    // at byte 0 would refuse it.
    QTest::newRow("after a launcher line (a zipapp)")
        << build_zip({entry("__main__.py", "print('2099.01.01')\n")}, "#!/usr/bin/env python3\n")
        << QStringList{u"__main__.py"_s} << QByteArray();
    // Made by other writers: Info-ZIP's zip (extra fields, longer in the local headers, stored
    // and deflated files, folder entries) and Python's zipfile writing to a stream (sizes and
    // CRC-32 in data descriptors after the data, zero in the local headers).
    QTest::newRow("made by Info-ZIP") << fixture(u"folder-build-infozip.zip"_s) << folder_build
                                      << fixture_library();
    QTest::newRow("streamed, with data descriptors")
        << fixture(u"folder-build-streamed.zip"_s) << folder_build << fixture_library();
}

void TestZipExtract::good_archives_unpack_as_they_are() {
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, library);
    // A fixture that is missing reads as empty bytes; this stops the case here instead of blaming
    // the extractor.
    QVERIFY(!archive.isEmpty());
    QTemporaryDir work;
    const QString path = work.filePath(u"build.zip"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archive);
    // Closing flushes the buffered bytes, so extract_zip finds the complete archive when it opens
    // the path.
    file.close();
    const QString destination = work.filePath(u"out"_s);
    QVERIFY(QDir().mkdir(destination));

    const ZipExtractResult result = extract_zip(path, destination);
    QVERIFY2(result.ok(), qPrintable(result.error));
    // The whole tree is compared, so an extra file fails the case as surely as a missing one.
    QCOMPARE(listing(destination), expected);
    if (!library.isEmpty()) {
        QCOMPARE(read_all(QDir(destination).filePath(u"_internal/python3.dll"_s)), library);
        // Only the first ten bytes are compared, the length of "MZ program", so a fixture's
        // program may go on after them.
        QCOMPARE(read_all(QDir(destination).filePath(u"yt-dlp.exe"_s)).left(10), QByteArray("MZ program"));
    }
}

void TestZipExtract::hostile_archives_are_refused_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<ZipFault>("fault");
    const ZipEntry good = entry("yt-dlp.exe", "MZ program");
    // Works on a copy, so one row's damage never reaches the next. The archive holds the spoilt
    // entry alone.
    const auto spoilt = [&good](const std::function<void(ZipEntry&)>& spoil) {
        ZipEntry made = good;
        spoil(made);
        return build_zip({made});
    };
    // Puts an ordinary yt-dlp.exe first and the name under test second. The clash in the "same
    // name in other case" row depends on that first entry.
    const auto named = [&good](const QByteArray& name) {
        ZipEntry made = good;
        made.name = name;
        return build_zip({good, made});
    };

    QTest::newRow("parent folder") << named("../evil.exe") << ZipFault::UnsafeName;
    // Goes into _internal, back up to the destination, then once more to its parent, so looking
    // only at the start of the name would miss it.
    QTest::newRow("parent folder further in") << named("_internal/../../evil.exe") << ZipFault::UnsafeName;
    QTest::newRow("absolute path") << named("/tmp/evil.exe") << ZipFault::UnsafeName;
    QTest::newRow("drive letter") << named("C:/Windows/evil.exe") << ZipFault::UnsafeName;
    QTest::newRow("drive-relative") << named("C:evil.exe") << ZipFault::UnsafeName;
    QTest::newRow("backslash climbing") << named("..\\evil.exe") << ZipFault::UnsafeName;
    QTest::newRow("backslash root") << named("\\evil.exe") << ZipFault::UnsafeName;
    QTest::newRow("alternate stream") << named("yt-dlp.exe:stream") << ZipFault::UnsafeName;
    QTest::newRow("dot that Windows drops") << named("_internal./x.dll") << ZipFault::UnsafeName;
    QTest::newRow("same name in other case") << named("YT-DLP.EXE") << ZipFault::UnsafeName;
    // Windows reserves device names even when an extension follows, so nul.dll is no ordinary file
    // there.
    QTest::newRow("device name") << named("_internal/nul.dll") << ZipFault::UnsafeName;
    QTest::newRow("wildcard") << named("_internal/*.dll") << ZipFault::UnsafeName;
    QTest::newRow("control character") << named(QByteArray("a\x01.dll")) << ZipFault::UnsafeName;
    // The mode's type bits (0120000) mark a link, and a link's data is its target. Files later
    // written through _internal would land three levels up.
    QTest::newRow("symbolic link") << spoilt([](ZipEntry& made) {
        made.name = "_internal";
        made.data = "../../..";
        made.unix_mode = 0120777;
    }) << ZipFault::Link;
    QTest::newRow("bad CRC-32") << spoilt([](ZipEntry& made) { made.crc = 0x12345678U; }) << ZipFault::BadChecksum;
    // 100,000 bytes come out where 1,000 were declared. The expected fault is TooLarge, so output
    // has to be measured against the declared size, not just against the general caps.
    QTest::newRow("inflates to more than it says")
        << spoilt([](ZipEntry& made) {
               made.data = repetitive(100000);
               made.size = 1000;
           })
        << ZipFault::TooLarge;
    // The ten bytes of "MZ program" fall short of the 50 declared.
    QTest::newRow("inflates to less than it says") << spoilt([](ZipEntry& made) { made.size = 50; })
                                                   << ZipFault::Corrupt;
    QTest::newRow("stored with two sizes") << spoilt([](ZipEntry& made) {
        made.deflate = false;
        made.size = 3;
    }) << ZipFault::Corrupt;
    // Declares 300 MiB over ten real bytes. Inflating first would end in Corrupt, as in the row
    // for too little data, so the declared size must be judged before that.
    QTest::newRow("larger than the cap per file") << spoilt([](ZipEntry& made) { made.size = 300U << 20; })
                                                  << ZipFault::TooLarge;
    // Three entries of 190 MiB declare 570 MiB together, each with one byte of data. Unpacking
    // a.dll first would report Corrupt, so the sum has to be checked before the first entry is
    // inflated.
    QTest::newRow("larger than the cap together")
        << build_zip({[] {
                          ZipEntry big = entry("a.dll", "a");
                          big.size = 190U << 20;
                          return big;
                      }(),
                      [] {
                          ZipEntry big = entry("b.dll", "b");
                          big.size = 190U << 20;
                          return big;
                      }(),
                      [] {
                          ZipEntry big = entry("c.dll", "c");
                          big.size = 190U << 20;
                          return big;
                      }()})
        << ZipFault::TooLarge;
    QTest::newRow("encrypted") << spoilt([](ZipEntry& made) { made.flags = 1; }) << ZipFault::Unsupported;
    QTest::newRow("bzip2") << spoilt([](ZipEntry& made) { made.method = 12; }) << ZipFault::Unsupported;
    // The data is left as it is but labelled deflate. The first byte, 0x07, is binary 111: last
    // block, then block type 3, which deflate reserves.
    QTest::newRow("not deflate data") << spoilt([](ZipEntry& made) {
        made.data = "\x07 a block of the reserved type";
        made.deflate = false;
        made.method = 8;
    }) << ZipFault::Corrupt;

    const QByteArray whole = build_zip({good, entry("_internal/a.dll", "library")});
    // The signatures of the first central directory header and of the end record. The rows below
    // cut or patch the archive at offsets counted from these two.
    const qsizetype directory = whole.indexOf("PK\x01\x02");
    const qsizetype end = whole.indexOf("PK\x05\x06");
    // Keeps 20 bytes of the first directory header, whose fixed part is 46 bytes long, and puts
    // the intact end record straight after it.
    QTest::newRow("central directory cut short")
        << QByteArray(whole.left(directory + 20) + whole.mid(end)) << ZipFault::Corrupt;
    // Leaves 10 of the end record's 22 bytes.
    QTest::newRow("end record cut off") << whole.left(end + 10) << ZipFault::NotAnArchive;
    QByteArray claims_more = whole;
    claims_more[end + 8] = 3; // three entries on this disk, and
    claims_more[end + 10] = 3; // three in all, where the directory holds two
    QTest::newRow("directory holds fewer entries than the end record says") << claims_more << ZipFault::Corrupt;
    QByteArray outside = whole;
    // The header offset is four little-endian bytes starting at 42, so byte 44 is the third. The
    // first entry lies at 0, which makes the patched offset 0x7f0000, over 8 million.
    outside[directory + 44] = '\x7f'; // the first entry's local header, far past the data
    QTest::newRow("entry outside the archive") << outside << ZipFault::Corrupt;
    QTest::newRow("not an archive") << QByteArray("MZ just a program, no archive at all") << ZipFault::NotAnArchive;
}

void TestZipExtract::hostile_archives_are_refused() {
    QFETCH(QByteArray, archive);
    QFETCH(ZipFault, fault);
    QTemporaryDir work;
    const QString path = work.filePath(u"build.zip"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    // Two levels down, so a name that climbs one or two folders still lands inside the temporary
    // folder, where the listing below will show it.
    const QString destination = work.filePath(u"deep/out"_s);
    QVERIFY(QDir().mkpath(destination));

    const ZipExtractResult result = extract_zip(path, destination);
    // The exact fault counts, not just a refusal: an archive turned down for the wrong reason
    // would leave the intended check untested.
    QVERIFY2(result.fault == fault, qPrintable(result.error));
    QVERIFY(!result.error.isEmpty());
    // Nothing outside the destination, whatever was written inside before the fault.
    QCOMPARE(listing(work.path()).filter(QRegularExpression(u"^(?!deep/out/.)"_s)),
             (QStringList{u"build.zip"_s, u"deep/"_s, u"deep/out/"_s}));
}

QTEST_GUILESS_MAIN(TestZipExtract)
#include "test_zip_extract.moc"
