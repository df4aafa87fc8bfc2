// Two starts on one settings folder: the second hands its links and switches to the window
// already running and ends; a lock left by a window that was killed does not keep the next start
// out, whatever process its number names now, while one a live window holds (or is still writing)
// does; self-checks run beside a window; --close-running closes the window as its own close does
// and says whether one is left.
#include "support/app_runner.h"
#include "app/single_instance.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// url -> status, as the window last kept them.
QMap<QString, QString> kept_links(const QString& home) {
    QFile file(home + u"/Orlume/Quillmere/queue.json"_s);
    QMap<QString, QString> links;
    if (!file.open(QIODevice::ReadOnly)) {
        return links;
    }
    const auto saved = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (saved.is_object() && saved.contains("links") && saved["links"].is_array()) {
        for (const auto& link : saved["links"]) {
            links.insert(QString::fromStdString(link.value("url", std::string())),
                         QString::fromStdString(link.value("status", std::string())));
        }
    }
    return links;
}

// An analysis ran, and every run started so far has ended.
bool engine_runs_ended(const FakeEngineScenario& fake) {
    const std::vector<FakeEngineRun> runs = fake.runs();
    return std::ranges::any_of(runs, [](const FakeEngineRun& run) { return run.is_analysis(); }) &&
           std::ranges::all_of(runs, [](const FakeEngineRun& run) { return run.end != 0; });
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void a_second_start_hands_its_links_to_the_window();
    void a_lock_left_by_a_killed_window_is_taken_over();
    void a_lock_naming_this_very_process_is_taken_over();
    void a_lock_nobody_holds_is_taken_over_data();
    void a_lock_nobody_holds_is_taken_over();
    void hand_off_lines_data();
    void hand_off_lines();
    void close_running_data();
    void close_running();

private:
    [[nodiscard]] QString settings_dir() const { return _home->path() + u"/Orlume/Quillmere"_s; }
    void start_window(QProcess& window, const QStringList& args);
    // Asks the window to end and waits for it.
    void end_window(QProcess& window);

    std::unique_ptr<QTemporaryDir> _home;
    std::unique_ptr<QTemporaryDir> _tools;
    std::unique_ptr<FakeEngineScenario> _fake;
    QProcessEnvironment _env;
};

void TestSingleInstance::init() {
    _home = std::make_unique<QTemporaryDir>();
    _tools = std::make_unique<QTemporaryDir>();
    _fake = std::make_unique<FakeEngineScenario>();
    QVERIFY(_home->isValid() && _tools->isValid() && _fake->valid());
    // Every engine run succeeds at once: the fake plays no steps.
    QVERIFY(_fake->write(nlohmann::json::array()));
    QVERIFY(place_fake_engine(_tools->path()));
    _env = app_environment(_home->path());
    _env.insert(u"PATH"_s, _tools->path() + QDir::listSeparator() + _env.value(u"PATH"_s));
}

void TestSingleInstance::cleanup() {
    _fake.reset();
    _tools.reset();
    _home.reset();
}

void TestSingleInstance::start_window(QProcess& window, const QStringList& args) {
    window.setProcessEnvironment(_env);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(app_executable(), args);
    QVERIFY(window.waitForStarted(10000));
}

void TestSingleInstance::end_window(QProcess& window) {
#ifdef Q_OS_WIN
    // Windows asks a program to end through its windows (WM_CLOSE); the offscreen platform the
    // tests run on has none, so the window is ended outright there.
    window.kill();
    QVERIFY(window.waitForFinished(10000));
#else
    window.terminate();
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitCode(), 0);
#endif
}

