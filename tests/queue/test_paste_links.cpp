// Pasted and dropped text into links: trimming of sentence punctuation, the https:// added to
// bare hosts, refused pieces, and the status that reports them.
#include "queue/paste_links.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Both tests are table-driven: Qt Test calls the slot ending in _data first, then runs its partner
// once for each row that slot added.
class TestPasteLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pieces_data();
    void pieces();
    void status_text_data();
    void status_text();
};

// The refused column holds pieces as they were typed: "(see" keeps its bracket and "Look:" its
// colon, so trimming shows in accepted links alone.
void TestPasteLinks::pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("refused");

    const QString clip = u"https://example.com/clip.html"_s;
    QTest::newRow("one link as before") << clip << QStringList{clip} << QStringList{};
    QTest::newRow("sentence comma") << u"Look: "_s + clip + u","_s << QStringList{clip} << QStringList{u"Look:"_s};
    // Tails of several characters prove that trimming repeats: for !?". four characters must go
    // before the link is reached. A closing bracket goes too when the link holds no opening one.
    for (const QString& tail : {u"."_s, u";"_s, u":"_s, u"!"_s, u"?"_s, u"\""_s, u"'"_s, u"),"_s, u"]."_s,
                                u">"_s, u"!?\"."_s}) {
        QTest::addRow("trailing %s", qPrintable(tail)) << clip + tail << QStringList{clip} << QStringList{};
    }
    QTest::newRow("bracketed link") << u"(see "_s + clip + u")"_s << QStringList{clip} << QStringList{u"(see"_s};
    QTest::newRow("angle quoted") << u"<"_s + clip + u">"_s << QStringList{clip} << QStringList{};
    // The final dot is dropped, but the bracket before it stays because its partner is inside the
    // link. Cutting every closing bracket would break such addresses.
    QTest::newRow("balanced bracket stays")
        << u"https://en.wikipedia.org/wiki/Foo_(bar)."_s << QStringList{u"https://en.wikipedia.org/wiki/Foo_(bar)"_s}
        << QStringList{};
    QTest::newRow("balanced square stays") << u"https://h.io/a[1]"_s << QStringList{u"https://h.io/a[1]"_s}
                                           << QStringList{};
    // Just the last comma goes; the list and index parameters reach the result untouched.
    QTest::newRow("query kept whole")
        << u"https://www.youtube.com/watch?v=abc&list=PL1&index=2,"_s
        << QStringList{u"https://www.youtube.com/watch?v=abc&list=PL1&index=2"_s} << QStringList{};
    QTest::newRow("www gets https") << u"www.example.com/v"_s << QStringList{u"https://www.example.com/v"_s}
                                    << QStringList{};
    // The www prefix is recognised in capitals and needs no path. The host keeps its letter case,
    // and the scheme is put in front after the dot is trimmed.
    QTest::newRow("www without path") << u"WWW.Example.com."_s << QStringList{u"https://WWW.Example.com"_s}
                                      << QStringList{};
    QTest::newRow("bare host with path") << u"example.com/v/1"_s << QStringList{u"https://example.com/v/1"_s}
                                         << QStringList{};
    QTest::newRow("bare host with port") << u"media.example.org:8080/a"_s
                                         << QStringList{u"https://media.example.org:8080/a"_s} << QStringList{};
    // Without a path, a port or www, a dotted word is too ambiguous to take as a link, so it is
    // reported as refused.
    QTest::newRow("bare host without path is a word") << u"example.com"_s << QStringList{} << QStringList{u"example.com"_s};
    // A dot and a slash are not enough by themselves to make a piece a link.
    QTest::newRow("file name is not a host") << u"notes.txt/"_s << QStringList{} << QStringList{u"notes.txt/"_s};
    QTest::newRow("scheme alone") << u"https://"_s << QStringList{} << QStringList{u"https://"_s};
    QTest::newRow("other scheme") << u"ftp://example.com/a"_s << QStringList{} << QStringList{u"ftp://example.com/a"_s};
    QTest::newRow("capital scheme kept") << u"HTTPS://Example.com/A"_s << QStringList{u"HTTPS://Example.com/A"_s}
                                         << QStringList{};
    // Parsing keeps order and repeats, so a.io/1 comes out twice; telling duplicates apart is left
    // to the queue. Newline, space and tab all separate pieces, and the comma falls to the
    // trimming.
    QTest::newRow("list with duplicates and words")
        << u"https://a.io/1\nhttps://a.io/2, https://a.io/1\tnope"_s
        << QStringList{u"https://a.io/1"_s, u"https://a.io/2"_s, u"https://a.io/1"_s} << QStringList{u"nope"_s};
    QTest::newRow("only punctuation") << u"-- ..."_s << QStringList{} << QStringList{u"--"_s, u"..."_s};
    // Whitespace yields no piece at all, unlike bare punctuation, which is refused.
    QTest::newRow("blank") << u"  \n "_s << QStringList{} << QStringList{};
}

void TestPasteLinks::pieces() {
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QFETCH(QStringList, refused);
    const PastedLinks pasted = parse_pasted_links(text);
    QCOMPARE(pasted.links, links);
    QCOMPARE(pasted.refused, refused);
}

void TestPasteLinks::status_text_data() {
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("spanish");
    QTest::newRow("all three") << 2 << 1 << 1 << u"2 links added, 1 already queued, 1 not a link"_s
                               << u"2 enlaces añadidos, 1 ya en cola, 1 no es un enlace"_s;
    // The counts 1, 3 and 2 swap singular and plural against the row above, while "already queued"
    // reads the same for any number.
    QTest::newRow("plurals") << 1 << 3 << 2 << u"1 link added, 3 already queued, 2 not links"_s
                             << u"1 enlace añadido, 3 ya en cola, 2 no son enlaces"_s;
    QTest::newRow("zeros left out") << 0 << 2 << 0 << u"2 already queued"_s << u"2 ya en cola"_s;
    // With every count at zero the text is empty, not a sentence about nothing.
    QTest::newRow("nothing") << 0 << 0 << 0 << QString() << QString();
}

void TestPasteLinks::status_text() {
    QFETCH(int, added);
    QFETCH(int, duplicates);
    QFETCH(int, refused);
    QFETCH(QString, english);
    QFETCH(QString, spanish);
    // The counts go in by position and all three are int, so swapping two would still compile.
    const PasteOutcome outcome{added, duplicates, refused};
    QCOMPARE(paste_status_text(outcome, u"en"_s), english);
    QCOMPARE(paste_status_text(outcome, u"es"_s), spanish);
}

QTEST_GUILESS_MAIN(TestPasteLinks)
#include "test_paste_links.moc"
