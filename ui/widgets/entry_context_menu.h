#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QPoint;
class QWidget;

// What the URL field's context menu runs; an empty callback leaves its entry doing nothing.
struct EntryMenuActions {
    std::function<void()> paste;
    std::function<void()> add_to_queue;
    std::function<void()> copy;
    std::function<void()> cut;
    std::function<void()> select_all;
};

// The seven entries in order; a separator is an empty text.
QStringList entry_context_menu_labels(const QString& language);

// A plain menu owned by `owner` with the seven entries, built anew so its labels follow the language.
QMenu* build_entry_context_menu(QWidget* owner, const QString& language, const EntryMenuActions& actions);

// Builds the menu and pops it up at a screen position; it deletes itself once it closes.
QMenu* show_entry_context_menu(QWidget* owner, const QPoint& global_pos, const QString& language,
                               const EntryMenuActions& actions);
