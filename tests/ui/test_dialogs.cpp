/*
 * Exercises the pop-ups a window can open: error notices, text windows, the folder chooser,
 * opening a folder and the choice from a list. A call into dialogs builds its window and hands a
 * description of it to the current presenter, and most tests then check both the live widgets and
 * what dialog_recorder kept. The recorder's switches and its list are shared by the whole process,
 * so init() resets recording and the list, and a test that changes another switch has to put it
 * back itself. Windows are children of _parent and go with it unless a test closes them first.
 */
#include "ui/dialogs/dialogs.h"

#include "support/ui/dialog_recorder.h"

#include "settings/translations.h"
#include "ui/widgets/rounded_frame.h"

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Found by object name anywhere below the window. The result is null when no child of that type
// has the name, and the tests use it directly, so these names must match the ones the dialogs set.
QPlainTextEdit* text_box(QWidget* window) { return window->findChild<QPlainTextEdit*>(u"text_box"_s); }
QLabel* heading(QWidget* window) { return window->findChild<QLabel*>(u"heading"_s); }
QPushButton* close_button(QWidget* window) { return window->findChild<QPushButton*>(u"close_button"_s); }

} // namespace

// Qt Test runs the slots in the order they are declared, with init() and cleanup() around each
// data row, so no row sees the windows of the one before.
class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void text_window_content_data();
    void text_window_content();
    void notice_opens_without_blocking_data();
    void notice_opens_without_blocking();
    void notice_scrolls_a_long_help_text();
    void text_window_shows_content_data();
    void text_window_shows_content();
    void text_window_size_and_minimum();
    void text_window_icon_only_from_an_existing_file();
    void folder_chooser_answers_without_showing_data();
    void folder_chooser_answers_without_showing();
    void open_folder_is_recorded_when_suppressed();
    void every_pop_up_goes_through_the_presenter();
    void list_choice_filters_counts_and_adds_the_chosen();

private:
    QWidget* _parent = nullptr;
};

// The parent is never shown. The pop-ups still become visible because they are windows of their
// own and not widgets inside it.
void TestDialogs::init() {
    // Set anew each time because open_folder_is_recorded_when_suppressed() leaves recording off.
    dialog_recorder::set_recording(true);
    // The checks that exactly one pop-up was opened count from an empty list.
    dialog_recorder::clear_opened();
    _parent = new QWidget();
    _parent->resize(400, 300);
}

void TestDialogs::cleanup() {
    delete _parent; // takes every pop-up still open with it
    _parent = nullptr;
    // Comes after the deletion, so the next test starts without entries for windows that are gone.
    dialog_recorder::clear_opened();
}

// Text that is empty or only white space is replaced by a sentence in the window's language. Other
// text loses the white space at its two ends and nothing else.
void TestDialogs::text_window_content_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty log, english") << QString() << u"en"_s << u"No information available yet."_s;
    QTest::newRow("empty log, spanish") << QString() << u"es"_s << u"No hay información disponible todavía."_s;
    QTest::newRow("only blanks and line breaks") << u" \n\t\n "_s << u"en"_s << u"No information available yet."_s;
    QTest::newRow("trailing line break removed")
        << u"[10:00:01] one\n[10:00:02] two\n"_s << u"en"_s << u"[10:00:01] one\n[10:00:02] two"_s;
    // The leading line break and two blanks go, as do the two blanks and two line breaks after
    // "3". The empty line and the indent before "Formats" stay, since they lie inside the text.
    QTest::newRow("white space at both ends removed, inner kept")
        << u"\n  Title: x\n\n  Formats: 3  \n\n"_s << u"es"_s << u"Title: x\n\n  Formats: 3"_s;
    // This sentence is real content as far as the function can tell, so it must come back
    // unchanged and not be swapped for the general "no information" one.
    const QString result_empty = translate(u"en"_s, u"active_result_empty"_s);
    QTest::newRow("result box's own empty text kept") << result_empty << u"en"_s << result_empty;
}

void TestDialogs::text_window_content() {
    QFETCH(QString, raw);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QCOMPARE(dialogs::text_window_content(raw, language), expected);
}

