// The queue list as the user meets it: rows painted by the delegate where the old row widgets
// put their parts, long links that never push a row's controls out of sight, the keyboard, the
// scroll position, the row marks and the pictures.
#include "support/temp_home.h"

#include "base/app_paths.h"
#include "queue/queue_list_model.h"
#include "ui/window/app.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"
#include "ui/queue_list/preview_cache.h"
#include "ui/queue_list/queue_list_view.h"
#include "ui/queue_list/queue_row_delegate.h"

#include <QPainter>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Outside a running event loop processEvents does not deliver deferred deletions, so they are sent
// by hand. The second pass handles whatever those deletions posted in turn.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Returns a copy of the row as the model describes it now; fetch it again after an update.
RowModel row_of(QueueListView* view, int position) {
    return view->model()->index(position, 0).data(QueueListModel::RowRole).value<RowModel>();
}

// Works out where the delegate puts the row's parts, in viewport coordinates. visualRect follows
// the scroll position, so a result is stale once the list scrolls or a row changes.
QueueRowGeometry geometry_of(QueueListView* view, int position) {
    const QModelIndex index = view->model()->index(position, 0);
    return view->row_delegate()->geometry(view->visualRect(index), row_of(view, position), view->font());
}

// Moves a rectangle into the frame's own coordinates, so the expected values don't depend on where
// the row lies.
QRect relative(const QRect& rect, const QRect& frame) { return rect.translated(-frame.topLeft()); }

// Long enough to need more than one line in the title column, with spaces to break at.
const QString LONG_TITLE = u"A very long title of a concert recording that goes on and on about the band, the venue "
                           "and the night it was played"_s;

} // namespace

// Each test, and each data row of a test, gets its own App in its own temporary home. The tests
// feed it links and worker messages, then compare the link items, the delegate's geometry and
// painted pixels.
class TestQueueListView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void row_parts_sit_where_the_row_widgets_were_data();
    void row_parts_sit_where_the_row_widgets_were();
    void long_links_keep_every_control_in_sight_data();
    void long_links_keep_every_control_in_sight();
    void combo_shows_every_label_whole_data();
    void combo_shows_every_label_whole();
    void keyboard_drives_the_rows();
    void tab_reaches_the_row_controls();
    void mouse_choice_keeps_the_scroll_position();
    void run_follows_the_active_link_unless_the_user_scrolled();
    void marks_and_hints_are_drawn();
    void previews_are_decoded_once();

private:
    void add_links(int n);
    std::unique_ptr<TempHome> _home;
    App* _app = nullptr;
    // Belongs to the window. It is read again from the App after a change of language or style, in
    // case the window then holds another view.
    QueueListView* _view = nullptr;
};

// The home is made before the App and, in cleanup, dropped after it, so the App's whole life falls
// inside it.
void TestQueueListView::init() {
    _home = std::make_unique<TempHome>();
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
    _app = new App(played_queue::options());
    _app->show();
    QVERIFY(QTest::qWaitForWindowExposed(_app));
    // A laptop-sized window: the test screen is smaller, and the window fits itself to it on
    // showing, leaving the list too narrow for the row previews.
    _app->setMinimumSize(0, 0);
    // Works only because the minimum size was lifted first; Qt would otherwise hold the window at
    // its minimum.
    _app->resize(1366, 768);
    _view = _app->w.queue_scroll;
    QVERIFY(_view != nullptr);
}

// Deletions the App left for the event loop are carried out by settle while the temporary home
// still exists.
void TestQueueListView::cleanup() {
    delete _app;
    _app = nullptr;
    settle();
    _home.reset();
}

// The number at the end of each address is the link's first position, so after a removal the
// address tells which link moved up.
void TestQueueListView::add_links(int n) {
    for (int i = 0; i < n; ++i) {
        _app->add_url(u"https://media.example.test/watch?v="_s + QString::number(i));
    }
    settle();
}

