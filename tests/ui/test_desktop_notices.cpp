// A run's end told on the desktop while the window is out of the user's sight, and a click on
// the notice bringing the window forward.
#include "support/temp_home.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"

#include "base/app_paths.h"
#include "settings/translations.h"
#include "ui/desktop/desktop_notifier.h"
#include "ui/window/app.h"

#include <QApplication>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the desktop's place: keeps every notice.
class RecordingNotifier final : public DesktopNotifier {
public:
    void notify(const DesktopNotice& notice) override { notices.push_back(notice); }
    void withdraw() override { ++withdrawals; }
    std::vector<DesktopNotice> notices;
    int withdrawals = 0;
};

} // namespace

class TestDesktopNotices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void a_run_end_out_of_sight_data();
    void a_run_end_out_of_sight();
    void a_click_on_the_notice_brings_the_window_forward();

private:
    // Makes `window` the active window, the main window being shown (or minimised).
    void activate(QWidget* window);

    std::unique_ptr<TempHome> _home;
    std::shared_ptr<RecordingNotifier> _notifier;
    App* _app = nullptr;
    std::unique_ptr<QWidget> _elsewhere; // stands for another program's window
};

void TestDesktopNotices::init() {
    _home = std::make_unique<TempHome>();
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
    _notifier = std::make_shared<RecordingNotifier>();
    AppOptions options = played_queue::options();
    options.notifier = _notifier;
    _app = new App(options);
    // Without an engine the window says so once; that notice is closed before the test.
    QTRY_VERIFY(!dialog_recorder::opened().empty());
    if (QWidget* notice = dialog_recorder::opened().front().window) {
        notice->close();
    }
    _elsewhere = std::make_unique<QWidget>();
    _elsewhere->resize(200, 100);
}

void TestDesktopNotices::cleanup() {
    delete _app;
    _app = nullptr;
    _elsewhere.reset();
    _notifier.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _home.reset();
}

void TestDesktopNotices::activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestDesktopNotices::a_run_end_out_of_sight_data() {
    QTest::addColumn<QString>("active");      // window, popup (the window's own), elsewhere, minimised
    QTest::addColumn<bool>("notify_setting"); // notify_when_done
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("statuses"); // each link's end in the run
    QTest::addColumn<QString>("end");          // done, error, stopped
    QTest::addColumn<QStringList>("notices");  // the texts told, in order

    const QString done = link_status::completed;
    const QString failed = link_status::error;
    QTest::newRow("finished elsewhere") << u"elsewhere"_s << true << u"en"_s << QStringList{done, done} << u"done"_s
                                        << QStringList{u"2 links downloaded"_s};
    QTest::newRow("finished with a failure, Spanish")
        << u"elsewhere"_s << true << u"es"_s << QStringList{done, failed, done} << u"error"_s
        << QStringList{u"2 enlaces descargados, 1 fallido"_s};
    QTest::newRow("one link, window minimised") << u"minimised"_s << true << u"en"_s << QStringList{done} << u"done"_s
                                                << QStringList{u"1 link downloaded"_s};
    QTest::newRow("window in use") << u"window"_s << true << u"en"_s << QStringList{done, done} << u"done"_s
                                   << QStringList{};
    QTest::newRow("a pop-up of the window in use")
        << u"popup"_s << true << u"en"_s << QStringList{done, failed} << u"error"_s << QStringList{};
    QTest::newRow("stopped elsewhere") << u"elsewhere"_s << true << u"en"_s
                                       << QStringList{done, link_status::downloading} << u"stopped"_s << QStringList{};
    QTest::newRow("notices off") << u"elsewhere"_s << false << u"en"_s << QStringList{done, done} << u"done"_s
                                 << QStringList{};
}

void TestDesktopNotices::a_run_end_out_of_sight() {
    QFETCH(QString, active);
    QFETCH(bool, notify_setting);
    QFETCH(QString, language);
    QFETCH(QStringList, statuses);
    QFETCH(QString, end);
    QFETCH(QStringList, notices);

    _app->change_language(language == u"en" ? u"English"_s : u"Español"_s);
    _app->settings().set_notify_when_done(notify_setting);
    QStringList links;
    for (int i = 0; i < statuses.size(); ++i) {
        links.append(u"https://notice.example/%1"_s.arg(i));
    }
    QVERIFY(_app->add_pasted_text(links.join(u'\n')));

    std::unique_ptr<QWidget> popup;
    if (active == u"minimised") {
        _app->showMinimized();
        activate(_elsewhere.get());
    } else {
        activate(_app);
        if (active == u"popup") {
            popup = std::make_unique<QWidget>(_app, Qt::Dialog);
            // A window with a transient parent counts as active with it: wait for the pop-up itself.
            activate(popup.get());
            QTRY_COMPARE(QApplication::activeWindow(), popup.get());
        } else if (active == u"elsewhere") {
            activate(_elsewhere.get());
        }
    }

    played_queue::start_run(*_app);
    for (int i = 0; i < statuses.size(); ++i) {
        played_queue::report_status(*_app, i, statuses[i]);
    }
    QVERIFY(_notifier->notices.empty()); // nothing while the run goes
    if (end == u"stopped") {
        _app->stop_run();
        played_queue::report(*_app, RunStopped{});
    } else if (end == u"error") {
        played_queue::report(*_app, QueueErrorDone{});
    } else {
        played_queue::end_run(*_app);
    }
    QVERIFY(!_app->is_busy());

    QStringList told;
    for (const DesktopNotice& notice : _notifier->notices) {
        told.append(notice.text);
        QCOMPARE(notice.title, u"Orlume Quillmere"_s);
        QCOMPARE(notice.action_label, translate(language, u"open"_s));
    }
    QCOMPARE(told, notices);
}

void TestDesktopNotices::a_click_on_the_notice_brings_the_window_forward() {
    activate(_app);
    _app->showMinimized();
    activate(_elsewhere.get());
    QVERIFY(!_app->isActiveWindow());
    const int withdrawn = _notifier->withdrawals;

    Q_EMIT _notifier->clicked();
    QTRY_VERIFY(_app->isActiveWindow());
    QVERIFY(_app->isVisible());
    QVERIFY(!_app->isMinimized());
    // Back in the window: what was shown only for the notice may go.
    QVERIFY(_notifier->withdrawals > withdrawn);
}

QTEST_MAIN(TestDesktopNotices)
#include "test_desktop_notices.moc"
