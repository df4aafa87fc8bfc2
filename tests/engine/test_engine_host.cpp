/*
 * Runs yt-dlp through a host process that is kept ready and forks the engine for each run, and
 * compares the results with runs started on their own. A common helper gives an engine process the
 * host, gathers its output and reports whether the run was hosted. Tests that expect hosting wait
 * for the host first, since a run that finds none ready starts cold and still succeeds. One host
 * is shared by several tests; those that freeze, retire or crowd a host create their own. /proc
 * and the slow server's count of open transfers tell what is still running.
 */
#include "engine/engine_host.h"
#include "process/background_priority.h"
#include "engine/engine_process.h"
#include "support/slow_http_server.h"
#include "support/engine_zipapp.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QtTest>

#include <algorithm>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// An upper limit for starting the interpreter and loading the engine; wait_ready reports failure
// when it passes.
constexpr std::chrono::seconds HOST_READY_LIMIT{60};

// What a run leaves behind for comparison. `hosted` tells the two ways of starting apart, which
// output and exit status alone cannot do.
struct Outcome {
    EngineExit exit;
    QStringList lines;
    bool hosted = false;
};

// Blocks until the run ends. A null host makes it a cold run, and an empty `stop` means it is
// never asked to end early.
Outcome run_engine(const QString& engine, const QStringList& arguments, EngineHost* host,
                   const QString& folder = {}, const std::function<bool(const QStringList&)>& stop = {}) {
    Outcome outcome;
    EngineProcess process(engine, arguments);
    process.set_warm_host(host);
    process.set_working_directory(folder);
    // `stop` is asked between reads, as a caller's own checks would be.
    std::stop_source stopping;
    // The hook refers to locals of this function, which works because run() returns before they
    // go. The test for an empty `stop` is needed, as calling an empty std::function throws.
    process.set_idle_hook([&] {
        if (stop && stop(outcome.lines)) {
            stopping.request_stop();
        }
    });
    // Lines are added as they arrive, so `stop` sees the output so far and not just the final
    // list.
    outcome.exit = process.run([&](QByteArrayView line) { outcome.lines << QString::fromUtf8(line); },
                               stopping.get_token());
    // Asked after the run, because a run given a host may still have started cold.
    outcome.hosted = process.was_hosted();
    return outcome;
}