// Across the row the parts are packed from the right: in a 900 wide frame X covers 855 to 889,
// leaving 11, and the part before it ends 8 earlier, at 847. Down the row they are centred: in a
// frame 82 high the 14 high number starts at (82 - 14) / 2 = 34, and in one 87 high at 36, rounded
// down.
void TestQueueListView::row_parts_sit_where_the_row_widgets_were_data() {
    // Measured on the row widgets this list replaced (premium style, a 900 pixel wide row, the
    // test font): each part's rectangle inside the row frame, and the frame's height.
    QTest::addColumn<QString>("status");
    // Whether an analysis has given the link a title. The long title wraps, which makes the frame
    // 87 high instead of 82 and starts the text at 11 instead of 24.
    QTest::addColumn<bool>("titled");
    QTest::addColumn<int>("frame_height");
    QTest::addColumn<QRect>("number");
    QTest::addColumn<QRect>("preview");
    QTest::addColumn<QPoint>("title_at");
    // The width follows the label while the right edge stays put: 779 + 68 and 748 + 99 both give
    // 847.
    QTest::addColumn<QRect>("chip");
    // An empty rectangle means the row has no Retry.
    QTest::addColumn<QRect>("retry");
    QTest::addColumn<QRect>("remove");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("chip_text");
    QTest::newRow("pendiente") << u"pendiente"_s << false << 82 << QRect(11, 34, 26, 14) << QRect(43, 11, 78, 60) << QPoint(131, 24) << QRect(779, 30, 68, 22) << QRect() << QRect(855, 26, 34, 30) << u"https://media.example.test/watch?v=42"_s << u"Pending"_s;
    QTest::newRow("pendiente titled") << u"pendiente"_s << true << 87 << QRect(11, 36, 26, 14) << QRect(43, 13, 78, 60) << QPoint(131, 11) << QRect(779, 32, 68, 22) << QRect() << QRect(855, 28, 34, 30) << LONG_TITLE << u"Pending"_s;
    // While an untitled link is being analysed, the row shows the status word in place of the
    // address.
    QTest::newRow("analizando") << u"analizando"_s << false << 82 << QRect(11, 34, 26, 14) << QRect(43, 11, 78, 60) << QPoint(131, 24) << QRect(768, 30, 79, 22) << QRect() << QRect(855, 26, 34, 30) << u"Analyzing"_s << u"Analyzing"_s;
    QTest::newRow("analizando titled") << u"analizando"_s << true << 87 << QRect(11, 36, 26, 14) << QRect(43, 13, 78, 60) << QPoint(131, 11) << QRect(768, 32, 79, 22) << QRect() << QRect(855, 28, 34, 30) << LONG_TITLE << u"Analyzing"_s;
    QTest::newRow("descargando") << u"descargando"_s << false << 82 << QRect(11, 34, 26, 14) << QRect(43, 11, 78, 60) << QPoint(131, 24) << QRect(748, 30, 99, 22) << QRect() << QRect(855, 26, 34, 30) << u"https://media.example.test/watch?v=42"_s << u"Downloading"_s;
    QTest::newRow("descargando titled") << u"descargando"_s << true << 87 << QRect(11, 36, 26, 14) << QRect(43, 13, 78, 60) << QPoint(131, 11) << QRect(748, 32, 99, 22) << QRect() << QRect(855, 28, 34, 30) << LONG_TITLE << u"Downloading"_s;
    QTest::newRow("completado") << u"completado"_s << false << 82 << QRect(11, 34, 26, 14) << QRect(43, 11, 78, 60) << QPoint(131, 24) << QRect(761, 30, 86, 22) << QRect() << QRect(855, 26, 34, 30) << u"https://media.example.test/watch?v=42"_s << u"Completed"_s;
    QTest::newRow("completado titled") << u"completado"_s << true << 87 << QRect(11, 36, 26, 14) << QRect(43, 13, 78, 60) << QPoint(131, 11) << QRect(761, 32, 86, 22) << QRect() << QRect(855, 28, 34, 30) << LONG_TITLE << u"Completed"_s;
    // Retry takes the place beside X (761 + 86 = 847) and pushes the chip left, to end at 703 + 50
    // = 753, again 8 before its neighbour.
    QTest::newRow("error") << u"error"_s << false << 82 << QRect(11, 34, 26, 14) << QRect(43, 11, 78, 60) << QPoint(131, 24) << QRect(703, 30, 50, 22) << QRect(761, 26, 86, 30) << QRect(855, 26, 34, 30) << u"https://media.example.test/watch?v=42"_s << u"Error"_s;
    QTest::newRow("error titled") << u"error"_s << true << 87 << QRect(11, 36, 26, 14) << QRect(43, 13, 78, 60) << QPoint(131, 11) << QRect(703, 32, 50, 22) << QRect(761, 28, 86, 30) << QRect(855, 28, 34, 30) << LONG_TITLE << u"Error"_s;
}

