/*
 * Pins down the exact output of the helpers that recognise and shorten URLs, clean file names, and
 * format durations, sizes and text for display. Each check is a pair of slots: the _data slot
 * fills a table of inputs and expected results, and its partner fetches one row and compares a
 * single call. The rows share no state, so a case can be added or removed alone. Durations and
 * sizes travel as QVariant because the result depends on the type of the value as well as on its
 * amount.
 */
#include "base/formatting.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// A URL of exactly `length` characters whose every position is recognisable, so a wrong cut shows.
QString numbered_url(int length) {
    QString url = u"https://example.com/"_s;
    while (url.size() < length) {
        // Each digit is its own index modulo 10. The prefix fills indexes 0 to 19, so index 20
        // holds 0 and a URL of 92 characters ends in 1, from index 91.
        url += QString::number(url.size() % 10);
    }
    // Does the cutting when the wanted length is shorter than the 20-character prefix.
    return url.left(length);
}

const QString EMOJI = u"\U0001F600"_s; // one character, two UTF-16 units

} // namespace

class TestFormatting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void is_url_data();
    void is_url();
    void sanitize_filename_data();
    void sanitize_filename();
    void short_url_data();
    void short_url();
    void format_duration_data();
    void format_duration();
    void human_size_data();
    void human_size();
    void displayable_text_data();
    void displayable_text();
};

void TestFormatting::is_url_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("secure scheme in capitals after blanks") << u"  HTTPS://x"_s << true;
    // The prefix alone is enough; no host is required.
    QTest::newRow("bare scheme") << u"http://"_s << true;
    QTest::newRow("no-break space and tab around") << u"\u00a0\thttp://a.b\n"_s << true;
    QTest::newRow("other scheme") << u"ftp://x"_s << false;
    QTest::newRow("one slash") << u"http:/x"_s << false;
    QTest::newRow("scheme in the middle") << u"see https://x"_s << false;
    QTest::newRow("empty") << QString(u""_s) << false;
    QTest::newRow("null") << QString() << false;
}

void TestFormatting::is_url() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    // The :: is needed because the slot of the same name hides the free function inside the class.
    // The other slots here do the same.
    QCOMPARE(::is_url(text), expected);
}

void TestFormatting::sanitize_filename_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The colon becomes "_", and the blanks, dots and replaced question marks at the ends are
    // trimmed away.
    QTest::newRow("blanks, dots and question marks around") << u"  ...My:Video?? "_s << u"My_Video"_s;
    // Replacing and trimming leave nothing here, so the fallback name is used.
    QTest::newRow("only forbidden characters") << u"???"_s << u"archivo"_s;
    QTest::newRow("tab and line breaks between words") << u"a\t\n\nb"_s << u"a b"_s;
    QTest::newRow("null") << QString() << u"archivo"_s;
    QTest::newRow("empty") << u""_s << u"archivo"_s;
    QTest::newRow("one run of mixed forbidden characters") << u"a<>|\\/*\"b"_s << u"a_b"_s;
    QTest::newRow("separate runs stay separate") << u"a:b:c"_s << u"a_b_c"_s;
    // Blanks and forbidden characters form separate runs and do not merge with each other.
    QTest::newRow("forbidden run beside a blank") << u"a : b"_s << u"a _ b"_s;
    QTest::newRow("unicode spaces collapse") << u"a\u00a0\u2003\u3000b\u2028c"_s << u"a b c"_s;
    QTest::newRow("edge characters in any mix") << u"-_. name .-_"_s << u"name"_s;
    QTest::newRow("inner edge characters stay") << u"a - b_c.d"_s << u"a - b_c.d"_s;
    QTest::newRow("other scripts stay") << u"日本語:タイトル"_s << u"日本語_タイトル"_s;
    // Only the escape character itself goes; the "[31m" after it is ordinary text and stays.
    QTest::newRow("control characters dropped: escape, C0, DEL, C1")
        << u"a\u001b[31mb\u0001c\u007fd\u0080e\u009f"_s << u"a[31mbcde"_s;
    // Requires control characters to be dropped before blanks are collapsed; in the other order
    // two blanks would remain.
    QTest::newRow("a control character between blanks leaves one blank") << u"a \u0007 b"_s << u"a b"_s;
    QTest::newRow("only control characters") << u"\u0001\u0002\u007f"_s << u"archivo"_s;
    QTest::newRow("130 characters cut to 120") << QString(130, u'a') << QString(120, u'a');
    // 119 letters and the emoji make 120 characters but 121 UTF-16 units, so a cut by units would
    // split the surrogate pair.
    QTest::newRow("cut counts characters, not UTF-16 units")
        << QString(119, u'a') + EMOJI + u"bbb"_s << QString(119, u'a') + EMOJI;
    // The 120th character is the "-". The name is not trimmed again after the cut.
    QTest::newRow("cut after trimming may end in an edge character")
        << QString(119, u'x') + u"-yz"_s << QString(119, u'x') + u"-"_s;
    // Cutting first would keep three blanks and 117 letters, and so end with 117 instead of 120.
    QTest::newRow("trimming before the cut") << u"   "_s + QString(125, u'z') << QString(120, u'z');
}

