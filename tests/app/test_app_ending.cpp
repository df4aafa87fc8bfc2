// The real application ended from outside in the middle of a real download (yt-dlp against a
// loopback server that sends slowly): asked to end, it goes quickly, takes its engine with it and
// keeps the link pending; killed outright, its engine still ends and it leaves a readable queue.
#include "support/app_processes.h"
#include "support/app_runner.h"
#ifndef Q_OS_WIN
#include "support/slow_http_server.h"
#endif

#include "base/tool_discovery.h"
#include "queue/queue_store.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <nlohmann/json.hpp>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

class TestAppEnding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void asked_to_end_during_a_download_data();
    void asked_to_end_during_a_download();
    void killed_during_a_download_leaves_a_readable_queue_and_no_engine();
    void killed_while_its_engine_is_silent_the_engine_and_its_children_end();

private:
    // Starts the application on one slow link and waits until its download is under way.
    void start_downloading(QProcess& app);
    [[nodiscard]] QString queue_file() const { return _home->path() + u"/Orlume/Quillmere/queue.json"_s; }
#ifndef Q_OS_WIN
    [[nodiscard]] QStringList marks() const {
        return {u"127.0.0.1:"_s + QString::number(_server->port()), _home->path()};
    }
#endif

#ifndef Q_OS_WIN
    std::unique_ptr<SlowHttpServer> _server;
#endif
    std::unique_ptr<QTemporaryDir> _home;
};

void TestAppEnding::initTestCase() {
#ifndef Q_OS_WIN
    QVERIFY2(find_engine().has_value(), "yt-dlp is not installed");
#endif
    QVERIFY(QFileInfo(app_executable()).isExecutable());
}

#ifdef Q_OS_WIN
// The runs with the real engine need its Python and a loopback server that sends slowly; on
// Windows the fake engine's run below shows the same ending through the job object.
void TestAppEnding::cleanup() {
    _home.reset();
}
void TestAppEnding::start_downloading(QProcess&) {}
void TestAppEnding::asked_to_end_during_a_download_data() {}
void TestAppEnding::asked_to_end_during_a_download() {
    QSKIP("Ending signals and the real engine are POSIX matters: this runs on Linux.");
}
void TestAppEnding::killed_during_a_download_leaves_a_readable_queue_and_no_engine() {
    QSKIP("Needs the real engine (Python) and FFmpeg: this runs on Linux.");
}
#else
void TestAppEnding::cleanup() {
    // Whatever a failed check left running is ours to end.
    if (_server) {
        for (const qint64 pid : processes_naming(marks())) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    _server.reset();
    _home.reset();
}

void TestAppEnding::start_downloading(QProcess& app) {
    _server = std::make_unique<SlowHttpServer>();
    QVERIFY(_server->listening());
    _home = std::make_unique<QTemporaryDir>();
    QVERIFY(_home->isValid());
    app.setProcessEnvironment(app_environment(_home->path()));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(app_executable(), {u"--auto-download"_s, _server->url(u"/media/clip.mp4"_s)});
    QVERIFY(app.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(saved_statuses(queue_file()), QStringList{u"descargando"_s}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(_server->sending() > 0, 30000);
}

void TestAppEnding::asked_to_end_during_a_download_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestAppEnding::asked_to_end_during_a_download() {
    QFETCH(int, signal_number);
    QProcess app;
    start_downloading(app);
    QVERIFY(!processes_naming(marks()).isEmpty()); // the engine is at work

    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(app.processId()), signal_number);
    QVERIFY2(app.waitForFinished(3000), qPrintable(u"still running after "_s + QString::number(clock.elapsed())));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(processes_naming(marks()), QList<qint64>{}, 1000);
    QCOMPARE(saved_statuses(queue_file()), QStringList{u"pendiente"_s});
}

void TestAppEnding::killed_during_a_download_leaves_a_readable_queue_and_no_engine() {
    QProcess app;
    start_downloading(app);
    app.kill();
    QVERIFY(app.waitForFinished(5000));
    // Its engine does not outlive it.
    QTRY_COMPARE_WITH_TIMEOUT(processes_naming(marks()), QList<qint64>{}, 3000);

    const QueueFileLoad load = load_queue_file(queue_file());
    QVERIFY(load.kept_as.isEmpty());
    QCOMPARE(load.items.size(), std::size_t(1));
    QCOMPARE(load.items[0].url, _server->url(u"/media/clip.mp4"_s));
    QCOMPARE(load.items[0].status, u"pendiente"_s);
    QVERIFY(!QFile::exists(queue_file() + u".bad"_s));
}
#endif

void TestAppEnding::killed_while_its_engine_is_silent_the_engine_and_its_children_end() {
    // An engine that prints nothing (waiting on a stalled server, FFmpeg converting) would not
    // notice that nobody reads its output any more, and FFmpeg, its child, would go on writing
    // after the engine itself went; only the real engine's silence and child are faked.
    FakeEngineScenario fake;
    QVERIFY(fake.write(nlohmann::json::parse(R"([
        {"mode": "download", "steps": [{"json": {"id": "s", "title": "Silent"}}, {"child": true}, {"hang": true}]},
        {"mode": "analysis", "steps": [{"hang": true}]}
    ])")));
    QTemporaryDir tools;
    QVERIFY(place_fake_engine(tools.path()));
    QTemporaryDir home;
    QProcessEnvironment env = app_environment(home.path());
    env.insert(u"PATH"_s, tools.path() + QDir::listSeparator() + env.value(u"PATH"_s));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(app_executable(), {u"--auto-download"_s, u"http://127.0.0.1:9/silent"_s});
    QVERIFY(app.waitForStarted(10000));
    const auto download_running = [&fake] {
        const auto runs = fake.operation_runs();
        return std::any_of(runs.begin(), runs.end(), [](const FakeEngineRun& run) { return !run.is_analysis(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(download_running() && !fake.children().isEmpty(), 60000);
    app.kill();
    QVERIFY(app.waitForFinished(5000));

    const auto alive = [&fake] {
        QList<long long> pids;
        QList<long long> started = fake.children();
        for (const FakeEngineRun& run : fake.runs()) {
            started << run.pid;
        }
        for (const long long pid : started) {
            if (process_alive(pid)) {
                pids << pid;
            }
        }
        return pids;
    };
    QTRY_COMPARE_WITH_TIMEOUT(alive(), QList<long long>{}, 5000);
}

QTEST_GUILESS_MAIN(TestAppEnding)
#include "test_app_ending.moc"
