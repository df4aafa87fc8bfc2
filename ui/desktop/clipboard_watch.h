#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QClipboard;
class QMimeData;

// Text the application itself puts on the clipboard carries this format too, so that watching
// the clipboard passes over it.
inline constexpr char OWN_COPY_FORMAT[] = "application/x-quillmere-own";

// Puts `text` on the system clipboard as the application's own copy.
void copy_own_text(const QString& text);

// Whether what the clipboard holds now was put there by this application: marked as its own
// copy, or (where the platform tells) owned by it, such as a text field's own Copy.
bool is_own_copy(const QClipboard& clipboard);

// Watches the system clipboard while it is on: each time the clipboard's text changes, the text
// goes to `on_text`, unless the application put it there itself (or it is too long to be a list
// of links). Turning it off stops it at once.
class ClipboardWatch : public QObject {
    Q_OBJECT

public:
    explicit ClipboardWatch(std::function<void(const QString&)> on_text, QObject* parent = nullptr);
    void set_enabled(bool on);
    [[nodiscard]] bool enabled() const { return _enabled; }

    // The clipboard's data changed (what its dataChanged signal calls while the watch is on).
    void clipboard_changed();

private:
    std::function<void(const QString&)> _on_text;
    bool _enabled = false;
    QMetaObject::Connection _connection;
};
