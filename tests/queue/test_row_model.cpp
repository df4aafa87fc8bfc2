/*
 * Checks what row_model makes of one LinkItem: chip and row colours, title, link text, combo
 * entries, preview key, spacing, hint and control state. A typical test builds an item with
 * item_with_status, sets the fields it is about, calls row_model with a position, palette, style
 * name, busy flag and global choice, and compares members of the returned RowModel. Paired slots
 * split this work: the one ending in _data fills a table, and its partner runs once per row. The
 * tests share no mutable state, so they can run alone or in any order.
 */
#include "queue/row_model.h"

#include "looks/color_math.h"
#include "base/formatting.h"
#include "settings/translations.h"
#include "engine/error_hints.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// 100 characters: long enough that both row limits elide it.
const QString LONG_URL = u"https://media.example.test/watch/"_s + QString(60, u'a') + u"?v=1234"_s;
// 70 characters: fits the link line (82) but not the title (54).
const QString MEDIUM_URL = u"https://media.example.test/watch?v="_s + QString(35, u'b');

// Starts an item from a fixed link and a status word. Other LinkItem fields keep their defaults,
// so a test that depends on title, media, qualities or analysis_running must set it after this
// call.
LinkItem item_with_status(const QString& status) {
    LinkItem item;
    item.url = u"https://media.example.test/v/1"_s;
    item.status = status;
    return item;
}

// Global choice for the tests that do not vary the language. Its mp4 and best also matter: an item
// whose media and quality are both "default" follows them, which is why such rows expect "MP4 -
// Best" as the shown label.
GlobalChoice english() { return GlobalChoice{u"mp4"_s, u"best"_s, u"en"_s}; }

} // namespace

// Qt Test finds the private slots through the meta-object and treats X_data as the table for X, so
// the two names must stay in step. Because Q_OBJECT stands in a .cpp file, the generated .moc file
// has to be included at the end, or the meta-object code would be missing at link time.
class TestRowModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colours_by_status_data();
    void colours_by_status();
    void completed_chip_text_where_it_reads_data();
    void completed_chip_text_where_it_reads();
    void texts_keep_contrast_on_their_fills_data();
    void texts_keep_contrast_on_their_fills();
    void failure_hints_data();
    void failure_hints();
    void combo_labels_cover_both_languages();
    void columns_texts_and_language_data();
    void columns_texts_and_language();
    void title_rule_data();
    void title_rule();
    void combo_values_and_shown_label_data();
    void combo_values_and_shown_label();
    void preview_key_data();
    void preview_key();
    void busy_disables_controls_but_keeps_status_colours();
    void spacing_above_rows();
    void texts_from_outside_are_shown_not_obeyed();
};

// The expected colours are written out as literals, so a change to the gamer palette has to be
// repeated here. Pending and analysing rows share the row fill and border and differ only in the
// chip, while downloading, completed and failed rows also change the row itself. The last three
// rows fix the fallback: a status that is not recognised gives exactly the pending look.
void TestRowModel::colours_by_status_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("chip_fill");
    QTest::addColumn<QString>("chip_text_color");
    QTest::addColumn<QString>("chip_text");
    QTest::addColumn<QString>("row_fill");
    QTest::addColumn<QString>("row_border");
    // The gamer palette, where every one of these keys has a distinct colour.
    QTest::newRow("pending") << u"pendiente"_s << u"#151a3a"_s << u"#c7d2fe"_s << u"Pending"_s << u"#111528"_s
                             << u"#26316a"_s;
    QTest::newRow("analysing") << u"analizando"_s << u"#281b54"_s << u"#ffffff"_s << u"Analyzing"_s << u"#111528"_s
                               << u"#26316a"_s;
    // White reads at under 2:1 on gamer's bright cyan and about 3:1 on its pink: the dark fixed
    // chip text takes over there.
    QTest::newRow("downloading") << u"descargando"_s << u"#00d4ff"_s << u"#07111f"_s << u"Downloading"_s
                                 << u"#062b37"_s << u"#00e5ff"_s;
    QTest::newRow("completed") << u"completado"_s << u"#b6ff32"_s << u"#07111f"_s << u"Completed"_s << u"#17163c"_s
                               << u"#b6ff32"_s;
    QTest::newRow("failed") << u"error"_s << u"#ff2a6d"_s << u"#07111f"_s << u"Error"_s << u"#351028"_s
                            << u"#ff2a6d"_s;
    QTest::newRow("missing status looks pending") << QString() << u"#151a3a"_s << u"#c7d2fe"_s << u"Pending"_s
                                                  << u"#111528"_s << u"#26316a"_s;
    QTest::newRow("unknown word looks pending") << u"pausado"_s << u"#151a3a"_s << u"#c7d2fe"_s << u"Pending"_s
                                                << u"#111528"_s << u"#26316a"_s;
    // Only the lower-case "error" selects the failure colours. With a capital letter the word is
    // unknown and falls back to pending, so a case-insensitive comparison in row_model would break
    // this row.
    QTest::newRow("status words are not case-folded") << u"Error"_s << u"#151a3a"_s << u"#c7d2fe"_s << u"Pending"_s
                                                      << u"#111528"_s << u"#26316a"_s;
}