void TestQueueListView::row_parts_sit_where_the_row_widgets_were() {
#ifdef Q_OS_WIN
    QSKIP("The expected pixels were measured with Linux's font rendering; Windows lays text out with its own.");
#endif
    QFETCH(QString, status);
    QFETCH(bool, titled);
    QFETCH(int, frame_height);
    QFETCH(QRect, number);
    QFETCH(QRect, preview);
    QFETCH(QPoint, title_at);
    QFETCH(QRect, chip);
    QFETCH(QRect, retry);
    QFETCH(QRect, remove);
    QFETCH(QString, title);
    QFETCH(QString, chip_text);
    // The expected chip texts are English, and their widths decide where the chip and the combo
    // lie.
    _app->change_language(u"English"_s);
    _view = _app->w.queue_scroll;
    _app->add_url(u"https://media.example.test/watch?v=42"_s);
    if (titled) {
        played_queue::report_analysis(*_app, 0, LONG_TITLE);
    }
    // Reported after the analysis, so this is the status the row ends with, whatever the analysis
    // did to it.
    played_queue::report_status(*_app, 0, status);
    settle();

    // A row whose frame is 900 pixels wide, as the measured widget was.
    const RowModel row = row_of(_view, 0);
    QueueRowDelegate* delegate = _view->row_delegate();
    // The frame lies 10 pixels in from each side of the row, so the row has to be 920 wide; the
    // first check below confirms it.
    const int width = 900 + 2 * 10;
    // The rectangle is made up rather than taken from the view, so the size of the window has no
    // influence. The height has to be asked for at the same width, since the width decides how the
    // title wraps.
    const QueueRowGeometry g =
        delegate->geometry(QRect(0, 0, width, delegate->row_height(row, _view->font(), width)), row, _view->font());
    QCOMPARE(g.frame.width(), 900);
    QCOMPARE(g.frame.height(), frame_height);
    QCOMPARE(relative(g.number, g.frame), number);
    QCOMPARE(relative(g.preview, g.frame), preview);
    QCOMPARE(relative(g.title, g.frame).topLeft(), title_at);
    QCOMPARE(relative(g.chip, g.frame), chip);
    if (retry.isEmpty()) {
        QVERIFY(g.retry.isEmpty());
    } else {
        QCOMPARE(relative(g.retry, g.frame), retry);
    }
    QCOMPARE(relative(g.remove, g.frame), remove);
    // The combo ends where it did; it may be wider, to show its longest label whole.
    QCOMPARE(g.combo.right() + 1 + 8, g.chip.left());
    QCOMPARE(g.combo.height(), 30);
    // 132 is a lower limit, not the exact width, because the longest label may need more.
    QVERIFY(g.combo.width() >= 132);
    QCOMPARE(row.title, title);
    // Joining the lines gives back the whole title, so nothing was cut off and the breaks fell on
    // spaces.
    QCOMPARE(g.title_lines.join(u' '), title);
    QCOMPARE(row.chip_text, chip_text);
    QCOMPARE(row.number_text, u"1"_s);
    QVERIFY(g.title.width() <= 310);
    QVERIFY(g.link.width() <= 360);
}

void TestQueueListView::long_links_keep_every_control_in_sight_data() {
    QTest::addColumn<QSize>("window");
    QTest::newRow("laptop 1366 x 768") << QSize(1366, 768);
    QTest::newRow("desktop 1920 x 1080") << QSize(1920, 1080);
}