// An empty title asks for the fixed title of the language. The heading and the button's label
// follow the language whether or not the caller gives a title.
void TestDialogs::notice_opens_without_blocking_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected_title");
    QTest::addColumn<QString>("expected_heading");
    QTest::addColumn<QString>("expected_close");
    QTest::newRow("english, fixed title") << u"en"_s << QString() << u"Details"_s << u"Notice"_s << u"Close"_s;
    QTest::newRow("spanish, fixed title") << u"es"_s << QString() << u"Detalle"_s << u"Aviso"_s << u"Cerrar"_s;
    QTest::newRow("caller's title") << u"es"_s << u"Detalle"_s << u"Detalle"_s << u"Aviso"_s << u"Cerrar"_s;
}

void TestDialogs::notice_opens_without_blocking() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, expected_title);
    QFETCH(QString, expected_heading);
    QFETCH(QString, expected_close);
    const StylePalette& palette = palette_for(u"gamer"_s);
    // Ends in a line break and has blanks inside. The comparison with the box below shows that a
    // notice keeps its text exactly, where a text window would trim the ends.
    const QString message = u"Link 2: HTTP Error 404\n  second line "_s;
    // Returning here at all shows the caller is not blocked.
    QPointer<QWidget> window = dialogs::show_error_dialog(_parent, title, message, palette, language, QString());
    // The guarded pointer turns null when the window is deleted, which is how the end of this test
    // sees that closing also destroys it.
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    // Modal to the whole application, so the other windows take no input while it is open,
    // although the call that opened it has already returned.
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    QCOMPARE(window->windowTitle(), expected_title);
    QCOMPARE(window->size(), QSize(760, 390));
    // No minimum: the notice shrinks below what its contents would like.
    window->resize(150, 100);
    QCOMPARE(window->size(), QSize(150, 100));
    window->resize(760, 390);
    QCOMPARE(heading(window)->text(), expected_heading);
    QVERIFY(heading(window)->font().bold());
    QCOMPARE(heading(window)->font().pixelSize(), 22);
    QPlainTextEdit* box = text_box(window);
    QCOMPARE(box->toPlainText(), message);
    QVERIFY(box->isReadOnly());
    // A cursor at 0 means the notice opens at the top of its text, which matters once the text is
    // longer than the box.
    QCOMPARE(box->textCursor().position(), 0);
    auto* frame = window->findChild<RoundedFrame*>();
    QVERIFY(frame);
    QCOMPARE(frame->fill_color(), palette.panel);
    QCOMPARE(frame->border_color(), palette.border);

    QCOMPARE(dialog_recorder::opened().size(), std::size_t{1});
    // The recorded entry must describe the same window that was returned, with the final title and
    // heading filled in and not the empty title the caller may have passed.
    const dialogs::PopUp& seen = dialog_recorder::opened().back();
    QCOMPARE(seen.kind, u"notice"_s);
    QCOMPARE(seen.title, expected_title);
    QCOMPARE(seen.heading, expected_heading);
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.window.data(), window.data());

    QPushButton* close = close_button(window);
    QCOMPARE(close->text(), expected_close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Waits instead of checking at once, because the deletion may only happen when the event loop
    // runs again.
    QTRY_VERIFY(window.isNull());
}

void TestDialogs::notice_scrolls_a_long_help_text() {
    const QString help = translate(u"en"_s, u"help_text"_s);
    // 34 pieces mean 33 line breaks. A change to the number of lines in the English help has to be
    // followed here, and the text must stay too long for the box or the scroll check below loses
    // its subject.
    QCOMPARE(help.split(u'\n').size(), 34);
    QWidget* window =
        dialogs::show_error_dialog(_parent, QString(), help, palette_for(u"classic"_s), u"en"_s, QString());
    // The box gets its real size only once the window is laid out and on screen. Before that the
    // scroll bar's range says nothing.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QPlainTextEdit* box = text_box(window);
    QCOMPARE(box->toPlainText(), help);
    // A maximum above 0 means part of the text lies outside the view. It is polled because the
    // range is worked out during layout.
    QTRY_VERIFY(box->verticalScrollBar()->maximum() > 0);
    // The window itself stays at its size; the box scrolls instead of growing.
    QCOMPARE(window->size(), QSize(760, 390));
}

