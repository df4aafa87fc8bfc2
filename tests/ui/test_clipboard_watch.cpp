// Links copied in other programs join the queue while the clipboard is watched; the window's own
// copies, text without links and a watch turned off add nothing.
#include "support/json_compare.h"
#include "support/temp_home.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"

#include "base/app_paths.h"
#include "queue/paste_links.h"
#include "settings/translations.h"
#include "ui/desktop/clipboard_watch.h"
#include "ui/window/app.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Expected texts come from the translation table by key, so rewording an English message does not
// break these tests.
QString en(const char* key) { return translate(u"en"_s, QString::fromLatin1(key)); }

QStringList queued(const App& app) {
    QStringList urls;
    for (const LinkItem& item : app.link_items.items()) {
        urls.append(item.url);
    }
    return urls;
}

// What another program's copy does: the clipboard's text changes.
void copy_elsewhere(const QString& text) { QGuiApplication::clipboard()->setText(text); }

// Reads the file on disk and not the window's settings in memory, so it shows whether a change was
// saved. A file that cannot be opened gives a default record.
ConfigRecord saved_config(const TempHome& home) {
    QFile file(home.config_dir() + u"/config.json"_s);
    return file.open(QIODevice::ReadOnly) ? ConfigRecord::parse(file.readAll().toStdString()) : ConfigRecord();
}

} // namespace

// init and cleanup run around every test and every data row, so each case gets its own home
// directory, window and empty queue.
class TestClipboardWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void copied_text_data();
    void copied_text();
    void the_switch_starts_and_stops_the_watch();
    void the_link_fields_copies_are_its_own_data();
    void the_link_fields_copies_are_its_own();

private:
    std::unique_ptr<TempHome> _home;
    App* _app = nullptr;
};

void TestClipboardWatch::init() {
    // The home directory is set up before the window and removed after it, because the window
    // keeps its configuration there while it lives.
    _home = std::make_unique<TempHome>();
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    // Cleared before the window is built, so the first dialog recorded below belongs to this case.
    dialog_recorder::clear_opened();
    copy_elsewhere(QString()); // nothing left from an earlier case
    _app = new App(played_queue::options());
    // Without an engine the window says so once; that notice is closed before the test.
    QTRY_VERIFY(!dialog_recorder::opened().empty());
    if (QWidget* notice = dialog_recorder::opened().front().window) {
        notice->close();
    }
    // The expected texts are built in English, so the window has to show the same language.
    _app->change_language(u"English"_s);
}

void TestClipboardWatch::cleanup() {
    delete _app;
    _app = nullptr;
    // Objects handed to deleteLater wait for an event loop. Sending those events here destroys
    // them before the home directory goes and the next case starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _home.reset();
}

void TestClipboardWatch::copied_text_data() {
    QTest::addColumn<QStringList>("before"); // queued before the copy
    QTest::addColumn<QString>("copied");
    QTest::addColumn<bool>("own");           // copied by the window itself
    QTest::addColumn<QStringList>("queued"); // after the copy
    QTest::addColumn<QString>("status");     // empty: the status line is left as it was

    const QString one = u"https://clip.example/v/1"_s;
    const QString two = u"https://clip.example/v/2"_s;
    QTest::newRow("one link") << QStringList{} << one << false << QStringList{one} << en("one_link_prepared");
    // The link has no scheme and stands in brackets before a full stop. It must come out as the
    // same address as in the row above.
    QTest::newRow("one link in a sentence's brackets")
        << QStringList{} << u"(clip.example/v/1)."_s << false << QStringList{one} << en("one_link_prepared");
    // The three numbers are links added, links already queued and pieces that are not links: two,
    // none and the word "thanks".
    QTest::newRow("several links and a word")
        << QStringList{} << one + u"\n"_s + two + u" thanks"_s << false << QStringList{one, two}
        << paste_status_text({2, 0, 1}, u"en"_s);
    QTest::newRow("no link") << QStringList{} << u"just some words, no address"_s << false << QStringList{}
                             << QString();
    QTest::newRow("the window's own copy") << QStringList{} << one << true << QStringList{} << QString();
    QTest::newRow("a link already queued") << QStringList{one} << u" "_s + one + u"\n"_s << false << QStringList{one}
                                           << en("duplicate_url");
    QTest::newRow("two links, one already queued") << QStringList{one} << one + u" "_s + two << false
                                                   << QStringList{one, two} << paste_status_text({1, 1, 0}, u"en"_s);
}

void TestClipboardWatch::copied_text() {
    QFETCH(QStringList, before);
    QFETCH(QString, copied);
    QFETCH(bool, own);
    QFETCH(QStringList, queued);
    QFETCH(QString, status);
    for (const QString& link : before) {
        QVERIFY(_app->add_pasted_text(link));
    }
    _app->settings().set_clipboard_watch(true);
    // Read after the earlier links were added, since adding them may itself change the status
    // line.
    const QString status_before = _app->w.small_status_chip->text();

    // The offscreen platform's clipboard says at once that it changed, as a desktop's does.
    QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    if (own) {
        // This route also changes the clipboard, as the checks below confirm, so the watch has to
        // tell the window's copy from a foreign one by something other than the signal.
        copy_own_text(copied);
    } else {
        copy_elsewhere(copied);
    }
    // Proves that the copy reached the clipboard. Without it, the rows that expect no new link
    // would pass even if nothing had been copied.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCoreApplication::processEvents();
    // The leading :: picks the helper function, because QFETCH has declared a local variable of
    // the same name.
    QCOMPARE(::queued(*_app), queued);
    QCOMPARE(_app->w.small_status_chip->text(), status.isEmpty() ? status_before : status);
}

