// The window's life around a run: the queue kept between starts, the Stop button, removal that
// cancels waiting analyses, and closing that hides at once and leaves no engine behind.
#include "support/temp_home.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "queue/queue_store.h"
#include "settings/translations.h"
#include "ui/window/app.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QLabel>
#include <QtTest>

#include <algorithm>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;
using nlohmann::json;

namespace {

// "/gated/" analyses wait for the gate file; "/hang/" downloads write their metadata, then never
// end on their own.
json lifecycle_rules(const QString& gate) {
    json rules = json::parse(R"([
  {"mode": "analysis", "url_contains": "/gated/", "steps": [{"wait_for_file": "GATE"}, {"json": {"id": "g", "title": "Gated"}}]},
  {"mode": "analysis", "steps": [{"json": {"id": "c", "title": "Clip"}}]},
  {"mode": "download", "url_contains": "/hang/",
    "steps": [{"json": {"id": "h", "title": "Hanging"}}, {"out": "[download] Destination: Hanging.mp4"}, {"hang": true}]}
])");
    rules[0]["steps"][0]["wait_for_file"] = gate.toStdString();
    return rules;
}

// Status words as written in the file (not as read back).
QStringList saved_statuses(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {u"<missing>"_s};
    }
    const QByteArray bytes = file.readAll();
    const json saved = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    QStringList statuses;
    if (saved.is_object() && saved.contains("links") && saved["links"].is_array()) {
        for (const json& link : saved["links"]) {
            statuses << QString::fromStdString(link.value("status", std::string("?")));
        }
    } else {
        statuses << u"<unreadable>"_s;
    }
    return statuses;
}

// Analyses only fetch the metadata; any other run is a download.
bool is_analysis(const FakeEngineRun& run) { return run.is_analysis(); }

bool download_started(const FakeEngineScenario& fake) {
    const auto runs = fake.operation_runs();
    return std::any_of(runs.begin(), runs.end(), [](const FakeEngineRun& run) { return !is_analysis(run); });
}

bool any_alive(const FakeEngineScenario& fake) {
    const auto runs = fake.runs();
    return std::any_of(runs.begin(), runs.end(), [](const FakeEngineRun& run) { return process_alive(run.pid); });
}

QStringList analysed_urls(const FakeEngineScenario& fake) {
    QStringList urls;
    for (const FakeEngineRun& run : fake.operation_runs()) {
        if (is_analysis(run)) {
            urls << run.argv.last();
        }
    }
    urls.sort();
    return urls;
}

} // namespace

class TestAppLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void restored_queue_data();
    void restored_queue();
    void stop_button_ends_the_run();
    void removed_links_are_not_analysed_data();
    void removed_links_are_not_analysed();
    void removal_during_analyses_loses_no_other_result();
    void closing_hides_at_once_and_ends_the_engine();
    void a_queue_save_that_failed_is_made_at_close();
    void copied_links_are_analysed_once_seen_data();
    void copied_links_are_analysed_once_seen();

private:
    AppOptions options() const {
        AppOptions o;
        o.engine_path = fake_engine_path();
        o.locate_engine = false;
        o.queue_file = queue_file();
        return o;
    }
    QString queue_file() const { return _home->config_dir() + u"/queue.json"_s; }
    QString gate() const { return _home->path() + u"/gate"_s; }
    // Starts the window, runs its first link to the hanging download and waits until it is there.
    void start_hanging_run(App& app);

    std::unique_ptr<TempHome> _home;
    std::unique_ptr<FakeEngineScenario> _fake;
};

void TestAppLifecycle::init() {
    _home = std::make_unique<TempHome>();
    QVERIFY(QDir().mkpath(_home->config_dir()));
    _fake = std::make_unique<FakeEngineScenario>();
    QVERIFY(_fake->write(lifecycle_rules(gate())));
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
}

