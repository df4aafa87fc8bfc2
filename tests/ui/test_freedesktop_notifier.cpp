// Notices through the freedesktop notification service, on a private session bus of the test's
// own with a small notification server: what the service is sent, which of its signals count as
// a click on our notice, the fall-back when no service answers, and the window brought forward
// by a click.
#include "support/temp_home.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"

#include "base/app_paths.h"
#include "ui/desktop/freedesktop_notifier.h"
#include "ui/window/app.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// One Notify call as the service received it.
struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
};

// The service's side of Notify: records each call and answers with the next id.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<NotifyCall> calls;
    uint next_id = 41;

public Q_SLOTS:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
        calls.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return replaces_id != 0 ? replaces_id : next_id++;
    }
};

// Sees the service's signals as any client of the bus does.
class SignalWitness : public QObject {
    Q_OBJECT

public:
    int seen = 0;

public Q_SLOTS:
    void action_invoked(uint, const QString&) { ++seen; }
    void closed(uint, uint) { ++seen; }
};

// Takes the tray's place behind the service.
class RecordingNotifier final : public DesktopNotifier {
public:
    void notify(const DesktopNotice& notice) override { notices.push_back(notice); }
    std::vector<DesktopNotice> notices;
};

// Waits until the service's answers have reached `notifier` (each call's watcher goes then).
bool answers_arrived(const QObject& notifier) {
    return QTest::qWaitFor([&] { return notifier.findChildren<QDBusPendingCallWatcher*>().isEmpty(); }, 5000);
}

DesktopNotice sample_notice() {
    return {u"Orlume Quillmere"_s, u"3 links downloaded, 1 failed"_s, QIcon(), QString(), u"Open"_s};
}

} // namespace

class TestFreedesktopNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void the_service_gets_the_notice();
    void only_a_click_on_our_notice_counts_data();
    void only_a_click_on_our_notice_counts();
    void without_a_service_the_fallback_tells_it_data();
    void without_a_service_the_fallback_tells_it();
    void a_click_brings_the_window_forward();

private:
    // Serves org.freedesktop.Notifications on the private bus.
    void start_service();
    // A signal of the service, as it sends it.
    void service_signal(const QString& name, const QVariantList& arguments);
    // Waits until the bus has carried a signal of the service to its clients.
    void wait_for_witness(int seen);

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _daemon;
    QString _address;
    std::unique_ptr<QDBusConnection> _service_bus;
    std::unique_ptr<QDBusConnection> _client_bus;
    NotificationServer _server;
    SignalWitness _witness;
};

void TestFreedesktopNotifier::init() {
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        QSKIP("dbus-daemon is not installed (Debian package dbus-daemon)");
    }
    // A bus of the test's own: no service files, so nothing is started on demand; `timeout` ends
    // it should the test die before it does.
    const QString config = _dir.filePath(u"bus.conf"_s);
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + QFile::encodeName(_dir.path()) + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    file.close();
    _daemon = std::make_unique<QProcess>();
    _daemon->start(u"timeout"_s, {u"120"_s, daemon, u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(_daemon->waitForStarted());
    QTRY_VERIFY(_daemon->canReadLine());
    _address = QString::fromUtf8(_daemon->readLine()).trimmed();
    QVERIFY(!_address.isEmpty());

    _client_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(_address, u"client"_s));
    QVERIFY(_client_bus->isConnected());
    _witness.seen = 0;
    _server.calls.clear();
    _server.next_id = 41;
    const QString& service = FreedesktopNotifier::SERVICE;
    const QString& path = FreedesktopNotifier::PATH;
    const QString& interface = FreedesktopNotifier::INTERFACE;
    QVERIFY(_client_bus->connect(service, path, interface, u"ActionInvoked"_s, &_witness,
                                 SLOT(action_invoked(uint,QString))));
    QVERIFY(_client_bus->connect(service, path, interface, u"NotificationClosed"_s, &_witness,
                                 SLOT(closed(uint,uint))));
}

void TestFreedesktopNotifier::cleanup() {
    if (_service_bus) {
        _service_bus->unregisterObject(FreedesktopNotifier::PATH);
        _service_bus.reset();
        QDBusConnection::disconnectFromBus(u"service"_s);
    }
    if (_client_bus) {
        _client_bus.reset();
        QDBusConnection::disconnectFromBus(u"client"_s);
    }
    if (_daemon) {
        // `timeout` hands the request on to the bus; killed, it would leave the bus behind.
        _daemon->terminate();
        if (!_daemon->waitForFinished(5000)) {
            _daemon->kill();
            _daemon->waitForFinished();
        }
        _daemon.reset();
    }
}

void TestFreedesktopNotifier::start_service() {
    _service_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(_address, u"service"_s));
    QVERIFY(_service_bus->isConnected());
    QVERIFY(_service_bus->registerObject(FreedesktopNotifier::PATH, &_server, QDBusConnection::ExportAllSlots));
    QVERIFY(_service_bus->registerService(FreedesktopNotifier::SERVICE));
    QTRY_VERIFY(_client_bus->interface()->isServiceRegistered(FreedesktopNotifier::SERVICE));
}

void TestFreedesktopNotifier::service_signal(const QString& name, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createSignal(FreedesktopNotifier::PATH, FreedesktopNotifier::INTERFACE, name);
    message.setArguments(arguments);
    QVERIFY(_service_bus->send(message));
}

void TestFreedesktopNotifier::wait_for_witness(int seen) {
    QTRY_COMPARE(_witness.seen, seen);
    // The notifier got it in the same pass as the witness.
    QCoreApplication::processEvents();
}

