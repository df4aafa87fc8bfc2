/*
 * Checks which engine programs the warm host accepts, and that a run it serves ends, prints and
 * stops like one started cold. run_engine is the common path: it runs one EngineProcess with or
 * without a host and gathers exit, output lines and the hosted flag in an Outcome. One EngineHost
 * serves the whole class, so tests that need it call host_ready first, and the test that kills it
 * waits for the replacement before it ends. cleanupTestCase stops the host after the last test.
 */
#include "queue/engine_host.h"
#include "queue/engine_process.h"
#include "support/slow_http_server.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QtTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// Upper limit for one wait_ready call, both at the first start and after the host was killed.
constexpr std::chrono::seconds HOST_READY_LIMIT{60};

// The result of one run. Tests check hosted because a run with a host set can still go cold, and
// comparing two cold runs would prove nothing about the host.
struct Outcome {
    EngineExit exit;
    QStringList lines;
    bool hosted = false;
};

// A null host gives a cold run. stop is asked with the lines collected so far; when it is left
// empty, the run goes on until the engine ends by itself.
Outcome run_engine(const QString& engine, const QStringList& arguments, EngineHost* host,
                   const QString& folder = {}, const std::function<bool(const QStringList&)>& stop = {}) {
    Outcome outcome;
    EngineProcess process(engine, arguments);
    process.set_warm_host(host);
    process.set_working_directory(folder);
    // fromUtf8 copies each line, since the view does not own its bytes. The second lambda tests
    // stop before calling it, because calling an empty std::function throws.
    outcome.exit = process.run([&](QByteArrayView line) { outcome.lines << QString::fromUtf8(line); },
                               [&] { return stop && stop(outcome.lines); });
    outcome.hosted = process.was_hosted();
    return outcome;
}

// Gone, or a zombie waiting for its parent to collect it.
bool has_ended(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or brackets, so the search
    // starts from the last ')'. In "42 (a) b) Z 1" that is index 8, and the state letter Z is at
    // index 10.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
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
    void hosted_download_writes_into_its_folder();
    void stopping_a_hosted_run_ends_its_group();
    void a_host_that_dies_is_replaced();

private:
    bool host_ready();

    // Declared first and so destroyed last, after the host and the site.
    std::unique_ptr<TempHome> _home;
    std::unique_ptr<TestSite> _site;
    QString _engine;
    EngineHost _host;
};

void TestEngineHost::initTestCase() {
    _home = std::make_unique<TempHome>();
    _engine = QStandardPaths::findExecutable(u"yt-dlp"_s);
    QVERIFY2(!_engine.isEmpty(), "yt-dlp is not installed");
    _site = std::make_unique<TestSite>();
    QVERIFY2(_site->ready(), qPrintable(_site->error()));
}

// Ends the host while the home and the site still exist; they go only with the test object.
void TestEngineHost::cleanupTestCase() {
    _host.stop();
}

// Tests that use the host begin with this call, so each can also be run alone or in another order.
bool TestEngineHost::host_ready() {
    return _host.wait_ready(_engine, HOST_READY_LIMIT);
}

// Each row is the whole content of an engine file, and whether python_for must find an interpreter
// for it.
void TestEngineHost::hosts_python_engines_only_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hosted");
    const QByteArray launcher = "import re\nimport sys\nfrom yt_dlp import main\nsys.exit(main())\n";
    QByteArray zipapp = "#!/usr/bin/env python3\nPK\x03\x04 archive members";
    // A zipapp is a ZIP archive behind an interpreter line. The end record is 4 + 18 = 22 bytes,
    // the smallest ZIP allows; what stands before it is only a header mark and plain text, not
    // real members.
    zipapp.append(QByteArray("PK\x05\x06", 4)).append(QByteArray(18, '\0'));
    QTest::newRow("launcher script") << QByteArray("#!/usr/bin/python3\n" + launcher) << true;
    QTest::newRow("launcher found through env") << QByteArray("#!/usr/bin/env python3\n" + launcher) << true;
    QTest::newRow("zipapp") << zipapp << true;
    // The launcher text is the same as in the accepted rows; the -I on the interpreter line alone
    // turns the answer to false.
    QTest::newRow("interpreter options") << QByteArray("#!/usr/bin/python3 -I\n" + launcher) << false;
    QTest::newRow("other Python program") << QByteArray("#!/usr/bin/python3\nprint('hello')\n") << false;
    QTest::newRow("shell wrapper") << QByteArray("#!/bin/sh\nexec python3 -m yt_dlp \"$@\"\n") << false;
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and E is one. The length 7 counts 1 + 3 + 3 bytes.
    QTest::newRow("no interpreter line") << QByteArray("\x7f" "ELF\x02\x01\x01", 7) << false;
}

