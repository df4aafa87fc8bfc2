/*
 * Builds the notice, text and list-choice windows from shared helpers and hands each finished one
 * to the presenter in use, which is what shows it. The builders return at once; what the user does
 * later arrives through the button connections. Folder choosing and folder opening go through the
 * same presenter, but their result goes straight back to the caller. The windows delete themselves
 * when closed, so a returned pointer must not be used beyond that.
 */
#include "ui/dialogs/dialogs.h"
#include "queue/list_choice_model.h"
#include "queue/row_model.h"

#include "settings/translations.h"
#include "ui/widgets/picture_file.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/styles/widget_styles.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace dialogs {
namespace {

constexpr int EDGE = 16;
constexpr int HEADING_FONT_SIZE = 22;
constexpr QSize NOTICE_SIZE{760, 390};
constexpr QSize TEXT_WINDOW_MINIMUM{620, 360};
// The toolkit's default corner radius and button size, used where no other is given.
constexpr int DEFAULT_RADIUS = 6;
constexpr QSize DEFAULT_BUTTON{140, 28};
constexpr int TEXT_WINDOW_RADIUS = 18;
constexpr int TEXT_BOX_RADIUS = 14;
constexpr int CLOSE_WIDTH = 120;
constexpr int CLOSE_RADIUS = 12;

// Returns a reference to the pointer itself, so that set_presenter can assign through it. As a
// static inside the function it is ready whenever it is first asked for.
Presenter*& presenter_in_use() {
    static Presenter* presenter = nullptr;
    return presenter;
}

// The choice is made anew on each call, so a presenter set by set_presenter counts from the next
// pop-up on. Null selects the system one, which lives until the program ends.
Presenter& presenter() {
    static SystemPresenter system;
    Presenter* in_use = presenter_in_use();
    return in_use != nullptr ? *in_use : system;
}

QDialog* make_window(QWidget* parent, const QString& title, const StylePalette& palette) {
    auto* window = new QDialog(parent, Qt::Window);
    // Nothing else here deletes the window, so closing it has to. Its children, including models
    // and layouts parented to it, go with it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal but shown with show(): the rest of the application ignores the user
    // while the caller goes on at once.
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(title);
    window->setObjectName(u"popup_window"_s);
    // The selector names this one object, so the background does not spread to the widgets inside.
    window->setStyleSheet(u"QDialog#popup_window { background-color: "_s + palette.window_bg + u"; }"_s);
    return window;
}

QLabel* make_heading(QWidget* parent, const QString& text, const StylePalette& palette) {
    auto* heading = make_label(parent, text, palette.text, HEADING_FONT_SIZE, true);
    heading->setObjectName(u"heading"_s);
    // Titles can come from outside, such as a list's title; as plain text, a "<b>" in one is shown
    // as typed and not taken for markup.
    heading->setTextFormat(Qt::PlainText);
    return heading;
}

QPlainTextEdit* make_text_box(QWidget* parent, const QString& text, const StylePalette& palette, int radius) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(u"text_box"_s);
    box->setStyleSheet(u"QPlainTextEdit { background-color: "_s + palette.inner + u"; color: "_s + palette.entry_text +
                       u"; border: 1px solid "_s + palette.border + u"; border-radius: "_s + QString::number(radius) +
                       u"px; padding: 4px; }"_s);
    box->setPlainText(text);
    box->moveCursor(QTextCursor::Start);
    box->setReadOnly(true);
    return box;
}

ButtonLook filled_look(const StylePalette& palette, bool main_action, int radius = CLOSE_RADIUS) {
    return pop_up_button_look(palette, main_action, radius);
}

// The button starts as a child of the window; the callers move it into their frame afterwards. Its
// click closes the window, which also deletes it. With auto-default off, Enter does not press it
// merely because it is a button in a dialog.
QPushButton* make_close_button(QDialog* window, const StylePalette& palette, const QString& language, int radius,
                               int width, int height) {
    const ButtonLook look = filled_look(palette, true, radius);
    auto* button = make_button(window, translate(language, u"close"_s), look, width, height);
    button->setObjectName(u"close_button"_s);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
    return button;
}