void TestFormatting::sanitize_filename() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::sanitize_filename(text), expected);
}

void TestFormatting::short_url_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("max_len");
    QTest::addColumn<QString>("expected");

    const QString u92 = numbered_url(92);
    QTest::newRow("92 characters fit the default") << u92 << 92 << u92;
    const QString u93 = numbered_url(93);
    // The fixed form has 48 + 3 + 36 = 87 characters, whatever the limit is.
    QTest::newRow("93 characters: head 48, dots, tail 36") << u93 << 92 << u93.left(48) + u"..."_s + u93.right(36);
    const QString u100 = numbered_url(100);
    QTest::newRow("long URL under a small limit still gives 87") << u100 << 54
                                                                   << u100.left(48) + u"..."_s + u100.right(36);
    const QString u85 = numbered_url(85);
    QTest::newRow("85 characters take the fixed form") << u85 << 82 << u85.left(48) + u"..."_s + u85.right(36);
    // Shorter than 85: exactly max_len characters, room split 4 : 3 around the dots.
    const QString u60 = numbered_url(60);
    // The dots leave 54 - 3 = 51 characters. Four sevenths is 29.1, rounded up to 30 for the head,
    // and the tail gets the other 21.
    QTest::newRow("60 characters under 54") << u60 << 54 << u60.left(30) + u"..."_s + u60.right(21);
    const QString u84 = numbered_url(84);
    // Here 82 - 3 = 79 characters are left: 45.1 rounds up to 46, and 33 remain for the tail.
    QTest::newRow("84 characters under 82") << u84 << 82 << u84.left(46) + u"..."_s + u84.right(33);
    // A limit of 3 has no room for text beside the dots, so the URL is simply cut.
    QTest::newRow("tiny limit") << u60 << 3 << u60.left(3);
    QTest::newRow("empty URL") << QString() << 10 << QString();

    // 14 + 40 + 10 = 64 characters just fit, although they take 74 UTF-16 units.
    const QString wide = u"https://x.org/"_s + QString(40, u'a') + EMOJI.repeated(10);
    QTest::newRow("length counts characters") << wide << 64 << wide;
    // Of 104 characters the head keeps 48, which is the 14 of the prefix and 34 emoji, and the
    // tail keeps 36 emoji.
    const QString wide_long = u"https://x.org/"_s + EMOJI.repeated(90);
    QTest::newRow("cuts never split a character")
        << wide_long << 92 << u"https://x.org/"_s + EMOJI.repeated(34) + u"..."_s + EMOJI.repeated(36);
}

void TestFormatting::short_url() {
    QFETCH(QString, url);
    QFETCH(int, max_len);
    QFETCH(QString, expected);
    QCOMPARE(::short_url(url, max_len), expected);
}