void TestSingleInstance::a_second_start_hands_its_links_to_the_window() {
    const QString first = u"http://127.0.0.1:9/first"_s;
    const QString second = u"http://127.0.0.1:9/second"_s;
    QProcess window;
    start_window(window, {first});
    QTRY_COMPARE_WITH_TIMEOUT(kept_links(_home->path()).keys(), QStringList{first}, 30000);

    // A self-check runs beside the window, on its own.
    const AppRun check = run_app({u"--smoke-language-text"_s, u"--smoke-marker-dir="_s + _home->path()}, _env);
    QVERIFY2(check.finished && check.exit_code == 0, qPrintable(check.err));

    const AppRun later = run_app({u"--auto-download"_s, second}, _env, 30000);
    QVERIFY2(later.finished && later.exit_code == 0, qPrintable(later.err));
    // The window queued the link and, asked to, downloaded every pending link.
    const QMap<QString, QString> done{{first, u"completado"_s}, {second, u"completado"_s}};
    QTRY_COMPARE_WITH_TIMEOUT(kept_links(_home->path()), done, 60000);
    QCOMPARE(window.state(), QProcess::Running);

    // The same link again is not queued twice.
    const AppRun again = run_app({second}, _env, 30000);
    QVERIFY2(again.finished && again.exit_code == 0, qPrintable(again.err));
    QTest::qWait(1000);
    QCOMPARE(kept_links(_home->path()), done);

    end_window(window);
}

void TestSingleInstance::a_lock_left_by_a_killed_window_is_taken_over() {
    const QString link = u"http://127.0.0.1:9/kept"_s;
    QProcess killed;
    start_window(killed, {link});
    QTRY_COMPARE_WITH_TIMEOUT(kept_links(_home->path()).keys(), QStringList{link}, 30000);
    // The window is killed once the link's analysis has ended and no engine is starting: under
    // Wine an engine whose starter is killed while it starts may hang in Wine's start-up for
    // good, holding the test's output open, and the test never ends.
    QTRY_VERIFY_WITH_TIMEOUT(engine_runs_ended(*_fake), 30000);
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    QVERIFY(QFile::exists(_home->path() + u"/Orlume/Quillmere/quillmere.lock"_s));

    // The next start is the window itself, with the kept queue.
    QProcess next;
    start_window(next, {});
    QTest::qWait(3000);
    QCOMPARE(next.state(), QProcess::Running);
    QCOMPARE(kept_links(_home->path()).keys(), QStringList{link});
    end_window(next);
}

// The process that left the lock has ended and its number went to this start (Wine hands out the
// lowest free one at once): the lock names a running process with this program's name, and is
// still stale.
void TestSingleInstance::a_lock_naming_this_very_process_is_taken_over() {
    const QTemporaryDir settings;
    QVERIFY(settings.isValid());
    const QString path = settings.filePath(u"quillmere.lock"_s);
    QByteArray left;
    {
        QLockFile earlier(path);
        QVERIFY(earlier.tryLock(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        left = file.readAll();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(left), left.size());
    file.close();

    SingleInstance instance(settings.path());
    QVERIFY(instance.claim());
    QLockFile other(path);
    QVERIFY(!other.tryLock(0));
}

void TestSingleInstance::a_lock_nobody_holds_is_taken_over_data() {
    QTest::addColumn<QString>("named"); // the process the lock file names
    QTest::addColumn<bool>("taken");
    // A killed window's number given again, to a program of the name the lock gives (another
    // window of another settings folder, say): QLockFile takes that program for the holder.
    QTest::newRow("a live program of the lock's name") << u"child"_s << true;
    // Another user's process, or the system's first.
    QTest::newRow("process 1") << u"first"_s << true;
    QTest::newRow("a live holder") << u"holder"_s << false;
    // A lock file just made, its contents not yet written: the start making it has not taken the
    // lock on it yet either, and its lock is not to be removed from under it.
    QTest::newRow("a lock file with nothing in it yet") << u"nothing"_s << false;
}

void TestSingleInstance::a_lock_nobody_holds_is_taken_over() {
    QFETCH(QString, named);
    QFETCH(bool, taken);
    const QTemporaryDir settings;
    QVERIFY(settings.isValid());
    const QString path = settings.filePath(u"quillmere.lock"_s);
    QLockFile holder(path);
    QProcess child;
    if (named == u"holder") {
        QVERIFY(holder.tryLock(0));
    } else if (named == u"nothing") {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps QLockFile's own rule");
#endif
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps QLockFile's own rule");
#else
        qint64 pid = 1;
        if (named == u"child") {
            child.start(u"sleep"_s, {u"60"_s});
            QVERIFY(child.waitForStarted(10000));
            pid = child.processId();
        }
        // The lock file as QLockFile writes it, with that process's number and program name.
        QByteArray written;
        {
            QLockFile earlier(path);
            QVERIFY(earlier.tryLock(0));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            written = file.readAll();
        }
        QList<QByteArray> lines = written.split('\n');
        QVERIFY(lines.size() > 2);
        const QString program = QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget();
        lines[0] = QByteArray::number(pid);
        lines[1] = program.isEmpty() ? QByteArray("quillmere") : QFileInfo(program).fileName().toUtf8();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(lines.join('\n')) > 0);
        QVERIFY(file.flush());
        // Written before the process it names started, as a lock left by a window whose number was
        // given again is.
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC),
                                 QFileDevice::FileModificationTime));
        file.close();