// A hosted run going on on a thread of its own until it ends or is stopped.
class BackgroundRun {
public:
    // The engine path, arguments and folder are captured by value, since callers pass temporaries
    // that are gone while the thread still works. The host is captured as a pointer and must
    // outlive this object.
    BackgroundRun(const QString& engine, const QStringList& arguments, EngineHost* host, const QString& folder)
        : _thread([this, engine, arguments, host, folder] {
              _outcome = run_engine(engine, arguments, host, folder, [this](const QStringList&) { return _stop.load(); });
              // Set after _outcome has been written; this atomic store is what makes the result
              // visible to a thread that has seen done() return true.
              _done = true;
          }) {}
    // Asks for the stop before joining, so a test that leaves early through a failed check does
    // not wait for a slow download to finish.
    ~BackgroundRun() {
        _stop = true;
        _thread.join();
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    [[nodiscard]] bool done() const { return _done.load(); }
    void stop() { _stop = true; }
    // Once done() is true.
    [[nodiscard]] const Outcome& outcome() const { return _outcome; }

private:
    std::atomic<bool> _stop{false};
    std::atomic<bool> _done{false};
    Outcome _outcome;
    // Declared last so that the flags and the outcome exist before the thread starts using them.
    std::thread _thread;
};

// Fully gone: not even a zombie waiting to be collected.
bool is_collected(qint64 pid) {
    // The kernel keeps the /proc entry of a zombie until its parent has waited for it, so a
    // missing entry means the process was collected.
    return !QFileInfo::exists(u"/proc/%1"_s.arg(pid));
}

// A launcher script of its own for the system's engine, so a test can change the engine file.
QString write_launcher(const QString& folder) {
    const QString path = QDir(folder).filePath(u"yt-dlp"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write("#!/usr/bin/python3\nimport sys\nfrom yt_dlp import main\nif __name__ == '__main__':\n    sys.exit(main())\n");
    // Closing writes the buffered text out, so the script is complete before it is started.
    file.close();
    // A newly created file has no execute permission, and the engine is started as a program
    // through its interpreter line.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Modules of Python's own library that the host or a run imports at some point; each planted copy
// leaves a mark when imported.
const QStringList PLANTED_MODULES = {u"json"_s,   u"stringprep"_s, u"mimetypes"_s, u"netrc"_s,  u"hmac"_s,
                                     u"uuid"_s,   u"secrets"_s,    u"shlex"_s,     u"getpass"_s, u"locale"_s,
                                     u"gettext"_s, u"calendar"_s,  u"decimal"_s,   u"glob"_s,    u"tempfile"_s};

void plant_modules(const QString& folder, const QString& marks) {
    for (const QString& name : PLANTED_MODULES) {
        QFile module(QDir(folder).filePath(name + u".py"_s));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write(u"open(%1, 'w').close()\n"_s
                         .arg(u"'"_s + QDir(marks).filePath(name) + u"'"_s)
                         .toUtf8());
    }
}

// Gone, or a zombie waiting for its parent to collect it.
bool has_ended(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // No stat file means the process has already been collected.
        return true;
    }
    const QByteArray text = stat.readAll();
    // The state letter stands two characters after the last closing parenthesis; searching from
    // the end copes with names that contain parentheses themselves.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Of each child of `parent`: its id, process group and session.
struct ChildIds {
    qint64 pid = 0;
    qint64 group = 0;
    qint64 session = 0;
};

std::vector<ChildIds> children_of(qint64 parent) {
    std::vector<ChildIds> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        // A process may end between the listing and this open, and entries that are no processes
        // have no usable stat file.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // After the name in parentheses: state, parent, process group, session, ...
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Field 1 is the parent, 2 the group and 3 the session, so more than three fields are
        // needed before they are read.
        if (fields.size() > 3 && fields[1].toLongLong() == parent) {
            children.push_back({entry.toLongLong(), fields[2].toLongLong(), fields[3].toLongLong()});
        }
    }
    return children;
}

} // namespace

// The warm engine host: which engines it takes, and that a run it serves behaves as a run of
// the engine started on its own (output, exit status, working folder, stopping).
class TestEngineHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void hosts_python_engines_only_data();
    void hosts_python_engines_only();
    void hosted_runs_behave_as_cold_runs();
    void the_environment_turns_hosting_off();
    void hosted_download_writes_into_its_folder();
    void stopping_a_hosted_run_ends_its_group();
    void a_host_that_dies_is_replaced();
    void nothing_is_imported_from_the_start_or_download_folder_data();
    void nothing_is_imported_from_the_start_or_download_folder();
    void a_bad_request_fails_that_run_alone();
    void a_failed_fork_fails_that_run_alone();
    void a_changed_engine_drains_the_old_host();
    void a_silent_host_is_replaced_and_the_run_starts_cold();
    void a_finished_run_stays_finished_when_the_host_dies();
    void an_idle_host_is_collected_when_it_ends();

private:
    bool host_ready();

    std::unique_ptr<TempHome> _home;
    std::unique_ptr<TestSite> _site;
    QString _engine;
    // Shared by the tests that do not need a host of their own, which saves starting the
    // interpreter for each of them.
    EngineHost _host;
};

void TestEngineHost::initTestCase() {
    _home = std::make_unique<TempHome>();
    _engine = QStandardPaths::findExecutable(u"yt-dlp"_s);
    QVERIFY2(!_engine.isEmpty(), "yt-dlp is not installed");
    _site = std::make_unique<TestSite>();
    QVERIFY2(_site->ready(), qPrintable(_site->error()));
}

void TestEngineHost::cleanupTestCase() {
    // The shared host outlives the single tests, so it is ended here, after the last one.
    _host.stop();
}

// Called at the start of each test that uses the shared host, and again after that host was
// killed, to wait for its successor.
bool TestEngineHost::host_ready() {
    return _host.wait_ready(_engine, HOST_READY_LIMIT);
}