// Two of the cases of text_window_content() again, this time followed through to the window
// itself.
void TestDialogs::text_window_shows_content_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("log before any line") << QString() << u"en"_s << u"No information available yet."_s;
    QTest::newRow("log's trailing line break removed")
        << u"[09:00:00] Added\n[09:00:01] Done\n"_s << u"es"_s << u"[09:00:00] Added\n[09:00:01] Done"_s;
}

// Follows the raw text through the preparation to the box and to the record, then closes the
// window with its button.
void TestDialogs::text_window_shows_content() {
    QFETCH(QString, raw);
    QFETCH(QString, language);
    QFETCH(QString, shown);
    const StylePalette& palette = palette_for(u"premium"_s);
    QPointer<QWidget> window =
        dialogs::open_text_window(_parent, u"Log"_s, raw, palette, language, QString(), 980, 560);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    QCOMPARE(window->windowTitle(), u"Log"_s);
    QCOMPARE(heading(window)->text(), u"Log"_s);
    QCOMPARE(text_box(window)->toPlainText(), shown);
    QVERIFY(text_box(window)->isReadOnly());
    auto* frame = window->findChild<RoundedFrame*>();
    QCOMPARE(frame->radius(), 18);
    QCOMPARE(frame->fill_color(), palette.panel);
    QPushButton* close = close_button(window);
    // The width is the same for "Close" and "Cerrar", so the button does not change size with the
    // language.
    QCOMPARE(close->width(), 120);
    QCOMPARE(close->text(), translate(language, u"close"_s));

    const dialogs::PopUp& seen = dialog_recorder::opened().back();
    QCOMPARE(seen.kind, u"text_window"_s);
    // The record holds the prepared text, not the raw one: in the second row it has no line break
    // after "Done".
    QCOMPARE(seen.text, shown);

    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(window.isNull());
}

// No size is passed here, so this pins the default of 880 by 520 together with the limits on
// resizing.
void TestDialogs::text_window_size_and_minimum() {
    QWidget* window = dialogs::open_text_window(_parent, u"Active result"_s, u"x"_s, palette_for(u"classic"_s),
                                                u"en"_s, QString());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(880, 520));
    QCOMPARE(window->minimumSize(), QSize(620, 360));
    // Both limits lie above the opening size, so the window is not fixed and can be enlarged.
    QVERIFY(window->maximumWidth() > 880 && window->maximumHeight() > 520);
    // Qt holds a resize to the minimum, so asking for 300 by 200 gives 620 by 360.
    window->resize(300, 200);
    QCOMPARE(window->size(), QSize(620, 360));
    window->resize(1200, 900);
    QCOMPARE(window->size(), QSize(1200, 900));
    // The close button stays at the right edge of its row as the window grows.
    QPushButton* close = close_button(window);
    // Maps the button's right edge into the window's coordinates. In a window 1200 wide it must
    // lie beyond 1160, so less than 40 pixels are left beside it. It is polled because the layout
    // follows the resize.
    QTRY_VERIFY(close->mapTo(window, QPoint(close->width(), 0)).x() > 1200 - 40);
}

// Three paths are tried: a readable picture, a file that does not exist and a file that is no
// picture. An icon that can't be used must never keep the window from opening.
void TestDialogs::text_window_icon_only_from_an_existing_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString icon_path = dir.filePath(u"orlume_downloader.png"_s);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(icon_path));

    QWidget* with_icon = dialogs::open_text_window(_parent, u"Log"_s, QString(), palette_for(u"gamer"_s), u"en"_s,
                                                   icon_path);
    QVERIFY(!with_icon->windowIcon().isNull());

    QWidget* missing = dialogs::open_text_window(_parent, u"Log"_s, QString(), palette_for(u"gamer"_s), u"en"_s,
                                                 dir.filePath(u"absent.ico"_s));
    QVERIFY(missing->isVisible());
    // A widget without an icon of its own reports its parent's, so equal cache keys mean the
    // absent file set none.
    QCOMPARE(missing->windowIcon().cacheKey(), _parent->windowIcon().cacheKey());

    const QString broken = dir.filePath(u"broken.png"_s);
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing writes out the buffered bytes, so the dialog finds the file with its contents.
    file.close();
    QWidget* undecodable =
        dialogs::open_text_window(_parent, u"Log"_s, QString(), palette_for(u"gamer"_s), u"en"_s, broken);
    QVERIFY(undecodable->isVisible());
}

