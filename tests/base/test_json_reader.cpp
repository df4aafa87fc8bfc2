/*
 * Checks two JSON readers with opposite attitudes to bad input. read_engine_json is lenient: a
 * value it cannot represent becomes null and the rest of the document survives, while text that is
 * broken as a whole gives a discarded value. read_ordered_json is strict: it keeps the order of
 * the keys, enforces a depth limit given by the caller, and returns either a value or the reason
 * for refusing. Each test slot takes its rows from the matching _data slot.
 */
#include "base/json_reader.h"

#include "support/json_compare.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using ordered = nlohmann::ordered_json;
using json = nlohmann::json;

class TestJsonReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void engine_json_loses_only_the_bad_field_data();
    void engine_json_loses_only_the_bad_field();
    void engine_json_refusals_data();
    void engine_json_refusals();
    void ordered_reader_data();
    void ordered_reader();
};

void TestJsonReader::engine_json_loses_only_the_bad_field_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // the document as standard JSON

    QTest::newRow("NaN") << QByteArray(R"({"title": "t", "duration": NaN})")
                         << QByteArray(R"({"title": "t", "duration": null})");
    // The minus sign belongs to the value, so -Infinity turns into a single null, while the
    // ordinary negative number beside it is kept.
    QTest::newRow("infinities, also in lists")
        << QByteArray(R"({"a": Infinity, "b": [1, -Infinity, 2], "c": -1.5e3})")
        << QByteArray(R"({"a": null, "b": [1, null, 2], "c": -1500.0})");
    // Guards against a blind search and replace: the spellings count only outside quoted strings.
    QTest::newRow("spellings inside texts stay texts")
        << QByteArray(R"({"title": "NaN and Infinity", "id": "-Infinity"})")
        << QByteArray(R"({"title": "NaN and Infinity", "id": "-Infinity"})");
    QTest::newRow("lone high surrogate") << QByteArray(R"({"title": "a\ud800b", "id": "x"})")
                                         << QByteArray(R"({"title": null, "id": "x"})");
    QTest::newRow("lone low surrogate at the end") << QByteArray(R"({"title": "ab\udc80", "id": "x"})")
                                                   << QByteArray(R"({"title": null, "id": "x"})");
    // Two high surrogates do not make a pair, so the second cannot complete the first.
    QTest::newRow("high surrogate followed by another high one")
        << QByteArray(R"({"uploader": "\ud83d\ud83d", "id": "x"})") << QByteArray(R"({"uploader": null, "id": "x"})");
    // The two escapes together encode U+1F600, which is F0 9F 98 80 in UTF-8.
    QTest::newRow("a proper pair is kept") << QByteArray(R"({"title": "\ud83d\ude00 \u00e9"})")
                                           << QByteArray("{\"title\": \"\xF0\x9F\x98\x80 \xC3\xA9\"}");
    // In UTF-8, E9 opens a three-byte sequence, but the closing quote follows it, so the text is
    // invalid.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("{\"title\": \"caf\xE9\", \"id\": \"x\"}")
                                              << QByteArray(R"({"title": null, "id": "x"})");
    // A key cannot be null, so the bad part becomes U+FFFD, written EF BF BD, and the value stays
    // reachable.
    QTest::newRow("a bad key keeps its place with a replacement")
        << QByteArray(R"({"k\udc80": 1, "id": "x"})") << QByteArray("{\"k\xEF\xBF\xBD\": 1, \"id\": \"x\"}");
    // The input holds a real tab byte, which strict JSON forbids inside a string; the raw literal
    // on the right holds the two-character escape.
    QTest::newRow("raw control character escaped") << QByteArray("{\"title\": \"a\tb\"}")
                                                   << QByteArray(R"({"title": "a\tb"})");
    QTest::newRow("bad field inside a nested record")
        << QByteArray(R"({"thumbnails": [{"url": "https://x/a.jpg", "width": NaN, "height": 720}]})")
        << QByteArray(R"({"thumbnails": [{"url": "https://x/a.jpg", "width": null, "height": 720}]})");
}

void TestJsonReader::engine_json_loses_only_the_bad_field() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const json value = read_engine_json(text);
    QVERIFY(!value.is_discarded());
    // Both sides are parsed values, so spacing and the order of keys play no part in the
    // comparison.
    QCOMPARE(value, json::parse(expected.toStdString()));
}

void TestJsonReader::engine_json_refusals_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("ERROR: no video");
    QTest::newRow("cut short") << QByteArray(R"({"title": "t", "formats": [)");
    // The brackets balance, so the text is valid JSON and the depth alone is the reason to refuse
    // it.
    QTest::newRow("nested deeper than the limit") << QByteArray(100'000, '[') + QByteArray(100'000, ']');
    QTest::newRow("empty") << QByteArray();
}

void TestJsonReader::engine_json_refusals() {
    QFETCH(QByteArray, text);
    // A refusal comes back as a discarded value; an exception escaping from the reader would fail
    // the test.
    QVERIFY(read_engine_json(text).is_discarded());
}

void TestJsonReader::ordered_reader_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QByteArray>("expected"); // empty: refused
    QTest::addColumn<QString>("error");       // a part of the reason when refused

    // The last value wins but stays where the key first appeared: b is 3 and still comes before a.
    QTest::newRow("keys in file order, repeated key keeps its first place")
        << QByteArray(R"({"b": 1, "a": 2, "b": 3})") << 64 << QByteArray(R"({"b": 3, "a": 2})") << QString();
    // Three arrays make three levels; the number inside adds none.
    QTest::newRow("exactly the limit") << QByteArray("[[[1]]]") << 3 << QByteArray("[[[1]]]") << QString();
    QTest::newRow("one level over the limit") << QByteArray("[[[[1]]]]") << 3 << QByteArray()
                                              << u"nesting deeper than 3 levels"_s;
    // Four objects are nested here, and the empty innermost one counts as a level too.
    QTest::newRow("objects count as levels") << QByteArray(R"({"a": {"b": {"c": {}}}})") << 3 << QByteArray()
                                             << u"deeper than 3"_s;
    // The lenient reader turns this same spelling into null.
    QTest::newRow("NaN is not JSON here") << QByteArray(R"({"a": NaN})") << 64 << QByteArray() << u"syntax error"_s;
    QTest::newRow("comments are not JSON") << QByteArray("{} // x") << 64 << QByteArray() << u"syntax error"_s;
    QTest::newRow("a lone surrogate is not JSON here") << QByteArray(R"(["\ud800"])") << 64 << QByteArray()
                                                       << u"surrogate"_s;
}

void TestJsonReader::ordered_reader() {
    QFETCH(QByteArray, text);
    QFETCH(int, depth);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);
    const OrderedJsonRead read = read_ordered_json(text, depth);
    if (expected.isEmpty()) {
        // A refused text must leave no value, and the error must contain the expected part, so the
        // full wording may change.
        QVERIFY(!read.value);
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
        return;
    }
    QVERIFY2(read.value, qPrintable(read.error));
    // dump() writes the keys in their stored order, so a wrong order shows up as different text.
    QCOMPARE(read.value->dump(), ordered::parse(expected.toStdString()).dump());
}

QTEST_GUILESS_MAIN(TestJsonReader)
#include "test_json_reader.moc"
