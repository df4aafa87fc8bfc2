/*
 * Shows notices as balloons of a tray icon that is made for the first notice and reused
 * afterwards. A click on the balloon or the icon hides the icon, then emits `clicked`. Where D-Bus
 * is built in, the factory returns the freedesktop notifier instead and hands it a tray notifier
 * to own.
 */
#include "ui/desktop/desktop_notifier.h"

#ifdef QUILL_HAVE_DBUS
#include "ui/desktop/freedesktop_notifier.h"

#include <QDBusConnection>
#endif

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

void TrayNotifier::notify(const DesktopNotice& notice) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    if (_tray == nullptr) {
        _tray = new QSystemTrayIcon(this);
        connect(_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            withdraw();
            Q_EMIT clicked();
        });
        // A click on the icon itself brings the window as well.
        connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                withdraw();
                Q_EMIT clicked();
            }
        });
    }
    QIcon icon = notice.icon;
    if (icon.isNull()) {
        icon = QApplication::windowIcon();
    }
    // The style's information icon is the last resort, for when neither the notice nor the
    // application has one.
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    }
    _tray->setIcon(icon);
    _tray->setToolTip(notice.title);
    _tray->show();
    _tray->showMessage(notice.title, notice.text, icon);
}

void TrayNotifier::withdraw() {
    if (_tray != nullptr) {
        // Only hidden: the icon and its connections are kept for the next notice.
        _tray->hide();
    }
}

std::unique_ptr<DesktopNotifier> make_system_notifier() {
#ifdef QUILL_HAVE_DBUS
    return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus(), std::make_unique<TrayNotifier>());
#else
    return std::make_unique<TrayNotifier>();
#endif
}
