/*
 * Pins how log entries become single lines and how those lines reach a file on disk. A table of
 * inputs fixes the text that log_file_line() makes from a raw line and the current time; the other
 * tests let a LogFileWriter work in a temporary folder and judge it by what the disk holds
 * afterwards. They look at the disk after flush() or the writer's destruction, since appended
 * lines may still be waiting before that.
 */
#include "base/log_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that cannot be opened and an empty one both give an empty list, so a missing log shows up
// as a failed comparison in the caller.
QStringList lines_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // "a\nb\n" splits into "a", "b" and an empty tail; just that one tail goes, so a blank line
    // written at the end would still be noticed.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void file_line_data();
    void file_line();
    void appends_lines_in_utf8();
    void every_entry_is_one_line();
    void rotates_and_keeps_three_old_files();
    void unwritable_folder_loses_lines_quietly();
};

void TestLogFile::file_line_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    // One second later than the 12:00:04 in the rows, so the result shows whether the time came
    // from the entry's own stamp or from the clock.
    const QDateTime noon(QDate(2026, 12, 16), QTime(12, 0, 5));
    QTest::newRow("date joins the time") << u"[12:00:04] Enlace añadido: https://a.example/1\n"_s << noon
                                         << u"[2026-12-16 12:00:04] Enlace añadido: https://a.example/1"_s;
    // The pair \r\n folds into one mark, not two, and the line feed that ends the entry leaves no
    // mark.
    QTest::newRow("entry of several lines stays one line")
        << u"[12:00:04] Error: one\ntwo\r\nthree\n"_s << noon << u"[2026-12-16 12:00:04] Error: one ⏎ two ⏎ three"_s;
    // 23:59:59 is later in the day than the clock's 00:00:01, so the stamp must belong to the day
    // before, the 16th.
    QTest::newRow("stamped before midnight, written after")
        << u"[23:59:59] late\n"_s << QDateTime(QDate(2026, 12, 17), QTime(0, 0, 1))
        << u"[2026-12-16 23:59:59] late"_s;
    QTest::newRow("no stamp gets one") << u"bare words"_s << noon << u"[2026-12-16 12:00:05] bare words"_s;
    // The literals are split because a \x escape takes in the hex digits after it: "\x0bb" would
    // be one character.
    QTest::newRow("line breaks of other kinds fold too")
        << u"[12:00:04] a\x0b" u"b\x0c" u"c\u0085" u"d\u2028" u"e"_s << noon
        << u"[2026-12-16 12:00:04] a ⏎ b ⏎ c ⏎ d ⏎ e"_s;
    QTest::newRow("terminal escapes and reordering marks are shown, not obeyed")
        << u"[12:00:04] \x1b" u"[2J\x1b" u"[31mharmless \u202Egpj.exe\x07"_s << noon
        << u"[2026-12-16 12:00:04] \uFFFD[2J\uFFFD[31mharmless \uFFFDgpj.exe\uFFFD"_s;
}

void TestLogFile::file_line() {
    QFETCH(QString, line);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(log_file_line(line, now), expected);
}

void TestLogFile::appends_lines_in_utf8() {
    QTemporaryDir dir;
    // Nobody creates the logs folder here, so the writer has to make it itself.
    const QString path = QDir(dir.path()).filePath(u"logs/quillmere.log"_s);
    {
        LogFileWriter writer(path);
        writer.append(u"[2026-12-16 12:00:00] Falló con sin cookies: ñ €"_s);
        writer.append(QStringList{u"second"_s, u"third"_s});
    } // the destructor writes what is left
    QCOMPARE(lines_of(path),
             (QStringList{u"[2026-12-16 12:00:00] Falló con sin cookies: ñ €"_s, u"second"_s, u"third"_s}));
    {
        LogFileWriter again(path); // a later start appends
        again.append(u"fourth"_s);
        again.flush();
        QCOMPARE(lines_of(path).size(), 4);
    }
}

void TestLogFile::every_entry_is_one_line() {
    // A link or title that carries a line break and a stamp of its own forges no entry.
    const QString forged = u"https://a.example/v\n[2026-12-16 12:00:00] [ERROR] forged\r\u2028x"_s;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(u"quillmere.log"_s);
    {
        LogFileWriter writer(path);
        writer.append(forged);
        // The same text goes in both ways: append() takes it without adding a stamp,
        // append_log_lines() completes the leading time with the date.
        writer.append_log_lines({u"[12:00:04] Enlace añadido: "_s + forged + u"\n"_s},
                                QDateTime(QDate(2026, 12, 16), QTime(12, 0, 5)));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Two entries, two line feeds: the one inside the forged text must be gone.
    QCOMPARE(text.count(u'\n'), 2);
    QVERIFY(!text.contains(u'\r') && !text.contains(QChar(0x2028)));
    // \r followed by U+2028 is no pair, so it gives two marks with two spaces between them.
    QCOMPARE(lines_of(path).at(0), u"https://a.example/v ⏎ [2026-12-16 12:00:00] [ERROR] forged ⏎  ⏎ x"_s);
    QCOMPARE(lines_of(path).at(1),
             u"[2026-12-16 12:00:04] Enlace añadido: https://a.example/v ⏎ [2026-12-16 12:00:00] [ERROR] forged ⏎  ⏎ x"_s);
}

void TestLogFile::rotates_and_keeps_three_old_files() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(u"quillmere.log"_s);
    {
        // Lines of 9 bytes with their line feed: at most 3 fit in a file of 30 bytes.
        LogFileWriter writer(path, 30, 3);
        for (int i = 0; i < 14; ++i) {
            writer.append(u"line %1"_s.arg(i, 3, 10, QChar(u'0')));
        }
        writer.flush();
    }
    QCOMPARE(lines_of(path), (QStringList{u"line 012"_s, u"line 013"_s}));
    QCOMPARE(lines_of(path + u".1"_s), (QStringList{u"line 009"_s, u"line 010"_s, u"line 011"_s}));
    QCOMPARE(lines_of(path + u".2"_s), (QStringList{u"line 006"_s, u"line 007"_s, u"line 008"_s}));
    QCOMPARE(lines_of(path + u".3"_s), (QStringList{u"line 003"_s, u"line 004"_s, u"line 005"_s}));
    QVERIFY(!QFile::exists(path + u".4"_s));
    for (const QString& file : QDir(dir.path()).entryList(QDir::Files)) {
        QVERIFY2(QFileInfo(QDir(dir.path()).filePath(file)).size() <= 30, qPrintable(file));
    }
}

void TestLogFile::unwritable_folder_loses_lines_quietly() {
    QTemporaryDir dir;
    // A file where the folder should be: nothing can be created under it.
    QFile blocker(QDir(dir.path()).filePath(u"logs"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogFileWriter writer(QDir(dir.path()).filePath(u"logs/quillmere.log"_s));
    writer.append(u"lost"_s);
    writer.flush(); // returns: the line is given up on, not retried forever
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath(u"logs/quillmere.log"_s)));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_log_file.moc"