void TestEngineHost::hosts_python_engines_only() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hosted);
    QTemporaryDir folder;
    // Every row uses the same file name, so only the content can make the difference.
    QFile file(folder.filePath(u"yt-dlp"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // python_for gets just the name and must find the content on disk, while QFile may hold it in
    // its buffer until the close.
    file.close();
    QCOMPARE(EngineHost::python_for(file.fileName()).has_value(), hosted);
    // The fake engine is a program of its own: never hosted.
    QVERIFY(!EngineHost::python_for(fake_engine_path()));
}

void TestEngineHost::hosted_runs_behave_as_cold_runs() {
    QVERIFY(host_ready());
    const QStringList analysis = {u"--ignore-config"_s, u"--no-playlist"_s, u"-J"_s, u"--"_s, _site->page_url()};
    // An option yt-dlp does not know, so the comparison also covers a refused command line and its
    // exit code.
    const QStringList wrong = {u"--ignore-config"_s, u"--no-such-option"_s};
    for (const QStringList& arguments : {analysis, wrong}) {
        const Outcome warm = run_engine(_engine, arguments, &_host);
        const Outcome cold = run_engine(_engine, arguments, nullptr);
        QVERIFY(warm.hosted);
        QVERIFY(!cold.hosted);
        QCOMPARE(warm.exit.kind, cold.exit.kind);
        QCOMPARE(warm.exit.code, cold.exit.code);
        // The sizes must match before the loop, which uses the index of a warm line to read the
        // cold one.
        QCOMPARE(warm.lines.size(), cold.lines.size());
        // The same messages, and the same metadata line but for the engine's timing fields.
        for (qsizetype i = 0; i < warm.lines.size(); ++i) {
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

void TestEngineHost::hosted_download_writes_into_its_folder() {
    QVERIFY(host_ready());
    QTemporaryDir folder;
    // The -o template names no folder, so clip.mp4 appears in the temporary folder only if the
    // hosted run really works there.
    const Outcome outcome =
        run_engine(_engine,
                   {u"--ignore-config"_s, u"--no-playlist"_s, u"-f"_s, u"bv*[height<=360]+ba"_s,
                    u"--merge-output-format"_s, u"mp4"_s, u"-o"_s, u"clip.%(ext)s"_s, u"--"_s, _site->page_url()},
                   &_host, folder.path());
    QVERIFY(outcome.hosted);
    QVERIFY2(outcome.exit.succeeded(), qPrintable(outcome.lines.join(u'\n')));
    // QFileInfo gives size 0 for a file that does not exist, so this covers a missing file as well
    // as an empty one.
    QVERIFY(QFileInfo(folder.filePath(u"clip.mp4"_s)).size() > 0);
}

void TestEngineHost::stopping_a_hosted_run_ends_its_group() {
    QVERIFY(host_ready());
    SlowHttpServer server;
    QVERIFY(server.listening());
    QTemporaryDir folder;
    QElapsedTimer clock;
    clock.start();
    // Stops once the server is sending, so the stop falls in the middle of a transfer. The 30
    // second limit ends a run that never gets that far.
    const Outcome outcome = run_engine(
        _engine, {u"--ignore-config"_s, u"--newline"_s, u"-o"_s, u"slow.%(ext)s"_s, u"--"_s, server.url(u"/slow.mp4"_s)},
        &_host, folder.path(), [&](const QStringList&) { return server.sending() > 0 || clock.elapsed() > 30000; });
    QVERIFY(outcome.hosted);
    QCOMPARE(outcome.exit.kind, EngineExit::Kind::Stopped);
    // The server may notice the closed connection only after run has returned, so the count is
    // polled for up to ten seconds.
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
    // SIGKILL cannot be caught, so the host gets no chance to tidy up or say goodbye.
    QCOMPARE(::kill(static_cast<pid_t>(host_pid), SIGKILL), 0);
    // kill returns before the process is gone; without this wait the next run could still meet the
    // old host.
    QTRY_VERIFY(has_ended(host_pid));
    // Runs go on, cold until the new host is ready, then hosted again.
    const Outcome during = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &_host);
    // hosted is left unchecked, since it depends on how soon the replacement is ready. Success is
    // required either way.
    QVERIFY(during.exit.succeeded());
    QVERIFY(host_ready());
    // A new pid proves that host_ready did not simply accept the killed host.
    QVERIFY(_host.host_pid() != host_pid);
    const Outcome after = run_engine(_engine, {u"--ignore-config"_s, u"--version"_s}, &_host);
    QVERIFY(after.hosted);
    QVERIFY(after.exit.succeeded());
}

QTEST_GUILESS_MAIN(TestEngineHost)
#include "test_engine_host.moc"