void TestEngineHost::hosts_python_engines_only_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hosted");
    // Has no interpreter line, so the rows below can put different ones before the same text and
    // vary that line alone.
    const QByteArray launcher = "import re\nimport sys\nfrom yt_dlp import main\nsys.exit(main())\n";
    QByteArray zipapp = "#!/usr/bin/env python3\nPK\x03\x04 archive members";
    // Completes the smallest end record of a zip archive, 22 bytes: the 4-byte signature and 18
    // zero bytes. The length is given because the content is binary.
    zipapp.append(QByteArray("PK\x05\x06", 4)).append(QByteArray(18, '\0'));
    QTest::newRow("launcher script") << QByteArray("#!/usr/bin/python3\n" + launcher) << true;
    QTest::newRow("launcher found through env") << QByteArray("#!/usr/bin/env python3\n" + launcher) << true;
    QTest::newRow("zipapp") << zipapp << true;
    // The same launcher text as in the hosted rows; only the added option changes the answer.
    QTest::newRow("interpreter options") << QByteArray("#!/usr/bin/python3 -I\n" + launcher) << false;
    // A Python interpreter line is not enough: this script never imports the engine.
    QTest::newRow("other Python program") << QByteArray("#!/usr/bin/python3\nprint('hello')\n") << false;
    QTest::newRow("shell wrapper") << QByteArray("#!/bin/sh\nexec python3 -m yt_dlp \"$@\"\n") << false;
    // The literal is split because "\x7fE" would be read as one hexadecimal escape, E being a hex
    // digit. The seven bytes are how an ELF executable begins.
    QTest::newRow("no interpreter line") << QByteArray("\x7f" "ELF\x02\x01\x01", 7) << false;
}

