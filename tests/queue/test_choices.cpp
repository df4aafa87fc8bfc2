/*
 * Checks how a link's own format and quality combine with the global choice: from the qualities
 * found in the metadata, through the labels a combo offers, to the values stored when a label is
 * chosen and the format selector for a quality. The value `default` means that the link follows
 * the global choice, and the tables show where it is resolved and where it is stored. Labels work
 * as keys: a choice is passed back as the displayed text, so labels must be unique and in the
 * current language. item_with() and global_of() build the inputs, and no test leaves anything for
 * the next.
 */
#include "queue/choices.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Left out, the list is the one used for a link before its analysis. Apart from the url, only the
// fields that the choices depend on are set.
LinkItem item_with(const QString& media, const QString& quality,
                   const QStringList& qualities = default_item_qualities()) {
    LinkItem item;
    item.url = u"https://a.test/v"_s;
    item.media = media;
    item.quality = quality;
    item.qualities = qualities;
    return item;
}

// The three values are QStrings filled in by position, so a swapped pair would still compile; the
// order is format, quality, language.
GlobalChoice global_of(const QString& media_mode, const QString& quality_mode, const QString& language) {
    return GlobalChoice{media_mode, quality_mode, language};
}

// Taken from the code under test, not written out. The first combo row below pins what it offers:
// best, 1080p, 720p and 480p, but not 360p.
const QStringList INITIAL = default_item_qualities();
const QStringList ALL_CAPS = {u"default"_s,       u"best"_s,         u"2160p_or_less"_s, u"1440p_or_less"_s,
                              u"1080p_or_less"_s, u"720p_or_less"_s, u"480p_or_less"_s,  u"360p_or_less"_s};

// For 720 this gives `bv*[height<=720]+ba/b[height<=720]/best[height<=720]/best`. The slashes
// separate choices tried in turn, and the last one has no cap, so a video without a small enough
// format can still be matched.
QString selector(int height) {
    const QString h = QString::number(height);
    return u"bv*[height<="_s + h + u"]+ba/b[height<="_s + h + u"]/best[height<="_s + h + u"]/best"_s;
}

} // namespace

class TestChoices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void effective_data();
    void effective();
    void labels_data();
    void labels();
    void combo_values_data();
    void combo_values();
    void choosing_a_label_data();
    void choosing_a_label();
    void every_offered_label_round_trips_data();
    void every_offered_label_round_trips();
    void qualities_from_metadata_data();
    void qualities_from_metadata();
    void format_selector_data();
    void format_selector();
};

// The first four columns are the link's own pair and the global pair, the last two what should
// come out. Format and quality are resolved apart from each other, as the row with its own format
// and the global quality shows.
void TestChoices::effective_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<QString>("effective_media");
    QTest::addColumn<QString>("effective_quality");
    QTest::newRow("default follows global")
        << u"default"_s << u"default"_s << u"mp3"_s << u"720p_or_less"_s << u"mp3"_s << u"720p_or_less"_s;
    QTest::newRow("own values win") << u"jpeg"_s << u"480p_or_less"_s << u"mp4"_s << u"best"_s << u"jpeg"_s
                                    << u"480p_or_less"_s;
    QTest::newRow("missing counts as default")
        << QString() << QString() << u"mp4"_s << u"1080p_or_less"_s << u"mp4"_s << u"1080p_or_less"_s;
    QTest::newRow("own media, global quality")
        << u"mp4"_s << u"default"_s << u"jpeg"_s << u"best"_s << u"mp4"_s << u"best"_s;
}

void TestChoices::effective() {
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(QString, media_mode);
    QFETCH(QString, quality_mode);
    QFETCH(QString, effective_media);
    QFETCH(QString, effective_quality);
    const LinkItem item = item_with(media, quality);
    const GlobalChoice global = global_of(media_mode, quality_mode, u"en"_s);
    QCOMPARE(effective_item_media(item, global), effective_media);
    QCOMPARE(effective_item_quality(item, global), effective_quality);
}