void TestAppLifecycle::cleanup() {
    QFile(gate()).open(QIODevice::WriteOnly); // release anything still waiting
    for (const FakeEngineRun& run : _fake->runs()) {
        if (process_alive(run.pid)) {
            kill_process(run.pid);
        }
    }
    _fake.reset();
    _home.reset();
}

void TestAppLifecycle::restored_queue_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("analysed");
    QTest::addColumn<bool>("put_aside");
    QTest::addColumn<int>("interrupted"); // links failed because the last session ended on them

    const auto queue = [](const QStringList& statuses) {
        std::vector<LinkItem> items;
        for (const QString& status : statuses) {
            LinkItem item;
            item.url = u"https://site.example/"_s + QString::number(items.size());
            item.status = status;
            items.push_back(item);
        }
        return queue_to_json(items);
    };
    QTest::newRow("mixed: pending ones analysed again")
        << queue({link_status::pending, link_status::pending, link_status::completed, link_status::error})
        << QStringList{link_status::pending, link_status::pending, link_status::completed, link_status::error}
        << u"ready"_s << QStringList{u"https://site.example/0"_s, u"https://site.example/1"_s} << false << 0;
    // A session that crashed (or was killed) left these in progress: started again by themselves,
    // a link that makes the program crash would crash every start.
    QTest::newRow("in progress when the last session ended: failed, not started")
        << queue({link_status::pending, link_status::analyzing, link_status::downloading})
        << QStringList{link_status::pending, link_status::error, link_status::error} << u"ready"_s
        << QStringList{u"https://site.example/0"_s} << false << 2;
    QTest::newRow("failed and done")
        << queue({link_status::completed, link_status::error})
        << QStringList{link_status::completed, link_status::error} << u"error"_s << QStringList{} << false << 0;
    QTest::newRow("all done") << queue({link_status::completed}) << QStringList{link_status::completed}
                              << u"downloaded"_s << QStringList{} << false << 0;
    QTest::newRow("malformed") << QByteArray("{\"version\": 1, \"links\": [") << QStringList{} << u"idle"_s
                               << QStringList{} << true << 0;
    QTest::newRow("no file") << QByteArray() << QStringList{} << u"idle"_s << QStringList{} << false << 0;
}

void TestAppLifecycle::restored_queue() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, statuses);
    QFETCH(QString, state);
    QFETCH(QStringList, analysed);
    QFETCH(bool, put_aside);
    QFETCH(int, interrupted);
    if (!content.isEmpty()) {
        QFile file(queue_file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    auto app = std::make_unique<App>(options());
    QStringList back;
    for (const LinkItem& item : app->link_items.items()) {
        back << item.status;
    }
    QCOMPARE(back, statuses);
    const QString note = translate(app->settings().language_mode(), u"interrupted_link_error"_s);
    QCOMPARE(std::count_if(app->link_items.items().begin(), app->link_items.items().end(),
                           [&note](const LinkItem& item) { return item.error == note; }),
             interrupted);
    QCOMPARE(app->action_state(), state);
    QTRY_COMPARE_WITH_TIMEOUT((app->process_queue(), analysed_urls(*_fake)), analysed, 20000);
    QCOMPARE(QFile::exists(queue_file() + u".bad"_s), put_aside);
    if (put_aside) {
        QTRY_VERIFY((app->process_queue(), app->w.log_box->toPlainText().contains(u"queue.json.bad"_s)));
        // The next change writes a fresh file; the bad copy stays as it was.
        app->add_url(u"https://site.example/new"_s);
        QTRY_COMPARE(saved_statuses(queue_file()), QStringList{link_status::pending});
        QFile bad(queue_file() + u".bad"_s);
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), content);
    }
    if (!statuses.isEmpty()) {
        // Clearing the queue empties the file.
        app->clear_queue();
        QTRY_COMPARE(saved_statuses(queue_file()), QStringList{});
    }
}

