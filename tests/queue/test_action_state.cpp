/*
 * Checks, with Qt's table-driven tests, how a queue's state becomes what the window shows: the big
 * button's words and colours, which controls stay usable, and the chip, percent and bar of a queue
 * at rest. A `_data` slot fills the table for the slot of the same name, which fetches one row,
 * calls the function under test and compares field by field. Queues are built from bare status
 * lists by links_with(), and nothing is kept from one row to the next.
 */
#include "queue/action_state.h"
#include "queue/link_item.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Looks up a palette colour by the name of its key. An empty answer stops the program, since two
// empty colours would compare as equal; QVERIFY cannot do it here because it returns without a
// value.
QString key_colour(const StylePalette& palette, const QString& key) {
    const QByteArray name = key.toUtf8();
    const QString colour =
        palette.color(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
    QTEST_ASSERT(!colour.isEmpty());
    return colour;
}

// One link a status, in order.
std::vector<LinkItem> links_with(const QStringList& statuses) {
    std::vector<LinkItem> items;
    for (const QString& status : statuses) {
        LinkItem item;
        item.url = u"https://example.com/"_s + QString::number(items.size());
        item.status = status;
        items.push_back(item);
    }
    return items;
}

} // namespace

class TestActionState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void view_data();
    void view();
    void dark_text_goes_with_the_accent_fill_data();
    void dark_text_goes_with_the_accent_fill();
    void busy_data();
    void busy();
    void state_for_queue_data();
    void state_for_queue();
    void resting_view_data();
    void resting_view();
};

// The fill, hover and text_colour columns hold palette keys, not colours, so a row reads the same
// in whichever style it names. Values have to follow the order and the types of the columns.
void TestActionState::view_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("text_colour");
    QTest::addColumn<QString>("status");

    const QString retry_status = u"There are pending or failed links."_s;
    QTest::newRow("idle") << u"idle"_s << 0 << u"en"_s << u"premium"_s << u"Add link"_s << u"secondary"_s
                          << u"secondary_hover"_s << u"button_text"_s
                          << u"Add one link to download, or several links to build a list."_s;
    // A count of 0 in the ready state reads like one link: singular text, and 1 in the status
    // line.
    QTest::newRow("ready, empty queue")
        << u"ready"_s << 0 << u"en"_s << u"premium"_s << u"Download link"_s << u"primary"_s
        << u"primary_hover"_s << u"button_text"_s << u"1 link ready. Press to download."_s;
    QTest::newRow("ready, one link") << u"ready"_s << 1 << u"en"_s << u"gamer"_s << u"Download link"_s
                                     << u"primary"_s << u"primary_hover"_s << u"button_text"_s
                                     << u"1 link ready. Press to download."_s;
    // With 2 or 3 links the count goes into both texts: 2 gives `Download 2 links` and `2 links
    // ready.`
    QTest::newRow("ready, two links")
        << u"ready"_s << 2 << u"en"_s << u"classic"_s << u"Download 2 links"_s << u"primary"_s
        << u"primary_hover"_s << u"button_text"_s << u"2 links ready. They will download one by one."_s;
    QTest::newRow("ready, three links in spanish")
        << u"ready"_s << 3 << u"es"_s << u"premium"_s << u"Descargar 3 enlaces"_s << u"primary"_s
        << u"primary_hover"_s << u"button_text"_s << u"3 enlaces listos. Se descargarán de uno en uno."_s;
    QTest::newRow("downloading offers stop")
        << u"downloading"_s << 4 << u"en"_s << u"premium"_s << u"Stop"_s << u"primary"_s
        << u"primary_hover"_s << u"button_text"_s << u"Downloading sequentially."_s;
    QTest::newRow("downloading offers stop in spanish")
        << u"downloading"_s << 1 << u"es"_s << u"gamer"_s << u"Detener"_s << u"primary"_s
        << u"primary_hover"_s << u"button_text"_s << u"Descargando de forma secuencial."_s;
    // Two rows a style, six in all: the accent fill takes the dark text and the danger fill the
    // usual one, in each of the three palettes.
    for (const QString& style : {u"premium"_s, u"gamer"_s, u"classic"_s}) {
        QTest::newRow(qPrintable(u"downloaded, "_s + style))
            << u"downloaded"_s << 2 << u"en"_s << style << u"Downloaded"_s << u"accent"_s << u"accent_hover"_s
            << u"button_text_dark"_s
            << u"Download complete. Press to open the folder or paste another link."_s;
        QTest::newRow(qPrintable(u"error, "_s + style))
            << u"error"_s << 2 << u"en"_s << style << u"Retry"_s << u"danger"_s << u"danger_hover"_s
            << u"button_text"_s << retry_status;
    }
    QTest::newRow("downloaded in spanish")
        << u"downloaded"_s << 1 << u"es"_s << u"gamer"_s << u"Descargado"_s << u"accent"_s
        << u"accent_hover"_s << u"button_text_dark"_s
        << u"Descarga completada. Pulsa para abrir la carpeta o pega otro enlace."_s;
    // A state word that the view does not know falls back to the retry look; the next two rows do
    // the same with a word in capitals and with a null string.
    QTest::newRow("unknown state looks like error")
        << u"paused"_s << 1 << u"en"_s << u"premium"_s << u"Retry"_s << u"danger"_s << u"danger_hover"_s
        << u"button_text"_s << retry_status;
    QTest::newRow("state words are case-sensitive")
        << u"READY"_s << 1 << u"es"_s << u"classic"_s << u"Reintentar"_s << u"danger"_s << u"danger_hover"_s
        << u"button_text"_s << u"Hay enlaces pendientes o con error."_s;
    QTest::newRow("empty state looks like error")
        << QString() << 0 << u"en"_s << u"gamer"_s << u"Retry"_s << u"danger"_s << u"danger_hover"_s
        << u"button_text"_s << retry_status;
}