void TestChoices::labels_data() {
    // Empty override columns mean "no override": the link's effective value is used.
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("override_media");
    QTest::addColumn<QString>("override_quality");
    QTest::addColumn<QString>("label");
    // The text of the link's effective quality alone, untouched by the overrides and by the
    // format: in the global mp3 row the label is `MP3 - Audio` while this column still says
    // `720p`.
    QTest::addColumn<QString>("quality_text");

    const QString d = u"default"_s;
    QTest::newRow("global best") << d << d << u"mp4"_s << u"best"_s << u"en"_s << QString() << QString()
                                 << u"MP4 - Best"_s << u"Best"_s;
    QTest::newRow("best is the same in spanish") << d << d << u"mp4"_s << u"best"_s << u"es"_s << QString()
                                                 << QString() << u"MP4 - Best"_s << u"Best"_s;
    QTest::newRow("own cap") << u"mp4"_s << u"1080p_or_less"_s << u"mp3"_s << u"best"_s << u"en"_s
                             << QString() << QString() << u"MP4 - 1080p"_s << u"1080p"_s;
    QTest::newRow("global mp3") << d << u"720p_or_less"_s << u"mp3"_s << u"best"_s << u"en"_s << QString()
                                << QString() << u"MP3 - Audio"_s << u"720p"_s;
    QTest::newRow("mp3 in spanish") << u"mp3"_s << d << u"mp4"_s << u"best"_s << u"es"_s << QString()
                                    << QString() << u"MP3 - Audio"_s << u"Best"_s;
    QTest::newRow("jpeg english") << u"jpeg"_s << d << u"mp4"_s << u"best"_s << u"en"_s << QString()
                                  << QString() << u"JPEG - Thumbnail"_s << u"Best"_s;
    QTest::newRow("jpeg spanish") << d << d << u"jpeg"_s << u"2160p_or_less"_s << u"es"_s << QString()
                                  << QString() << u"JPEG - Miniatura"_s << u"2160p"_s;
    QTest::newRow("media override") << d << u"360p_or_less"_s << u"mp4"_s << u"best"_s << u"en"_s << u"jpeg"_s
                                    << QString() << u"JPEG - Thumbnail"_s << u"360p"_s;
    QTest::newRow("quality override") << u"mp3"_s << u"best"_s << u"mp4"_s << u"best"_s << u"en"_s << u"mp4"_s
                                      << u"1440p_or_less"_s << u"MP4 - 1440p"_s << u"Best"_s;
    // `default` given as an override is shown as a word and not resolved to the global best,
    // unlike the link's own `default`.
    QTest::newRow("default override shows its text")
        << d << d << u"mp4"_s << u"best"_s << u"es"_s << u"mp4"_s << d << u"MP4 - Por defecto"_s << u"Best"_s;
    // A cap outside the known set is shown as it is, without being cut down to `4320p`.
    QTest::newRow("unknown quality shows itself")
        << d << u"4320p_or_less"_s << u"mp4"_s << u"best"_s << u"en"_s << QString() << QString()
        << u"MP4 - 4320p_or_less"_s << u"4320p_or_less"_s;
}

void TestChoices::labels() {
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(QString, media_mode);
    QFETCH(QString, quality_mode);
    QFETCH(QString, language);
    QFETCH(QString, override_media);
    QFETCH(QString, override_quality);
    QFETCH(QString, label);
    QFETCH(QString, quality_text);

    const LinkItem item = item_with(media, quality);
    const GlobalChoice global = global_of(media_mode, quality_mode, language);
    // Turns an empty cell into no override at all; the empty string itself would be a given value,
    // not an absent one.
    const auto given = [](const QString& s) {
        return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
    };
    QCOMPARE(item_format_quality_display(item, global, given(override_media), given(override_quality)),
             label);
    QCOMPARE(quality_display(effective_item_quality(item, global), language), quality_text);
}