void TestRowModel::colours_by_status() {
    QFETCH(QString, status);
    QFETCH(QString, chip_fill);
    QFETCH(QString, chip_text_color);
    QFETCH(QString, chip_text);
    QFETCH(QString, row_fill);
    QFETCH(QString, row_border);
    // Position 0 and a false busy flag are held constant, so the status is the only input that
    // differs between rows. The style is passed twice, once as a palette and once as a name, and
    // the two have to agree.
    const RowModel model =
        row_model(0, item_with_status(status), palette_for(u"gamer"_s), u"gamer"_s, false, english());
    QCOMPARE(model.chip_fill, chip_fill);
    QCOMPARE(model.chip_text_color, chip_text_color);
    QCOMPARE(model.chip_text, chip_text);
    QCOMPARE(model.row_fill, row_fill);
    QCOMPARE(model.row_border, row_border);
}

void TestRowModel::completed_chip_text_where_it_reads_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("text");
    // The accent column is the fill expected for a completed chip, so each row checks two things:
    // that completed takes the style's accent, and that the text colour is picked to suit that
    // fill. #f1d38a is light and gets #07111f, whereas the darker #0369a1 below gets #ffffff.
    QTest::newRow("premium: fixed dark text") << u"premium"_s << u"#f1d38a"_s << u"#07111f"_s;
    QTest::newRow("gamer: fixed dark text") << u"gamer"_s << u"#b6ff32"_s << u"#07111f"_s;
    // Dark text on the classic accent reads at about 3:1; the light fixed colour takes over.
    QTest::newRow("classic: light text") << u"classic"_s << u"#0369a1"_s << u"#ffffff"_s;
}

void TestRowModel::completed_chip_text_where_it_reads() {
    QFETCH(QString, style);
    QFETCH(QString, accent);
    QFETCH(QString, text);
    const StylePalette& palette = palette_for(style);
    const RowModel done = row_model(1, item_with_status(u"completado"_s), palette, style, false, english());
    QCOMPARE(done.chip_fill, accent);
    QCOMPARE(done.chip_text_color, text);
    // Chip texts are one of the two fixed colours, never the palette's button text.
    const RowModel failed = row_model(1, item_with_status(u"error"_s), palette, style, false, english());
    // No fill is listed here for the failed chip, so the test accepts either fixed colour. Whether
    // the chosen one can be read on its fill is measured in texts_keep_contrast_on_their_fills.
    QVERIFY(failed.chip_text_color == u"#ffffff"_s || failed.chip_text_color == u"#07111f"_s);
}

// Ties the retry button to the layout: failed rows have the button and a remove_column of 6, while
// the others have no button, an empty button_text and column 5. "Error" reads the same in both
// languages, so for the failed rows only the button text, "Retry" or "Reintentar", shows that the
// language was used.
void TestRowModel::columns_texts_and_language_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("has_button");
    QTest::addColumn<int>("remove_column");
    QTest::addColumn<QString>("chip_text");
    QTest::addColumn<QString>("button_text");
    QTest::newRow("failed row, english") << u"error"_s << u"en"_s << true << 6 << u"Error"_s << u"Retry"_s;
    QTest::newRow("failed row, spanish") << u"error"_s << u"es"_s << true << 6 << u"Error"_s << u"Reintentar"_s;
    QTest::newRow("pending row") << u"pendiente"_s << u"es"_s << false << 5 << u"Pendiente"_s << QString();
    QTest::newRow("completed row") << u"completado"_s << u"es"_s << false << 5 << u"Completado"_s << QString();
    QTest::newRow("downloading row") << u"descargando"_s << u"en"_s << false << 5 << u"Downloading"_s << QString();
}

