#pragma once

#include "looks/style_palette.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// Every pop-up goes through here, so tests can see what opened (and answer the folder chooser)
// without anything blocking.
namespace dialogs {

struct Opened {
    QString kind;    // "notice", "text_window", "folder_chooser", "open_folder"
    QString title;   // window title
    QString heading; // heading inside the window
    QString text;
    QPointer<QWidget> window;
};

// Records every pop-up that opens, newest last; on by default only in tests.
void set_recording(bool on);
const std::vector<Opened>& opened();
void clear_opened();

// When set, the folder chooser is not shown: the answer is returned (none = cancelled).
void set_next_folder(std::optional<QString> answer);
// When set, opening a folder in the file manager only records it.
void set_suppress_open_folder(bool on);

// The modal notice: a fixed heading, a read-only text box and a Close button, shown without
// blocking the caller (application-modal). An empty title gives dialog_detail in `language`; the
// notice keeps the application's default window icon, so icon_path is not used.
// `extra`, when given, builds a section shown between the text box and the Close button.
QWidget* show_error_dialog(QWidget* parent, const QString& title, const QString& text, const StylePalette& palette,
                           const QString& language, const QString& icon_path,
                           const std::function<QWidget*(QWidget* frame)>& extra = {});
// What a text window shows for a text box's raw content: the text without white space at either
// end, or no_info_available in `language` when nothing is left.
QString text_window_content(const QString& raw, const QString& language);

// A button of a text window beside Close (the log window's "Open log folder").
struct ExtraButton {
    QString text;
    std::function<void()> action;
};

// The modal, resizable text window (at least 620 x 360), shown without blocking the caller. The
// title is also its heading; `text` goes through text_window_content. The window icon is taken
// from icon_path when that file exists. An extra button sits at the left of the button row.
QWidget* open_text_window(QWidget* parent, const QString& title, const QString& text, const StylePalette& palette,
                          const QString& language, const QString& icon_path, int width = 880, int height = 520,
                          const std::optional<ExtraButton>& extra = std::nullopt);
// The system folder chooser; none when cancelled.
std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir);
// Opens a folder in the system's file manager.
bool open_folder(const QString& path);

} // namespace dialogs