// labels is the full list in order, and shown the text for the link as it stands. In these rows
// the link's effective format comes first; under mp4 each offered cap gets a line, while under mp3
// and jpeg there is one MP4 line with the effective cap.
void TestChoices::combo_values_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QStringList>("qualities");
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("shown");

    const QString d = u"default"_s;
    // `default` resolves to the global best and gives the first line; the list's own `best` would
    // give the same text and is left out.
    QTest::newRow("worked example") << d << d << INITIAL << u"mp4"_s << u"best"_s << u"en"_s
                                    << QStringList{u"MP4 - Best"_s, u"MP4 - 1080p"_s, u"MP4 - 720p"_s,
                                                   u"MP4 - 480p"_s, u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s}
                                    << u"MP4 - Best"_s;
    // `default` comes first and reads `MP4 - 720p` because of the global cap, so the 720p further
    // down the list is skipped: 720p, Best, 1080p, 480p.
    QTest::newRow("global quality not repeated")
        << d << d << INITIAL << u"mp4"_s << u"720p_or_less"_s << u"en"_s
        << QStringList{u"MP4 - 720p"_s, u"MP4 - Best"_s,  u"MP4 - 1080p"_s,
                       u"MP4 - 480p"_s, u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s}
        << u"MP4 - 720p"_s;
    QTest::newRow("own mp3 with own cap")
        << u"mp3"_s << u"480p_or_less"_s << INITIAL << u"mp4"_s << u"best"_s << u"en"_s
        << QStringList{u"MP3 - Audio"_s, u"MP4 - 480p"_s, u"JPEG - Thumbnail"_s} << u"MP3 - Audio"_s;
    QTest::newRow("global jpeg in spanish")
        << d << d << INITIAL << u"jpeg"_s << u"1080p_or_less"_s << u"es"_s
        << QStringList{u"JPEG - Miniatura"_s, u"MP4 - 1080p"_s, u"MP3 - Audio"_s} << u"JPEG - Miniatura"_s;
    // The link keeps its 360p, and shown says so, but its list has no such cap. The shown text is
    // therefore not always among the labels.
    QTest::newRow("own cap outside the list is not offered")
        << u"mp4"_s << u"360p_or_less"_s << INITIAL << u"mp4"_s << u"best"_s << u"en"_s
        << QStringList{u"MP4 - Best"_s, u"MP4 - 1080p"_s, u"MP4 - 720p"_s,
                       u"MP4 - 480p"_s, u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s}
        << u"MP4 - 360p"_s;
    // The link's own 2160p keeps its place after Best; it does not move to the front as the global
    // 720p does above.
    QTest::newRow("analysed 2160 list")
        << u"mp4"_s << u"2160p_or_less"_s << ALL_CAPS << u"mp4"_s << u"best"_s << u"en"_s
        << QStringList{u"MP4 - Best"_s,  u"MP4 - 2160p"_s, u"MP4 - 1440p"_s,
                       u"MP4 - 1080p"_s, u"MP4 - 720p"_s,  u"MP4 - 480p"_s,
                       u"MP4 - 360p"_s,  u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s}
        << u"MP4 - 2160p"_s;
}

void TestChoices::combo_values() {
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(QStringList, qualities);
    QFETCH(QString, media_mode);
    QFETCH(QString, quality_mode);
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    QFETCH(QString, shown);

    const LinkItem item = item_with(media, quality, qualities);
    const GlobalChoice global = global_of(media_mode, quality_mode, language);
    QCOMPARE(item_quality_display_values(item, qualities, global), labels);
    QCOMPARE(item_format_quality_display(item, global), shown);
}

