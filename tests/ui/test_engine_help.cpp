// The Help window's engine section: the engine line, the update through the window, and the
// update and a download run refusing each other.
#include "base/app_paths.h"
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine_update/engine_release.h"
#include "engine_update/engine_update_check.h"
#include "support/release_fixture.h"
#include "support/temp_home.h"
#include "ui/window/app.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"
#include "ui/engine/engine_manager.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The cases leave the App's language alone, so what the window shows is compared with the Spanish
// texts.
QString es(const QString& key, const TextArgs& args = {}) {
    return translate(u"es"_s, key, args);
}

} // namespace

// One release server serves the whole class, while home, engine, environment and App are set up
// anew by init() for each case and data row. Exact request counts therefore rely on init()
// clearing them.
class TestEngineHelp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void help_shows_the_engine_and_updates_it();
    void update_and_download_run_refuse_each_other();
    void daily_check_data();
    void daily_check();

private:
    QWidget* open_help();

    std::unique_ptr<ReleaseFixture> _release;
    // Must outlive _app: cleanup() resets it last, once the window and its deferred deletions are
    // gone.
    std::unique_ptr<TempHome> _home;
    App* _app = nullptr;
};

void TestEngineHelp::initTestCase() {
    _release = std::make_unique<ReleaseFixture>();
    QVERIFY2(_release->error().isEmpty(), qPrintable(_release->error()));
}

// The App is built last, after the release, the variables and the 2020.01.01 engine are in place,
// so it starts with an engine older than the published 2099.01.01.
void TestEngineHelp::init() {
    _home = std::make_unique<TempHome>();
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
    _release->publish(u"2099.01.01"_s, engine_asset_name());
    _release->server().clear_requests();
    // Set again for each case because the refusal case points it at a stalled address.
    qputenv("QUILLMERE_ENGINE_RELEASE_URL", _release->record_url().toUtf8());
    qputenv("QUILLMERE_ENGINE_RELEASE_KEY", _release->trusted_key_path().toUtf8());
    put_engine(managed_engine_path(), ReleaseFixture::engine_script(u"2020.01.01"_s));
    AppOptions options; // finds the managed engine first
    // With a launcher that does nothing, a started run stays busy until the test posts
    // DownloadDone itself.
    options.launch_run = [](std::vector<RunEntry>, std::stop_token) {}; // runs are played here
    _app = new App(options);
}

void TestEngineHelp::cleanup() {
    delete _app;
    _app = nullptr;
    // Objects handed to deleteLater() would otherwise wait for an event loop; they are destroyed
    // here, while the home still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("QUILLMERE_ENGINE_RELEASE_KEY");
    _home.reset();
}

// Returns the window opened last, or null when nothing was recorded or the last entry is not a
// "notice".
QWidget* TestEngineHelp::open_help() {
    _app->show_help();
    const auto& opened = dialog_recorder::opened();
    if (opened.empty() || opened.back().kind != u"notice") {
        return nullptr;
    }
    return opened.back().window;
}

void TestEngineHelp::help_shows_the_engine_and_updates_it() {
    QWidget* help = open_help();
    QVERIFY(help != nullptr);
    QCOMPARE(dialog_recorder::opened().back().text, es(u"help_text"_s));
    auto* status = help->findChild<QLabel*>(u"engine_status"_s);
    auto* bar = help->findChild<QProgressBar*>(u"engine_progress"_s);
    auto* button = help->findChild<QPushButton*>(u"engine_update_button"_s);
    QVERIFY(status && bar && button);
    QCOMPARE(button->text(), u"Actualizar motor"_s);
    const QString old_line =
        es(u"engine_line"_s, {{u"version"_s, u"2020.01.01"_s}, {u"path"_s, managed_engine_path()}});
    // The line can be filled in after the window opens, hence the polling for up to 20 seconds.
    // Only the start is compared, because the stale notice is part of the same text.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(old_line), 20000);
    QVERIFY2(status->text().contains(es(u"engine_stale"_s)), qPrintable(status->text()));

    // Connected before the click, since a spy records only signals emitted after its creation.
    QSignalSpy finished(&_app->engine_manager(), &EngineManager::update_finished);
    button->click();
    QVERIFY(!button->isEnabled());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(bar->value(), 100);
    const QString new_line =
        es(u"engine_line"_s, {{u"version"_s, u"2099.01.01"_s}, {u"path"_s, managed_engine_path()}});
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(new_line), 20000);
    QVERIFY(!status->text().contains(es(u"engine_stale"_s)));
    QVERIFY(button->isEnabled());
    QCOMPARE(_app->engine().engine_path(), std::optional<QString>(managed_engine_path()));
    // The replaced engine went once the new one had run.
    QTRY_VERIFY(!QFileInfo::exists(managed_engine_fallback_path()));
}