void TestRowModel::columns_texts_and_language() {
    QFETCH(QString, status);
    QFETCH(QString, language);
    QFETCH(bool, has_button);
    QFETCH(int, remove_column);
    QFETCH(QString, chip_text);
    QFETCH(QString, button_text);
    const RowModel model = row_model(4, item_with_status(status), palette_for(u"premium"_s), u"premium"_s, false,
                                     GlobalChoice{u"mp4"_s, u"best"_s, language});
    QCOMPARE(model.has_button(), has_button);
    QCOMPARE(model.remove_column, remove_column);
    QCOMPARE(model.chip_text, chip_text);
    QCOMPARE(model.button_text, button_text);
    // Positions count from zero, but the number shown to the user counts from one: position 4
    // becomes the text "5".
    QCOMPARE(model.position, 4);
    QCOMPARE(model.number_text, u"5"_s);
}

// The order of choice for the title is the item's own title, then the translated status word while
// analysing, then the shortened link. A missing title and an empty one are separate values of the
// optional column and must lead to the same result.
void TestRowModel::title_rule_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected_title");
    QTest::newRow("own title wins while analysing")
        << LONG_URL << u"analizando"_s << std::optional<QString>(u"Concert"_s) << u"en"_s << u"Concert"_s;
    QTest::newRow("no title while analysing, english")
        << LONG_URL << u"analizando"_s << std::optional<QString>() << u"en"_s << u"Analyzing"_s;
    QTest::newRow("empty title while analysing, spanish")
        << LONG_URL << u"analizando"_s << std::optional<QString>(QString()) << u"es"_s << u"Analizando"_s;
    // The link has 100 characters. The expected title keeps the first 48 and the last 36 around
    // three dots, 87 characters in all, so the 16 in the middle are dropped and the "?v=1234" at
    // the end stays visible.
    QTest::newRow("no title when pending: shortened link")
        << LONG_URL << u"pendiente"_s << std::optional<QString>() << u"en"_s
        << LONG_URL.left(48) + u"..."_s + LONG_URL.right(36);
    QTest::newRow("empty title after failing: shortened link")
        << LONG_URL << u"error"_s << std::optional<QString>(QString()) << u"en"_s
        << LONG_URL.left(48) + u"..."_s + LONG_URL.right(36);
    QTest::newRow("short link shown whole") << u"https://a.test/v"_s << u"completado"_s << std::optional<QString>()
                                            << u"en"_s << u"https://a.test/v"_s;
}

void TestRowModel::title_rule() {
    QFETCH(QString, url);
    QFETCH(QString, status);
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, language);
    QFETCH(QString, expected_title);
    LinkItem item = item_with_status(status);
    item.url = url;
    item.title = title;
    const RowModel model = row_model(0, item, palette_for(u"premium"_s), u"premium"_s, false,
                                     GlobalChoice{u"mp4"_s, u"best"_s, language});
    QCOMPARE(model.title, expected_title);
    // The link line depends on the url alone, whatever the title rule chose. Its expected value
    // comes from short_url itself, so this proves that row_model uses the limit of 82, not that
    // the shortening is right.
    QCOMPARE(model.link_text, short_url(url, 82));
}

