/*
 * Checks a QueueRow widget from the outside: column order, enabled state, reported choices and
 * clicks, and painted look. Each test turns a LinkItem into a RowModel through model_for, builds
 * the row with a preview, a palette and recording callbacks, then reads the row's accessors or
 * drives its controls. What the callbacks receive ends up in a Calls record, which the test
 * compares with the expected positions and labels. The Calls object has to be declared before the
 * row, because the callbacks hold a reference to it.
 */
#include "ui/queue_row.h"
#include "ui/widget_styles.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Log of what the row reported, one list per callback in the order of the calls, so a test can
// check both that a call came and that no extra one did.
struct Calls {
    QList<QPair<int, QString>> chosen;
    QList<int> retried;
    QList<int> removed;
};

// The lambdas capture `calls` by reference, so the record must outlive every row holding these
// actions. Passing a temporary would leave them dangling.
QueueRow::Actions recording_actions(Calls& calls) {
    QueueRow::Actions actions;
    actions.choose_quality = [&calls](int position, const QString& label) { calls.chosen.append({position, label}); };
    actions.retry = [&calls](int position) { calls.retried.append(position); };
    actions.remove = [&calls](int position) { calls.removed.append(position); };
    return actions;
}

// Only status and quality vary between tests; the title stays unset unless a test assigns it, as
// the wrapping test does.
LinkItem item_with(const QString& status, const QString& quality = u"default"_s) {
    LinkItem item;
    item.url = u"https://media.example.test/watch?v=42"_s;
    item.status = status;
    item.quality = quality;
    return item;
}

// `position` counts from zero, and `style` goes in twice: as a name and as the palette looked up
// from it. A test using another style must also hand the matching palette to the QueueRow
// constructor.
RowModel model_for(int position, const LinkItem& item, bool busy = false, const QString& style = u"premium"_s) {
    return row_model(position, item, palette_for(style), style, busy, GlobalChoice{u"mp4"_s, u"best"_s, u"en"_s});
}