// stored_media and stored_quality are what the link must hold afterwards, and new_label is what
// the call returns. No column gives the global format, since the test fixes it to mp4.
void TestChoices::choosing_a_label_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QStringList>("qualities");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored_media");
    QTest::addColumn<QString>("stored_quality");
    QTest::addColumn<QString>("new_label");

    const QString d = u"default"_s;
    QTest::newRow("worked: own cap") << d << d << INITIAL << u"best"_s << u"en"_s << u"MP4 - 720p"_s
                                     << u"mp4"_s << u"720p_or_less"_s << u"MP4 - 720p"_s;
    // The label equals what the global cap gives, so `default` is stored as the quality and the
    // link moves along when the global cap changes. The format is still stored as an explicit mp4.
    QTest::newRow("worked: global cap keeps following")
        << d << d << INITIAL << u"720p_or_less"_s << u"en"_s << u"MP4 - 720p"_s << u"mp4"_s << d
        << u"MP4 - 720p"_s;
    // Best is not the global quality here, so it has to be stored by name; `default` would bring
    // the 720p cap back.
    QTest::newRow("worked: best against a global cap")
        << d << d << INITIAL << u"720p_or_less"_s << u"en"_s << u"MP4 - Best"_s << u"mp4"_s << u"best"_s
        << u"MP4 - Best"_s;
    QTest::newRow("from mp3 to a cap") << u"mp3"_s << u"480p_or_less"_s << INITIAL << u"best"_s << u"en"_s
                                       << u"MP4 - 480p"_s << u"mp4"_s << u"480p_or_less"_s << u"MP4 - 480p"_s;
    QTest::newRow("from a cap back to the global best")
        << u"mp4"_s << u"480p_or_less"_s << INITIAL << u"best"_s << u"en"_s << u"MP4 - Best"_s << u"mp4"_s
        << d << u"MP4 - Best"_s;
    QTest::newRow("audio stores default quality")
        << u"mp4"_s << u"1080p_or_less"_s << INITIAL << u"best"_s << u"en"_s << u"MP3 - Audio"_s << u"mp3"_s
        << d << u"MP3 - Audio"_s;
    QTest::newRow("thumbnail in spanish") << d << u"720p_or_less"_s << INITIAL << u"best"_s << u"es"_s
                                          << u"JPEG - Miniatura"_s << u"jpeg"_s << d << u"JPEG - Miniatura"_s;
    // Labels are matched in the current language only. One that matches nothing resets both
    // fields, so the returned text is that of the global choice and not of the link's former mp3
    // and 720p.
    QTest::newRow("spanish label while in english resets")
        << u"mp3"_s << u"720p_or_less"_s << INITIAL << u"best"_s << u"en"_s << u"JPEG - Miniatura"_s << d << d
        << u"MP4 - Best"_s;
    // 2160p is a known cap, but this link's list does not offer it; with the analysed list in the
    // next row the same label is accepted.
    QTest::newRow("cap outside the link's list resets")
        << u"mp4"_s << u"720p_or_less"_s << INITIAL << u"best"_s << u"en"_s << u"MP4 - 2160p"_s << d << d
        << u"MP4 - Best"_s;
    QTest::newRow("analysed list offers 2160")
        << d << d << ALL_CAPS << u"best"_s << u"en"_s << u"MP4 - 2160p"_s << u"mp4"_s << u"2160p_or_less"_s
        << u"MP4 - 2160p"_s;
    // With no list, `default` is the one entry: it reads `MP4 - 1080p` under this global cap and
    // so matches. In the next row 720p has nothing to match and the link is reset.
    QTest::newRow("empty list counts as default only: global cap")
        << d << d << QStringList{} << u"1080p_or_less"_s << u"en"_s << u"MP4 - 1080p"_s << u"mp4"_s << d
        << u"MP4 - 1080p"_s;
    QTest::newRow("empty list counts as default only: other cap")
        << d << d << QStringList{} << u"1080p_or_less"_s << u"en"_s << u"MP4 - 720p"_s << d << d
        << u"MP4 - 1080p"_s;
    QTest::newRow("garbage") << u"jpeg"_s << u"best"_s << INITIAL << u"best"_s << u"en"_s << u"nonsense"_s
                             << d << d << u"MP4 - Best"_s;
}

void TestChoices::choosing_a_label() {
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(QStringList, qualities);
    QFETCH(QString, quality_mode);
    QFETCH(QString, language);
    QFETCH(QString, label);
    QFETCH(QString, stored_media);
    QFETCH(QString, stored_quality);
    QFETCH(QString, new_label);

    LinkItem item = item_with(media, quality, qualities);
    const GlobalChoice global = global_of(u"mp4"_s, quality_mode, language);
    QCOMPARE(apply_item_quality_choice(item, label, global), new_label);
    QCOMPARE(item.media, stored_media);
    QCOMPARE(item.quality, stored_quality);
    // Choosing must not touch the list, not even to fill in an empty one.
    QCOMPARE(item.qualities, qualities);
}

