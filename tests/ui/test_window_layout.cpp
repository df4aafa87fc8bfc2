// The window on real screen sizes: every control inside the window and its card, no text cut,
// and every text readable on its fill in every style and state.
#include "support/temp_home.h"

#include "base/app_paths.h"
#include "looks/color_math.h"
#include "looks/window_fit.h"
#include "queue/action_state.h"
#include "settings/translations.h"
#include "ui/window/app.h"
#include "ui/queue_list/queue_list_view.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/window/screen_fit.h"
#include "ui/widgets/style_slider.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tests need only the window, so it is built with locate_engine switched off.
AppOptions no_engine() {
    AppOptions options;
    options.locate_engine = false;
    return options;
}

// Compares a screen's whole geometry, not the part left free for windows, so a size must be one
// that main writes into the screens file: 1366 x 768 or 1920 x 1080. With no match the result is
// null, which open_window reports as a failure.
QScreen* screen_of_size(QSize size) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().size() == size) {
            return screen;
        }
    }
    return nullptr;
}

// Every named control of one build, with its name.
QList<std::pair<QString, QWidget*>> named_controls(const MainWidgets& w) {
    // controls_fit_the_screen walks this list, so a control is measured there only once it is
    // listed; the name serves to tell in a failure message which control it was.
    return {{u"language_combo"_s, w.language_combo},   {u"style_switch"_s, w.style_switch},
            {u"led_button"_s, w.led_button},           {u"help_button"_s, w.help_button},
            {u"subtitle_label"_s, w.subtitle_label},   {u"url_entry"_s, w.url_entry},
            {u"paste_button"_s, w.paste_button},       {u"add_button"_s, w.add_button},
            {u"clear_button"_s, w.clear_button},       {u"failed_button"_s, w.failed_button},
            {u"clear_queue_button"_s, w.clear_queue_button}, {u"small_status_chip"_s, w.small_status_chip},
            {u"queue_scroll"_s, w.queue_scroll},       {u"queue_count_label"_s, w.queue_count_label},
            {u"details_toggle"_s, w.details_toggle},   {u"log_toggle"_s, w.log_toggle},
            {u"status_label"_s, w.status_label},       {u"big_action_button"_s, w.big_action_button},
            {u"progress"_s, w.progress},               {u"folder_button"_s, w.folder_button},
            {u"open_folder_button"_s, w.open_folder_button}, {u"media_combo"_s, w.media_combo},
            {u"quality_combo"_s, w.quality_combo},     {u"cookies_combo"_s, w.cookies_combo},
            {u"clipboard_check"_s, w.clipboard_check}};
}

// The widget's rectangle in the ancestor's coordinates. mapTo needs `ancestor` to be a real
// parent, direct or not, of `widget`.
QRect rect_in(const QWidget* widget, const QWidget* ancestor) {
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
}

// The colours a style sheet gives one of its blocks ("QPushButton:hover", ...).
struct Ink {
    // Either colour stays empty when neither the block nor the fallback names one;
    // texts_read_on_their_fills counts an empty colour as a failure.
    QString fill;
    QString text;
};
// Reads the first block whose selector is followed by nothing but spaces and a brace, so
// "QPushButton" does not pick up "QPushButton:hover {...}". A colour the block leaves out keeps
// the fallback's value: a hover block with only a background-color returns that fill with the
// normal text colour. Only six-digit hex colours in lower case are recognised.
Ink ink_of(const QString& sheet, const QString& selector, const Ink& fallback = {}) {
    const QRegularExpression block(QRegularExpression::escape(selector) + u"\\s*\\{([^}]*)\\}"_s);
    const auto match = block.match(sheet);
    Ink ink = fallback;
    if (!match.hasMatch()) {
        return ink;
    }
    const QString body = match.captured(1);
    const auto fill = QRegularExpression(u"background-color:\\s*(#[0-9a-f]{6})"_s).match(body);
    // The start of the block, a space or a semicolon must come before "color:". Without that, the
    // end of "background-color:" would match and the fill would be taken for the text colour.
    const auto text = QRegularExpression(u"(?:^|[ ;])color:\\s*(#[0-9a-f]{6})"_s).match(body);
    if (fill.hasMatch()) {
        ink.fill = fill.captured(1);
    }
    if (text.hasMatch()) {
        ink.text = text.captured(1);
    }
    return ink;
}

