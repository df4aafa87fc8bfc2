#pragma once

#include "engine/media_list.h"
#include "looks/style_palette.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// Every pop-up goes through here. What meets the desktop (showing a pop-up, the folder chooser,
// the file manager) goes through a presenter: the system's, unless another was put in its place.
namespace dialogs {

// A pop-up as it opens.
struct PopUp {
    QString kind;    // "notice", "text_window", "list_choice", "folder_chooser", "open_folder"
    QString title;   // window title
    QString heading; // heading inside the window
    QString text;    // the text shown; the chosen folder; the folder opened
    QPointer<QWidget> window;
};

// Where pop-ups reach the desktop. Called on the UI thread only.
class Presenter {
public:
    Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    virtual ~Presenter() = default;
    // Shows a notice or text window that has just been built, without blocking the caller.
    virtual void show(const PopUp& popup) = 0;
    // Asks for a folder; none when cancelled.
    virtual std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir) = 0;
    // Opens a folder in the file manager.
    virtual bool open_folder(const QString& path) = 0;
};

// The desktop's own: the pop-up shown as built, the system's folder chooser and file manager.
class SystemPresenter : public Presenter {
public:
    void show(const PopUp& popup) override;
    std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir) override;
    bool open_folder(const QString& path) override;
};

// The presenter every pop-up goes through from now on (it must live as long as it is in use);
// nullptr puts the system's back.
void set_presenter(Presenter* presenter);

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
// The choice of a list's entries: a checkable row each (number, title, duration), all checked at
// first, select all / none (of the rows the filter shows), a filter field, and "Add N links",
// which closes the window and hands the chosen numbers, in the list's order, to `on_add`.
// Modal, shown without blocking the caller.
QWidget* open_list_choice(QWidget* parent, const MediaListPtr& list, const StylePalette& palette,
                          const QString& language, std::function<void(std::vector<int> numbers)> on_add);
// The folder chooser (through the presenter); none when cancelled.
std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir);
// Opens a folder in the file manager (through the presenter).
bool open_folder(const QString& path);

} // namespace dialogs
