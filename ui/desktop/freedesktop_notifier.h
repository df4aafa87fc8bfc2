#pragma once

#include "ui/desktop/desktop_notifier.h"

#include <QDBusConnection>

#include <memory>

// Notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Each notice carries the "default" action, so that clicking it emits `clicked`
// (the service's ActionInvoked for a notice of ours). A new notice replaces the previous one while
// that is still on show. When the bus or the service does not answer, the notice goes to
// `fallback` (none: it is dropped).
class FreedesktopNotifier final : public DesktopNotifier {
    Q_OBJECT

public:
    FreedesktopNotifier(QDBusConnection bus, std::unique_ptr<DesktopNotifier> fallback, QObject* parent = nullptr);
    void notify(const DesktopNotice& notice) override;
    void withdraw() override;

    // The service's name, object and interface.
    static const QString SERVICE;
    static const QString PATH;
    static const QString INTERFACE;

private Q_SLOTS:
    void action_invoked(uint id, const QString& action_key);
    void notification_closed(uint id, uint reason);

private:
    void fall_back(const DesktopNotice& notice);

    QDBusConnection _bus;
    std::unique_ptr<DesktopNotifier> _fallback;
    uint _shown = 0; // the id of our notice on show, 0 for none
};
