// A worker floods the activity log with 200,000 lines between two pump passes. What matters is
// the longest pass (the window cannot paint meanwhile; a frame is about 16 ms) and how long the
// whole flood takes to show.
#include "base/activity_log.h"
#include "base/app_paths.h"
#include "ui/window/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace {

AppOptions no_engine() {
    AppOptions options;
    options.locate_engine = false;
    return options;
}

// CPU time of this thread: the machine may be shared, and waiting for a core is not our cost.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

void BM_log_flood_200000_lines(benchmark::State& state) {
    App app(no_engine());
    QCoreApplication::processEvents();
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < lines; ++i) {
            app.worker_queue->post(
                LogEvent{make_log_line(u"[download]  42.0% of ~ 12.34MiB at  1.23MiB/s ETA 00:07 (frag %1/400)"_s.arg(i),
                                       QTime::currentTime())});
        }
        state.ResumeTiming();
        qint64 longest = 0;
        double longest_cpu = 0.0;
        int passes = 0;
        QString last;
        do {
            QElapsedTimer pass;
            pass.start();
            const double cpu_before = thread_cpu_ms();
            app.process_queue();
            longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu_before);
            longest = std::max(longest, pass.elapsed());
            ++passes;
            last = app.w.log_box->document()->lastBlock().previous().text();
        } while (!app.worker_queue->empty() || !last.endsWith(u"(frag %1/400)"_s.arg(lines - 1)));
        state.counters["longest_pass_ms"] = static_cast<double>(longest);
        state.counters["longest_pass_cpu_ms"] = longest_cpu;
        state.counters["passes"] = passes;
    }
}

} // namespace

BENCHMARK(BM_log_flood_200000_lines)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("LOCALAPPDATA", home.path().toUtf8());
    QApplication qapp(argc, argv);
    set_app_edition(u"premium"_s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