// 74 x 56 is the picture size the look test expects inside the 78 x 60 preview box. One flat
// colour lets a single pixel prove that the picture was drawn there.
QImage solid_preview(const QColor& colour) {
    QImage image(74, 56, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` fills the table
// for its namesake, which then runs once per table row.
class TestQueueRow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columns_by_status_data();
    void columns_by_status();
    void busy_mode_disables_every_control_data();
    void busy_mode_disables_every_control();
    void combo_shows_its_label_without_running_the_choice();
    void buttons_report_the_row_position();
    void frame_chip_and_preview_look();
    void long_title_wraps_inside_its_width();
};

void TestQueueRow::columns_by_status_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("has_retry");
    // The retry button takes column 5 when present and pushes the remove button to 6; without it,
    // remove moves up to 5 and no gap is left.
    QTest::addColumn<int>("remove_column");
    QTest::newRow("failed row: seven columns") << u"error"_s << true << 6;
    QTest::newRow("pending row") << u"pendiente"_s << false << 5;
    QTest::newRow("completed row") << u"completado"_s << false << 5;
}

void TestQueueRow::columns_by_status() {
    QFETCH(QString, status);
    QFETCH(bool, has_retry);
    QFETCH(int, remove_column);
    Calls calls;
    QueueRow row(nullptr, model_for(0, item_with(status)), solid_preview(Qt::red), palette_for(u"premium"_s),
                 recording_actions(calls));
    QCOMPARE(row.column_of(row.number_label()), 0);
    QCOMPARE(row.column_of(row.preview_label()), 1);
    QCOMPARE(row.column_of(row.title_label()), 2);
    QCOMPARE(row.column_of(row.link_label()), 2);
    QCOMPARE(row.column_of(row.combo()), 3);
    QCOMPARE(row.column_of(row.chip()), 4);
    QCOMPARE(row.retry_button() != nullptr, has_retry);
    // Rows that did not fail return a null retry button, so its text and size may be read only
    // under this check.
    if (has_retry) {
        QCOMPARE(row.column_of(row.retry_button()), 5);
        QCOMPARE(row.retry_button()->text(), u"Retry"_s);
        QCOMPARE(row.retry_button()->size(), QSize(86, 30));
    }
    QCOMPARE(row.column_of(row.remove_button()), remove_column);
    QCOMPARE(row.remove_button()->text(), u"X"_s);
    QCOMPARE(row.remove_button()->size(), QSize(34, 30));
    // Counting the child buttons also catches a retry button that was created but not exposed
    // through retry_button().
    QCOMPARE(row.findChildren<QPushButton*>().size(), has_retry ? 2 : 1);
}

void TestQueueRow::busy_mode_disables_every_control_data() {
    QTest::addColumn<bool>("busy");
    QTest::newRow("busy") << true;
    QTest::newRow("not busy") << false;
}

void TestQueueRow::busy_mode_disables_every_control() {
    QFETCH(bool, busy);
    Calls calls;
    // The error status is needed here, since the test dereferences the retry button in both the
    // busy and the idle run.
    QueueRow row(nullptr, model_for(1, item_with(u"error"_s), busy, u"gamer"_s), QImage(), palette_for(u"gamer"_s),
                 recording_actions(calls));
    QCOMPARE(row.combo()->isEnabled(), !busy);
    QCOMPARE(row.retry_button()->isEnabled(), !busy);
    QCOMPARE(row.remove_button()->isEnabled(), !busy);
    // A disabled button ignores the click.
    QTest::mouseClick(row.remove_button(), Qt::LeftButton);
    QTest::mouseClick(row.retry_button(), Qt::LeftButton);
    // Works for both data rows: when busy the lists must stay empty, and when idle each click must
    // have left an entry, so isEmpty() equals `busy`.
    QCOMPARE(calls.removed.isEmpty(), busy);
    QCOMPARE(calls.retried.isEmpty(), busy);
    // Busy rows still show their status.
    QCOMPARE(row.fill_color(), u"#351028"_s);
}

void TestQueueRow::combo_shows_its_label_without_running_the_choice() {
    Calls calls;
    // The stored quality `720p_or_less` must come out as the label "MP4 - 720p"; the "MP4" part
    // agrees with the global choice set in model_for.
    const RowModel model = model_for(3, item_with(u"pendiente"_s, u"720p_or_less"_s));
    QueueRow row(nullptr, model, QImage(), palette_for(u"classic"_s), recording_actions(calls));
    QComboBox* combo = row.combo();
    QCOMPARE(combo->currentText(), u"MP4 - 720p"_s);
    QCOMPARE(combo->count(), model.combo_values.size());
    QVERIFY(!combo->isEditable());
    // 132 x 30, wider when its longest entry needs it ("JPEG - Thumbnail" is never cut).
    QCOMPARE(combo->height(), 30);
    QVERIFY(combo->width() >= 132 && combo->width() >= combo_width_for(combo, model.combo_values));
    QVERIFY(calls.chosen.isEmpty());

    // A change made by the program is no choice either.
    combo->setCurrentIndex(0);
    QVERIFY(calls.chosen.isEmpty());

    // The user's choice reaches the callback with the row's position and the chosen label.
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(calls.chosen.size(), 1);
    QCOMPARE(calls.chosen.first(), qMakePair(3, u"MP4 - 480p"_s));
}

void TestQueueRow::buttons_report_the_row_position() {
    Calls calls;
    QueueRow row(nullptr, model_for(6, item_with(u"error"_s)), QImage(), palette_for(u"premium"_s),
                 recording_actions(calls));
    QTest::mouseClick(row.retry_button(), Qt::LeftButton);
    QTest::mouseClick(row.remove_button(), Qt::LeftButton);
    // The braces make a list with the single element 6, not six elements. The callbacks get the
    // zero-based position, not the number shown to the user, which would be 7.
    QCOMPARE(calls.retried, QList<int>{6});
    QCOMPARE(calls.removed, QList<int>{6});

    // A row built without callbacks does nothing when pressed.
    QueueRow bare(nullptr, model_for(0, item_with(u"error"_s)), QImage(), palette_for(u"premium"_s), {});
    QTest::mouseClick(bare.retry_button(), Qt::LeftButton);
    QTest::mouseClick(bare.remove_button(), Qt::LeftButton);
    QTest::keyClick(bare.combo(), Qt::Key_Down);
}

void TestQueueRow::frame_chip_and_preview_look() {
    const StylePalette& palette = palette_for(u"gamer"_s);
    Calls calls;
    QueueRow row(nullptr, model_for(0, item_with(u"completado"_s), false, u"gamer"_s), solid_preview(Qt::red),
                 palette, recording_actions(calls));
    QCOMPARE(row.radius(), 14);
    QCOMPARE(row.fill_color(), palette.done_row);
    QCOMPARE(row.border_color(), palette.done_border);
    QCOMPARE(row.border_width(), 1);
    // Position 0 is shown as "1".
    QCOMPARE(row.number_label()->text(), u"1"_s);
    QCOMPARE(row.number_label()->width(), 26);

    // Geometry and pixels are read only after the row has a size and is exposed, because the
    // layout places the children by then.
    row.resize(900, 90);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    const QImage image = row.grab().toImage();

    // Preview: a 78 x 60 box in `inner` holding the 74 x 56 picture in its middle.
    QLabel* preview = row.preview_label();
    QCOMPARE(preview->size(), QSize(78, 60));
    QCOMPARE(preview->pixmap().size(), QSize(74, 56));
    const QPoint box = preview->geometry().topLeft();
    // (39, 30) is the centre of the 78 x 60 box. The picture leaves (60 - 56) / 2 = 2 pixels free
    // above it, so (39, 0) falls in that margin and shows the box colour.
    QCOMPARE(image.pixelColor(box + QPoint(39, 30)).name(), u"#ff0000"_s);
    QCOMPARE(image.pixelColor(box + QPoint(39, 0)).name(), palette.inner);

    // Chip: a pill in `accent` with the fixed dark text; its corners show the row behind it.
    QLabel* chip = row.chip();
    QCOMPARE(chip->text(), u"Completed"_s);
    const QRect pill = chip->geometry();
    // A pill's round end spans half its height, so at this x the top edge is already straight, and
    // two pixels down is past the smoothed edge. The top-left corner lies outside the curve and
    // must show the row's fill.
    QCOMPARE(image.pixelColor(pill.left() + pill.height() / 2, pill.top() + 2).name(), palette.accent);
    QCOMPARE(image.pixelColor(pill.topLeft()).name(), palette.done_row);
    // Widths are whole pixels, so being greater than the text plus 19 means at least 10 pixels of
    // padding on each side.
    QVERIFY(pill.width() > chip->fontMetrics().horizontalAdvance(chip->text()) + 2 * 10 - 1);
    QCOMPARE(chip->palette().color(QPalette::WindowText).name(), u"#07111f"_s);
}

void TestQueueRow::long_title_wraps_inside_its_width() {
    LinkItem item = item_with(u"pendiente"_s);
    item.title = u"A very long title of a concert recording that goes on and on about the band, the venue "
                 "and the night it was played"_s;
    Calls calls;
    QueueRow row(nullptr, model_for(0, item), QImage(), palette_for(u"premium"_s), recording_actions(calls));
    // A width of 1000 leaves plenty of room, so the title wraps because of its own limit of 310
    // and not because the row is narrow.
    row.resize(1000, 120);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QLabel* title = row.title_label();
    // The label must hold the full text, so shortening it with an ellipsis would fail here.
    QCOMPARE(title->text(), *item.title);
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pixelSize(), 13);
    QVERIFY(title->width() <= 310);
    QVERIFY2(title->height() > 2 * title->fontMetrics().height(), "the title should wrap onto several lines");
    QVERIFY(row.link_label()->width() <= 360);
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestQueueRow)
#include "test_queue_row.moc"