#endif
    }

    SingleInstance instance(settings.path());
    QCOMPARE(instance.claim(), taken);
    if (taken) {
        QLockFile other(path);
        QVERIFY(!other.tryLock(0));
    } else if (named == u"nothing") {
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    } else {
        QVERIFY(holder.isLocked());
    }
    child.kill();
    child.waitForFinished(10000);
}

void TestSingleInstance::hand_off_lines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("close");
    QTest::newRow("a line of an earlier version")
        << QByteArray(R"({"links":["http://127.0.0.1:9/a"],"auto_download":true})") << true
        << QStringList{u"http://127.0.0.1:9/a"_s} << false;
    QTest::newRow("a close request") << QByteArray(R"({"links":[],"auto_download":false,"close":true})")
                                     << true << QStringList{} << true;
    QTest::newRow("a close that is no yes or no")
        << QByteArray(R"({"links":[],"auto_download":false,"close":"yes"})") << false << QStringList{}
        << false;
}

void TestSingleInstance::hand_off_lines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(QStringList, links);
    QFETCH(bool, close);
    const std::optional<HandOff> read = SingleInstance::decode(line + '\n');
    QCOMPARE(read.has_value(), valid);
    if (!read) {
        return;
    }
    QCOMPARE(read->links, links);
    QCOMPARE(read->close, close);
    // Written again it reads the same; the key is written only for a close request, so the line of
    // a plain hand-off is the one windows of earlier versions read.
    const QByteArray written = SingleInstance::encode(*read);
    QCOMPARE(SingleInstance::decode(written)->close, close);
    QCOMPARE(written.contains("\"close\""), close);
}

void TestSingleInstance::close_running_data() {
    QTest::addColumn<QString>("holder"); // what holds the settings folder when --close-running starts
    QTest::addColumn<int>("exit_code");
    QTest::newRow("no window") << u"nothing"_s << 0;
    QTest::newRow("a window") << u"window"_s << 0;
    // A process that holds the lock and never answers, as a window that hangs would.
    QTest::newRow("a holder that does not answer") << u"silent holder"_s << 1;
}

void TestSingleInstance::close_running() {
    QFETCH(QString, holder);
    QFETCH(int, exit_code);
    const QString link = u"http://127.0.0.1:9/kept"_s;
    QProcess window;
    QLockFile silent(settings_dir() + u"/quillmere.lock"_s);
    if (holder == u"window") {
        start_window(window, {link});
        QTRY_COMPARE_WITH_TIMEOUT(kept_links(_home->path()).keys(), QStringList{link}, 30000);
        // No engine starting when the window ends them (see the killed window's test).
        QTRY_VERIFY_WITH_TIMEOUT(engine_runs_ended(*_fake), 30000);
    } else if (holder == u"silent holder") {
        QVERIFY(QDir().mkpath(settings_dir()));
        QVERIFY(silent.tryLock(0));
    }

    const AppRun close = run_app({u"--close-running"_s}, _env, 120000);
    QVERIFY2(close.finished, qPrintable(close.err));
    QVERIFY2(close.exit_code == exit_code,
             qPrintable(u"exit code %1: %2"_s.arg(close.exit_code).arg(close.err)));

    if (holder == u"window") {
        // It closed as its own close does: status 0, its lock let go, its queue kept for the next
        // start.
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
        QVERIFY(!QFile::exists(settings_dir() + u"/quillmere.lock"_s));
        QCOMPARE(kept_links(_home->path()).keys(), QStringList{link});
    } else if (holder == u"silent holder") {
        QVERIFY(silent.isLocked());
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