void TestAppLifecycle::start_hanging_run(App& app) {
    app.add_url(u"https://site.example/hang/1"_s);
    app.add_url(u"https://site.example/later/2"_s);
    app.w.big_action_button->click();
    QVERIFY(app.is_busy());
    QTRY_COMPARE_WITH_TIMEOUT((app.process_queue(), app.link_items.at(0)->status), link_status::downloading, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(download_started(*_fake), 20000);
}

void TestAppLifecycle::stop_button_ends_the_run() {
    auto app = std::make_unique<App>(options());
    start_hanging_run(*app);
    QPushButton* big = app->w.big_action_button;
    QCOMPARE(big->text(), u"Detener"_s);
    QVERIFY(big->isEnabled());

    big->click();
    QVERIFY(!big->isEnabled()); // one stop is enough
    QTRY_VERIFY_WITH_TIMEOUT((app->process_queue(), !app->is_busy()), 10000);

    QCOMPARE(app->link_items.at(0)->status, link_status::pending);
    QCOMPARE(app->link_items.at(1)->status, link_status::pending); // never started
    QCOMPARE(app->action_state(), u"ready"_s);
    QVERIFY(big->isEnabled());
    QVERIFY(app->w.progress->text() != u"100%"_s);
    const QString log = app->w.log_box->toPlainText();
    QVERIFY(log.contains(u"Deteniendo la descarga"_s));
    QVERIFY(log.contains(u"Descarga detenida"_s));
    for (const FakeEngineRun& run : _fake->operation_runs()) {
        QVERIFY2(!process_alive(run.pid), qPrintable(run.argv.join(u' ')));
        QVERIFY(!run.argv.contains(u"https://site.example/later/2"_s) || is_analysis(run));
    }
    QTRY_COMPARE(saved_statuses(queue_file()), (QStringList{link_status::pending, link_status::pending}));
}

void TestAppLifecycle::removed_links_are_not_analysed_data() {
    QTest::addColumn<bool>("clear"); // clear the queue, else remove the fourth and fifth link
    QTest::addColumn<QStringList>("analysed");
    const QString base = u"https://site.example/gated/"_s;
    QTest::newRow("remove waiting links")
        << false << QStringList{base + u'1', base + u'2', base + u'3', base + u'6'};
    QTest::newRow("clear the queue") << true << QStringList{base + u'1', base + u'2', base + u'3'};
}

void TestAppLifecycle::removed_links_are_not_analysed() {
    QFETCH(bool, clear);
    QFETCH(QStringList, analysed);
    auto app = std::make_unique<App>(options());
    for (int i = 1; i <= 6; ++i) {
        app->add_url(u"https://site.example/gated/"_s + QString::number(i));
    }
    // Three analyses hold the pool; the other three wait.
    QTRY_COMPARE_WITH_TIMEOUT(int(_fake->operation_runs().size()), 3, 20000);
    if (clear) {
        app->clear_queue();
    } else {
        app->remove_url_at(4);
        app->remove_url_at(3);
    }
    QVERIFY(QFile(gate()).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT((app->process_queue(), analysed_urls(*_fake)), analysed, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!any_alive(*_fake), 20000);
    // Nothing more starts afterwards.
    QTest::qWait(300);
    QCOMPARE(analysed_urls(*_fake), analysed);
}

void TestAppLifecycle::removal_during_analyses_loses_no_other_result() {
    // Ten links pasted; each analysis waits for the gate and then names its own video. Link 2 is
    // removed while the first three analyses run and the rest wait: every other link still gets
    // its own title and preview marks, wherever it sits in the list by then.
    json rules = json::array();
    for (int n = 1; n <= 10; ++n) {
        rules.push_back({{"mode", "analysis"},
                         {"url_contains", "/list/" + std::to_string(n) + "/"},
                         {"steps", json::array({{{"wait_for_file", gate().toStdString()}},
                                                {{"json", {{"id", "v" + std::to_string(n)},
                                                           {"title", "Video " + std::to_string(n)}}}}})}});
    }
    QVERIFY(_fake->write(rules));
    auto app = std::make_unique<App>(options());
    QStringList pasted;
    for (int n = 1; n <= 10; ++n) {
        pasted << u"https://site.example/list/%1/"_s.arg(n);
    }
    app->add_pasted_text(pasted.join(u'\n'));
    QCOMPARE(app->link_items.size(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(int(_fake->operation_runs().size()), 3, 20000);
    app->remove_url_at(1);
    QVERIFY(QFile(gate()).open(QIODevice::WriteOnly));

    const auto titles = [&app] {
        app->process_queue();
        QStringList shown;
        for (const LinkItem& item : app->link_items.items()) {
            shown << item.url.section(u'/', -2, -2) + u'=' + item.title.value_or(u"-"_s) +
                         (item.analysis_running ? u" busy"_s : QString());
        }
        return shown;
    };
    QStringList expected;
    for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
        expected << u"%1=Video %1"_s.arg(n);
    }
    QTRY_COMPARE_WITH_TIMEOUT(titles(), expected, 30000);
}

void TestAppLifecycle::closing_hides_at_once_and_ends_the_engine() {
    QPointer<App> app = new App(options());
    app->show();
    start_hanging_run(*app);

    app->close();
    QVERIFY(!app->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);

    for (const FakeEngineRun& run : _fake->operation_runs()) {
        QVERIFY2(!process_alive(run.pid), qPrintable(run.argv.join(u' ')));
    }
    // The last write holds the link in progress as pending.
    QCOMPARE(saved_statuses(queue_file()), (QStringList{link_status::pending, link_status::pending}));
}

void TestAppLifecycle::a_queue_save_that_failed_is_made_at_close() {
    // The disk was full when the link was added, so the file could not follow; with room again,
    // closing the window writes the queue as it stands, although nothing changed since.
    auto app = std::make_unique<App>(options());
    {
        const ScopedWriteLimitForTesting full_disk(0);
        app->add_url(u"https://site.example/kept"_s);
        QTRY_VERIFY((app->process_queue(), app->w.log_box->toPlainText().contains(u"No space left on device"_s)));
    }
    QVERIFY(!QFile::exists(queue_file()));
    app.reset();
    QCOMPARE(saved_statuses(queue_file()), QStringList{link_status::pending});
}

void TestAppLifecycle::copied_links_are_analysed_once_seen_data() {
    QTest::addColumn<bool>("in_front"); // the window is the one the user works in as the link is copied
    QTest::newRow("copied while the window is in the background") << false;
    QTest::newRow("copied while the window is in front") << true;
}

void TestAppLifecycle::copied_links_are_analysed_once_seen() {
    // A link copied in a browser can be good for one visit only (a sign-in link): its page is
    // fetched for the analysis only once the user has seen it queued.
    QFETCH(bool, in_front);
    QGuiApplication::clipboard()->clear();
    auto app = std::make_unique<App>(options());
    if (in_front) {
        app->show();
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
    }
    app->settings().set_clipboard_watch(true);
    const QString link = u"https://site.example/sign-in?token=once"_s;
    QGuiApplication::clipboard()->setText(link);
    QCoreApplication::processEvents();
    QCOMPARE(app->link_items.size(), 1);
    QCOMPARE(app->link_items.at(0)->url, link);
    QCOMPARE(app->queue().unseen_links(), in_front ? 0 : 1);
    if (!in_front) {
        QVERIFY(!app->link_items.at(0)->analysis_running);
        // An analysis started at the copy would have reached the engine by now.
        QTest::qWait(300);
        QCOMPARE((app->process_queue(), analysed_urls(*_fake)), QStringList{});
        app->show();
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
    }
    QTRY_COMPARE_WITH_TIMEOUT((app->process_queue(), analysed_urls(*_fake)), QStringList{link}, 20000);
    app->settings().set_clipboard_watch(false);
}

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
