#include "ui/dialogs/dialogs.h"

#include "settings/translations.h"
#include "ui/widgets/picture_file.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/styles/widget_styles.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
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

Presenter*& presenter_in_use() {
    static Presenter* presenter = nullptr;
    return presenter;
}

Presenter& presenter() {
    static SystemPresenter system;
    Presenter* in_use = presenter_in_use();
    return in_use != nullptr ? *in_use : system;
}

QDialog* make_window(QWidget* parent, const QString& title, const StylePalette& palette) {
    auto* window = new QDialog(parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal but shown with show(): the rest of the application ignores the user
    // while the caller goes on at once.
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(title);
    window->setObjectName(u"popup_window"_s);
    window->setStyleSheet(u"QDialog#popup_window { background-color: "_s + palette.window_bg + u"; }"_s);
    return window;
}

QLabel* make_heading(QWidget* parent, const QString& text, const StylePalette& palette) {
    auto* heading = make_label(parent, text, palette.text, HEADING_FONT_SIZE, true);
    heading->setObjectName(u"heading"_s);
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

QPushButton* make_close_button(QDialog* window, const StylePalette& palette, const QString& language, int radius,
                               int width, int height) {
    ButtonLook look;
    look.fill = palette.primary;
    look.hover = palette.primary_hover;
    look.radius = radius;
    look.text = filled_button_style(palette);
    auto* button = make_button(window, translate(language, u"close"_s), look, width, height);
    button->setObjectName(u"close_button"_s);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
    return button;
}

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
    if (popup.window) {
        popup.window->show();
    }
}

std::optional<QString> SystemPresenter::choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    const QString picked = QFileDialog::getExistingDirectory(parent, title, start_dir);
    if (picked.isEmpty()) {
        return std::nullopt;
    }
    return picked;
}

bool SystemPresenter::open_folder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void set_presenter(Presenter* presenter) { presenter_in_use() = presenter; }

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
    if (extra) {
        column->addSpacing(10);
        column->addWidget(extra(frame));
    }
    column->addSpacing(EDGE);
    QPushButton* close =
        make_close_button(window, palette, language, DEFAULT_RADIUS, DEFAULT_BUTTON.width(), DEFAULT_BUTTON.height());
    close->setParent(frame);
    column->addWidget(close, 0, Qt::AlignRight);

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
    grid->setRowStretch(1, 1);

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
    button_row->setColumnStretch(0, 1);
    if (extra) {
        ButtonLook look;
        look.fill = palette.secondary;
        look.hover = palette.secondary_hover;
        look.radius = CLOSE_RADIUS;
        look.text = filled_button_style(palette);
        auto* button = make_button(frame, extra->text, look, -1, DEFAULT_BUTTON.height());
        button->setObjectName(u"extra_button"_s);
        button->setMinimumWidth(160);
        button->setAutoDefault(false);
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

std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    return presenter().choose_folder(parent, title, start_dir);
}

bool open_folder(const QString& path) { return presenter().open_folder(path); }

} // namespace dialogs