// Each row gives the item's own media and quality plus its list of qualities, and expects the full
// label list and the label selected in it. The selected label is always one of the list, even when
// the item asks for something that is not offered.
void TestRowModel::combo_values_and_shown_label_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QStringList>("qualities");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("shown");
    const QStringList initial_labels = {u"MP4 - Best"_s, u"MP4 - 1080p"_s, u"MP4 - 720p"_s,
                                        u"MP4 - 480p"_s, u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s};
    QTest::newRow("following the global choice") << u"default"_s << u"default"_s << default_item_qualities()
                                                 << initial_labels << u"MP4 - Best"_s;
    // An item that has no qualities yet must still offer a usable list, so an empty list gives the
    // same labels as default_item_qualities().
    QTest::newRow("empty list offers the initial one")
        << u"default"_s << u"default"_s << QStringList() << initial_labels << u"MP4 - Best"_s;
    QTest::newRow("own height shown") << u"mp4"_s << u"720p_or_less"_s << default_item_qualities() << initial_labels
                                      << u"MP4 - 720p"_s;
    // The item asks for 2160p, which the default list does not hold. The first label, "MP4 -
    // Best", is shown instead, and the missing height is not added to the values.
    QTest::newRow("own label missing from the list shows the first")
        << u"mp4"_s << u"2160p_or_less"_s << default_item_qualities() << initial_labels << u"MP4 - Best"_s;
    // With mp3 as the item's own media the list is built differently: the audio label moves to the
    // front, the separate heights disappear, and three entries remain.
    QTest::newRow("own audio choice") << u"mp3"_s << u"default"_s << default_item_qualities()
                                      << QStringList{u"MP3 - Audio"_s, u"MP4 - Best"_s, u"JPEG - Thumbnail"_s}
                                      << u"MP3 - Audio"_s;
    // The order of the given list is kept, so 1080p stays last among the MP4 labels. "default" and
    // "best" both read "MP4 - Best" and appear once: six qualities give five MP4 labels, and the
    // audio and thumbnail labels bring the total to seven.
    QTest::newRow("analysed list") << u"default"_s << u"360p_or_less"_s
                                   << QStringList{u"default"_s, u"best"_s, u"720p_or_less"_s, u"480p_or_less"_s,
                                                  u"360p_or_less"_s, u"1080p_or_less"_s}
                                   << QStringList{u"MP4 - Best"_s, u"MP4 - 720p"_s, u"MP4 - 480p"_s, u"MP4 - 360p"_s,
                                                  u"MP4 - 1080p"_s, u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s}
                                   << u"MP4 - 360p"_s;
}

void TestRowModel::combo_values_and_shown_label() {
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(QStringList, qualities);
    QFETCH(QStringList, values);
    QFETCH(QString, shown);
    LinkItem item = item_with_status(u"pendiente"_s);
    item.media = media;
    item.quality = quality;
    item.qualities = qualities;
    const RowModel model = row_model(0, item, palette_for(u"premium"_s), u"premium"_s, false, english());
    QCOMPARE(model.combo_values, values);
    QCOMPARE(model.combo_current, shown);
}

// The key joins position, thumbnail path and style with hyphens, so a change in one of them gives
// a different key. Without a path, or with an empty one, the word "placeholder" takes its place:
// position 2 in gamer gives "2-placeholder-gamer".
void TestRowModel::preview_key_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<std::optional<QString>>("thumbnail_path");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("key");
    QTest::newRow("third row without a thumbnail, gamer")
        << 2 << std::optional<QString>() << u"gamer"_s << u"2-placeholder-gamer"_s;
    QTest::newRow("empty path counts as none")
        << 0 << std::optional<QString>(QString()) << u"classic"_s << u"0-placeholder-classic"_s;
    QTest::newRow("cached preview path")
        << 7 << std::optional<QString>(u"/cache/preview_cache/Youtube_abc.jpg"_s) << u"premium"_s
        << u"7-/cache/preview_cache/Youtube_abc.jpg-premium"_s;
}

void TestRowModel::preview_key() {
    QFETCH(int, position);
    QFETCH(std::optional<QString>, thumbnail_path);
    QFETCH(QString, style);
    QFETCH(QString, key);
    LinkItem item = item_with_status(u"pendiente"_s);
    item.thumbnail_path = thumbnail_path;
    const RowModel model = row_model(position, item, palette_for(style), style, false, english());
    QCOMPARE(model.preview_key, key);
}

// Compares the same item with the busy flag off and on. The flag may only switch controls_enabled:
// the fills and the presence of the retry button must come out equal, so a run in progress does
// not hide which links failed.
void TestRowModel::busy_disables_controls_but_keeps_status_colours() {
    const StylePalette& palette = palette_for(u"classic"_s);
    for (const QString& status : {u"pendiente"_s, u"descargando"_s, u"error"_s}) {
        const RowModel idle = row_model(0, item_with_status(status), palette, u"classic"_s, false, english());
        const RowModel busy = row_model(0, item_with_status(status), palette, u"classic"_s, true, english());
        QVERIFY(idle.controls_enabled);
        QVERIFY(!busy.controls_enabled);
        QCOMPARE(busy.row_fill, idle.row_fill);
        QCOMPARE(busy.chip_fill, idle.chip_fill);
        QCOMPARE(busy.has_button(), idle.has_button());
    }
    // The loop only proves that busy and idle agree. These literals also pin the downloading
    // colours of the classic style, so both going wrong in the same way would still be noticed.
    const RowModel downloading =
        row_model(0, item_with_status(u"descargando"_s), palette, u"classic"_s, true, english());
    QCOMPARE(downloading.row_fill, u"#e0f2fe"_s);
    QCOMPARE(downloading.row_border, u"#0ea5e9"_s);
}

