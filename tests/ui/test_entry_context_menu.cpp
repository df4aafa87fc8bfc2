/*
 * Checks the context menu of a text entry: its labels per language, the action each entry runs,
 * and its life once shown. Data rows feed the first two checks, and recording() supplies callbacks
 * that append a word to a list, so a test reads from that list which entry ran and how often.
 * Menus come from build_entry_context_menu() to be inspected or triggered directly, or from
 * show_entry_context_menu() to be clicked on screen.
 */
#include "ui/widgets/entry_context_menu.h"

#include <QMenu>
#include <QPointer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The callbacks keep a reference to the list, so it must live as long as entries can be triggered.
EntryMenuActions recording(QStringList& calls) {
    EntryMenuActions actions;
    actions.paste = [&calls] { calls.append(u"paste"_s); };
    actions.add_to_queue = [&calls] { calls.append(u"add"_s); };
    actions.copy = [&calls] { calls.append(u"copy"_s); };
    actions.cut = [&calls] { calls.append(u"cut"_s); };
    actions.select_all = [&calls] { calls.append(u"select_all"_s); };
    return actions;
}

} // namespace

class TestEntryContextMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labels_follow_the_language_data();
    void labels_follow_the_language();
    void entries_run_their_actions_data();
    void entries_run_their_actions();
    void shown_menu_goes_away_once_closed();
};

void TestEntryContextMenu::labels_follow_the_language_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    // An empty string marks a separator, here at indexes 2 and 5; the test derives the expected
    // isSeparator() from it.
    QTest::newRow("english") << u"en"_s
                             << QStringList{u"Paste"_s, u"Add to queue"_s, QString(), u"Copy"_s, u"Cut"_s, QString(),
                                            u"Select all"_s};
    QTest::newRow("spanish") << u"es"_s
                             << QStringList{u"Pegar"_s, u"Añadir a cola"_s, QString(), u"Copiar"_s, u"Cortar"_s,
                                            QString(), u"Seleccionar todo"_s};
    // Any language but English gets the Spanish copy and cut words, like the table's fallback.
    QTest::newRow("unknown language") << u"fr"_s
                                      << QStringList{u"Pegar"_s, u"Añadir a cola"_s, QString(), u"Copiar"_s,
                                                     u"Cortar"_s, QString(), u"Seleccionar todo"_s};
}

void TestEntryContextMenu::labels_follow_the_language() {
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    QCOMPARE(entry_context_menu_labels(language), labels);

    QWidget owner;
    QStringList calls;
    QMenu* menu = build_entry_context_menu(&owner, language, recording(calls));
    QCOMPARE(menu->parent(), &owner);
    QVERIFY(!menu->isTearOffEnabled());
    const QList<QAction*> actions = menu->actions();
    // Five entries and two separators. Checked before the loop, which indexes labels by the same
    // i.
    QCOMPARE(actions.size(), 7);
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->isSeparator(), labels[i].isEmpty());
        QCOMPARE(actions[i]->text(), labels[i]);
    }
}

// The entry column is an index into actions(), which counts separators too: copy is 3, because a
// separator sits at 2. The row names count from 1.
void TestEntryContextMenu::entries_run_their_actions_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("call");
    QTest::newRow("1 paste") << 0 << u"paste"_s;
    QTest::newRow("2 add to queue") << 1 << u"add"_s;
    QTest::newRow("4 copy") << 3 << u"copy"_s;
    QTest::newRow("5 cut") << 4 << u"cut"_s;
    QTest::newRow("7 select all") << 6 << u"select_all"_s;
}

void TestEntryContextMenu::entries_run_their_actions() {
    QFETCH(int, entry);
    QFETCH(QString, call);
    QWidget owner;
    QStringList calls;
    QMenu* menu = build_entry_context_menu(&owner, u"en"_s, recording(calls));
    menu->actions().at(entry)->trigger();
    QCOMPARE(calls, QStringList{call});

    // Missing callbacks leave the entries inert rather than failing.
    QMenu* bare = build_entry_context_menu(&owner, u"en"_s, {});
    for (QAction* action : bare->actions()) {
        action->trigger();
    }
    QCOMPARE(calls, QStringList{call});
}

void TestEntryContextMenu::shown_menu_goes_away_once_closed() {
    QWidget owner;
    owner.resize(300, 100);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QStringList calls;
    // The QPointer turns null when the menu is destroyed, which lets the test see the deletion.
    QPointer<QMenu> menu = show_entry_context_menu(&owner, owner.mapToGlobal(QPoint(20, 20)), u"es"_s,
                                                   recording(calls));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().first()->text(), u"Pegar"_s);
    // Clicking an entry closes the menu first; the entry must still run.
    QAction* select_all = menu->actions().at(6);
    // A mouse click at the middle of the entry goes through the closing of the menu, which
    // trigger() would skip.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(select_all).center());
    QCOMPARE(calls, QStringList{u"select_all"_s});
    // The owner is still alive here, so the menu has to be deleted on closing rather than along
    // with its parent.
    QTRY_VERIFY(menu.isNull());
}

QTEST_MAIN(TestEntryContextMenu)
#include "test_entry_context_menu.moc"