void TestFormatting::format_duration_data() {
    QTest::addColumn<QVariant>("seconds");
    QTest::addColumn<QString>("expected");
    const QString marker = u"No disponible"_s;
    QTest::newRow("zero") << QVariant(0) << u"00:00"_s;
    QTest::newRow("fraction truncated") << QVariant(59.9) << u"00:59"_s;
    QTest::newRow("a minute and one") << QVariant(61) << u"01:01"_s;
    QTest::newRow("an hour") << QVariant(3600) << u"01:00:00"_s;
    // 3661.99 seconds are 1 hour, 1 minute and 1.99 seconds; the fraction is dropped, not rounded.
    QTest::newRow("hour minute second") << QVariant(3661.99) << u"01:01:01"_s;
    // 360000 / 3600 = 100: hours are padded to two digits but may grow wider, and they do not roll
    // over into days.
    QTest::newRow("a hundred hours") << QVariant(qint64(360000)) << u"100:00:00"_s;
    QTest::newRow("whole number text with blanks") << QVariant(u" 75 "_s) << u"01:15"_s;
    QTest::newRow("signed text") << QVariant(u"+5"_s) << u"00:05"_s;
    QTest::newRow("null") << QVariant() << marker;
    QTest::newRow("letters") << QVariant(u"abc"_s) << marker;
    // Text must be a whole number, although the same value as a double is accepted above.
    QTest::newRow("real number as text") << QVariant(u"59.9"_s) << marker;
    QTest::newRow("empty text") << QVariant(u""_s) << marker;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << marker;
    QTest::newRow("not a number") << QVariant(std::nan("")) << marker;
    QTest::newRow("beyond 64 bits") << QVariant(1e300) << marker;
    QTest::newRow("text beyond 64 bits") << QVariant(u"99999999999999999999"_s) << marker;
    QTest::newRow("negative") << QVariant(-61) << marker;
    // The sign is judged after truncation: -0.5 becomes 0 and is shown, while -61 stays negative
    // and gives the marker.
    QTest::newRow("negative fraction truncates to zero") << QVariant(-0.5) << u"00:00"_s;
}

void TestFormatting::format_duration() {
    QFETCH(QVariant, seconds);
    QFETCH(QString, expected);
    QCOMPARE(::format_duration(seconds), expected);
}

void TestFormatting::human_size_data() {
    QTest::addColumn<QVariant>("bytes");
    QTest::addColumn<QString>("expected");
    const QString marker = u"No disponible"_s;
    const double kib = 1024.0;
    // A numeric zero or false means the size is unknown, unlike the text "0" further down.
    QTest::newRow("zero") << QVariant(0) << marker;
    QTest::newRow("real zero") << QVariant(0.0) << marker;
    QTest::newRow("false") << QVariant(false) << marker;
    QTest::newRow("empty text") << QVariant(u""_s) << marker;
    QTest::newRow("null") << QVariant() << marker;
    QTest::newRow("letters") << QVariant(u"big"_s) << marker;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << marker;
    QTest::newRow("one byte") << QVariant(1) << u"1.0 B"_s;
    QTest::newRow("one and a half KB") << QVariant(1536) << u"1.5 KB"_s;
    QTest::newRow("one MB") << QVariant(qint64(1024 * 1024)) << u"1.0 MB"_s;
    // 1023.96 is below 1024, so it stays in bytes, and rounding to one decimal then gives 1024.0.
    QTest::newRow("unit chosen before rounding") << QVariant(1023.96) << u"1024.0 B"_s;
    QTest::newRow("five TB") << QVariant(5 * kib * kib * kib * kib) << u"5.0 TB"_s;
    QTest::newRow("past TB stays TB") << QVariant(kib * kib * kib * kib * kib) << u"1024.0 TB"_s;
    // 0.25 and 0.75 are exact in binary, so they are true ties and go to the even digit: 0.2 and
    // 0.8.
    QTest::newRow("exact half to even, down") << QVariant(0.25) << u"0.2 B"_s;
    QTest::newRow("exact half to even, up") << QVariant(0.75) << u"0.8 B"_s;
    // 1280 / 1024 = 1.25, again an exact tie, and 2 is the even digit.
    QTest::newRow("1.25 KB goes down") << QVariant(1280) << u"1.2 KB"_s;
    QTest::newRow("number as text") << QVariant(u" 2048 "_s) << u"2.0 KB"_s;
    QTest::newRow("zero as text is a value") << QVariant(u"0"_s) << u"0.0 B"_s;
    QTest::newRow("true counts as one") << QVariant(true) << u"1.0 B"_s;
    // A negative value is below 1024 from the start, so it is never divided into a larger unit.
    QTest::newRow("negative") << QVariant(-2048) << u"-2048.0 B"_s;
}

