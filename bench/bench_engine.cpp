// Cost of the engine adapter: analysing the local test page through extract_with_fallback
// against starting the very same engine command by hand with QProcess. The engine's own start
// dominates both; the ratio of the medians shows what the adapter adds on top.
#include "queue/media_engine.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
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
    QStringList by_hand_arguments;
};

EngineBench* bench = nullptr;

void drain(WorkerQueue& events) {
    while (events.try_take()) {
    }
}

void BM_extract_with_fallback(benchmark::State& state) {
    for (auto _ : state) {
        const ExtractResult result = bench->engine->extract_with_fallback(bench->site.page_url(), false,
                                                                          u"best"_s, std::nullopt, true);
        benchmark::DoNotOptimize(result.info);
        drain(*bench->events);
    }
}

void BM_engine_by_hand(benchmark::State& state) {
    for (auto _ : state) {
        QProcess process;
        process.start(bench->engine_path, bench->by_hand_arguments);
        process.waitForFinished(-1);
        const QByteArray out = process.readAllStandardOutput();
        const auto info = MediaInfo::parse(out.begin(), out.end(), nullptr, false);
        if (process.exitCode() != 0 || !info.is_object()) {
            state.SkipWithError("the engine failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
}

BENCHMARK(BM_extract_with_fallback)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(11);
BENCHMARK(BM_engine_by_hand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(11);

// Prints as usual and keeps the medians for the ratio at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Interleave the repetitions of both benchmarks, so that a change of machine load between
    // them does not show up as a difference.
    // Given first, so that a flag on the command line still wins.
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
    // The same command the adapter runs. The installed engine does not list --js-runtimes, so
    // the adapter leaves it out too (checked by the warm-up below, which learns the option list).
    state.by_hand_arguments = engine_arguments(state.engine->build_opts(false), state.site.page_url(),
                                               /*accepts_js_runtimes=*/false);
    bench = &state;
    // Warm-up: caches, the engine's option list, the site's files in the page cache.
    state.engine->extract_with_fallback(state.site.page_url(), false, u"best"_s, std::nullopt, true);
    drain(*state.events);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto adapter = reporter.medians.find("BM_extract_with_fallback");
    const auto by_hand = reporter.medians.find("BM_engine_by_hand");
    if (adapter != reporter.medians.end() && by_hand != reporter.medians.end() && by_hand->second > 0) {
        std::printf("median ratio adapter / by hand: %.3f (target <= 1.05)\n",
                    adapter->second / by_hand->second);
    }
    return 0;
}
