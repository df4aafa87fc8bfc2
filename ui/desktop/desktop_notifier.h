#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

// One notice for the desktop.
struct DesktopNotice {
    QString title;
    QString text;
    QIcon icon;           // shown by the tray icon
    QString icon_path;    // the program's icon file, for a notification service
    QString action_label; // what clicking the notice does ("Open")
};

// Tells the user something outside the window. Clicking the notice emits `clicked`; the window
// then comes forward.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void notify(const DesktopNotice& notice) = 0;
    // The user is back in the window: what was put on the desktop only for the notice may go.
    virtual void withdraw() {}

Q_SIGNALS:
    void clicked();
};

// A notice as a balloon of a tray icon made for it; nothing when the desktop has no tray. The
// icon stays until the notice is clicked or the user is back in the window.
class TrayNotifier final : public DesktopNotifier {
    Q_OBJECT

public:
    using DesktopNotifier::DesktopNotifier;
    void notify(const DesktopNotice& notice) override;
    void withdraw() override;

private:
    QSystemTrayIcon* _tray = nullptr; // a child, made for the first notice
};

// The desktop's own way: the freedesktop notification service over the session bus where there
// is one (a tray balloon when the service does not answer), a tray balloon elsewhere.
std::unique_ptr<DesktopNotifier> make_system_notifier();