void TestFormatting::human_size() {
    QFETCH(QVariant, bytes);
    QFETCH(QString, expected);
    QCOMPARE(::human_size(bytes), expected);
}

void TestFormatting::displayable_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line_break");
    QTest::addColumn<QString>("expected");
    const QString one_line = u" "_s;
    const QString bad = u"\uFFFD"_s;

    QTest::newRow("ordinary text, every script") << u"Título «largo» 動画 🎬 עברית العربية"_s << one_line
                                                << u"Título «largo» 動画 🎬 עברית العربية"_s;
    // The zero-width joiner is invisible too, but replacing it would break the emoji into two.
    QTest::newRow("joiners inside an emoji stay") << u"👩\u200D💻"_s << one_line << u"👩\u200D💻"_s;
    QTest::newRow("a title turned round by a right-to-left override")
        << u"harmless \u202Egpj.exe"_s << one_line << u"harmless "_s + bad + u"gpj.exe"_s;
    // Twelve controls give twelve replacements, one for each, with no merging of runs.
    QTest::newRow("every bidirectional control")
        << u"a\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069b"_s << one_line
        << u"a"_s + QString(12, QChar(0xFFFD)) + u"b"_s;
    QTest::newRow("terminal colour escapes") << u"\x1b" u"[31mred\x1b" u"[0m"_s << one_line
                                             << bad + u"[31mred"_s + bad + u"[0m"_s;
    // The literal is split because a \x escape takes in all hex digits that follow, and "b" is
    // one. The _s suffix passes the length on, so the nul does not end the string.
    QTest::newRow("C0 controls: nul, bell, backspace")
        << QString(u"a\x00" u"b\x07" u"c\x08" u"d"_s) << one_line << u"a"_s + bad + u"b"_s + bad + u"c"_s + bad + u"d"_s;
    QTest::newRow("delete and C1 controls") << u"a\x7f" u"b\u009b" u"c\u0090" u"d"_s << one_line
                                            << u"a"_s + bad + u"b"_s + bad + u"c"_s + bad + u"d"_s;
    QTest::newRow("a tab is a space") << u"a\tb"_s << one_line << u"a b"_s;
    // "\r\n" counts as one break, so a single blank stands between 2 and 3.
    QTest::newRow("line breaks of every kind on one line")
        << u"1\n2\r\n3\r4\x0b" u"5\x0c" u"6\u0085" u"7\u2028" u"8\u2029" u"9"_s << one_line << u"1 2 3 4 5 6 7 8 9"_s;
    // The visible mark takes the place of the line break, so the forged entry cannot begin a line
    // of its own.
    QTest::newRow("a forged log entry stays in its line")
        << u"ok\n[12:00:00] ERROR: forged"_s << u" ⏎ "_s << u"ok ⏎ [12:00:00] ERROR: forged"_s;
    // With "\n" as the replacement the different breaks are unified, while the escape at the end
    // is still replaced.
    QTest::newRow("lines kept where a text has several")
        << u"one\r\ntwo\rthree\u2028" u"four\x1b"_s << u"\n"_s << u"one\ntwo\nthree\nfour"_s + bad;
    QTest::newRow("empty") << QString() << one_line << QString();
}

void TestFormatting::displayable_text() {
    QFETCH(QString, text);
    QFETCH(QString, line_break);
    QFETCH(QString, expected);
    QCOMPARE(::displayable_text(text, line_break), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFormatting)
#include "test_formatting.moc"
