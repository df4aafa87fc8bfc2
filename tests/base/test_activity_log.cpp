/*
 * Checks the text helpers of the activity log against tables of cases: building one log entry from
 * a message and a time, telling whether a line reports an error, and bounding and rounding a
 * percentage. Qt Test calls each data function first and then runs the function of the same name
 * once per row. The rows share no state, so a new case needs only a new row.
 */
#include "base/activity_log.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

class TestActivityLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void log_line_data();
    void log_line();
    void error_line_data();
    void error_line();
    void percent_data();
    void percent();
};

void TestActivityLog::log_line_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single digits padded") << QTime(9, 5, 3) << u"hola"_s << u"[09:05:03] hola\n"_s;
    QTest::newRow("afternoon in 24 hours") << QTime(23, 59, 59) << u"x"_s << u"[23:59:59] x\n"_s;
    QTest::newRow("midnight") << QTime(0, 0, 0) << u""_s << u"[00:00:00] \n"_s;
    QTest::newRow("milliseconds are not shown") << QTime(12, 0, 1, 999) << u"y"_s << u"[12:00:01] y\n"_s;
    // Only the first line carries the time; the second follows bare, and the closing line feed
    // still ends the entry.
    QTest::newRow("line breaks stay inside one entry") << QTime(1, 2, 3) << u"a\nb"_s << u"[01:02:03] a\nb\n"_s;
    // The pair \r\n counts as one break, so three breaks give four lines without a blank one.
    QTest::newRow("line breaks of every kind as line feeds")
        << QTime(1, 2, 3) << u"a\r\nb\rc\u2028" u"d"_s << u"[01:02:03] a\nb\nc\nd\n"_s;
    // The escape character and U+202E each become U+FFFD, while the harmless-looking rest, such as
    // "[2J", stays as plain text.
    QTest::newRow("terminal escapes and reordering marks are shown, not obeyed")
        << QTime(1, 2, 3) << u"\x1b" u"[2Jharmless \u202Egpj.exe"_s << u"[01:02:03] \uFFFD[2Jharmless \uFFFDgpj.exe\n"_s;
}

void TestActivityLog::log_line() {
    QFETCH(QTime, time);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(make_log_line(message, time), expected);
}

void TestActivityLog::error_line_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("expected");
    QTest::newRow("spanish failure text") << u"[10:00:00] Falló con firefox: timeout\n"_s << true;
    // "Failed" is not among the words looked for; the next row counts as an error through "Error"
    // alone.
    QTest::newRow("english failure without the word error") << u"[10:00:00] Failed with firefox: timeout\n"_s
                                                           << false;
    QTest::newRow("english failure carrying an error") << u"Failed with auto: HTTP Error 404\n"_s << true;
    QTest::newRow("lower-case accented") << u"la descarga falló"_s << true;
    QTest::newRow("fallido") << u"3 enlaces fallidos"_s << true;
    QTest::newRow("dotless i upper-cases to I") << u"fallıdo"_s << true;
    QTest::newRow("fixed link error form") << u"ERROR ENLACE 2: nope"_s << true;
    QTest::newRow("word inside another") << u"terrorific"_s << true;
    QTest::newRow("accent missing") << u"fallo de red"_s << false;
    // O followed by a combining accent looks like the accented letter but is two characters, and
    // the text is not normalised before the search.
    QTest::newRow("decomposed accent is another text") << u"FALLO\u0301"_s << false;
    QTest::newRow("ordinary line") << u"[10:00:00] Descarga completada\n"_s << false;
}

void TestActivityLog::error_line() {
    QFETCH(QString, line);
    QFETCH(bool, expected);
    QCOMPARE(is_error_line(line), expected);
}

void TestActivityLog::percent_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("clamped");
    QTest::addColumn<QString>("text");
    const double inf = std::numeric_limits<double>::infinity();
    // Exact halves go to the even neighbour: 48.5 gives 48, 49.5 gives 50 and 0.5 gives 0.
    QTest::newRow("half goes down to even") << 48.5 << 48.5 << u"48%"_s;
    QTest::newRow("half goes up to even") << 49.5 << 49.5 << u"50%"_s;
    QTest::newRow("half below one") << 0.5 << 0.5 << u"0%"_s;
    QTest::newRow("just over half") << 48.500001 << 48.500001 << u"49%"_s;
    QTest::newRow("above 100") << 250.0 << 100.0 << u"100%"_s;
    QTest::newRow("below 0") << -3.0 << 0.0 << u"0%"_s;
    QTest::newRow("rounds up to 100") << 99.6 << 99.6 << u"100%"_s;
    // Every ordering comparison with NaN is false, so a plain bounds check would let it through;
    // it has to end as 0.
    QTest::newRow("not a number") << std::nan("") << 0.0 << u"0%"_s;
    QTest::newRow("infinity") << inf << 100.0 << u"100%"_s;
    QTest::newRow("minus infinity") << -inf << 0.0 << u"0%"_s;
    // The two zeros compare equal, so it is the text column that would show a stray minus sign.
    QTest::newRow("negative zero") << -0.0 << 0.0 << u"0%"_s;
}

void TestActivityLog::percent() {
    QFETCH(double, value);
    QFETCH(double, clamped);
    QFETCH(QString, text);
    QCOMPARE(clamp_percent(value), clamped);
    // Takes the raw value, not the clamped one, so percent_text must bound its input itself: 250
    // has to read 100%.
    QCOMPARE(percent_text(value), text);
}

QTEST_GUILESS_MAIN(TestActivityLog)
#include "test_activity_log.moc"