void TestFreedesktopNotifier::the_service_gets_the_notice() {
    start_service();
    auto fallback = std::make_unique<RecordingNotifier>();
    RecordingNotifier* tray = fallback.get();
    FreedesktopNotifier notifier(*_client_bus, std::move(fallback));
    DesktopNotice notice = sample_notice();
    notice.icon_path = _dir.filePath(u"icon.png"_s);
    QFile(notice.icon_path).open(QIODevice::WriteOnly);
    notifier.notify(notice);
    QTRY_COMPARE(_server.calls.size(), std::size_t{1});
    const NotifyCall& call = _server.calls.front();
    QCOMPARE(call.summary, u"Orlume Quillmere"_s);
    QCOMPARE(call.body, u"3 links downloaded, 1 failed"_s);
    QCOMPARE(call.app_name, u"Orlume Quillmere"_s);
    QCOMPARE(call.replaces_id, 0u);
    QCOMPARE(call.app_icon, QUrl::fromLocalFile(notice.icon_path).toString());
    // "default" is the click on the notice itself; the label goes with it.
    QCOMPARE(call.actions, (QStringList{u"default"_s, u"Open"_s}));
    QCOMPARE(call.hints.value(u"desktop-entry"_s).toString(), u"quillmere"_s);
    QCOMPARE(call.expire_timeout, -1);

    // A second notice while the first is on show takes its place.
    QVERIFY(answers_arrived(notifier));
    notifier.notify(sample_notice());
    QTRY_COMPARE(_server.calls.size(), std::size_t{2});
    QCOMPARE(_server.calls.back().replaces_id, 41u);
    QCOMPARE(_server.calls.back().app_icon, QString()); // no icon file
    QVERIFY(tray->notices.empty());
}

void TestFreedesktopNotifier::only_a_click_on_our_notice_counts_data() {
    QTest::addColumn<QStringList>("signals"); // "action ID KEY" or "closed ID"
    QTest::addColumn<int>("clicks");
    QTest::newRow("our notice clicked") << QStringList{u"action 41 default"_s} << 1;
    QTest::newRow("another program's notice") << QStringList{u"action 7 default"_s} << 0;
    QTest::newRow("another action of ours") << QStringList{u"action 41 reply"_s} << 0;
    QTest::newRow("clicked after it was closed") << QStringList{u"closed 41"_s, u"action 41 default"_s} << 0;
    QTest::newRow("another notice closed") << QStringList{u"closed 7"_s, u"action 41 default"_s} << 1;
}

void TestFreedesktopNotifier::only_a_click_on_our_notice_counts() {
    QFETCH(QStringList, signals);
    QFETCH(int, clicks);
    start_service();
    FreedesktopNotifier notifier(*_client_bus, nullptr);
    QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
    notifier.notify(sample_notice());
    QTRY_COMPARE(_server.calls.size(), std::size_t{1});
    QVERIFY(answers_arrived(notifier)); // id 41
    int sent = 0;
    for (const QString& step : signals) {
        const QStringList words = step.split(u' ');
        if (words[0] == u"action") {
            service_signal(u"ActionInvoked"_s, {words[1].toUInt(), words[2]});
        } else {
            service_signal(u"NotificationClosed"_s, {words[1].toUInt(), 2u});
        }
        wait_for_witness(++sent);
    }
    QCOMPARE(clicked.count(), clicks);
}

void TestFreedesktopNotifier::without_a_service_the_fallback_tells_it_data() {
    QTest::addColumn<bool>("connected"); // to a bus with no notification service, or to none
    QTest::newRow("no service on the bus") << true;
    QTest::newRow("no bus") << false;
}

void TestFreedesktopNotifier::without_a_service_the_fallback_tells_it() {
    QFETCH(bool, connected);
    auto fallback = std::make_unique<RecordingNotifier>();
    RecordingNotifier* tray = fallback.get();
    const QDBusConnection bus = connected ? *_client_bus : QDBusConnection(u"no bus"_s);
    FreedesktopNotifier notifier(bus, std::move(fallback));
    QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
    notifier.notify(sample_notice());
    QTRY_COMPARE(tray->notices.size(), std::size_t{1});
    QCOMPARE(tray->notices.front().text, sample_notice().text);
    // A click on the fallback's notice counts as well.
    Q_EMIT tray->clicked();
    QCOMPARE(clicked.count(), 1);
}

void TestFreedesktopNotifier::a_click_brings_the_window_forward() {
    start_service();
    const TempHome home;
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
    AppOptions options = played_queue::options();
    auto notifier = std::make_shared<FreedesktopNotifier>(*_client_bus, nullptr);
    options.notifier = notifier;
    App app(options);
    QTRY_VERIFY(!dialog_recorder::opened().empty()); // the missing engine's notice
    if (QWidget* notice = dialog_recorder::opened().front().window) {
        notice->close();
    }
    app.change_language(u"English"_s);
    QVERIFY(app.add_pasted_text(u"https://notice.example/1"_s));
    app.show();
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));

    played_queue::start_run(app);
    played_queue::report_status(app, 0, link_status::completed);
    played_queue::end_run(app);
    QTRY_COMPARE(_server.calls.size(), std::size_t{1});
    QCOMPARE(_server.calls.front().body, u"1 link downloaded"_s);
    QVERIFY(answers_arrived(*notifier));
    QVERIFY(!app.isActiveWindow());

    service_signal(u"ActionInvoked"_s, {41u, u"default"_s});
    QTRY_VERIFY(app.isActiveWindow());
}

QTEST_MAIN(TestFreedesktopNotifier)
#include "test_freedesktop_notifier.moc"