// The window's own layout holds just the frame, 16 pixels in from each edge; callers then give the
// frame a layout for the contents. Passing true for contents_limit_size keeps Qt's usual rule that
// a window cannot get smaller than its contents need.
RoundedFrame* make_frame(QDialog* window, const StylePalette& palette, int radius, bool contents_limit_size) {
    auto* outer = new QVBoxLayout(window);
    if (!contents_limit_size) {
        // The notice can be shrunk at will; its contents are clipped rather than holding it open.
        outer->setSizeConstraint(QLayout::SetNoConstraint);
    }
    outer->setContentsMargins(EDGE, EDGE, EDGE, EDGE);
    auto* frame = new RoundedFrame(window, radius, palette.panel, palette.border, 1);
    frame->setObjectName(u"popup_frame"_s);
    outer->addWidget(frame);
    return frame;
}

} // namespace

void SystemPresenter::show(const PopUp& popup) {
    // The pointer is a QPointer, so it reads as null if the window has been destroyed in the
    // meantime.
    if (popup.window) {
        popup.window->show();
    }
}

// Unlike the pop-ups, this blocks until the user has answered. Qt reports a cancelled chooser as
// an empty string, which becomes nullopt here so that no caller takes it for a path.
std::optional<QString> SystemPresenter::choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    const QString picked = QFileDialog::getExistingDirectory(parent, title, start_dir);
    if (picked.isEmpty()) {
        return std::nullopt;
    }
    return picked;
}

// A true result means that the desktop accepted the request, not that a file manager window has
// appeared.
bool SystemPresenter::open_folder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

// Stores the bare pointer and takes no ownership: the caller must put another presenter or nullptr
// in its place before destroying this one.
void set_presenter(Presenter* presenter) { presenter_in_use() = presenter; }

// Just the ends are trimmed: "\n a\n\nb \n" becomes "a\n\nb", with the blank line inside kept.
QString text_window_content(const QString& raw, const QString& language) {
    const QString content = raw.trimmed();
    return content.isEmpty() ? translate(language, u"no_info_available"_s) : content;
}

