// Pop-up windows, the URL field's context menu and the clipboard.
#include "ui/window/app.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/log_file.h"
#include "base/tool_discovery.h"
#include "engine/error_hints.h"
#include "queue/choices.h"
#include "ui/desktop/clipboard_watch.h"
#include "ui/dialogs/dialogs.h"
#include "ui/engine/engine_manager.h"
#include "ui/engine/engine_panel.h"
#include "ui/engine/tools_manager.h"
#include "ui/engine/tools_panel.h"
#include "ui/styles/widget_styles.h"
#include "ui/widgets/entry_context_menu.h"
#include "ui/dialogs/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// The plain form of the pop-up: a fixed heading and no extra widgets. The methods below that put
// panels or buttons into the pop-up call dialogs::show_error_dialog themselves and pass a builder
// as the last argument.
void App::show_error_dialog(const QString& message) {
    dialogs::show_error_dialog(this, t(u"dialog_detail"_s), message, style, _settings->language_mode(), asset_paths.icon_path);
}

void App::open_text_window(const QString& title, const QString& content, int width, int height) {
    dialogs::open_text_window(this, title, content, style, _settings->language_mode(), asset_paths.icon_path, width, height);
}

// Whitespace is cut only at the two ends, so line breaks and indents inside the text stay; text of
// nothing but whitespace becomes empty.
QString App::get_textbox_content(const QString& raw) const { return raw.trimmed(); }

// The window gets a copy of the text as it stands now, so later changes to the info box do not
// reach it. Without an info box the text is empty, and the window is still opened.
void App::toggle_details() {
    const QString text = w.info_box ? w.info_box->toPlainText() : QString();
    open_text_window(t(u"active_result"_s), get_textbox_content(text), 880, 520);
}

void App::toggle_log() {
    const QString text = w.log_box ? w.log_box->toPlainText() : QString();
    // The log file keeps what the window no longer shows; its folder is one press away.
    dialogs::ExtraButton open_folder{open_log_folder_text(_settings->language_mode()), [] {
                                         const QString folder = QFileInfo(log_file_path()).absolutePath();
                                         // Made before it is opened, since the folder may not
                                         // exist yet.
                                         make_folder_path(folder);
                                         dialogs::open_folder(folder);
                                     }};
    QWidget* window = dialogs::open_text_window(this, t(u"log"_s), get_textbox_content(text), style,
                                                _settings->language_mode(), asset_paths.icon_path, 980, 560, open_folder);
    // The log opens at its newest line, where the user looks first; once more after the window's
    // first layout, which sets the box's real height.
    if (auto* box = window != nullptr ? window->findChild<QPlainTextEdit*>(u"text_box"_s) : nullptr) {
        // The box is captured as a bare pointer. That holds for the delayed call because the timer
        // below has the box as its context: if the box is destroyed first, Qt drops the call.
        const auto to_newest = [box] {
            box->moveCursor(QTextCursor::End);
            box->ensureCursorVisible();
        };
        to_newest();
        QTimer::singleShot(0, box, to_newest);
    }
}

void App::show_help() {
    // Asked for before the panels are built, and only while the version is still unknown.
    if (!_engine_manager->version_known()) {
        _engine_manager->learn_version();
    }
    const QString language = _settings->language_mode();
    // The builder stacks the engine panel above the tools panel in one section, whose parent is
    // the frame it is handed. It holds its own copy of the language, so it does not depend on this
    // method's locals.
    dialogs::show_error_dialog(this, t(u"dialog_detail"_s), t(u"help_text"_s), style, language, asset_paths.icon_path,
                               [this, language](QWidget* frame) {
                                   auto* section = new QWidget(frame);
                                   auto* column = new QVBoxLayout(section);
                                   column->setContentsMargins(0, 0, 0, 0);
                                   column->setSpacing(10);
                                   column->addWidget(make_engine_panel(section, *_engine_manager, style, language));
                                   column->addWidget(make_tools_panel(section, *_tools, style, language));
                                   return section;
                               });
}

// The offer serves as the heading and again as the first paragraph of the text, with a blank line
// before the sentence that lists the tools. The same names go to the panel.
void App::offer_tools(const QStringList& names) {
    const QString language = _settings->language_mode();
    const QString offer = tools_offer_text(*_tools, names, language);
    const QString text = offer + u"\n\n"_s + t(u"tools_offer_text"_s, {{u"tools"_s, _tools->names_text(names)}});
    dialogs::show_error_dialog(this, offer, text, style, language, asset_paths.icon_path,
                               [this, language, names](QWidget* frame) {
                                   return make_tools_panel(frame, *_tools, style, language, names);
                               });
}

