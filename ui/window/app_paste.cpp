// Links that arrive as text: typed or pasted into the URL field, or dropped on the window; and
// what the field copies.
#include "ui/window/app.h"

#include "ui/desktop/clipboard_watch.h"

#include <QKeyEvent>
#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

bool App::add_pasted_text(const QString& text, bool report_when_none) {
    return _queue->add_pasted(text, report_when_none);
}

void App::add_url_from_entry() {
    if (!add_pasted_text(url_text())) {
        set_small_status(t(u"invalid_url"_s));
        return;
    }
    set_url_text(QString());
}

void App::add_url_from_entry_if_valid() {
    if (add_pasted_text(url_text())) {
        set_url_text(QString());
    }
}

void App::bind_url_entry_events() {
    QLineEdit* entry = w.url_entry;
    if (entry == nullptr) {
        return;
    }
    entry->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(entry, &QLineEdit::customContextMenuRequested, this,
            [this, entry](const QPoint& pos) { show_entry_context_menu(entry->mapToGlobal(pos)); });
    connect(entry, &QLineEdit::returnPressed, this, [this] { add_url_from_entry(); });
    entry->installEventFilter(this);
}

bool App::url_entry_key(const QKeyEvent& key) {
    QLineEdit* entry = w.url_entry;
    // Ctrl+V in either letter case, with or without Shift: the field pastes by itself; the
    // pasted text is offered to the queue a moment later.
    if (key.key() == Qt::Key_V && (key.modifiers() & Qt::ControlModifier)) {
        QTimer::singleShot(80, this, [this] { add_url_from_entry_if_valid(); });
        return false;
    }
    // Copy and cut put the selection on the clipboard as the application's own copy.
    const bool cut = key.matches(QKeySequence::Cut);
    if ((cut || key.matches(QKeySequence::Copy)) && entry != nullptr && entry->hasSelectedText()) {
        copy_own_text(entry->selectedText());
        if (cut) {
            entry->del();
        }
        return true;
    }
    return false;
}
