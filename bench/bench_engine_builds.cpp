// Start-up of the engine builds an update can install on Linux, with the same yt-dlp code:
// - Debian's launcher script (/usr/bin/yt-dlp) started cold;
// - a zipapp made from Debian's yt_dlp package (the shape of the release's "yt-dlp" file)
//   started cold;
// - the same zipapp served by the warm engine host (a fork of a process that loaded it).
// Each for `--version` (the bare start) and for `-J` of the local test site's page (one
// analysis). The frozen builds (yt-dlp_linux, the Windows one-file and folder builds) are not
// in Debian and cannot be fetched here: they are not measured.
#include "engine/engine_host.h"
#include "engine/engine_process.h"
#include "support/engine_zipapp.h"
#include "support/test_site.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

struct BuildsBench {
    TestSite site;
    QTemporaryDir work;
    QString launcher;
    QString zipapp;
    EngineHost host;
};

BuildsBench* bench = nullptr;

QStringList arguments_for(int64_t what) {
    if (what == 0) {
        return {u"--version"_s};
    }
    return {u"--ignore-config"_s, u"--no-playlist"_s, u"-J"_s, u"--"_s, bench->site.page_url()};
}

// One run of `engine`, through `host` when given; false when it failed or was not served as asked.
bool run_once(const QString& engine, const QStringList& arguments, EngineHost* host) {
    EngineProcess process(engine, arguments);
    process.set_warm_host(host);
    qsizetype bytes = 0;
    const EngineExit exit = process.run([&bytes](QByteArrayView line) { bytes += line.size(); });
    return exit.succeeded() && bytes > 0 && process.was_hosted() == (host != nullptr);
}

void measure(benchmark::State& state, const QString& engine, EngineHost* host) {
    const QStringList arguments = arguments_for(state.range(0));
    for (auto _ : state) {
        if (!run_once(engine, arguments, host)) {
            state.SkipWithError("the engine failed");
            break;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "--version" : "-J local page");
}

void BM_debian_launcher_cold(benchmark::State& state) {
    measure(state, bench->launcher, nullptr);
}

void BM_zipapp_cold(benchmark::State& state) {
    measure(state, bench->zipapp, nullptr);
}

void BM_zipapp_warm_host(benchmark::State& state) {
    measure(state, bench->zipapp, &bench->host);
}

BENCHMARK(BM_debian_launcher_cold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_zipapp_cold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_zipapp_warm_host)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], interleave.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());

    BuildsBench state;
    if (!state.site.ready()) {
        std::fprintf(stderr, "test site: %s\n", qPrintable(state.site.error()));
        return 1;
    }
    state.launcher = QStandardPaths::findExecutable(u"yt-dlp"_s);
    const std::optional<QString> python =
        state.launcher.isEmpty() ? std::nullopt : EngineHost::python_for(state.launcher);
    if (!python) {
        std::fprintf(stderr, "Debian's yt-dlp (a Python launcher) is not installed\n");
        return 1;
    }
    // Compressed and started through env, as the release's zipapp is.
    state.zipapp = build_engine_zipapp(state.work.path(), *python, u"/usr/bin/env python3"_s, true);
    if (state.zipapp.isEmpty() || !EngineHost::python_for(state.zipapp)) {
        std::fprintf(stderr, "the zipapp could not be made\n");
        return 1;
    }
    if (!state.host.wait_ready(state.zipapp, std::chrono::minutes(1))) {
        std::fprintf(stderr, "the engine host did not take the zipapp\n");
        return 1;
    }
    bench = &state;
    // Warm-up: the page cache holds the engines and the site's files.
    for (const QString& engine : {state.launcher, state.zipapp}) {
        run_once(engine, arguments_for(1), nullptr);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    state.host.stop();
    return 0;
}