// One row a style and language: "premium es", "premium en", ...
void add_style_and_language_rows() {
    // Three styles by two languages give six rows. The column names and types have to agree with
    // the QFETCH lines of the tests that use these rows.
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("language");
    for (const QString& style : {u"premium"_s, u"gamer"_s, u"classic"_s}) {
        for (const QString& language : {u"es"_s, u"en"_s}) {
            QTest::addRow("%s %s", qPrintable(style), qPrintable(language)) << style << language;
        }
    }
}

} // namespace

// Qt Test runs each slot once for every row its "_data" partner adds, with init before and cleanup
// after each run, so no window is carried over from one row to the next.
class TestWindowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void controls_fit_the_screen_data();
    void controls_fit_the_screen();
    void combo_texts_are_whole_data();
    void combo_texts_are_whole();
    void texts_read_on_their_fills_data();
    void texts_read_on_their_fills();
    void status_chip_shows_whole_texts_data();
    void status_chip_shows_whole_texts();

private:
    void open_window(QSize screen_size, const QString& language, const QString& style);
    std::unique_ptr<TempHome> _home;
    // Owned here: made by open_window and deleted by cleanup.
    App* _app = nullptr;
};

void TestWindowLayout::init() {
    dialog_recorder::set_recording(true); // notices are recorded, not shown modally
    // In place before open_window builds the App, and released in cleanup only after the App is
    // gone.
    _home = std::make_unique<TempHome>();
}

void TestWindowLayout::cleanup() {
    delete _app;
    _app = nullptr;
    // Widgets given to deleteLater wait for an event loop that may not run again before the next
    // row. Delivering the deferred deletions now destroys them while the temporary home still
    // exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _home.reset();
}

// Builds and shows the window in a fixed order: the edition is set before the App is constructed,
// style and language are applied next, and the screen is chosen before ScreenFit fits the window
// to it. Only then is the window moved, shown and waited for, so the tests measure a window that
// is really on display.
void TestWindowLayout::open_window(QSize screen_size, const QString& language, const QString& style) {
    set_app_edition(style);
    _app = new App(no_engine());
    _app->change_visual_style(style);
    // change_language takes the language's displayed name, while the test rows carry the short
    // code that translate() takes. Any code but "en" gives Spanish.
    _app->change_language(language == u"en" ? u"English"_s : u"Español"_s);
    QScreen* screen = screen_of_size(screen_size);
    QVERIFY(screen != nullptr);
    _app->setScreen(screen);
    _app->findChild<ScreenFit*>()->fit(true);
    // The monitor begins at x = 1366, to the right of the laptop, so a window left at the origin
    // would lie on the laptop's screen.
    _app->move(screen->availableGeometry().topLeft());
    _app->show();
    QVERIFY(QTest::qWaitForWindowExposed(_app));
}

void TestWindowLayout::controls_fit_the_screen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("language");
    for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (const QString& language : {u"es"_s, u"en"_s}) {
            QTest::addRow("%dx%d %s", screen.width(), screen.height(), qPrintable(language))
                << screen << language;
        }
    }
}