// Two languages, three formats and three qualities give 18 global choices, with three links each:
// 54 rows. One link follows the global choice, one has its own mp3 and a cap, and one its own
// jpeg.
void TestChoices::every_offered_label_round_trips_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QStringList>("qualities");

    for (const QString& language : {u"es"_s, u"en"_s}) {
        for (const QString& media_mode : {u"mp4"_s, u"mp3"_s, u"jpeg"_s}) {
            for (const QString& quality_mode : {u"best"_s, u"1080p_or_less"_s, u"480p_or_less"_s}) {
                const QByteArray tag = (language + u' ' + media_mode + u' ' + quality_mode).toUtf8();
                QTest::newRow(QByteArray(tag + " initial").constData())
                    << language << media_mode << quality_mode << u"default"_s << u"default"_s << INITIAL;
                QTest::newRow(QByteArray(tag + " analysed, own mp3 cap").constData())
                    << language << media_mode << quality_mode << u"mp3"_s << u"1440p_or_less"_s << ALL_CAPS;
                // This order, with 1080p last, is what the metadata of a video no taller than 720
                // gives, as the table for qualities_from_metadata() shows.
                QTest::newRow(QByteArray(tag + " own jpeg").constData())
                    << language << media_mode << quality_mode << u"jpeg"_s << u"best"_s
                    << QStringList{u"default"_s,      u"best"_s,         u"720p_or_less"_s,
                                   u"480p_or_less"_s, u"360p_or_less"_s, u"1080p_or_less"_s};
            }
        }
    }
}

void TestChoices::every_offered_label_round_trips() {
    QFETCH(QString, language);
    QFETCH(QString, media_mode);
    QFETCH(QString, quality_mode);
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(QStringList, qualities);

    const GlobalChoice global = global_of(media_mode, quality_mode, language);
    const LinkItem original = item_with(media, quality, qualities);
    const QStringList offered = item_quality_display_values(original, qualities, global);
    // A set drops repeats, so equal sizes mean that no label occurs twice. A choice is made by its
    // text, and two equal lines could not be told apart.
    QCOMPARE(QSet<QString>(offered.begin(), offered.end()).size(), offered.size());
    for (const QString& label : offered) {
        LinkItem chosen = original;
        // The answer must be the very label chosen. A reset to the global choice would return
        // another text or, where the texts agree, be caught by the format check below.
        QCOMPARE(apply_item_quality_choice(chosen, label, global), label);
        QCOMPARE(item_format_quality_display(chosen, global), label);
        // Whatever was chosen, the combo built afresh still offers it.
        QVERIFY2(item_quality_display_values(chosen, qualities, global).contains(label), qPrintable(label));
        // An explicit format is stored, so a later change of the global format leaves it alone.
        QVERIFY(chosen.media != u"default"_s);
    }
}