// Three rows that strain the layout in different ways: an address and a title with no place to
// break, a short link for comparison, and a failed link with a long error text and a Retry button.
void TestQueueListView::long_links_keep_every_control_in_sight() {
    QFETCH(QSize, window);
    _app->setMinimumSize(0, 0);
    _app->resize(window);
    const QString unbreakable = u"https://www.example.com/watch?v="_s + QString(268, u'x');
    // The part before the x's is 32 characters long, and 32 + 268 = 300.
    QCOMPARE(unbreakable.size(), 300);
    _app->add_url(unbreakable);
    _app->add_url(u"https://media.example.test/short"_s);
    _app->add_url(u"https://media.example.test/failed"_s);
    played_queue::report_analysis(*_app, 0, QString(300, u'T')); // no place to break either
    played_queue::report_status(*_app, 2, link_status::error, QString(300, u'E'));
    settle();

    const QRect viewport = _view->viewport()->rect();
    // A maximum of 0 means that no row is wider than the viewport.
    QCOMPARE(_view->horizontalScrollBar()->maximum(), 0);
    for (int i = 0; i < 3; ++i) {
        // Each row is brought into view before it is measured, as the rectangles move with the
        // scrolling and a row outside the viewport would fail the checks.
        _view->scrollTo(_view->model()->index(i, 0));
        settle();
        const QueueRowGeometry g = geometry_of(_view, i);
        const QString which = u"row "_s + QString::number(i + 1);
        QVERIFY2(viewport.contains(g.remove), qPrintable(which));
        QVERIFY2(viewport.contains(g.chip), qPrintable(which));
        QVERIFY2(viewport.contains(g.combo), qPrintable(which));
        // Rows that did not fail have an empty Retry rectangle, which lies nowhere and so is let
        // through.
        QVERIFY2(g.retry.isEmpty() || viewport.contains(g.retry), qPrintable(which));
        QVERIFY2(g.frame.right() <= viewport.right(), qPrintable(which));
        // Texts stay inside their own column, left of the combo.
        QVERIFY2(g.text.right() < g.combo.left(), qPrintable(which));
        QVERIFY2(g.title.right() < g.combo.left(), qPrintable(which));
        const QFontMetrics metrics(_view->font());
        // Address lines and hint lines are both held to the width of the address column, with one
        // pixel to spare.
        for (const QString& line : g.link_lines + g.hint_lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= g.link.width() + 1, qPrintable(which + u": "_s + line));
        }
    }
    // The X of the long row still works.
    QTest::mouseClick(_view->viewport(), Qt::LeftButton, {}, geometry_of(_view, 0).remove.center());
    settle();
    QCOMPARE(_app->link_items.size(), 2);
}

void TestQueueListView::combo_shows_every_label_whole_data() {
    QTest::addColumn<QString>("style");
    // Takes the styles from the palette table, so a style added there is tested without a change
    // here.
    for (const auto& [name, palette] : VISUAL_STYLES()) {
        Q_UNUSED(palette);
        QTest::newRow(qPrintable(name)) << name;
    }
}

// Measures the real editor rather than the painted row: the space a label gets depends on how the
// style divides the combo between text and arrow.
void TestQueueListView::combo_shows_every_label_whole() {
    QFETCH(QString, style);
    _app->change_visual_style(style);
    _view = _app->w.queue_scroll;
    _app->add_url(u"https://media.example.test/v"_s);
    settle();
    _view->open_combo(_view->model()->index(0, 0));
    auto* combo = qobject_cast<QComboBox*>(_view->indexWidget(_view->model()->index(0, 0)));
    QVERIFY(combo != nullptr);
    QTRY_VERIFY(combo->view()->isVisible());
    // Closing the list also ends the edit, which the last check waits for. The combo itself is
    // still there for the measuring in between.
    combo->hidePopup();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    // The edit field is what is left for the text once the style has taken its arrow and margins,
    // so comparing with the combo's full width would let cut labels pass.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (const QString& label : row_combo_labels()) {
        QVERIFY2(combo->fontMetrics().horizontalAdvance(label) <= field.width(), qPrintable(label));
    }
    QTRY_VERIFY(_view->indexWidget(_view->model()->index(0, 0)) == nullptr); // the edit ended
}

