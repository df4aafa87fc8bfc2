#include "ui/desktop/clipboard_watch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>

namespace {

// Copied text longer than this (a whole document, a log) is no list of links: it is passed over
// rather than cut into pieces on the window's thread at every copy.
constexpr qsizetype MAX_WATCHED_CHARS = 1'000'000;

} // namespace

void copy_own_text(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || text.isEmpty()) {
        return;
    }
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(OWN_COPY_FORMAT), QByteArray("1"));
    clipboard->setMimeData(data); // the clipboard takes it
}

bool is_own_copy(const QClipboard& clipboard) {
    if (clipboard.ownsClipboard()) {
        return true;
    }
    const QMimeData* data = clipboard.mimeData();
    return data != nullptr && data->hasFormat(QString::fromLatin1(OWN_COPY_FORMAT));
}

ClipboardWatch::ClipboardWatch(std::function<void(const QString&)> on_text, QObject* parent)
    : QObject(parent), _on_text(std::move(on_text)) {}

void ClipboardWatch::set_enabled(bool on) {
    if (on == _enabled) {
        return;
    }
    _enabled = on;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (on && clipboard != nullptr) {
        _connection = connect(clipboard, &QClipboard::dataChanged, this, &ClipboardWatch::clipboard_changed);
    } else {
        disconnect(_connection);
    }
}

void ClipboardWatch::clipboard_changed() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!_enabled || clipboard == nullptr || is_own_copy(*clipboard)) {
        return;
    }
    const QString text = clipboard->text();
    if (text.size() <= MAX_WATCHED_CHARS && !text.trimmed().isEmpty()) {
        _on_text(text);
    }
}