void TestEngineHost::hosts_python_engines_only() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hosted);
    QTemporaryDir folder;
    QFile file(folder.filePath(u"yt-dlp"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the check so that the content has left the buffer when the file is read.
    file.close();
    QCOMPARE(EngineHost::python_for(file.fileName()).has_value(), hosted);
    // The fake engine is a program of its own: never hosted.
    QVERIFY(!EngineHost::python_for(fake_engine_path()));
}

void TestEngineHost::hosted_runs_behave_as_cold_runs() {
    QVERIFY(host_ready());
    // The host, and so every run it forks, works below the window's priority.
    QCOMPARE(::getpriority(PRIO_PROCESS, static_cast<id_t>(_host.host_pid())),
             std::min(19, ::getpriority(PRIO_PROCESS, 0) + BACKGROUND_NICE));
    // In a process group of its own, but in the application's session: on Linux a session is
    // also a scheduling group, where a lower priority would count for nothing against the window.
    const auto host = static_cast<pid_t>(_host.host_pid());
    QCOMPARE(::getpgid(host), host);
    QCOMPARE(::getsid(host), ::getsid(0));
    const QStringList analysis = {u"--ignore-config"_s, u"--no-playlist"_s, u"-J"_s, u"--"_s, _site->page_url()};
    const QStringList wrong = {u"--ignore-config"_s, u"--no-such-option"_s};
    // One run that succeeds with a long answer and one that fails on an unknown option, so exit
    // status and messages are compared in both cases.
    for (const QStringList& arguments : {analysis, wrong}) {
        const Outcome warm = run_engine(_engine, arguments, &_host);
        const Outcome cold = run_engine(_engine, arguments, nullptr);
        QVERIFY(warm.hosted);
        QVERIFY(!cold.hosted);
        QCOMPARE(warm.exit.kind, cold.exit.kind);
        QCOMPARE(warm.exit.code, cold.exit.code);
        // Checked before the loop, which uses the index of one list on the other.
        QCOMPARE(warm.lines.size(), cold.lines.size());
        // The same messages, and the same metadata line but for the engine's timing fields.
        for (qsizetype i = 0; i < warm.lines.size(); ++i) {
            // The metadata is the line that starts with a brace. It is compared by title and
            // number of formats, since a comparison of the text would trip over the timing values.
            if (warm.lines[i].startsWith(u'{')) {
                const auto warm_info = nlohmann::json::parse(warm.lines[i].toStdString());
                const auto cold_info = nlohmann::json::parse(cold.lines[i].toStdString());
                QCOMPARE(warm_info.value("title", ""), cold_info.value("title", ""));
                QCOMPARE(warm_info["formats"].size(), cold_info["formats"].size());
            } else {
                QCOMPARE(warm.lines[i], cold.lines[i]);
            }
        }
    }
}

void TestEngineHost::the_environment_turns_hosting_off() {
    QVERIFY(host_ready());
    const QStringList wrong = {u"--ignore-config"_s, u"--no-such-option"_s};
    // The shared host stays ready meanwhile, so the cold start can only come from the variable. It
    // is removed before the checks, and a failing one therefore cannot leave it set for later
    // tests.
    qputenv("QUILLMERE_ENGINE_HOST", "0");
    const Outcome off = run_engine(_engine, wrong, &_host);
    qunsetenv("QUILLMERE_ENGINE_HOST");
    const Outcome on = run_engine(_engine, wrong, &_host);
    QVERIFY(!off.hosted);
    QVERIFY(on.hosted);
    QCOMPARE(off.exit.kind, on.exit.kind);
    QCOMPARE(off.exit.code, on.exit.code);
}

void TestEngineHost::hosted_download_writes_into_its_folder() {
    QVERIFY(host_ready());
    QTemporaryDir folder;
    // The output name is relative, so the file can appear in the folder only if the forked run
    // really works there. Video and audio are requested separately, which brings the merge into
    // the same folder.
    const Outcome outcome =
        run_engine(_engine,
                   {u"--ignore-config"_s, u"--no-playlist"_s, u"-f"_s, u"bv*[height<=360]+ba"_s,
                    u"--merge-output-format"_s, u"mp4"_s, u"-o"_s, u"clip.%(ext)s"_s, u"--"_s, _site->page_url()},
                   &_host, folder.path());
    QVERIFY(outcome.hosted);
    QVERIFY2(outcome.exit.succeeded(), qPrintable(outcome.lines.join(u'\n')));
    QVERIFY(QFileInfo(folder.filePath(u"clip.mp4"_s)).size() > 0);
}

void TestEngineHost::stopping_a_hosted_run_ends_its_group() {
    QVERIFY(host_ready());
    SlowHttpServer server;
    QVERIFY(server.listening());
    QTemporaryDir folder;
    QElapsedTimer clock;
    clock.start();
    std::vector<ChildIds> runs; // the host's children while the run downloads
    const Outcome outcome = run_engine(
        _engine, {u"--ignore-config"_s, u"--newline"_s, u"-o"_s, u"slow.%(ext)s"_s, u"--"_s, server.url(u"/slow.mp4"_s)},
        &_host, folder.path(), [&](const QStringList&) {
            // Taken once, when bytes are already flowing: by then the fork has happened, and a
            // later look might find the run gone.
            if (server.sending() > 0 && runs.empty()) {
                runs = children_of(_host.host_pid());
            }
            // The 30 seconds keep a download that never starts from hanging the test; `runs` is
            // then empty and the size check below fails.
            return server.sending() > 0 || clock.elapsed() > 30000;
        });
    QVERIFY(outcome.hosted);
    QCOMPARE(outcome.exit.kind, EngineExit::Kind::Stopped);
    // The run led a process group of its own (which the stop ended), in the application's session.
    QCOMPARE(runs.size(), std::size_t{1});
    // A group id equal to the pid marks a group leader, so ending that group reaches the helpers
    // of the run but not the host.
    QCOMPARE(runs[0].group, runs[0].pid);
    QCOMPARE(runs[0].session, static_cast<qint64>(::getsid(0)));
    // The transfer ends on the server's side only after a send fails, hence the wait instead of an
    // immediate check.
    QTRY_COMPARE_WITH_TIMEOUT(server.sending(), 0, 10000);
    // The host serves the next run as before.
    const Outcome next = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &_host);
    QVERIFY(next.hosted);
    QVERIFY(next.exit.succeeded());
}

void TestEngineHost::a_host_that_dies_is_replaced() {
    QVERIFY(host_ready());
    const Outcome first = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &_host);
    QVERIFY(first.hosted);
    // The host ends as a crash would end it.
    const qint64 host_pid = _host.host_pid();
    QVERIFY(process_alive(host_pid));
    // SIGKILL cannot be caught, so the host has no chance to tidy up or say goodbye.
    QCOMPARE(::kill(static_cast<pid_t>(host_pid), SIGKILL), 0);
    // A zombie counts as ended here, because the application may not have collected the host yet.
    QTRY_VERIFY(has_ended(host_pid));
    // Runs go on, cold until the new host is ready, then hosted again.
    const Outcome during = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &_host);
    // Whether this run was hosted is left open, as that depends on how soon the new host is ready;
    // it has to succeed either way.
    QVERIFY(during.exit.succeeded());
    QVERIFY(host_ready());
    // A different pid proves that a new process took over.
    QVERIFY(_host.host_pid() != host_pid);
    const Outcome after = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &_host);
    QVERIFY(after.hosted);
    QVERIFY(after.exit.succeeded());
}