// Measures the listed controls at two window sizes, the minimum and the whole room of the screen,
// since a layout can hold at one and break at the other.
void TestWindowLayout::controls_fit_the_screen() {
    QFETCH(QSize, screen);
    QFETCH(QString, language);
    open_window(screen, language, u"premium"_s);
    const QSize room = ScreenFit::room_for(_app);
    QVERIFY(room.width() <= screen.width() && room.height() <= screen.height());
    // The minimum has to follow from the screen's room rather than be fixed: a window 820 or 880
    // high would not go into the laptop's 768.
    QCOMPARE(_app->minimumSize(), fit_window_sizes(QSize(1240, 880), QSize(1120, 820), room).minimum);

    // Zero means not measured yet: the first pass stores the height at the minimum size, the
    // second compares with it. The minimum therefore has to come first in the loop.
    int list_height_at_minimum = 0;
    for (const QSize size : {_app->minimumSize(), room}) {
        _app->resize(size);
        // A resize may take effect later, so the comparison is retried while events run; the extra
        // pass after it lets pending layout work finish before anything is measured.
        QTRY_COMPARE(_app->size(), size);
        QCoreApplication::processEvents();
        const MainWidgets& w = _app->w;
        const QList<RoundedFrame*> cards = {w.header_frame, w.input_card, w.queue_card, w.right_panel};
        auto* right_scroll = _app->findChild<QScrollArea*>(u"right_scroll"_s);
        QVERIFY(right_scroll != nullptr);
        for (const auto& [name, control] : named_controls(w)) {
            // The null test comes first because the right side of && uses the pointer. isVisibleTo
            // leaves aside whether the window itself is shown and asks only about the widgets
            // between the control and the window.
            QVERIFY2(control != nullptr && control->isVisibleTo(_app), qPrintable(name));
            if (right_scroll->isAncestorOf(control)) {
                // The panel scrolls on a low screen: the control can be brought into view.
                right_scroll->ensureWidgetVisible(control, 0, 0);
                QCoreApplication::processEvents();
                QVERIFY2(right_scroll->viewport()->rect().contains(rect_in(control, right_scroll->viewport())),
                         qPrintable(name));
            }
            // Taken after any scrolling, since ensureWidgetVisible moves the control within the
            // window.
            const QRect r = rect_in(control, _app);
            QVERIFY2(_app->rect().contains(r), qPrintable(name + u" outside the window"_s));
            // Stays null for a control that lies in none of the four cards, which fails the next
            // check.
            RoundedFrame* card = nullptr;
            for (RoundedFrame* c : cards) {
                card = c->isAncestorOf(control) ? c : card;
            }
            QVERIFY2(card != nullptr, qPrintable(name));
            QVERIFY2(rect_in(card, _app).contains(r), qPrintable(name + u" outside its card"_s));
            // No text cut: buttons and one-line labels are at least as wide as their text.
            if (auto* button = qobject_cast<QPushButton*>(control)) {
                // The 16 pixels are room beyond the text itself: a text 84 pixels wide needs a
                // button of at least 100.
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 16 <= button->width(),
                         qPrintable(name));
            } else if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && !label->wordWrap()) {
                // Labels that wrap are left out, because they can show a long text on several
                // lines at a smaller width.
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(name));
            } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
                QVERIFY2(check->sizeHint().width() <= check->width(), qPrintable(name));
            }
        }
        // When the room is no higher than the minimum there is no extra height to hand out, so the
        // list is not expected to grow.
        if (list_height_at_minimum == 0) {
            list_height_at_minimum = w.queue_scroll->height();
        } else if (room.height() > _app->minimumSize().height()) {
            // The extra height goes to the queue list.
            QVERIFY(w.queue_scroll->height() > list_height_at_minimum);
        }
    }
}

void TestWindowLayout::combo_texts_are_whole_data() {
    add_style_and_language_rows();
}