void App::show_engine_missing() {
    // On Windows the notice keeps its wording; elsewhere it names the package and the folder.
    show_error_dialog(engine_missing_notice(_settings->language_mode(), QDir(app_base_dir()).filePath(u"bin"_s)));
}

// Returns true when the warning was shown, in which case the download starts only from the
// pop-up's button; false means nothing stands in the way. With 3 MP3 links and no FFmpeg, the text
// gets n = 3 and the result is true; with 0 such links it is false, and FFmpeg is not even looked
// for.
bool App::warn_before_run() {
    const int mp3 = mp3_links_to_download(link_items.items(), _queue->global_choice());
    if (mp3 == 0 || find_ffmpeg()) {
        return false;
    }
    const QString language = _settings->language_mode();
    dialogs::show_error_dialog(
        this, t(u"dialog_detail"_s), t(u"mp3_without_ffmpeg"_s, {{u"n"_s, mp3}}), style, language,
        asset_paths.icon_path, [this](QWidget* frame) -> QWidget* {
            const ButtonLook look = pop_up_button_look(style, true, 6);
            QPushButton* anyway = make_button(frame, t(u"download_anyway"_s), look, 0, 30);
            anyway->setObjectName(u"download_anyway"_s);
            // An auto-default button in a dialog can be pressed by Enter; this choice has to be
            // made on purpose.
            anyway->setAutoDefault(false);
            connect(anyway, &QPushButton::clicked, this, [this, anyway] {
                // window() is the pop-up that holds the button. It closes before the download
                // starts, so it does not stay open over the run.
                anyway->window()->close();
                start_queue_download();
            });
            // Without an offer of FFmpeg the single button is returned as it is, already a child
            // of the frame.
            if (!_tools->offered().contains(u"ffmpeg"_s)) {
                return anyway;
            }
            // Where the program can get FFmpeg itself, it offers to.
            auto* row = new QWidget(frame);
            auto* buttons = new QHBoxLayout(row);
            buttons->setContentsMargins(0, 0, 0, 0);
            QPushButton* get = make_button(row, t(u"tools_get_ffmpeg_button"_s), look, 0, 30);
            get->setObjectName(u"get_ffmpeg"_s);
            get->setAutoDefault(false);
            connect(get, &QPushButton::clicked, this, [this, get] {
                // This pop-up goes first, as offer_tools opens another one.
                get->window()->close();
                offer_tools({u"ffmpeg"_s});
            });
            // The button was made under the frame because it may be returned alone; here it moves
            // to the row, so that the row owns both buttons.
            anyway->setParent(row);
            buttons->addWidget(get);
            buttons->addWidget(anyway);
            return row;
        });
    return true;
}

// Ties the menu's actions to this window's methods and the URL field. The last call needs its
// leading "::" to reach the free function of the same name; without it, the name would resolve to
// this method.
void App::show_entry_context_menu(const QPoint& global_pos) {
    QLineEdit* entry = w.url_entry;
    EntryMenuActions actions;
    actions.paste = [this] { paste_url(); };
    actions.add_to_queue = [this] { add_url_from_entry(); };
    // The application's own copies: watching the clipboard passes over them.
    actions.copy = [entry] {
        if (entry != nullptr && entry->hasSelectedText()) {
            copy_own_text(entry->selectedText());
        }
    };
    actions.cut = [entry] {
        // The check matters for more than the copy: with nothing selected, del() would remove the
        // character to the right of the cursor.
        if (entry != nullptr && entry->hasSelectedText()) {
            copy_own_text(entry->selectedText());
            entry->del();
        }
    };
    actions.select_all = [this] { select_all_url(); };
    ::show_entry_context_menu(this, global_pos, _settings->language_mode(), actions);
}

void App::select_all_url() {
    if (QLineEdit* entry = w.url_entry) {
        entry->selectAll();
    }
}

void App::paste_url() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QString text = clipboard != nullptr ? clipboard->text() : QString();
    // A clipboard without text, such as one holding an image, also gives an empty string, and the
    // field keeps what it had.
    if (text.isEmpty()) {
        return;
    }
    set_url_text(text.trimmed());
    // The field is checked 80 ms later, after control has gone back to the event loop. The call
    // carries no text of its own, so it works on what the field holds by then, including anything
    // typed in between.
    QTimer::singleShot(80, this, [this] { add_url_from_entry_if_valid(); });
}
