// Start-up and idle cost of the real executable under a private Xvfb display, with no self-check:
// - start-up to the first mapped window, against a bare Qt window (a QWidget of the same size
//   shown by this very program), runs alternated so machine load hits both alike, medians of 15;
//   the start-up is timed on the test program with hooks (the shipped start-up and window, plus
//   --hook-exit-when-shown, which ends it once its window is on screen);
// - CPU used by the idle window over 30 s with the LED effect on, and with it off and no links;
// - resident memory of the idle window a few seconds after start.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QString executable() {
    const QString path = qEnvironmentVariable("QUILL_APP_PATH");
    return path.isEmpty() ? QStringLiteral(QUILL_SOURCE_DIR "/build/app/quillmere") : path;
}

QString hooked_executable() {
    const QString path = qEnvironmentVariable("QUILL_HOOKED_APP_PATH");
    return path.isEmpty() ? QStringLiteral(QUILL_SOURCE_DIR "/build/tests/programs/hooked_app/quill_hooked_app") : path;
}

// The bare window: what any Qt program pays to show a window of the same size.
class ExitWhenExposed : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return false;
    }
};

int run_bare_window(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1240, 880);
    window.show();
    window.windowHandle()->installEventFilter(new ExitWhenExposed(window.windowHandle()));
    return QApplication::exec();
}

// One private X display for the whole run.
class Display {
public:
    Display() {
        _xvfb.start(u"Xvfb"_s, {u":97"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s, u"tcp"_s});
        _ok = _xvfb.waitForStarted(5000);
        QThread::msleep(500); // the display needs a moment before clients can connect
    }
    ~Display() {
        _xvfb.terminate();
        _xvfb.waitForFinished(5000);
    }
    [[nodiscard]] bool ok() const { return _ok; }

    QProcessEnvironment environment(const QString& home) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, u":97"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"HOME"_s, home);
        env.insert(u"LOCALAPPDATA"_s, home);
        return env;
    }

private:
    QProcess _xvfb;
    bool _ok = false;
};

Display& display() {
    static Display instance;
    return instance;
}

// Milliseconds from start to the first exposed window, or -1. The program ends itself there.
double time_to_window(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        return -1.0;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_startup_against_bare_window(benchmark::State& state) {
    if (!display().ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    QTemporaryDir home;
    const QProcessEnvironment env = display().environment(home.path());
    QProcessEnvironment bare_env = env;
    bare_env.insert(u"QUILL_BARE_WINDOW"_s, u"1"_s);
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> app_times;
    std::vector<double> bare_times;
    for (auto _ : state) {
        const double bare = time_to_window(self, {}, bare_env);
        const double app = time_to_window(hooked_executable(), {u"--hook-exit-when-shown"_s}, env);
        if (bare < 0.0 || app < 0.0) {
            state.SkipWithError("a window did not show");
            return;
        }
        bare_times.push_back(bare);
        app_times.push_back(app);
        state.SetIterationTime(app / 1000.0);
    }
    // Medians: one start slowed down by the machine moves a mean of a few runs a lot.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    };
    state.counters["app_ms"] = median(app_times);
    state.counters["bare_ms"] = median(bare_times);
    state.counters["ratio"] = median(app_times) / median(bare_times);
}

// Clock ticks of CPU (user + system) a process has used so far.
long long cpu_ticks(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold blanks) start past its closing bracket.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

double resident_mb(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1.0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1.0;
}

// Starts the window with the LED effect as asked, lets it settle, then watches it for a while.
void idle_window(benchmark::State& state, bool led_on, int seconds) {
    if (!display().ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    QTemporaryDir home;
    const QString config_dir = home.path() + u"/Orlume/Quillmere"_s;
    QDir().mkpath(config_dir);
    QFile config(config_dir + u"/config.json"_s);
    if (!config.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    config.write(led_on ? R"({"led_effect": true})" : R"({"led_effect": false})");
    config.close();
    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(display().environment(home.path()));
        app.start(executable(), {});
        if (!app.waitForStarted(10000)) {
            state.SkipWithError("the application did not start");
            return;
        }
        QThread::sleep(5); // shown, background composed, libvips started
        const qint64 pid = app.processId();
        const double rss = resident_mb(pid);
        const long long before = cpu_ticks(pid);
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(static_cast<unsigned long>(seconds));
        const long long after = cpu_ticks(pid);
        const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
        app.kill();
        app.waitForFinished(5000);
        if (before < 0 || after < 0) {
            state.SkipWithError("cannot read the process's CPU time");
            return;
        }
        const double cpu = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["idle_rss_mb"] = rss;
        state.SetIterationTime(wall);
    }
}

void BM_idle_cpu_led_on(benchmark::State& state) { idle_window(state, true, 30); }
void BM_idle_cpu_led_off_no_links(benchmark::State& state) { idle_window(state, false, 30); }

} // namespace

BENCHMARK(BM_startup_against_bare_window)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();
BENCHMARK(BM_idle_cpu_led_on)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_idle_cpu_led_off_no_links)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QUILL_BARE_WINDOW")) {
        return run_bare_window(argc, argv);
    }
    // QProcess and the clock need a core application; no window is shown by this side.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