// Measures every entry of each combo, not just the chosen one, at the minimum window size, where
// the combos have the least room.
void TestWindowLayout::combo_texts_are_whole() {
    QFETCH(QString, style);
    QFETCH(QString, language);
    open_window(QSize(1366, 768), language, style);
    _app->resize(_app->minimumSize());
    QTRY_COMPARE(_app->size(), _app->minimumSize());
    const MainWidgets& w = _app->w;
    for (QComboBox* combo : {w.language_combo.data(), w.media_combo.data(), w.quality_combo.data(),
                             w.cookies_combo.data()}) {
        for (int i = 0; i < combo->count(); ++i) {
            QStyleOptionComboBox option;
            // initFrom fills in only what all widgets share, such as the rectangle, font and
            // state. The combo's own fields are set by hand because QComboBox::initStyleOption is
            // protected.
            option.initFrom(combo);
            option.editable = false;
            option.frame = true;
            option.subControls = QStyle::SC_All;
            option.currentText = combo->itemText(i);
            // The style knows how much of the combo is left for text once its frame and arrow are
            // taken off; the combo's full width would let a text run under the arrow.
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            const int text = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            // The message gives the three widths: "120 in 110 of 150" means a text of 120 pixels,
            // a field of 110 and a combo of 150.
            QVERIFY2(text <= field.width(), qPrintable(combo->objectName() + u": "_s + combo->itemText(i) + u" "_s + QString::number(text) + u" in "_s + QString::number(field.width()) + u" of "_s + QString::number(combo->width())));
        }
    }
}

void TestWindowLayout::status_chip_shows_whole_texts_data() {
    add_style_and_language_rows();
}

void TestWindowLayout::status_chip_shows_whole_texts() {
    // Every text the chip says, short or long: it gets the height its text needs at the width it
    // has (nothing cut at the top or bottom), inside its row, at the smallest window.
    QFETCH(QString, style);
    QFETCH(QString, language);
    open_window(QSize(1366, 768), language, style);
    _app->resize(_app->minimumSize());
    QTRY_COMPARE(_app->size(), _app->minimumSize());
    QLabel* chip = _app->w.small_status_chip;
    QWidget* row = _app->findChild<QWidget*>(u"state_row"_s);
    QVERIFY(chip != nullptr && row != nullptr);
    const QStringList keys{u"download_complete_small"_s, u"run_stopped_small"_s, u"one_link_prepared"_s,
                           u"no_links"_s, u"failed_links_small"_s};
    // The texts follow one another in the same window, so the chip also has to adapt when one text
    // replaces another of a different length.
    for (const QString& key : keys) {
        const QString text = translate(language, key, {{u"n"_s, 2}});
        _app->set_small_status(text);
        QCOMPARE(chip->text(), text);
        const int line = chip->fontMetrics().height();
        // A new number of lines takes a pass or two of the layouts to settle.
        const auto whole = [chip, row, line] {
            // The three conditions are separate: the height the wrapped text asks for, at least
            // one full line inside the chip's margins, and a chip that does not stick out of its
            // row.
            return chip->height() >= chip->heightForWidth(chip->width()) &&
                   chip->contentsRect().height() >= line &&
                   QRect(QPoint(0, 0), row->size()).contains(rect_in(chip, row));
        };
        // Calls the lambda again while events run, until it holds or the time runs out, so each
        // try reads the current sizes.
        QTRY_VERIFY2(whole(), qPrintable(u"%1: %2 px high, its text needs %3"_s.arg(text)
                                             .arg(chip->height())
                                             .arg(chip->heightForWidth(chip->width()))));
    }
}

void TestWindowLayout::texts_read_on_their_fills_data() {
    QTest::addColumn<QString>("style");
    for (const QString& style : {u"premium"_s, u"gamer"_s, u"classic"_s}) {
        QTest::newRow(qPrintable(style)) << style;
    }
}