void TestActionState::view() {
    QFETCH(QString, state);
    QFETCH(int, count);
    QFETCH(QString, language);
    QFETCH(QString, style);
    QFETCH(QString, text);
    QFETCH(QString, fill);
    QFETCH(QString, hover);
    QFETCH(QString, text_colour);
    QFETCH(QString, status);

    // The same palette goes to the view and to key_colour(), so the comparisons below test which
    // key was picked, not the value of a colour.
    const StylePalette& palette = palette_for(style);
    const ActionStateView view = action_state_view(state, count, palette, language);
    QCOMPARE(view.text, text);
    QCOMPARE(view.fill, key_colour(palette, fill));
    QCOMPARE(view.hover_fill, key_colour(palette, hover));
    QCOMPARE(view.text_color, key_colour(palette, text_colour));
    QCOMPARE(view.status_line, status);
}

void TestActionState::dark_text_goes_with_the_accent_fill_data() {
    // A palette whose accent equals another fill shows that the rule follows the colour, not the state.
    QTest::addColumn<QString>("state");
    // Names the palette colour that the test overwrites with the accent; empty leaves the palette
    // as it is.
    QTest::addColumn<QString>("accent_like");
    QTest::addColumn<bool>("dark");
    QTest::newRow("error on an accent-coloured danger") << u"error"_s << u"danger"_s << true;
    QTest::newRow("ready on an accent-coloured primary") << u"ready"_s << u"primary"_s << true;
    // Idle fills with the secondary colour, so turning primary into the accent must not darken its
    // text.
    QTest::newRow("idle with the accent elsewhere") << u"idle"_s << u"primary"_s << false;
    QTest::newRow("downloaded with a unique accent") << u"downloaded"_s << QString() << true;
    QTest::newRow("error with a unique accent") << u"error"_s << QString() << false;
}

void TestActionState::dark_text_goes_with_the_accent_fill() {
    QFETCH(QString, state);
    QFETCH(QString, accent_like);
    QFETCH(bool, dark);

    // A copy, not a reference as in view(): the edit below must stay inside this row.
    StylePalette palette = palette_for(u"premium"_s);
    if (accent_like == u"danger"_s)
        palette.danger = palette.accent;
    else if (accent_like == u"primary"_s)
        palette.primary = palette.accent;
    // With two equal text colours the last comparison would pass whichever one the view chose.
    QVERIFY(palette.button_text != palette.button_text_dark);
    const ActionStateView view = action_state_view(state, 2, palette, u"en"_s);
    QCOMPARE(view.text_color, dark ? palette.button_text_dark : palette.button_text);
}

// is_busy, media_mode and stopping are the inputs, though stopping stands among the expected
// flags; the rest say which controls are enabled.
void TestActionState::busy_data() {
    QTest::addColumn<bool>("is_busy");
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<bool>("media_combo");
    QTest::addColumn<bool>("quality_combo");
    QTest::addColumn<bool>("cookies_combo");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<bool>("big_button");

    QTest::newRow("idle mp4") << false << u"mp4"_s << true << true << true << true << true << false << true;
    // While idle, the format decides only over the quality combo: mp3 and jpeg switch it off, and
    // the other controls stay as for mp4.
    QTest::newRow("idle mp3") << false << u"mp3"_s << true << true << false << true << true << false << true;
    QTest::newRow("idle jpeg") << false << u"jpeg"_s << true << true << false << true << true << false << true;
    // The big button stays on while the rest go off, as it is the one that offers Stop during a
    // download.
    QTest::newRow("busy mp4 can stop") << true << u"mp4"_s << false << false << false << false << false << false
                                       << true;
    QTest::newRow("busy jpeg can stop") << true << u"jpeg"_s << false << false << false << false << false << false
                                        << true;
    // Once a stop is asked for, the big button goes off too, so it cannot be pressed a second
    // time.
    QTest::newRow("busy, stop asked") << true << u"mp4"_s << false << false << false << false << false << true
                                      << false;
}