namespace {

// The system's engine as a zipapp, run by the interpreter that runs the system's engine.
QString zipapp_run_by(const QString& folder, const QString& python) {
    return build_engine_zipapp(folder, python, python, false);
}

QStringList download_arguments(const QString& url) {
    // The "--" ends the options, so the address is not read as one, and the relative output name
    // puts the file in the run's working folder.
    return {u"--ignore-config"_s, u"--newline"_s, u"-o"_s, u"slow.%(ext)s"_s, u"--"_s, url};
}

} // namespace

void TestEngineHost::nothing_is_imported_from_the_start_or_download_folder_data() {
    QTest::addColumn<bool>("zipapp");
    QTest::newRow("launcher script") << false;
    QTest::newRow("zipapp") << true;
}

void TestEngineHost::nothing_is_imported_from_the_start_or_download_folder() {
    QFETCH(bool, zipapp);
    QTemporaryDir work;
    const QString engine =
        zipapp ? zipapp_run_by(work.path(), EngineHost::python_for(_engine).value_or(QString())) : write_launcher(work.path());
    QVERIFY(!engine.isEmpty());
    QDir root(work.path());
    for (const char* name : {"start", "downloads", "marks"}) {
        QVERIFY(root.mkpath(QString::fromLatin1(name)));
    }
    const QString marks = root.filePath(u"marks"_s);
    plant_modules(root.filePath(u"start"_s), marks);
    plant_modules(root.filePath(u"downloads"_s), marks);

    // The application was started from a folder holding Python files.
    const QString started_in = QDir::currentPath();
    // Restores the current folder even when a check returns early. It is declared after `work`, so
    // the program has left the temporary folder before that is removed.
    const auto back = qScopeGuard([&started_in] { QDir::setCurrent(started_in); });
    QVERIFY(QDir::setCurrent(root.filePath(u"start"_s)));
    // Created after the change of folder, so the host starts with the planted modules in its
    // current directory.
    EngineHost host;
    QVERIFY(host.wait_ready(engine, HOST_READY_LIMIT));
    const Outcome analysis = run_engine(
        engine, {u"--ignore-config"_s, u"--no-playlist"_s, u"-J"_s, u"--"_s, _site->page_url()}, &host);
    const Outcome download = run_engine(engine,
                                        {u"--ignore-config"_s, u"--no-playlist"_s, u"-f"_s, u"bv*[height<=360]+ba"_s,
                                         u"--merge-output-format"_s, u"mp4"_s, u"-o"_s, u"clip.%(ext)s"_s, u"--"_s,
                                         _site->page_url()},
                                        &host, root.filePath(u"downloads"_s));
    // Ends the host before the marks are read, so that no late import by it can be missed.
    host.stop();
    // Needed for the final check to mean something: cold runs would say nothing about what a
    // hosted one imports.
    QVERIFY(analysis.hosted && download.hosted);
    QVERIFY2(analysis.exit.succeeded(), qPrintable(analysis.lines.join(u'\n')));
    QVERIFY2(download.exit.succeeded(), qPrintable(download.lines.join(u'\n')));
    // A single file here would name the module that was taken from one of the two folders.
    QCOMPARE(QDir(marks).entryList(QDir::Files), QStringList{});
}

