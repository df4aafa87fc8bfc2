// What the desktop notice says when a run ends, in both languages.
#include "queue/run_notice.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Each row of texts_data is one finished run, and texts compares the whole sentence, so word order
// and punctuation count too.
class TestRunNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
};

// The number decides the noun: 1 is singular, 0 and larger counts are plural. The failed part is
// left out when nothing failed. English keeps "failed" for every count, whereas Spanish needs "1
// fallido" but "5 fallidos", and the verb form follows the link count as well.
void TestRunNotice::texts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("downloaded");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("en one") << u"en"_s << 1 << 0 << u"1 link downloaded"_s;
    QTest::newRow("en several") << u"en"_s << 3 << 0 << u"3 links downloaded"_s;
    QTest::newRow("en with one failed") << u"en"_s << 3 << 1 << u"3 links downloaded, 1 failed"_s;
    QTest::newRow("en one of each") << u"en"_s << 1 << 1 << u"1 link downloaded, 1 failed"_s;
    QTest::newRow("en all failed") << u"en"_s << 0 << 2 << u"0 links downloaded, 2 failed"_s;
    QTest::newRow("es one") << u"es"_s << 1 << 0 << u"1 enlace descargado"_s;
    QTest::newRow("es several") << u"es"_s << 4 << 0 << u"4 enlaces descargados"_s;
    QTest::newRow("es with one failed") << u"es"_s << 3 << 1 << u"3 enlaces descargados, 1 fallido"_s;
    QTest::newRow("es with several failed") << u"es"_s << 1 << 5 << u"1 enlace descargado, 5 fallidos"_s;
    QTest::newRow("es all failed") << u"es"_s << 0 << 1 << u"0 enlaces descargados, 1 fallido"_s;
}

void TestRunNotice::texts() {
    QFETCH(QString, language);
    QFETCH(int, downloaded);
    QFETCH(int, failed);
    QFETCH(QString, expected);
    // The third member of RunEnd is false in every row, so only the two counts and the language
    // vary.
    QCOMPARE(run_end_text(RunEnd{downloaded, failed, false}, language), expected);
}

QTEST_GUILESS_MAIN(TestRunNotice)
#include "test_run_notice.moc"