// The first row gets 10 above it and later rows get 8. Position 9 is included to show that the
// value does not go on changing further down the list.
void TestRowModel::spacing_above_rows() {
    const StylePalette& palette = palette_for(u"premium"_s);
    const LinkItem item = item_with_status(u"pendiente"_s);
    QCOMPARE(row_model(0, item, palette, u"premium"_s, false, english()).top_spacing, 10);
    QCOMPARE(row_model(1, item, palette, u"premium"_s, false, english()).top_spacing, 8);
    QCOMPARE(row_model(9, item, palette, u"premium"_s, false, english()).top_spacing, 8);
}


// Crosses every style in VISUAL_STYLES() with five status words, so a newly added style is
// measured without touching this test. The tag joins style and status, which names the failing
// pair in the output.
void TestRowModel::texts_keep_contrast_on_their_fills_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("status");
    for (const auto& [name, palette] : VISUAL_STYLES()) {
        Q_UNUSED(palette);
        for (const QString& status : {u"pendiente"_s, u"analizando"_s, u"descargando"_s, u"completado"_s, u"error"_s}) {
            QTest::newRow(qPrintable(name + u' ' + status)) << name << status;
        }
    }
}

void TestRowModel::texts_keep_contrast_on_their_fills() {
    QFETCH(QString, style);
    QFETCH(QString, status);
    LinkItem item = item_with_status(status);
    // Both error texts are set so that the row has a hint whatever its status: a failed row takes
    // its hint from error, the others take theirs from analysis_error. Without them hint_color
    // would be measured for a hint that is not there, which the isEmpty check below rules out.
    item.error = u"HTTP Error 403: Forbidden"_s;
    item.analysis_error = u"ERROR: Unsupported URL"_s;
    const RowModel row = row_model(0, item, palette_for(style), style, false, english());
    // 4.5 to 1 is the minimum contrast WCAG level AA asks for normal-size text. The failure
    // message prints both colours, because a bare false would not tell which pair fell short.
    QVERIFY2(contrast_ratio(row.chip_text_color, row.chip_fill) >= 4.5, qPrintable(row.chip_text_color + u" on "_s + row.chip_fill));
    QVERIFY2(contrast_ratio(row.title_color, row.row_fill) >= 4.5, qPrintable(row.title_color + u" on "_s + row.row_fill));
    QVERIFY2(contrast_ratio(row.muted_color, row.row_fill) >= 4.5, qPrintable(row.muted_color + u" on "_s + row.row_fill));
    QVERIFY(!row.hint.isEmpty());
    QVERIFY2(contrast_ratio(row.hint_color, row.row_fill) >= 4.5, qPrintable(row.hint_color + u" on "_s + row.row_fill));
}

// Two error sources are kept apart. A failed link shows its error, while a link whose analysis
// failed keeps its status and gets analysis_warning together with the hint. A running analysis
// outranks an earlier failure: hint and warning go away and analysis_busy is set.
void TestRowModel::failure_hints_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("analysis_error");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("has_hint");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("busy");
    QTest::newRow("failed link") << u"error"_s << u"ERROR: boom"_s << QString() << false << true << false << false;
    QTest::newRow("failed link without text") << u"error"_s << QString() << QString() << false << false << false << false;
    QTest::newRow("analysis failed: mark, status kept") << u"pendiente"_s << QString() << u"ERROR: gone"_s << false << true << true << false;
    QTest::newRow("analysis running") << u"pendiente"_s << QString() << QString() << true << false << false << true;
    QTest::newRow("running again after a failure") << u"pendiente"_s << QString() << u"ERROR: gone"_s << true << false << false << true;
    // An error text counts only while the status is "error". Once the link is pending again, the
    // text left over from the earlier attempt gives no hint and no warning.
    QTest::newRow("an old error of a pending link is not shown") << u"pendiente"_s << u"ERROR: old"_s << QString() << false << false << false << false;
}

