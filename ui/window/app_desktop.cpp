// The window and the desktop: a notice when a run ends out of the user's sight, and links copied
// in other programs joining the queue.
#include "ui/window/app.h"

#include "queue/run_notice.h"
#include "ui/desktop/clipboard_watch.h"
#include "ui/desktop/desktop_notifier.h"
#include "ui/styles/widget_styles.h"
#include "ui/widgets/grid_place.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

void App::bind_desktop() {
    connect(_queue.get(), &QueueController::run_ended, this, [this](const RunEnd& end) { on_run_ended(end); });
    connect(_settings.get(), &SettingsState::notify_when_done_changed, this, [this] { save_current_config(); });

    // Links copied elsewhere join the queue at once, but are analysed (their pages fetched) only
    // once the user has the window in front of them: some links work only once.
    _clipboard_watch = new ClipboardWatch(
        [this](const QString& text) {
            _queue->add_pasted(text, false, in_sight() ? QueueController::Seen::Yes : QueueController::Seen::NotYet);
        },
        this);
    _clipboard_watch->set_enabled(_settings->clipboard_watch());
    connect(_settings.get(), &SettingsState::clipboard_watch_changed, this, [this] {
        _clipboard_watch->set_enabled(_settings->clipboard_watch() && !_closing);
        save_current_config();
    });
    if (_notifier) {
        connect(_notifier.get(), &DesktopNotifier::clicked, this, [this] { bring_to_front(); });
    }
}

void App::build_settings_toggles(QWidget* settings_box, int row) {
    auto* grid = static_cast<QGridLayout*>(settings_box->layout());
    auto* check = new QCheckBox(t(u"clipboard_watch"_s), settings_box);
    check->setObjectName(u"clipboard_check"_s);
    // Like the buttons and combos: the keyboard reaches it through Tab only.
    check->setFocusPolicy(Qt::TabFocus);
    check->setStyleSheet(check_box_style_sheet(style));
    // The box shows the setting, whoever changes it; a click changes the setting.
    check->setChecked(_settings->clipboard_watch());
    SettingsState* settings = _settings.get();
    connect(settings, &SettingsState::clipboard_watch_changed, check,
            [check, settings] { check->setChecked(settings->clipboard_watch()); });
    connect(check, &QCheckBox::toggled, settings, &SettingsState::set_clipboard_watch);
    w.clipboard_check = check;
    grid_place(grid, check, row, 0, {14, 14, 0, 14}, Sticky::Left, 1, 2);
}

bool App::window_in_use() const {
    // The window's pop-ups (notices, the log) are windows of their own, with it as their parent.
    for (const QWidget* widget = QApplication::activeWindow(); widget != nullptr; widget = widget->parentWidget()) {
        if (widget == this) {
            return true;
        }
    }
    return false;
}

void App::bring_to_front() {
    if (_closing) {
        return;
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

DesktopNotifier& App::notifier() {
    if (!_notifier) {
        // Made on first use: the session bus is not reached before a notice is due.
        _notifier = make_system_notifier();
        connect(_notifier.get(), &DesktopNotifier::clicked, this, [this] { bring_to_front(); });
    }
    return *_notifier;
}

void App::on_run_ended(const RunEnd& end) {
    if (_closing || !should_notify_run_end(end, window_in_use(), _settings->notify_when_done())) {
        return;
    }
    const QString icon_path =
        QFileInfo::exists(asset_paths.window_icon_path) ? asset_paths.window_icon_path : asset_paths.icon_path;
    notifier().notify(DesktopNotice{u"Orlume Quillmere"_s, run_end_text(end, _settings->language_mode()), windowIcon(),
                                    icon_path, t(u"open"_s)});
}

bool App::in_sight() const {
    return isVisible() && !isMinimized() && isActiveWindow();
}

void App::changeEvent(QEvent* event) {
    if ((event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) && in_sight()) {
        // Back in the window: a tray icon shown only for a notice goes, and copied links are seen.
        if (_notifier) {
            _notifier->withdraw();
        }
        if (_queue) {
            _queue->links_seen();
        }
    }
    QMainWindow::changeEvent(event);
}
