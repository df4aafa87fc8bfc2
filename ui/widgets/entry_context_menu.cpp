/*
 * Builds a text field's context menu by pairing a list of labels with a list of callbacks by
 * index, then shows it at a screen position. An empty label stands for a separator.
 */
#include "ui/widgets/entry_context_menu.h"

#include "settings/translations.h"

#include <QMenu>

using namespace Qt::Literals::StringLiterals;

QStringList entry_context_menu_labels(const QString& language) {
    // Copy and Cut are not in the text table: only English gets the English words.
    const bool english = language == u"en"_s;
    return {translate(language, u"paste"_s),
            translate(language, u"add_to_queue"_s),
            QString(),
            english ? u"Copy"_s : u"Copiar"_s,
            english ? u"Cut"_s : u"Cortar"_s,
            QString(),
            translate(language, u"select_all"_s)};
}

QMenu* build_entry_context_menu(QWidget* owner, const QString& language, const EntryMenuActions& actions) {
    auto* menu = new QMenu(owner);
    menu->setTearOffEnabled(false);
    const QStringList labels = entry_context_menu_labels(language);
    // Must keep the order and length of the label list, with an empty slot at each separator, or
    // entries would run the wrong callback.
    const std::function<void()> handlers[] = {actions.paste, actions.add_to_queue, {}, actions.copy,
                                              actions.cut,   {},                   actions.select_all};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(labels[i]);
        if (const auto& handler = handlers[i]) {
            // The callback is captured by value, so the caller's actions may go once the menu is
            // built.
            QObject::connect(action, &QAction::triggered, menu, [handler] { handler(); });
        }
    }
    return menu;
}

QMenu* show_entry_context_menu(QWidget* owner, const QPoint& global_pos, const QString& language,
                               const EntryMenuActions& actions) {
    QMenu* menu = build_entry_context_menu(owner, language, actions);
    // Deleted later rather than on close, so the chosen entry's handler runs before the menu goes.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Returns without waiting for a choice; the returned pointer is good only until the closed
    // menu is deleted.
    menu->popup(global_pos);
    return menu;
}
