/*
 * Checks the table of interface texts and the translate() lookup over it. One test walks the whole
 * table for faults that a lookup would hide, such as duplicate keys, empty texts and placeholders
 * that differ between the languages. The others call translate() for chosen keys and pin its
 * fallbacks and the layout of the longer texts.
 */
#include "settings/translations.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void every_key_in_both_languages_with_known_placeholders();
    void lookup_data();
    void lookup();
    void help_text_shape();
};

void TestTranslations::every_key_in_both_languages_with_known_placeholders() {
    // A text that introduces a new placeholder name needs that name added here. In return, a
    // misspelt name fails instead of reaching the user unfilled.
    const QSet<QString> allowed = {u"n"_s,     u"url"_s,   u"index"_s,   u"quality"_s, u"folder"_s, u"error"_s,
                                   u"total"_s, u"current"_s, u"path"_s, u"access"_s,  u"done"_s,   u"browser"_s,
                                   u"version"_s, u"name"_s, u"count"_s, u"found"_s, u"fingerprint"_s,
                                   u"writable"_s, u"title"_s, u"tools"_s, u"mb"_s, u"tool"_s, u"origin"_s};
    QSet<QString> keys;
    // The capture may be empty, so a bare "{}" is found as well and fails, since the empty name is
    // not in the allowed set.
    const QRegularExpression placeholder(u"\\{([^}]*)\\}"_s);
    for (const auto& entry : TRANSLATIONS()) {
        const QString key = QString::fromUtf8(entry.key);
        QVERIFY2(!keys.contains(key), qPrintable(u"duplicate key "_s + key));
        keys.insert(key);
        // Rejects both a null pointer and an empty string. This has to come before the texts are
        // converted and searched.
        QVERIFY2(entry.es && *entry.es, entry.key);
        QVERIFY2(entry.en && *entry.en, entry.key);
        for (const char* text : {entry.es, entry.en}) {
            const QString s = QString::fromUtf8(text);
            // The pattern passes over an unclosed brace: "Download {n links" gives no match at
            // all, but its counts of 1 and 0 differ.
            QCOMPARE(s.count(u'{'), s.count(u'}'));
            auto it = placeholder.globalMatch(s);
            while (it.hasNext()) {
                const QString name = it.next().captured(1);
                QVERIFY2(allowed.contains(name), qPrintable(key + u": {"_s + name + u'}'));
            }
        }
        // Both languages name the same placeholders.
        QSet<QString> es_names, en_names;
        for (auto it = placeholder.globalMatch(QString::fromUtf8(entry.es)); it.hasNext();)
            es_names.insert(it.next().captured(1));
        for (auto it = placeholder.globalMatch(QString::fromUtf8(entry.en)); it.hasNext();)
            en_names.insert(it.next().captured(1));
        // Sets are compared, so a translation may reorder or repeat placeholders but not drop or
        // add one.
        QCOMPARE(es_names, en_names);
    }
    // The 105 keys of the first table, and the keys added since.
    QVERIFY(keys.size() >= 105);
}

void TestTranslations::lookup_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("with_args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("english help") << u"en"_s << u"help"_s << false << u"Help"_s;
    QTest::newRow("spanish default quality") << u"es"_s << u"default_quality"_s << false << u"Por defecto"_s;
    QTest::newRow("english notice") << u"en"_s << u"dialog_notice"_s << false << u"Notice"_s;
    QTest::newRow("unknown language falls back to spanish") << u"fr"_s << u"help"_s << false << u"Ayuda"_s;
    QTest::newRow("unknown key is the key") << u"en"_s << u"no_such_key"_s << false << u"no_such_key"_s;
    // Arguments make no difference when the key is unknown: the key itself comes back.
    QTest::newRow("unknown key with args") << u"en"_s << u"no_such_key"_s << true << u"no_such_key"_s;
    QTest::newRow("placeholder filled") << u"en"_s << u"download_links"_s << true << u"Download 3 links"_s;
    QTest::newRow("placeholder kept without args") << u"en"_s << u"download_links"_s << false
                                                   << u"Download {n} links"_s;
    QTest::newRow("spanish accents") << u"es"_s << u"add"_s << false << u"Añadir"_s;
    QTest::newRow("inner quotes kept") << u"es"_s << u"failed_links_hint"_s << false
                                       << u"Puedes reintentarlos desde la lista con el botón naranja \"Reintentar\", o eliminarlos con la X roja."_s;
}

void TestTranslations::lookup() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(bool, with_args);
    QFETCH(QString, expected);
    // The only argument ever passed is n = 3, which turns "Download {n} links" into "Download 3
    // links".
    const TextArgs args = with_args ? TextArgs{{u"n"_s, 3}} : TextArgs{};
    QCOMPARE(translate(language, key, args), expected);
}

void TestTranslations::help_text_shape() {
    const QString en = translate(u"en"_s, u"help_text"_s);
    const QString es = translate(u"es"_s, u"help_text"_s);
    // split() keeps empty parts, so blank lines count towards the 34. Adding or removing a line of
    // help means changing both languages and this number.
    QCOMPARE(en.split(u'\n').size(), 34);
    QCOMPARE(es.split(u'\n').size(), 34);
    QVERIFY(en.startsWith(u"MAIN FEATURES\n\n1. Add link(s)\n"_s));
    QVERIFY(es.contains(u"FUNCIONES PRINCIPALES"_s));
    QVERIFY(!en.endsWith(u'\n'));
    // The empty string in the middle of the expected list is the blank line between the two
    // sentences.
    QCOMPARE(translate(u"en"_s, u"engine_missing"_s).split(u'\n'),
             QStringList({u"Could not import yt-dlp."_s, QString(),
                          u"Get it from Help → Update engine: the application downloads it and checks its signature."_s}));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