void TestClipboardWatch::the_switch_starts_and_stops_the_watch() {
    QCheckBox* check = _app->w.clipboard_check;
    QVERIFY(check != nullptr);
    QCOMPARE(check->text(), en("clipboard_watch"));
    // Off until the user turns it on.
    QVERIFY(!check->isChecked());
    copy_elsewhere(u"https://clip.example/before"_s);
    QVERIFY(::queued(*_app).isEmpty());

    check->click();
    QVERIFY(_app->settings().clipboard_watch());
    QCOMPARE(saved_config(*_home)["clipboard_watch"], ConfigRecord(true));
    copy_elsewhere(u"https://clip.example/on"_s);
    // The link copied before the switch was turned on is absent: turning the watch on does not
    // pick up what the clipboard already holds.
    QCOMPARE(::queued(*_app), QStringList{u"https://clip.example/on"_s});

    // A rebuild for another language keeps the watch and shows it.
    _app->change_language(u"Español"_s);
    // Fetched again because the rebuild may have replaced the check box that the old pointer
    // refers to.
    check = _app->w.clipboard_check;
    QVERIFY(check->isChecked());
    QCOMPARE(check->text(), u"Vigilar el portapapeles en busca de enlaces"_s);
    copy_elsewhere(u"https://clip.example/es"_s);
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    QCOMPARE(::queued(*_app), (QStringList{u"https://clip.example/on"_s, u"https://clip.example/es"_s}));

    // Off stops it at once.
    check->click();
    QVERIFY(!_app->settings().clipboard_watch());
    QCOMPARE(saved_config(*_home)["clipboard_watch"], ConfigRecord(false));
    copy_elsewhere(u"https://clip.example/off"_s);
    // Pending events are run first, so a link added with a delay would be noticed too.
    QCoreApplication::processEvents();
    QCOMPARE(::queued(*_app), (QStringList{u"https://clip.example/on"_s, u"https://clip.example/es"_s}));
}

void TestClipboardWatch::the_link_fields_copies_are_its_own_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("field"); // what the link field holds afterwards

    const QString link = u"https://field.example/v"_s;
    // The first word chooses between keyboard and menu, and the whole text tells cut from copy.
    // Both put the link on the clipboard, but a cut also empties the field.
    QTest::newRow("Ctrl+C") << u"key copy"_s << link;
    QTest::newRow("Ctrl+X") << u"key cut"_s << QString();
    QTest::newRow("menu Copy") << u"menu copy"_s << link;
    QTest::newRow("menu Cut") << u"menu cut"_s << QString();
}

void TestClipboardWatch::the_link_fields_copies_are_its_own() {
    QFETCH(QString, how);
    QFETCH(QString, field);
    _app->show();
    _app->activateWindow();
    // Keyboard focus needs an active window, so the test waits for it before it fills and selects
    // the field.
    QVERIFY(QTest::qWaitForWindowActive(_app));
    _app->settings().set_clipboard_watch(true);
    QLineEdit* entry = _app->w.url_entry;
    const QString link = u"https://field.example/v"_s;
    entry->setText(link);
    entry->setFocus();
    // Copy and cut act on the selection, so without this nothing would reach the clipboard.
    entry->selectAll();

    QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    if (how.startsWith(u"key")) {
        QTest::keySequence(entry, how == u"key cut" ? QKeySequence::Cut : QKeySequence::Copy);
    } else {
        _app->show_entry_context_menu(entry->mapToGlobal(QPoint(10, 10)));
        // The menu is looked up while it is open, which needs show_entry_context_menu to return
        // without waiting for a choice.
        auto* menu = _app->findChild<QMenu*>();
        QVERIFY(menu != nullptr);
        // Actions are picked by position counted from 0: copy is 3 and cut is 4. A change to the
        // order of the menu's entries has to be repeated here.
        menu->actions().at(how == u"menu cut" ? 4 : 3)->trigger();
        // Triggering an action from code does not close the menu as a click would.
        menu->close();
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    QCOMPARE(entry->text(), field);
    QCoreApplication::processEvents();
    QVERIFY(::queued(*_app).isEmpty());

    // The same text copied by another program is queued.
    copy_elsewhere(link);
    // The text equals the window's own last copy, so what is ignored must be that one copy and not
    // the text for good.
    QCOMPARE(::queued(*_app), QStringList{link});
}

// Supplies main with a QApplication, which the window and the clipboard need.
QTEST_MAIN(TestClipboardWatch)
#include "test_clipboard_watch.moc"