// One row goes through all the shortcuts in turn, so each step starts from the state the one
// before left: the link fails, is retried, gets MP3, keeps it through an Escape and is removed at
// last.
void TestQueueListView::keyboard_drives_the_rows() {
    add_links(3);
    played_queue::report_status(*_app, 1, link_status::error);
    _view->setFocus();
    QTRY_VERIFY(_view->hasFocus());
    _view->setCurrentIndex(_view->model()->index(0, 0));
    QTest::keyClick(_view, Qt::Key_Down);
    QCOMPARE(_view->currentIndex().row(), 1);

    // R retries the failed link under the keyboard.
    QTest::keyClick(_view, Qt::Key_R);
    // A retried link goes back to waiting, so the status shows that the key reached this row.
    QCOMPARE(_app->link_items.at(1)->status, u"pendiente"_s);

    // Space opens the row's combo; a choice made in its list applies to that link only.
    QTest::keyClick(_view, Qt::Key_Space);
    auto* combo = qobject_cast<QComboBox*>(_view->indexWidget(_view->currentIndex()));
    QVERIFY(combo != nullptr);
    QTRY_VERIFY(combo->view()->isVisible());
    const int target = combo->findText(u"MP3 - Audio"_s);
    // findText gives -1 when the label is missing; without this check the test would go on with an
    // invalid index.
    QVERIFY(target >= 0);
    // This only moves the highlight in the open list; the choice is made by the Return that
    // follows.
    combo->view()->setCurrentIndex(combo->model()->index(target, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_COMPARE(_app->link_items.at(1)->media, u"mp3"_s);
    QCOMPARE(_app->link_items.at(0)->media, u"default"_s);
    // The editor goes away through the event loop, and it has to be gone before F2 so that the
    // combo found next is a new one.
    QTRY_VERIFY(_view->indexWidget(_view->model()->index(1, 0)) == nullptr);

    // Escape closes the list without a choice.
    QTest::keyClick(_view, Qt::Key_F2);
    combo = qobject_cast<QComboBox*>(_view->indexWidget(_view->currentIndex()));
    QVERIFY(combo != nullptr);
    QTRY_VERIFY(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY(_view->indexWidget(_view->model()->index(1, 0)) == nullptr);
    QCOMPARE(_app->link_items.at(1)->media, u"mp3"_s);

    // Delete removes the link under the keyboard; busy mode refuses it.
    _view->setFocus();
    played_queue::start_run(*_app);
    QTest::keyClick(_view, Qt::Key_Delete);
    // The key press was handled at once, so an unchanged count means the removal was refused, not
    // delayed.
    QCOMPARE(_app->link_items.size(), 3);
    QTest::keyClick(_view, Qt::Key_Space);
    // A run also refuses to open the combo, so the media choice cannot be changed from here
    // meanwhile.
    QVERIFY(_view->indexWidget(_view->currentIndex()) == nullptr);
    played_queue::end_run(*_app);
    QTest::keyClick(_view, Qt::Key_Delete);
    QCOMPARE(_app->link_items.size(), 2);
    // Of the links 0, 1 and 2 the middle one is gone, so number 2 now stands at position 1.
    QCOMPARE(_app->link_items.at(1)->url, u"https://media.example.test/watch?v=2"_s);
}

// The view keeps the focus while the delegate remembers which part of the current row the keyboard
// is on. Tab therefore has to step through the parts first and leave the list only after the last.
void TestQueueListView::tab_reaches_the_row_controls() {
    add_links(3);
    played_queue::report_status(*_app, 1, link_status::error);
    _view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(_view->hasFocus());
    _view->setCurrentIndex(_view->model()->index(0, 0));
    QueueRowDelegate* delegate = _view->row_delegate();
    using Part = QueueRowDelegate::Part;
    // Making a row current does not choose a part; the first Tab does.
    QCOMPARE(delegate->keyboard_part(), Part::None);

    // A row that did not fail: Tab reaches its combo, then X, then leaves the list; Shift+Tab
    // comes back to X.
    QTest::keyClick(_view, Qt::Key_Tab);
    QCOMPARE(delegate->keyboard_part(), Part::Combo);
    QTest::keyClick(_view, Qt::Key_Tab);
    QCOMPARE(delegate->keyboard_part(), Part::Remove);
    QTest::keyClick(_view, Qt::Key_Tab);
    QTRY_VERIFY(!_view->hasFocus());
    QCOMPARE(delegate->keyboard_part(), Part::None);
    // Sent to whichever widget received the focus, so the test does not depend on what follows the
    // list in the tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTRY_VERIFY(_view->hasFocus());
    QCOMPARE(delegate->keyboard_part(), Part::Remove);

    // The failed row: its combo, Retry, then X; Shift+Tab goes back.
    QTest::keyClick(_view, Qt::Key_Down);
    QCOMPARE(_view->currentIndex().row(), 1);
    // Moving to another row forgets the part, so X reached on one row does not stay chosen on the
    // next.
    QCOMPARE(delegate->keyboard_part(), Part::None);
    for (const Part part : {Part::Combo, Part::Retry, Part::Remove}) {
        QTest::keyClick(_view, Qt::Key_Tab);
        // Checked at every step: a Tab that left the list too early would show here, before the
        // part is compared.
        QVERIFY(_view->hasFocus());
        QCOMPARE(delegate->keyboard_part(), part);
    }
    QTest::keyClick(_view, Qt::Key_Backtab);
    QCOMPARE(delegate->keyboard_part(), Part::Retry);

    // Space presses the control reached: Retry, then (Tab) X.
    QTest::keyClick(_view, Qt::Key_Space);
    QCOMPARE(_app->link_items.at(1)->status, u"pendiente"_s);
    // The retried row has no Retry any more, so the keyboard moves to a part that still exists.
    QCOMPARE(delegate->keyboard_part(), Part::Combo);
    QTest::keyClick(_view, Qt::Key_Tab); // no Retry any more
    QCOMPARE(delegate->keyboard_part(), Part::Remove);
    // Return presses the chosen part just as Space does.
    QTest::keyClick(_view, Qt::Key_Return);
    QCOMPARE(_app->link_items.size(), 2);
    QCOMPARE(_app->link_items.at(1)->url, u"https://media.example.test/watch?v=2"_s);
    // The keyboard stays in the list, on the row that took the removed one's place.
    QVERIFY(_view->hasFocus());
    QCOMPARE(_view->currentIndex().row(), 1);
    // The removed row's X is not carried over to its successor, so pressing Return again does not
    // at once remove another link.
    QCOMPARE(delegate->keyboard_part(), Part::None);

    // On the combo, Space opens it.
    QTest::keyClick(_view, Qt::Key_Tab);
    QCOMPARE(delegate->keyboard_part(), Part::Combo);
    QTest::keyClick(_view, Qt::Key_Space);
    auto* combo = qobject_cast<QComboBox*>(_view->indexWidget(_view->currentIndex()));
    QVERIFY(combo != nullptr);
    QTRY_VERIFY(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY(_view->indexWidget(_view->currentIndex()) == nullptr);
}

void TestQueueListView::mouse_choice_keeps_the_scroll_position() {
    add_links(40);
    QScrollBar* bar = _view->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0); // the rows are laid out on a later pass of the event loop
    // From the middle a jump up or down would both show; at either end one of them could go
    // unnoticed.
    bar->setValue(bar->maximum() / 2);
    settle();
    const int scrolled = bar->value();
    // A row in the middle of the viewport is wholly in sight, so opening its combo gives the list
    // no reason to scroll.
    const QModelIndex index = _view->indexAt(_view->viewport()->rect().center());
    QVERIFY(index.isValid());
    const QueueRowGeometry g = geometry_of(_view, index.row());
    // The press alone opens the list; no release is sent.
    QTest::mousePress(_view->viewport(), Qt::LeftButton, {}, g.combo.center());
    auto* combo = qobject_cast<QComboBox*>(_view->indexWidget(index));
    QVERIFY(combo != nullptr);
    QTRY_VERIFY(combo->view()->isVisible());
    const int target = combo->findText(u"JPEG - Miniatura"_s);
    QVERIFY(target >= 0);
    combo->view()->setCurrentIndex(combo->model()->index(target, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_COMPARE(_app->link_items.at(index.row())->media, u"jpeg"_s);
    settle();
    QCOMPARE(bar->value(), scrolled);
    // The model's row has to carry the new label too, since that is what is painted once the
    // editor is gone.
    QCOMPARE(row_of(_view, index.row()).combo_current, u"JPEG - Miniatura"_s);
}

void TestQueueListView::run_follows_the_active_link_unless_the_user_scrolled() {
    add_links(40);
    QScrollBar* bar = _view->verticalScrollBar();
    played_queue::start_run(*_app);
    // Counts a row as visible only when all of it lies in the viewport; a row cut by the edge does
    // not pass.
    const auto visible = [this](int position) {
        return _view->viewport()->rect().contains(_view->visualRect(_view->model()->index(position, 0)));
    };
    QVERIFY(!visible(35));
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(35)->id, u"descargando"_s, {}, {}, {}});
    // Handles the posted message now instead of waiting for the window to get round to it.
    _app->process_queue();
    settle();
    QVERIFY(visible(35));

    // The user scrolls back up: the list stays where they put it for a while.
    QWheelEvent wheel(QPointF(20, 20), _view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 1200),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of 1200 is ten notches of 120, and a positive one turns upwards. It is sent
    // to the viewport, where a real wheel event would arrive.
    QCoreApplication::sendEvent(_view->viewport(), &wheel);
    settle();
    const int held = bar->value();
    // The list has to have left the bottom, or following the last row would not move it and the
    // check below would prove nothing.
    QVERIFY(held < bar->maximum());
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(39)->id, u"descargando"_s, {}, {}, {}});
    _app->process_queue();
    settle();
    QCOMPARE(bar->value(), held);
    // Only the scrolling is held back; the update itself still reaches the link.
    QCOMPARE(_app->link_items.at(39)->status, u"descargando"_s);
    played_queue::end_run(*_app);
}

void TestQueueListView::marks_and_hints_are_drawn() {
    add_links(2);
    // Both analyses start but only the second one fails, so a single picture shows the busy mark
    // in row 0 and the warning mark in row 1.
    _app->worker_queue->post(AnalysisStarted{_app->link_items.at(0)->id, u"https://media.example.test/watch?v=0"_s});
    _app->worker_queue->post(AnalysisStarted{_app->link_items.at(1)->id, u"https://media.example.test/watch?v=1"_s});
    _app->worker_queue->post(QualitiesError{_app->link_items.at(1)->id, u"https://media.example.test/watch?v=1"_s, u"ERROR: gone"_s, false});
    _app->process_queue();
    settle();
    QVERIFY(row_of(_view, 0).analysis_busy);
    const RowModel warned = row_of(_view, 1);
    QVERIFY(warned.analysis_warning);
    // A failed analysis is only a warning: the link still counts as pending and its chip says so.
    QCOMPARE(warned.chip_text, translate(u"es"_s, u"status_pending"_s));

    // Measured first: that lays out any rows still waiting, so the picture shows these places.
    const QPoint busy_mark = geometry_of(_view, 0).mark.center() + QPoint(0, -5);
    const QueueRowGeometry g = geometry_of(_view, 1);
    // The grab and the geometry both use viewport coordinates, so the points measured above serve
    // directly as pixel positions.
    const QImage shot = _view->viewport()->grab().toImage();
    QCOMPARE(shot.pixelColor(busy_mark).name(), _app->style.secondary);
    // Here it is enough that something other than the background was painted; the exact warning
    // colour is checked at the next point.
    QCOMPARE(shot.pixelColor(g.mark.center().x(), g.mark.bottom() - 3 + 0).name() != _app->style.inner, true);
    QCOMPARE(shot.pixelColor(g.mark.center().x() - 4, g.mark.bottom() - 2).name(), _app->style.warning);
    QVERIFY(!g.hint_lines.isEmpty());
    // The hint line is drawn in the hint colour somewhere along its first line.
    bool coloured = false;
    // The edges of letters are blended with the background, so no fixed pixel is sure to have the
    // pure colour. One exact match in the first 60 columns is enough.
    for (int x = g.hint.left(); x < g.hint.left() + 60 && !coloured; ++x) {
        for (int y = g.hint.top(); y <= g.hint.bottom() && !coloured; ++y) {
            coloured = shot.pixelColor(x, y).name() == warned.hint_color;
        }
    }
    QVERIFY(coloured);

    // In a row too narrow for the preview the mark stays, before the texts.
    const QModelIndex first = _view->model()->index(0, 0);
    QRect narrow_rect = _view->visualRect(first);
    QueueRowGeometry narrow = geometry_of(_view, 0);
    // Narrows the row by 10 pixels at a time until the delegate gives up the preview. The limit of
    // 100 ends the loop if that never happens, and the check after it then fails.
    while (!narrow.preview.isEmpty() && narrow_rect.width() > 100) {
        narrow_rect.setWidth(narrow_rect.width() - 10);
        narrow = _view->row_delegate()->geometry(narrow_rect, row_of(_view, 0), _view->font());
    }
    QVERIFY(narrow.preview.isEmpty());
    QVERIFY(!narrow.mark.isEmpty());
    QVERIFY(narrow.mark.right() < narrow.text.left());
    // The row keeps its viewport position, so the image reaches from the origin to the row's far
    // corner; bottomRight is the last pixel inside, hence the + 1.
    QImage narrow_shot(narrow_rect.bottomRight().x() + 1, narrow_rect.bottomRight().y() + 1, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it needs a background before the row is painted on
    // it.
    narrow_shot.fill(QColor(_app->style.inner));
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&narrow_shot);
        QStyleOptionViewItem option;
        // Takes state, palette and the like from the viewport; the rectangle and font are then
        // replaced with those the narrow geometry was worked out for.
        option.initFrom(_view->viewport());
        option.rect = narrow_rect;
        option.font = _view->font();
        _view->row_delegate()->paint(&painter, option, first);
    }
    QCOMPARE(narrow_shot.pixelColor(narrow.mark.center() + QPoint(0, -5)).name(), _app->style.secondary);
}