QWidget* show_error_dialog(QWidget* parent, const QString& title, const QString& text, const StylePalette& palette,
                           const QString& language, const QString& /*icon_path*/,
                           const std::function<QWidget*(QWidget* frame)>& extra) {
    const QString window_title = title.isEmpty() ? translate(language, u"dialog_detail"_s) : title;
    const QString heading_text = translate(language, u"dialog_notice"_s);
    QDialog* window = make_window(parent, window_title, palette);
    window->resize(NOTICE_SIZE);

    RoundedFrame* frame = make_frame(window, palette, DEFAULT_RADIUS, false);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(EDGE, EDGE, EDGE, EDGE);
    column->setSpacing(0);

    column->addWidget(make_heading(frame, heading_text, palette), 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(make_text_box(frame, text, palette, DEFAULT_RADIUS), 1);
    // The callback runs once, while the window is being built, and gets the frame to use as parent
    // for the widget it returns.
    if (extra) {
        column->addSpacing(10);
        column->addWidget(extra(frame));
    }
    column->addSpacing(EDGE);
    QPushButton* close =
        make_close_button(window, palette, language, DEFAULT_RADIUS, DEFAULT_BUTTON.width(), DEFAULT_BUTTON.height());
    // The button moves into the frame whose layout places it; its click stays connected to the
    // window.
    close->setParent(frame);
    column->addWidget(close, 0, Qt::AlignRight);

    // Comes last, when the window is complete. The texts travel beside the window, so a presenter
    // can tell what is shown without searching the widgets.
    presenter().show({u"notice"_s, window_title, heading_text, text, window});
    return window;
}

QWidget* open_text_window(QWidget* parent, const QString& title, const QString& text, const StylePalette& palette,
                          const QString& language, const QString& icon_path, int width, int height,
                          const std::optional<ExtraButton>& extra) {
    const QString content = text_window_content(text, language);
    QDialog* window = make_window(parent, title, palette);
    window->setMinimumSize(TEXT_WINDOW_MINIMUM);
    window->resize(width, height);
    window->setSizeGripEnabled(true);
    // An empty path, a missing file or a directory is passed over before any decoding is tried.
    if (!icon_path.isEmpty() && QFileInfo(icon_path).isFile()) {
        // An icon that cannot be decoded gives a null icon: the window simply goes without one.
        const QIcon icon = icon_from_file(icon_path);
        if (!icon.isNull()) {
            window->setWindowIcon(icon);
        }
    }

    RoundedFrame* frame = make_frame(window, palette, TEXT_WINDOW_RADIUS, true);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(EDGE, EDGE, EDGE, EDGE);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    // Row 1 holds the text box and takes all the spare height, so enlarging the window does not
    // pull the heading and the buttons apart.
    grid->setRowStretch(1, 1);

    // The heading and the box each get a layout of their own so that the gaps below them can
    // differ (10 and 12) while the grid's spacing stays 0.
    auto* heading_cell = new QVBoxLayout();
    heading_cell->setContentsMargins(0, 0, 0, 10);
    heading_cell->addWidget(make_heading(frame, title, palette), 0, Qt::AlignLeft);
    grid->addLayout(heading_cell, 0, 0);

    auto* box_cell = new QVBoxLayout();
    box_cell->setContentsMargins(0, 0, 0, 12);
    box_cell->addWidget(make_text_box(frame, content, palette, TEXT_BOX_RADIUS));
    grid->addLayout(box_cell, 1, 0);

    auto* button_row = new QGridLayout();
    button_row->setContentsMargins(0, 0, 0, 0);
    // Column 0 stretches even when there is no extra button, which keeps Close at the right edge
    // in both cases.
    button_row->setColumnStretch(0, 1);
    if (extra) {
        auto* button = make_button(frame, extra->text, filled_look(palette, false), -1, DEFAULT_BUTTON.height());
        button->setObjectName(u"extra_button"_s);
        button->setMinimumWidth(160);
        button->setAutoDefault(false);
        // The action is copied because `extra` refers to the caller's object, which may be gone by
        // the time of the click. The click does not itself close the window, and an unset action
        // does nothing.
        QObject::connect(button, &QPushButton::clicked, window, [action = extra->action] {
            if (action) {
                action();
            }
        });
        button_row->addWidget(button, 0, 0, Qt::AlignLeft);
    }
    QPushButton* close = make_close_button(window, palette, language, CLOSE_RADIUS, CLOSE_WIDTH, DEFAULT_BUTTON.height());
    close->setParent(frame);
    button_row->addWidget(close, 0, 1);
    grid->addLayout(button_row, 2, 0);

    presenter().show({u"text_window"_s, title, title, content, window});
    return window;
}

// The model holds the entries and their check marks, the filter sits between it and the table, and
// the buttons act on the model. The list may be null: the heading is then the plain window title.
QWidget* open_list_choice(QWidget* parent, const MediaListPtr& list, const StylePalette& palette,
                          const QString& language, std::function<void(std::vector<int> numbers)> on_add) {
    const QString title = translate(language, u"list_choice_title"_s);
    QDialog* window = make_window(parent, title, palette);
    window->setMinimumSize(TEXT_WINDOW_MINIMUM);
    window->resize(760, 560);
    window->setSizeGripEnabled(true);

    RoundedFrame* frame = make_frame(window, palette, TEXT_WINDOW_RADIUS, true);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(EDGE, EDGE, EDGE, EDGE);
    column->setSpacing(10);
    const QString heading_text = list ? list->title + u" · "_s + list_size_text(static_cast<int>(list->entries.size()), language)
                                      : title;
    QLabel* heading = make_heading(frame, heading_text, palette);
    heading->setWordWrap(true);
    column->addWidget(heading);

    auto* model = new ListChoiceModel(list, language, window);
    auto* filter = new ListChoiceFilter(model, window);

    auto* tools = new QHBoxLayout();
    auto* filter_field = new QLineEdit(frame);
    filter_field->setObjectName(u"list_filter"_s);
    filter_field->setPlaceholderText(translate(language, u"list_filter"_s));
    filter_field->setClearButtonEnabled(true);
    filter_field->setStyleSheet(u"QLineEdit { background: "_s + palette.inner + u"; color: "_s + palette.entry_text +
                                u"; border: 1px solid "_s + palette.border + u"; border-radius: 10px; padding: 4px 8px; }"_s);
    tools->addWidget(filter_field, 1);
    const ButtonLook quiet = filled_look(palette, false);
    auto* all = make_button(frame, translate(language, u"list_select_all"_s), quiet, -1, DEFAULT_BUTTON.height());
    all->setObjectName(u"select_all"_s);
    all->setAutoDefault(false);
    auto* none = make_button(frame, translate(language, u"list_select_none"_s), quiet, -1, DEFAULT_BUTTON.height());
    none->setObjectName(u"select_none"_s);
    none->setAutoDefault(false);
    tools->addWidget(all);
    tools->addWidget(none);
    column->addLayout(tools);

    auto* view = new QTableView(frame);
    view->setObjectName(u"list_entries"_s);
    // The table sees the filter, not the model, so its row numbers are positions among the visible
    // rows and must be mapped back before they are used on the model.
    view->setModel(filter);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->setVisible(false);
    // Thousands of rows: every row as high as the first, and columns sized once, not per row.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 10);
    view->horizontalHeader()->setSectionResizeMode(ListChoiceModel::NumberColumn, QHeaderView::Fixed);
    // The title column takes what the two fixed ones leave: in a table area 700 wide, 700 - 90 -
    // 100 = 510.
    view->horizontalHeader()->setSectionResizeMode(ListChoiceModel::TitleColumn, QHeaderView::Stretch);
    view->horizontalHeader()->setSectionResizeMode(ListChoiceModel::DurationColumn, QHeaderView::Fixed);
    view->setColumnWidth(ListChoiceModel::NumberColumn, 90);
    view->setColumnWidth(ListChoiceModel::DurationColumn, 100);
    view->setStyleSheet(u"QTableView { background: "_s + palette.inner + u"; color: "_s + palette.entry_text +
                        u"; border: 1px solid "_s + palette.border + u"; border-radius: 10px; selection-background-color: "_s +
                        palette.primary + u"; } QHeaderView::section { background: "_s + palette.panel + u"; color: "_s +
                        palette.text + u"; border: none; padding: 4px; }"_s);
    column->addWidget(view, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = make_button(frame, translate(language, u"list_cancel"_s), quiet, CLOSE_WIDTH, DEFAULT_BUTTON.height());
    cancel->setObjectName(u"cancel_button"_s);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, window, &QWidget::close);
    // The label and the enabled state are read from the model here, since the connection that
    // keeps them current is made further down.
    auto* add = make_button(frame, add_entries_text(model->checked_count(), language), filled_look(palette, true), -1,
                            DEFAULT_BUTTON.height());
    add->setObjectName(u"add_entries"_s);
    add->setMinimumWidth(160);
    // Enter in the filter field therefore presses this button while it is enabled; the others have
    // auto-default off so that they do not take over that role.
    add->setDefault(true);
    add->setEnabled(model->checked_count() > 0);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);

    // The typed text is matched literally, so "(1" or "a.b" needs no escaping.
    QObject::connect(filter_field, &QLineEdit::textChanged, filter,
                     [filter](const QString& text) { filter->setFilterFixedString(text); });
    // Rows hidden by the filter keep their marks. With 100 entries checked and 4 of them visible,
    // "none" clears those 4 and leaves 96 checked.
    QObject::connect(all, &QPushButton::clicked, model, [model, filter] { model->set_checked(filter->visible_source_rows(), true); });
    QObject::connect(none, &QPushButton::clicked, model, [model, filter] { model->set_checked(filter->visible_source_rows(), false); });
    QObject::connect(model, &ListChoiceModel::checked_count_changed, add, [add, language](int count) {
        add->setText(add_entries_text(count, language));
        add->setEnabled(count > 0);
    });
    // The numbers are read before the window closes, and on_add runs after, so that whatever it
    // opens does not meet this modal window still on show. Cancel and the title bar's close button
    // do not lead here, so on_add is then not called at all.
    QObject::connect(add, &QPushButton::clicked, window, [window, model, on_add = std::move(on_add)] {
        const std::vector<int> numbers = model->chosen_numbers();
        window->close();
        if (on_add && !numbers.empty()) {
            on_add(numbers);
        }
    });
    // Asked for before the window is shown; Qt gives the field the focus once the window becomes
    // active, so the user can type a filter straight away.
    filter_field->setFocus();

    presenter().show({u"list_choice"_s, title, heading_text, QString(), window});
    return window;
}

std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    return presenter().choose_folder(parent, title, start_dir);
}

bool open_folder(const QString& path) { return presenter().open_folder(path); }

} // namespace dialogs