void TestEngineHost::a_bad_request_fails_that_run_alone() {
    EngineHost host;
    QVERIFY(host.wait_ready(_engine, HOST_READY_LIMIT));
    SlowHttpServer server;
    QVERIFY(server.listening());
    QTemporaryDir folder;
    // Declared after the host, the server and the folder, so it is stopped and joined before they
    // are destroyed.
    BackgroundRun running(_engine, download_arguments(server.url(u"/slow.mp4"_s)), &host, folder.path());
    // The download must be under way before the bad requests are sent, or they could not show that
    // a live run is left alone.
    QTRY_VERIFY_WITH_TIMEOUT(server.sending() > 0, 30000);
    const qint64 host_pid = host.host_pid();

    // In turn: a list and a text instead of an object, a number as nonce, broken JSON, a number
    // among the arguments, and a nonce with path characters.
    const QList<QByteArray> requests = {"[1, 2]\n", "\"a text\"\n", "{\"nonce\": 5}\n", "{not json\n",
                                        "{\"nonce\": \"0123456789abcdef\", \"argv\": [1]}\n",
                                        "{\"nonce\": \"../../x\", \"argv\": []}\n"};
    for (const QByteArray& request : requests) {
        const EngineHost::Connection connection = host.connect(_engine, engine_environment().toStringList());
        QVERIFY(connection.fd >= 0);
        // The caller owns the descriptor, and the guard closes it on each pass and when a check
        // returns early.
        const auto closer = qScopeGuard([&connection] { ::close(connection.fd); });
        QCOMPARE(::send(connection.fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL),
                 static_cast<ssize_t>(request.size()));
        // Closed without a run: no pid line, nothing at all.
        pollfd answer{connection.fd, POLLIN, 0};
        // poll also reports a closed connection as an event, so 1 means that the host reacted
        // within ten seconds.
        QCOMPARE(::poll(&answer, 1, 10000), 1);
        char byte = 0;
        // Zero is the end of the stream; a single byte of answer would make it 1.
        QCOMPARE(::read(connection.fd, &byte, 1), ssize_t(0));
    }

    // The same pid shows that the host survived the requests and was not quietly replaced.
    QCOMPARE(host.host_pid(), host_pid);
    QVERIFY(!running.done());
    const Outcome next = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &host);
    QVERIFY(next.hosted);
    QVERIFY(next.exit.succeeded());
    running.stop();
    QTRY_VERIFY_WITH_TIMEOUT(running.done(), 10000);
    QCOMPARE(running.outcome().exit.kind, EngineExit::Kind::Stopped);
}

void TestEngineHost::a_failed_fork_fails_that_run_alone() {
#ifndef QUILL_FAIL_FORK_LIBRARY
    QSKIP("the library that makes a fork fail was not built");
#else
    QTemporaryDir work;
    const QString trigger = QDir(work.path()).filePath(u"fail-next-fork"_s);
    // Set before the host starts, because the dynamic loader reads the variable only when a
    // program is started.
    qputenv("LD_PRELOAD", QUILL_FAIL_FORK_LIBRARY);
    qputenv("QUILL_FAIL_FORK_TRIGGER", QFile::encodeName(trigger));
    const auto restore = qScopeGuard([] {
        qunsetenv("LD_PRELOAD");
        qunsetenv("QUILL_FAIL_FORK_TRIGGER");
    });
    EngineHost host;
    QVERIFY(host.wait_ready(_engine, HOST_READY_LIMIT));
    const qint64 host_pid = host.host_pid();

    // Created once the host is ready, so the failure hits the fork for the next run and not one
    // made while starting up.
    QFile next_fork_fails(trigger);
    QVERIFY(next_fork_fails.open(QIODevice::WriteOnly));
    next_fork_fails.close();
    const Outcome failed = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &host);
    QVERIFY(!QFile::exists(trigger)); // the host's fork failed
    QVERIFY(!failed.hosted);          // and the run started on its own
    QVERIFY(failed.exit.succeeded());

    // A failed fork is no reason to give up the host: the same process serves the next run.
    QCOMPARE(host.host_pid(), host_pid);
    const Outcome next = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &host);
    QVERIFY(next.hosted);
    QVERIFY(next.exit.succeeded());
    host.stop();
#endif
}

