// Cost of the engine adapter against the engine run by hand, on the local test site:
// - an analysis through extract_with_fallback against a bare `yt-dlp -J` of the same page;
// - the whole cycle of one link (its background analysis in the pool, then the download run)
//   against the bare download command for the same format;
// - the same with the button pressed at once (analysis and run side by side);
// - the download run alone, once the analysis is done (what the user waits for after pressing
//   the button), against the same bare command.
// The engine's own start dominates a cold run. When the engine is a Python program, runs are
// forks of the warm engine host, which loaded the engine before the measurements; the bare
// commands start it cold, as a user typing them would. QUILLMERE_ENGINE_HOST=0 measures the
// adapter with cold starts too. The ratios of the medians show what the adapter adds or saves.
#include "queue/analysis_pool.h"
#include "queue/choices.h"
#include "queue/download_run.h"
#include "engine/engine_host.h"
#include "engine/media_engine.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <vips/vips8>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

struct EngineBench {
    TempHome home;
    TestSite site;
    std::shared_ptr<WorkerQueue> events = std::make_shared<WorkerQueue>();
    std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>();
    std::shared_ptr<MediaEngine> engine;
    QString engine_path;
};

EngineBench* bench = nullptr;

// CPU time of the warm engine host and of the runs it has collected, in milliseconds.
double host_cpu_ms() {
    const qint64 pid = EngineHost::shared().host_pid();
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QByteArray text = stat.readAll();
    // After "(name) ": state is field 3, utime, stime, cutime and cstime are fields 14 to 17.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int FIRST = 14 - 3;
    if (fields.size() < FIRST + 4) {
        return 0.0;
    }
    double ticks = 0;
    for (int i = FIRST; i < FIRST + 4; ++i) {
        ticks += fields[i].toDouble();
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of this process and of the children it waited for (the engines, and FFmpeg under
// them), plus the warm host's, in milliseconds: a steadier measure than wall time on a busy
// machine.
double process_cpu_ms() {
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime) + host_cpu_ms();
}

// Records the CPU time of one repetition as its "cpu_ms" counter.
class CpuCounter {
public:
    explicit CpuCounter(benchmark::State& state) : _state(state), _start(process_cpu_ms()) {}
    ~CpuCounter() { _state.counters["cpu_ms"] = process_cpu_ms() - _start; }
    CpuCounter(const CpuCounter&) = delete;
    CpuCounter& operator=(const CpuCounter&) = delete;

private:
    benchmark::State& _state;
    double _start;
};

void drain(WorkerQueue& events) {
    while (events.try_take()) {
    }
}

bool run_by_hand(const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    process.start(bench->engine_path, arguments);
    process.waitForFinished(-1);
    if (out != nullptr) {
        *out = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BM_analysis(benchmark::State& state) {
    const CpuCounter cpu(state);
    for (auto _ : state) {
        const ExtractResult result = bench->engine->extract_with_fallback(bench->site.page_url(), false,
                                                                          u"best"_s, std::nullopt, true);
        benchmark::DoNotOptimize(result.info);
        drain(*bench->events);
    }
}

void BM_bare_analysis(benchmark::State& state) {
    const CpuCounter cpu(state);
    for (auto _ : state) {
        QByteArray out;
        const bool ok = run_by_hand({u"--ignore-config"_s, u"--no-playlist"_s, u"-J"_s, u"--"_s, bench->site.page_url()}, &out);
        const auto info = MediaInfo::parse(out.begin(), out.end(), nullptr, false);
        if (!ok || !info.is_object()) {
            state.SkipWithError("the engine failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
}

// The background analysis of a freshly added link, as the pool does it; gives its metadata.
MediaInfoPtr analyse_in_pool() {
    {
        AnalysisPool pool(bench->engine, bench->events);
        pool.analyze(1, bench->site.page_url(), u"#203040"_s);
        while (pool.pending() > 0) {
            QThread::msleep(5);
        }
    }
    MediaInfoPtr info;
    while (auto event = bench->events->try_take()) {
        if (const auto* ready = std::get_if<QualitiesReady>(&*event)) {
            info = ready->info;
        }
    }
    return info;
}

// The download run of one link, starting from that metadata as the window hands it over.
bool download_in_run(const MediaInfoPtr& known_info) {
    QTemporaryDir folder;
    bench->settings->update([&](SettingsSnapshot& s) { s.download_dir = folder.path(); });
    RunEntry entry{0, 1, bench->site.page_url(), u"720p_or_less"_s, u"mp4"_s};
    entry.known_info = known_info;
    DownloadRun(bench->engine, bench->events, bench->settings).run({entry});
    bool done = false;
    while (auto event = bench->events->try_take()) {
        done = done || std::holds_alternative<DownloadDone>(*event);
    }
    return done;
}

// From adding the link to the file: the analysis, then the run.
void BM_link_cycle(benchmark::State& state) {
    const CpuCounter cpu(state);
    for (auto _ : state) {
        const MediaInfoPtr info = analyse_in_pool();
        if (!info || !download_in_run(info)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

// The button pressed as soon as the link is added: the analysis and the run side by side, the
// run reading the page itself; until both are done.
void BM_link_cycle_at_once(benchmark::State& state) {
    const CpuCounter cpu(state);
    for (auto _ : state) {
        AnalysisPool pool(bench->engine, bench->events);
        pool.analyze(1, bench->site.page_url(), u"#203040"_s);
        const bool done = download_in_run(nullptr);
        while (pool.pending() > 0) {
            QThread::msleep(5);
        }
        drain(*bench->events);
        if (!done) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

// What the user waits for after pressing the button, the analysis being done.
void BM_run_after_analysis(benchmark::State& state) {
    const MediaInfoPtr info = analyse_in_pool();
    const CpuCounter cpu(state);
    for (auto _ : state) {
        if (!info || !download_in_run(info)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

void BM_bare_download(benchmark::State& state) {
    const CpuCounter cpu(state);
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString output = QDir(folder.path()).filePath(u"%(title).150B [%(id)s].%(ext)s"_s);
        if (!run_by_hand({u"--ignore-config"_s, u"--no-playlist"_s, u"-f"_s,
                          quality_format(u"720p_or_less"_s, u"best"_s), u"--merge-output-format"_s, u"mp4"_s,
                          u"-o"_s, output, u"--"_s, bench->site.page_url()})) {
            state.SkipWithError("the engine failed");
            break;
        }
    }
}

BENCHMARK(BM_analysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(11);
BENCHMARK(BM_bare_analysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(11);
BENCHMARK(BM_link_cycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_link_cycle_at_once)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_run_after_analysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_bare_download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

// Prints as usual and keeps the medians for the ratios at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (const auto cpu = run.counters.find("cpu_ms"); cpu != run.counters.end()) {
                    cpu_medians[run.run_name.function_name] = cpu->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> cpu_medians;
};

void print_ratio(const MedianReporter& reporter, const char* ours, const char* bare, double target) {
    const auto ratio = [&](const std::map<std::string, double>& medians) {
        const auto a = medians.find(ours);
        const auto b = medians.find(bare);
        return a != medians.end() && b != medians.end() && b->second > 0 ? a->second / b->second : -1.0;
    };
    std::printf("median ratio %s / %s: wall %.3f, cpu %.3f (target <= %.2f)\n", ours, bare,
                ratio(reporter.medians), ratio(reporter.cpu_medians), target);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (VIPS_INIT(argv[0]) != 0) {
        return 1;
    }
    // Interleave the repetitions, so that a change of machine load between them does not show
    // up as a difference. Given first, so that a flag on the command line still wins.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], interleave.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());

    EngineBench state;
    if (!state.site.ready()) {
        std::fprintf(stderr, "test site: %s\n", qPrintable(state.site.error()));
        return 1;
    }
    state.engine_path = QStandardPaths::findExecutable(u"yt-dlp"_s);
    if (state.engine_path.isEmpty()) {
        std::fprintf(stderr, "yt-dlp is not installed\n");
        return 1;
    }
    state.settings->update([&](SettingsSnapshot& s) {
        s.cookies_mode = u"sin_cookies"_s;
        s.download_dir = state.home.path();
    });
    state.engine = std::make_shared<MediaEngine>(state.engine_path, state.events, state.settings);
    bench = &state;
    // Warm-up: the engine host, caches, the site's files in the page cache.
    if (qEnvironmentVariable("QUILLMERE_ENGINE_HOST") != u"0"_s &&
        !EngineHost::shared().wait_ready(state.engine_path, std::chrono::minutes(1))) {
        std::fprintf(stderr, "the engine host did not start; runs are cold\n");
    }
    state.engine->extract_with_fallback(state.site.page_url(), false, u"best"_s, std::nullopt, true);
    drain(*state.events);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_ratio(reporter, "BM_analysis", "BM_bare_analysis", 1.03);
    print_ratio(reporter, "BM_link_cycle", "BM_bare_download", 1.10);
    print_ratio(reporter, "BM_link_cycle_at_once", "BM_bare_download", 1.10);
    print_ratio(reporter, "BM_run_after_analysis", "BM_bare_download", 1.10);
    return 0;
}