// An empty optional stands for a chooser that was cancelled, as distinct from any path.
void TestDialogs::folder_chooser_answers_without_showing_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("folder picked") << std::optional<QString>(u"/tmp/Orlume Downloads"_s);
    QTest::newRow("cancelled") << std::optional<QString>();
}

void TestDialogs::folder_chooser_answers_without_showing() {
    QFETCH(std::optional<QString>, answer);
    // Has to be set before the call, which takes this as the user's answer and returns without
    // waiting for anyone.
    dialog_recorder::set_next_folder(answer);
    const std::optional<QString> chosen =
        dialogs::choose_folder(_parent, u"Choose download folder"_s, u"/tmp"_s);
    QCOMPARE(chosen, answer);
    // The attempt is recorded once in both rows, so a cancelled chooser leaves a trace too.
    QCOMPARE(dialog_recorder::opened().size(), std::size_t{1});
    QCOMPARE(dialog_recorder::opened().back().kind, u"folder_chooser"_s);
    QCOMPARE(dialog_recorder::opened().back().title, u"Choose download folder"_s);
}

void TestDialogs::open_folder_is_recorded_when_suppressed() {
    // With this on, the call reports success and the path is kept as the entry's text, with no
    // need for the folder to exist.
    dialog_recorder::set_suppress_open_folder(true);
    QVERIFY(dialogs::open_folder(u"/tmp/Orlume Downloads"_s));
    QCOMPARE(dialog_recorder::opened().size(), std::size_t{1});
    QCOMPARE(dialog_recorder::opened().back().kind, u"open_folder"_s);
    QCOMPARE(dialog_recorder::opened().back().text, u"/tmp/Orlume Downloads"_s);

    // Without recording nothing is kept.
    dialog_recorder::set_recording(false);
    // Still suppressed, so the answer stays true, but the count remains at 1 from the first call.
    QVERIFY(dialogs::open_folder(u"/tmp/other"_s));
    QCOMPARE(dialog_recorder::opened().size(), std::size_t{1});
    // init() does not touch this switch, so it is put back here for the tests that follow.
    dialog_recorder::set_suppress_open_folder(false);
}

namespace {

// Shows nothing and answers everything itself; notes what it was handed and whether the pop-up
// was already on screen then.
class QuietPresenter final : public dialogs::Presenter {
public:
    // Notes the window but never shows it, so a window that turns out visible was shown by
    // something else.
    void show(const dialogs::PopUp& popup) override {
        // Kind and title in one string, such as "notice:Detalle", let a single list comparison
        // check content and order together.
        handed << popup.kind + u':' + popup.title;
        shown_before << (popup.window && popup.window->isVisible());
        windows << popup.window;
    }
    std::optional<QString> choose_folder(QWidget*, const QString& title, const QString& start_dir) override {
        handed << u"folder_chooser:"_s + title;
        // Built from the start folder, so the result proves both that the argument arrived and
        // that the answer came from here.
        return start_dir + u"/picked"_s;
    }
    bool open_folder(const QString& path) override {
        handed << u"open_folder:"_s + path;
        // The opposite of the recorder's suppressed answer, which shows that the caller gets the
        // presenter's own result.
        return false;
    }
    // Gets an entry from all four kinds of call, while the two lists below grow only in show().
    // The test therefore expects four entries here and two in each of those.
    QStringList handed;
    QList<bool> shown_before;
    QList<QPointer<QWidget>> windows;
};

} // namespace