void TestEngineHelp::update_and_download_run_refuse_each_other() {
    QWidget* help = open_help();
    QVERIFY(help != nullptr);
    auto* message = help->findChild<QLabel*>(u"engine_message"_s);
    QVERIFY(message);

    _app->add_url(u"https://example.invalid/watch?v=0"_s);
    _app->start_queue_download(); // a download run is under way
    QVERIFY(_app->is_busy());
    QVERIFY(!_app->engine_manager().start_update());
    QCOMPARE(message->text(), es(u"engine_update_refused_busy"_s));
    QCOMPARE(_release->server().hits(u"/release.json"_s), 0);
    // Plays the end of the run by hand: the message is queued and process_queue() takes it, after
    // which the App is idle and the opposite refusal can be tried.
    _app->worker_queue->post(DownloadDone{});
    _app->process_queue();
    QVERIFY(!_app->is_busy());

    // The update stays under way on a record that never answers. It has an address of its own:
    // whatever its connection does after this case (libcurl asks again on a connection that
    // died), it is never counted as a later case's read of the record.
    _release->server().add_stall(u"/stalled/release.json"_s);
    // The App already exists, so this works only because the address is read when an update
    // starts, as the hit counted below confirms.
    qputenv("QUILLMERE_ENGINE_RELEASE_URL", _release->server().url(u"/stalled/release.json"_s).toUtf8());
    QVERIFY(_app->engine_manager().start_update());
    QVERIFY(_app->engine_manager().updating());
    // updating() is true before anything has reached the server; once the request is counted, the
    // update is waiting for its answer and the download is tried against that.
    QTRY_COMPARE_WITH_TIMEOUT(_release->server().hits(u"/stalled/release.json"_s), 1, 20000);
    _app->add_url(u"https://example.invalid/watch?v=1"_s);
    _app->start_queue_download();
    QVERIFY(!_app->is_busy());
    QCOMPARE(_app->w.small_status_chip->text(), es(u"engine_update_in_progress"_s));
}

// record_reads is the exact number of requests for the release record, and tells is whether the
// status chip announces the new version. The failing row separates the two: one read, no message.
void TestEngineHelp::daily_check_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("record_reads");
    QTest::addColumn<bool>("tells");
    QTest::newRow("newer engine, first check") << u"due"_s << 1 << true;
    QTest::newRow("checked an hour ago") << u"recent"_s << 0 << false;
    QTest::newRow("setting off") << u"off"_s << 0 << false;
    QTest::newRow("server failing") << u"failing"_s << 1 << false;
}

void TestEngineHelp::daily_check() {
    QFETCH(QString, situation);
    QFETCH(int, record_reads);
    QFETCH(bool, tells);
    if (situation == u"recent") {
        remember_engine_check(managed_engine_dir(), QDateTime::currentDateTimeUtc().addSecs(-3600));
    } else if (situation == u"off") {
        _app->config_data["engine_update_check"] = false;
    } else if (situation == u"failing") {
        _release->server().add_route(u"/release.json"_s, 500, "down");
    }
    const QString before = _app->w.small_status_chip->text();
    _app->start_engine_checks(true);
    // The installed engine's version becomes known in every row, even with the update check off,
    // so this wait works for all four.
    QTRY_VERIFY_WITH_TIMEOUT(_app->engine_manager().version_known(), 20000);
    if (record_reads > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(_release->server().hits(u"/release.json"_s), record_reads, 20000);
    }
    // Rows expecting no read have nothing to wait for; the pause gives an unwanted request or
    // message time to appear before the comparisons.
    QTest::qWait(300);
    const QString told = es(u"engine_update_available"_s, {{u"version"_s, u"2099.01.01"_s}});
    QTRY_COMPARE(_app->w.small_status_chip->text(), tells ? told : before);
    QCOMPARE(_release->server().hits(u"/release.json"_s), record_reads);
    QCOMPARE(_release->server().hits(u"/files/"_s + engine_asset_name()), 0); // never downloads by itself
    for (const auto& opened : dialog_recorder::opened()) {
        QVERIFY2(opened.kind != u"notice", qPrintable(opened.text)); // no dialog, whatever happened
    }
    // A check, failed or not, is not repeated the same day.
    _app->start_engine_checks(true);
    QTest::qWait(300);
    // Hits are totals since init(), so an unchanged number means the second call sent nothing: 1
    // stays 1 and 0 stays 0.
    QCOMPARE(_release->server().hits(u"/release.json"_s), record_reads);
    if (tells) {
        QVERIFY(open_help() != nullptr);
        auto* status = dialog_recorder::opened().back().window->findChild<QLabel*>(u"engine_status"_s);
        QVERIFY(status->text().contains(told));
    }
}

QTEST_MAIN(TestEngineHelp)
#include "test_engine_help.moc"