void TestActionState::busy() {
    QFETCH(bool, is_busy);
    QFETCH(QString, media_mode);
    QFETCH(bool, buttons);
    QFETCH(bool, media_combo);
    QFETCH(bool, quality_combo);
    QFETCH(bool, cookies_combo);
    QFETCH(bool, rows);
    QFETCH(bool, stopping);
    QFETCH(bool, big_button);

    const BusyControls controls = busy_controls(is_busy, media_mode, stopping);
    QCOMPARE(controls.big_button_enabled, big_button);
    QCOMPARE(controls.buttons_enabled, buttons);
    QCOMPARE(controls.media_combo_enabled, media_combo);
    QCOMPARE(controls.quality_combo_enabled, quality_combo);
    QCOMPARE(controls.cookies_combo_enabled, cookies_combo);
    QCOMPARE(controls.row_controls_enabled, rows);
}

// The rows fix an order of precedence: a pending link makes the queue ready even beside finished
// and failed ones, and a failed link outranks a finished one.
void TestActionState::state_for_queue_data() {
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("state");
    QTest::newRow("empty") << QStringList{} << u"idle"_s;
    QTest::newRow("one pending among done and failed")
        << QStringList{link_status::completed, link_status::error, link_status::pending} << u"ready"_s;
    QTest::newRow("failed and done") << QStringList{link_status::completed, link_status::error} << u"error"_s;
    QTest::newRow("all done") << QStringList{link_status::completed, link_status::completed} << u"downloaded"_s;
}

void TestActionState::state_for_queue() {
    QFETCH(QStringList, statuses);
    QFETCH(QString, state);
    QCOMPARE(action_state_for_queue(links_with(statuses)), state);
}

// percent is the text shown and bar the same progress as a fraction, so 100% goes with 1.0. The
// bar values are written as doubles to match the column type.
void TestActionState::resting_view_data() {
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<double>("bar");
    const QString done = link_status::completed;
    QTest::newRow("no links left after a removal")
        << QStringList{} << u"en"_s << u"idle"_s << u"No links"_s << u"0%"_s << 0.0;
    QTest::newRow("one link") << QStringList{link_status::pending} << u"en"_s << u"ready"_s << u"1 link ready"_s
                              << u"0%"_s << 0.0;
    // The chip counts the whole queue, 3 links, and not just the one still pending.
    QTest::newRow("three links, one still pending")
        << QStringList{done, link_status::error, link_status::pending} << u"es"_s << u"ready"_s
        << u"3 enlaces preparados"_s << u"0%"_s << 0.0;
    QTest::newRow("a finished queue after a language switch")
        << QStringList{done} << u"en"_s << u"downloaded"_s << u"Download complete"_s << u"100%"_s << 1.0;
    QTest::newRow("a finished queue in Spanish")
        << QStringList{done, done} << u"es"_s << u"downloaded"_s << u"Descarga completada"_s << u"100%"_s << 1.0;
    // One of the two links is done, yet percent and bar stay at zero: the error state shows no
    // share of finished links.
    QTest::newRow("failed links") << QStringList{done, link_status::error} << u"en"_s << u"error"_s
                                  << u"There are failed links. Press Failed links or Retry."_s << u"0%"_s << 0.0;
}

void TestActionState::resting_view() {
    QFETCH(QStringList, statuses);
    QFETCH(QString, language);
    QFETCH(QString, state);
    QFETCH(QString, chip);
    QFETCH(QString, percent);
    QFETCH(double, bar);
    const QueueRestingView view = resting_view_for_queue(links_with(statuses), language);
    QCOMPARE(view.action_state, state);
    QCOMPARE(view.small_status, chip);
    QCOMPARE(view.percent, percent);
    QCOMPARE(view.bar, bar);
}

// The guiless main sets up a core application only, so no display is needed. The moc file is
// included after it because the Q_OBJECT class lives in this source file, not in a header.
QTEST_GUILESS_MAIN(TestActionState)
#include "test_action_state.moc"