void TestDialogs::every_pop_up_goes_through_the_presenter() {
    QuietPresenter quiet;
    // Only a pointer to a local object is handed over, so it must be taken back before this
    // function returns.
    dialogs::set_presenter(&quiet);
    const StylePalette& palette = palette_for(u"classic"_s);
    QWidget* notice = dialogs::show_error_dialog(_parent, u"Detalle"_s, u"text"_s, palette, u"es"_s, QString());
    QWidget* text = dialogs::open_text_window(_parent, u"Log"_s, u"lines"_s, palette, u"en"_s, QString());
    const std::optional<QString> folder = dialogs::choose_folder(_parent, u"Folder"_s, u"/start"_s);
    const bool opened = dialogs::open_folder(u"/somewhere"_s);
    // Done before the first check on purpose: a failing QCOMPARE or QVERIFY returns at once and
    // would leave the pointer to a destroyed object in place.
    dialogs::set_presenter(nullptr);

    QCOMPARE(quiet.handed, (QStringList{u"notice:Detalle"_s, u"text_window:Log"_s, u"folder_chooser:Folder"_s,
                                        u"open_folder:/somewhere"_s}));
    // Showing is the presenter's: neither window went on screen behind its back.
    QCOMPARE(quiet.shown_before, (QList<bool>{false, false}));
    // value() gives a null pointer for a missing entry, so too few windows show up as a failed
    // comparison and not as an access out of range.
    QCOMPARE(quiet.windows.value(0).data(), notice);
    QCOMPARE(quiet.windows.value(1).data(), text);
    QVERIFY(!notice->isVisible());
    QVERIFY(!text->isVisible());
    QCOMPARE(folder, std::optional<QString>(u"/start/picked"_s));
    QVERIFY(!opened);
    // Nothing reached the recorder while the other presenter was in place.
    QVERIFY(dialog_recorder::opened().empty());
}

// Drives the list window as a user would, through filter, buttons and check boxes, and follows the
// number on the add button until the chosen numbers are delivered.
void TestDialogs::list_choice_filters_counts_and_adds_the_chosen() {
    auto list = std::make_shared<MediaList>();
    list->title = u"Season"_s;
    // Entries 1 and 2 become "Trailer 1" and "Trailer 2", and 3 to 6 become episodes. Entry
    // numbers start at 1 while the view's rows start at 0.
    for (int i = 1; i <= 6; ++i) {
        list->entries.push_back({i, (i <= 2 ? u"Trailer "_s : u"Episode "_s) + QString::number(i), std::nullopt,
                                 u"https://v.example/"_s + QString::number(i)});
    }
    std::vector<int> added;
    int calls = 0;
    QWidget* window = dialogs::open_list_choice(_parent, list, palette_for(u"classic"_s), u"en"_s,
                                                [&](std::vector<int> numbers) {
                                                    added = std::move(numbers);
                                                    // Counted so that a second delivery for one click
                                                    // would be noticed, which the numbers alone could
                                                    // not show.
                                                    ++calls;
                                                });
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* add = window->findChild<QPushButton*>(u"add_entries"_s);
    auto* view = window->findChild<QTableView*>(u"list_entries"_s);
    // Everything is chosen when the window opens.
    QCOMPARE(add->text(), u"Add 6 links"_s);
    QCOMPARE(view->model()->rowCount(), 6);
    QCOMPARE(heading(window)->text(), u"Season · 6 videos"_s);

    // The filter narrows the rows; "none" clears only those; the count follows every change.
    QTest::keyClicks(window->findChild<QLineEdit*>(u"list_filter"_s), u"trailer"_s);
    // Typing "trailer" in small letters finds both "Trailer" entries, so the filter ignores case.
    QCOMPARE(view->model()->rowCount(), 2);
    window->findChild<QPushButton*>(u"select_none"_s)->click();
    // Two of the six were visible and got cleared, and the four hidden ones kept their mark: 6 - 2
    // = 4.
    QCOMPARE(add->text(), u"Add 4 links"_s);
    window->findChild<QLineEdit*>(u"list_filter"_s)->clear();
    QCOMPARE(view->model()->rowCount(), 6);
    // With the filter empty all rows are visible, so the same button now clears the whole list and
    // nothing is left to add.
    window->findChild<QPushButton*>(u"select_none"_s)->click();
    QVERIFY(!add->isEnabled());
    window->findChild<QPushButton*>(u"select_all"_s)->click();
    QCOMPARE(add->text(), u"Add 6 links"_s);
    // Row 4 is the fifth row and so entry 5, the one missing from the numbers expected below.
    view->model()->setData(view->model()->index(4, 0), Qt::Unchecked, Qt::CheckStateRole);

    // Guarded because the click may close and delete the window. The last check accepts a window
    // that is gone or merely hidden.
    const QPointer<QWidget> open(window);
    add->click();
    QCOMPARE(calls, 1);
    QCOMPARE(added, (std::vector<int>{1, 2, 3, 4, 6}));
    QTRY_VERIFY(!open || !open->isVisible());
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