void TestQueueListView::previews_are_decoded_once() {
    const QString picture = _home->path() + u"/thumb.jpg"_s;
    QImage source(120, 90, QImage::Format_RGB888);
    source.fill(QColor(u"#ff0000"_s));
    QVERIFY(source.save(picture, "JPEG"));
    PreviewCache cache;
    const StylePalette& palette = palette_for(u"premium"_s);
    const QImage first = cache.get(picture, palette, u"premium"_s);
    const QImage again = cache.get(picture, palette, u"premium"_s);
    QCOMPARE(first.size(), QSize(74, 56));
    QCOMPARE(cache.decoded(), 1);
    // Equal cache keys mean that both images share the same data, which a second decoding to equal
    // pixels would not give.
    QCOMPARE(again.cacheKey(), first.cacheKey());
    cache.get(QString(), palette, u"premium"_s);
    cache.get(QString(), palette, u"premium"_s);
    cache.get(picture, palette_for(u"gamer"_s), u"gamer"_s);
    // The count is 1 after the premium picture, 2 after the premium placeholder, whose second
    // request adds nothing, and 3 after the gamer picture.
    QCOMPARE(cache.decoded(), 3); // one placeholder per style, one picture per style

    // In the window, every paint of the row shows the same decoded picture.
    add_links(1);
    played_queue::report_analysis(*_app, 0, u"Picture"_s, picture);
    const QImage shown = _app->queue_preview_image(*_app->link_items.at(0));
    QCOMPARE(_app->queue_preview_image(*_app->link_items.at(0)).cacheKey(), shown.cacheKey());
    // (37, 28) is the middle of a 74 x 56 picture. JPEG does not keep colours exactly, so the red
    // only has to be strong.
    QCOMPARE(shown.pixelColor(37, 28).red() > 200, true);
}

QTEST_MAIN(TestQueueListView)
#include "test_queue_list_view.moc"