void TestEngineHost::a_changed_engine_drains_the_old_host() {
    QTemporaryDir work;
    // The engine file is changed below, so this test needs a copy of its own and leaves the
    // installed launcher alone.
    const QString launcher = write_launcher(work.path());
    QVERIFY(!launcher.isEmpty());
    EngineHost host;
    QVERIFY(host.wait_ready(launcher, HOST_READY_LIMIT));
    const qint64 old_host = host.host_pid();
    constexpr qint64 SIZE = 480 * 1024; // about three seconds from the slow server
    SlowHttpServer server(SIZE);
    QVERIFY(server.listening());
    QTemporaryDir folder;
    BackgroundRun download(launcher, download_arguments(server.url(u"/slow.mp4"_s)), &host, folder.path());
    // Without a live run the old host would have nothing to finish, and the count of draining
    // hosts below could already be 0.
    QTRY_VERIFY_WITH_TIMEOUT(server.sending() > 0, 30000);

    // A package update replaces the engine file while the download goes on.
    QFile file(launcher);
    // Appending a comment changes the file but not what it does, so both versions behave alike.
    QVERIFY(file.open(QIODevice::Append));
    file.write("# updated\n");
    file.close();
    const Outcome next = run_engine(launcher, {u"--ignore-config"_s, u"--version"_s}, &host);
    QVERIFY(next.exit.succeeded());
    // The new run noticed the changed file and set the old host aside, which still has the
    // download to finish.
    QCOMPARE(host.draining_hosts(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(download.done(), 60000);
    QVERIFY(download.outcome().hosted);
    QVERIFY2(download.outcome().exit.succeeded(), qPrintable(download.outcome().lines.join(u'\n')));
    // The full 491520 bytes arrived, so retiring the host did not cut the download short.
    QCOMPARE(QFileInfo(QDir(folder.path()).filePath(u"slow.mp4"_s)).size(), SIZE);
    // The old host ends once its run has ended; the new one serves the new engine.
    QTRY_COMPARE_WITH_TIMEOUT(host.draining_hosts(), 0, 10000);
    // The old process must be collected as well, not just dropped from the count.
    QTRY_VERIFY_WITH_TIMEOUT(is_collected(old_host), 10000);
    QVERIFY(host.wait_ready(launcher, HOST_READY_LIMIT));
    QVERIFY(host.host_pid() != old_host);
    host.stop();
}

void TestEngineHost::a_silent_host_is_replaced_and_the_run_starts_cold() {
    EngineHost host;
    QVERIFY(host.wait_ready(_engine, HOST_READY_LIMIT));
    const qint64 stuck = host.host_pid();
    // A stopped process is alive but answers nothing, unlike a killed one, whose end can be
    // noticed at once.
    QCOMPARE(::kill(static_cast<pid_t>(stuck), SIGSTOP), 0);
    const Outcome outcome = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &host);
    QVERIFY(!outcome.hosted);
    QVERIFY(outcome.exit.succeeded());
    // Checked without retrying: the stuck host has to be gone already when the run returns.
    QVERIFY(is_collected(stuck));
    QVERIFY(host.wait_ready(_engine, HOST_READY_LIMIT));
    QVERIFY(host.host_pid() != stuck);
    host.stop();
}

void TestEngineHost::a_finished_run_stays_finished_when_the_host_dies() {
    EngineHost host;
    QVERIFY(host.wait_ready(_engine, HOST_READY_LIMIT));
    const qint64 host_pid = host.host_pid();
    constexpr qint64 SIZE = 160 * 1024; // about a second from the slow server
    SlowHttpServer server(SIZE);
    QVERIFY(server.listening());
    QTemporaryDir folder;
    bool killed = false;
    // The host goes as soon as the run is under way; the run itself goes on to its end.
    const Outcome outcome =
        run_engine(_engine, download_arguments(server.url(u"/slow.mp4"_s)), &host, folder.path(), [&](const QStringList&) {
            // Killed once, when the first bytes are on their way. The flag is set only if the
            // signal was delivered, and it is checked afterwards so the test cannot pass without
            // it.
            if (!killed && server.sending() > 0) {
                killed = ::kill(static_cast<pid_t>(host_pid), SIGKILL) == 0;
            }
            // Never asks for a stop; the callback serves only to watch the run and pick the
            // moment.
            return false;
        });
    QVERIFY(killed);
    QVERIFY(outcome.hosted);
    // The exit status must still be known as a success although the process that forked the run no
    // longer exists.
    QVERIFY2(outcome.exit.succeeded(), qPrintable(outcome.lines.join(u'\n')));
    QCOMPARE(QFileInfo(QDir(folder.path()).filePath(u"slow.mp4"_s)).size(), SIZE);
    host.stop();
}

void TestEngineHost::an_idle_host_is_collected_when_it_ends() {
    // A limit of one second in place of the default, and no run is ever given to this host, so it
    // ends by itself soon.
    EngineHost host(std::chrono::seconds(1));
    QVERIFY(host.wait_ready(_engine, HOST_READY_LIMIT));
    const qint64 host_pid = host.host_pid();
    // A zombie would still have its /proc entry, so this waits for the application to collect the
    // process, not only for its end.
    QTRY_VERIFY_WITH_TIMEOUT(is_collected(host_pid), 15000);
    // The thread that collected it forgets it right after.
    QTRY_COMPARE_WITH_TIMEOUT(host.host_pid(), 0, 5000);
}

// Provides a QCoreApplication for the tests without needing a display.
QTEST_GUILESS_MAIN(TestEngineHost)
#include "test_engine_host.moc"