// The tallest whole-number height decides: the caps it reaches are listed from the top down, then
// 1080p, 720p and 480p are added at the end where missing. Without a usable height the list is the
// one from before the analysis.
void TestChoices::qualities_from_metadata_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("qualities");

    const QStringList none_found = INITIAL;
    QTest::newRow("no formats") << QByteArray(R"({"title":"x"})") << none_found;
    QTest::newRow("empty formats") << QByteArray(R"({"formats":[]})") << none_found;
    QTest::newRow("formats not a list") << QByteArray(R"({"formats":{"height":1080}})") << none_found;
    QTest::newRow("metadata not an object") << QByteArray("null") << none_found;
    // 1088 reaches the 1080 cap, and so 1080p leads; the entry without a height is passed over.
    QTest::newRow("1088 and 720") << QByteArray(
                                         R"({"formats":[{"height":1088},{"height":720},{"vcodec":"none"}]})")
                                  << QStringList{u"default"_s,      u"best"_s,         u"1080p_or_less"_s,
                                                 u"720p_or_less"_s, u"480p_or_less"_s, u"360p_or_less"_s};
    QTest::newRow("720 only, missing 1080 last")
        << QByteArray(R"({"formats":[{"height":360},{"height":720}]})")
        << QStringList{u"default"_s,      u"best"_s,         u"720p_or_less"_s,
                       u"480p_or_less"_s, u"360p_or_less"_s, u"1080p_or_less"_s};
    QTest::newRow("2160") << QByteArray(R"({"formats":[{"height":2160}]})") << ALL_CAPS;
    QTest::newRow("taller than every cap") << QByteArray(R"({"formats":[{"height":4320}]})") << ALL_CAPS;
    // One line short is enough to lose the cap: 2159 is below 2160, so the list begins at 1440p.
    QTest::newRow("just under a cap")
        << QByteArray(R"({"formats":[{"height":2159}]})")
        << QStringList{u"default"_s,      u"best"_s,         u"1440p_or_less"_s, u"1080p_or_less"_s,
                       u"720p_or_less"_s, u"480p_or_less"_s, u"360p_or_less"_s};
    // Only the 360 cap is reached, so 1080p, 720p and 480p follow it; 144 reaches none.
    QTest::newRow("only small heights")
        << QByteArray(R"({"formats":[{"height":360},{"height":144}]})")
        << QStringList{u"default"_s,       u"best"_s,         u"360p_or_less"_s,
                       u"1080p_or_less"_s, u"720p_or_less"_s, u"480p_or_less"_s};
    // A number written with a decimal point does not count, even 720.0, nor does a number in
    // quotes.
    QTest::newRow("fractional and text heights ignored")
        << QByteArray(R"({"formats":[{"height":720.0},{"height":"1080"},{"height":2160.5}]})") << none_found;
    QTest::newRow("null, boolean and negative heights ignored")
        << QByteArray(R"({"formats":[{"height":null},{"height":true},{"height":-1080},"x",7]})")
        << none_found;
    // The largest unsigned 64-bit number: read as signed it would become -1 and be ignored like
    // the negative height above, and the tall caps would be missing.
    QTest::newRow("huge height") << QByteArray(R"({"formats":[{"height":18446744073709551615}]})")
                                 << ALL_CAPS;
}

void TestChoices::qualities_from_metadata() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, qualities);
    QCOMPARE(qualities_from_info(MediaInfo::parse(json.toStdString())), qualities);
}

void TestChoices::format_selector_data() {
    // Tells no override apart from an override with a value; when false, the quality_override cell
    // is not used.
    QTest::addColumn<bool>("has_override");
    QTest::addColumn<QString>("quality_override");
    QTest::addColumn<QString>("quality_mode");
    QTest::addColumn<QString>("selector");

    QTest::newRow("no override, global best") << false << QString() << u"best"_s << u"bv*+ba/best"_s;
    QTest::newRow("no override, global cap") << false << QString() << u"480p_or_less"_s << selector(480);
    // Given as an override, `default` acts as if there were none, and the global 1080p cap
    // applies.
    QTest::newRow("default override follows global")
        << true << u"default"_s << u"1080p_or_less"_s << selector(1080);
    QTest::newRow("override wins") << true << u"720p_or_less"_s << u"best"_s << selector(720);
    QTest::newRow("best override over a cap") << true << u"best"_s << u"360p_or_less"_s << u"bv*+ba/best"_s;
    // Written out in full where the other capped rows call selector(), so that the helper is
    // itself checked against one plain text.
    QTest::newRow("2160") << true << u"2160p_or_less"_s << u"best"_s
                          << u"bv*[height<=2160]+ba/b[height<=2160]/best[height<=2160]/best"_s;
    QTest::newRow("1440") << true << u"1440p_or_less"_s << u"best"_s << selector(1440);
    QTest::newRow("360") << true << u"360p_or_less"_s << u"best"_s << selector(360);
    // An unknown override goes to the uncapped selector and not to the global 720p cap.
    QTest::newRow("unknown value") << true << u"4320p_or_less"_s << u"720p_or_less"_s << u"bv*+ba/best"_s;
    // At the global level `default` has nothing to follow, so it too ends up uncapped.
    QTest::newRow("unknown global") << false << QString() << u"default"_s << u"bv*+ba/best"_s;
}

void TestChoices::format_selector() {
    QFETCH(bool, has_override);
    QFETCH(QString, quality_override);
    QFETCH(QString, quality_mode);
    QFETCH(QString, selector);
    const std::optional<QString> given =
        has_override ? std::optional<QString>(quality_override) : std::nullopt;
    QCOMPARE(quality_format(given, quality_mode), selector);
}

QTEST_GUILESS_MAIN(TestChoices)
#include "test_choices.moc"