void TestRowModel::failure_hints() {
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(QString, analysis_error);
    QFETCH(bool, running);
    QFETCH(bool, has_hint);
    QFETCH(bool, warning);
    QFETCH(bool, busy);
    LinkItem item = item_with_status(status);
    // An empty column means the field is left as a new LinkItem has it, instead of being set to an
    // empty string.
    if (!error.isEmpty()) {
        item.error = error;
    }
    if (!analysis_error.isEmpty()) {
        item.analysis_error = analysis_error;
    }
    item.analysis_running = running;
    const RowModel row = row_model(0, item, palette_for(u"premium"_s), u"premium"_s, false, english());
    QCOMPARE(!row.hint.isEmpty(), has_hint);
    QCOMPARE(row.analysis_warning, warning);
    QCOMPARE(row.analysis_busy, busy);
    // The chip follows the status alone. This is what keeps a failed analysis on "Pending"
    // although the row carries a warning.
    QCOMPARE(row.chip_text, translate(u"en"_s, status == u"error"_s ? u"status_error"_s : u"status_pending"_s));
    if (has_hint) {
        // The table's hint when it knows the failure, else the engine's own words.
        const QString text = status == u"error"_s ? error : analysis_error;
        const QString hint = error_hint(text, u"en"_s);
        QCOMPARE(row.hint, hint.isEmpty() ? user_facing_error(text) : hint);
    }
}

// row_combo_labels() takes no language, so its list has to hold the labels of both: "JPEG -
// Thumbnail" and "JPEG - Miniatura" are both required. It also has to contain heights outside the
// initial list, such as 2160p.
void TestRowModel::combo_labels_cover_both_languages() {
    const QStringList labels = row_combo_labels();
    for (const QString& label : {u"MP4 - 1080p"_s, u"MP4 - 2160p"_s, u"MP3 - Audio"_s, u"JPEG - Thumbnail"_s,
                                 u"JPEG - Miniatura"_s, u"MP4 - Best"_s}) {
        QVERIFY2(labels.contains(label), qPrintable(label));
    }
}

// Link, title and error text come from outside the program and may carry control characters. The
// row has to show U+FFFD in place of an escape, a bell or a direction override, and a space in
// place of a line break, so the text stays on one line and keeps its written order.
void TestRowModel::texts_from_outside_are_shown_not_obeyed() {
    const QString bad = u"\uFFFD"_s;
    LinkItem item = item_with_status(u"error"_s);
    item.url = u"https://a.example/v?x=\x1b" u"[8m\u202Efdp.exe"_s;
    // U+202E makes the text after it run right to left, so "gpj.exe" would be displayed as
    // "exe.jpg". The newline would put the rest of the title on a line of its own.
    item.title = u"harmless \u202Egpj.exe\n[12:00:00] Done\x07"_s;
    item.error = u"\x1b" u"[2Jboom\nsecond line"_s;
    const RowModel row = row_model(0, item, palette_for(u"premium"_s), u"premium"_s, false, english());

    const QString title = u"harmless "_s + bad + u"gpj.exe [12:00:00] Done"_s + bad;
    const QString url = u"https://a.example/v?x="_s + bad + u"[8m"_s + bad + u"fdp.exe"_s;
    QCOMPARE(row.title, title);
    QCOMPARE(row.full_title, title);
    QCOMPARE(row.url, url);
    QCOMPARE(row.link_text, url);
    QCOMPARE(row.hint, bad + u"[2Jboom second line"_s);
    // Without a title the row shows the link, shown the same way.
    item.title.reset();
    // Pending is a status in which a missing title falls back to the link. While analysing, the
    // title would be the status word, and the cleaned link would not be tested.
    item.status = link_status::pending;
    QCOMPARE(row_model(0, item, palette_for(u"premium"_s), u"premium"_s, false, english()).title, url);
}

// Starts a QCoreApplication instead of a GUI application, so the test needs no display. That is
// enough here because RowModel carries its colours as strings.
QTEST_GUILESS_MAIN(TestRowModel)
#include "test_row_model.moc"
