/*
 * Sends each notice as an asynchronous Notify call on the given bus, and hands it to the fallback
 * notifier when the bus is not connected or the call ends in an error. The id from the reply is
 * kept in _shown, which goes out with the next call as the notice to replace and is compared with
 * the ids in the service's signals. A click reported by the service and a click on the fallback
 * come out as the same signal.
 */
#include "ui/desktop/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

const QString FreedesktopNotifier::SERVICE = u"org.freedesktop.Notifications"_s;
const QString FreedesktopNotifier::PATH = u"/org/freedesktop/Notifications"_s;
const QString FreedesktopNotifier::INTERFACE = u"org.freedesktop.Notifications"_s;

namespace {

// A service that has not answered by then is taken for absent.
constexpr int CALL_TIMEOUT_MS = 5000;
// The key the service sends when the notice itself is clicked.
const QString DEFAULT_ACTION = u"default"_s;
// The program's desktop file (packaging/quillmere.desktop), which names its icon.
const QString DESKTOP_ENTRY = u"quillmere"_s;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, std::unique_ptr<DesktopNotifier> fallback,
                                         QObject* parent)
    : DesktopNotifier(parent), _bus(std::move(bus)), _fallback(std::move(fallback)) {
    if (_fallback) {
        connect(_fallback.get(), &DesktopNotifier::clicked, this, &DesktopNotifier::clicked);
    }
    if (_bus.isConnected()) {
        // Qt matches these slots by their text at run time: a slot renamed or given other argument
        // types would still compile, but no longer be called.
        _bus.connect(SERVICE, PATH, INTERFACE, u"ActionInvoked"_s, this, SLOT(action_invoked(uint,QString)));
        _bus.connect(SERVICE, PATH, INTERFACE, u"NotificationClosed"_s, this,
                     SLOT(notification_closed(uint,uint)));
    }
}

void FreedesktopNotifier::notify(const DesktopNotice& notice) {
    if (!_bus.isConnected()) {
        fall_back(notice);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, u"Notify"_s);
    const QString icon = QFileInfo::exists(notice.icon_path) ? QUrl::fromLocalFile(notice.icon_path).toString()
                                                              : QString();
    const QString label = notice.action_label.isEmpty() ? notice.title : notice.action_label;
    const QVariantMap hints{{u"desktop-entry"_s, DESKTOP_ENTRY}};
    // Notify fixes this order and these types. An id of 0 asks for a new notice, actions are pairs
    // of key and label, and -1 leaves the time on show to the service.
    call << notice.title << _shown << icon << notice.title << notice.text << QStringList{DEFAULT_ACTION, label}
         << hints << qint32{-1};
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, CALL_TIMEOUT_MS), this);
    // The notice is captured by value because the reply comes after notify has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, notice] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            fall_back(notice);
            return;
        }
        _shown = reply.value();
    });
}

void FreedesktopNotifier::withdraw() {
    if (_fallback) {
        _fallback->withdraw();
    }
}

void FreedesktopNotifier::fall_back(const DesktopNotice& notice) {
    if (_fallback) {
        _fallback->notify(notice);
    }
}

void FreedesktopNotifier::action_invoked(uint id, const QString& action_key) {
    // The service signals clicks on other programs' notices too, so the id must be ours.
    if (id != 0 && id == _shown && action_key == DEFAULT_ACTION) {
        Q_EMIT clicked();
    }
}

void FreedesktopNotifier::notification_closed(uint id, uint /*reason*/) {
    if (id == _shown) {
        _shown = 0;
    }
}