// Gathers poor contrasts in a list instead of stopping at the first, so one run can name several
// unreadable texts of a style.
void TestWindowLayout::texts_read_on_their_fills() {
    QFETCH(QString, style);
    open_window(QSize(1920, 1080), u"en"_s, style);
    const MainWidgets& w = _app->w;
    QStringList failures;
    auto check = [&failures](const QString& what, const QString& fill, const QString& text) {
        const double ratio = contrast_ratio(fill, text);
        // An empty colour fails whatever ratio was computed for it; otherwise a ratio of exactly
        // 4.5 passes.
        if (fill.isEmpty() || text.isEmpty() || ratio < 4.5) {
            failures.append(u"%1: %2 on %3 (%4)"_s.arg(what, text, fill).arg(ratio, 0, 'f', 2));
        }
    };
    auto check_button = [&](const QString& name, const QPushButton* button) {
        const QString sheet = button->styleSheet();
        const Ink normal = ink_of(sheet, u"QPushButton"_s);
        check(name, normal.fill, normal.text);
        const Ink hover = ink_of(sheet, u"QPushButton:hover"_s, normal);
        check(name + u" hover"_s, hover.fill, hover.text);
        const Ink disabled = ink_of(sheet, u"QPushButton:disabled"_s, normal);
        check(name + u" disabled"_s, disabled.fill, disabled.text);
        // A disabled button looks different from an enabled one.
        if (disabled.fill == normal.fill && disabled.text == normal.text) {
            failures.append(name + u": disabled looks enabled"_s);
        }
    };
    for (QPushButton* button : _app->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(_app)) {
            check_button(button->objectName(), button);
        }
    }
    // The big button in every state, and the LED button both ways.
    for (const QString& state : {u"idle"_s, u"ready"_s, u"downloading"_s, u"downloaded"_s, u"error"_s}) {
        // The sheet is read again after each change of state, since check_button asks the button
        // for its current one.
        _app->set_action_state(state);
        check_button(u"big button "_s + state, w.big_action_button);
    }
    // Two toggles take the button through both states and leave it as it began.
    _app->toggle_led_effect();
    check_button(u"LED button off"_s, w.led_button);
    _app->toggle_led_effect();
    check_button(u"LED button on"_s, w.led_button);

    for (QComboBox* combo : _app->findChildren<QComboBox*>()) {
        const Ink field = ink_of(combo->styleSheet(), u"QComboBox"_s);
        check(combo->objectName(), field.fill, field.text);
        const Ink disabled = ink_of(combo->styleSheet(), u"QComboBox:disabled"_s, field);
        check(combo->objectName() + u" disabled"_s, field.fill, disabled.text);
        // The arrow is a triangle drawn with borders, so its colour is that of the 6 px top border
        // and not a "color" entry.
        const auto arrow = QRegularExpression(u"::down-arrow:disabled \\{[^}]*border-top: 6px solid (#[0-9a-f]{6})"_s)
                               .match(combo->styleSheet());
        QVERIFY2(arrow.hasMatch() && arrow.captured(1) == disabled.text,
                 qPrintable(combo->objectName() + u": arrow not in the disabled colour"_s));
    }

    const StylePalette& p = _app->style;
    // These fills come from the palette. The progress text has one colour over the track and
    // another over the filled part, each checked against its own ground.
    check(u"small status"_s, p.chip, ink_of(w.small_status_chip->styleSheet(), u"QLabel"_s).text);
    check(u"progress on track"_s, p.progress_bg, w.progress->text_color_on_track());
    check(u"progress on fill"_s, p.progress_fill, w.progress->text_color_on_fill());
    if (!failures.isEmpty()) {
        QFAIL(qPrintable(failures.join(u"\n"_s)));
    }
}

int main(int argc, char** argv) {
    // Two screens side by side: a 1366 x 768 laptop and a 1920 x 1080 monitor. The file is named
    // relative to the working folder: the platform's options are separated by colons, which a
    // Windows path with its drive letter would split.
    QTemporaryFile screens(QStringLiteral("window_layout_screens-XXXXXX.json"));
    if (!screens.open()) {
        return 1;
    }
    screens.write(R"({"screens": [
        {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "monitor", "x": 1366, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    // Closing writes the buffered JSON to disk, where the platform plugin will read it; the file
    // itself stays.
    screens.close();
    // Has to come before QApplication, whose constructor loads the platform plugin. The value
    // looks like "offscreen:configfile=window_layout_screens-Ab12Cd.json".
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QDir::current().relativeFilePath(screens.fileName()).toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_layout.moc"
