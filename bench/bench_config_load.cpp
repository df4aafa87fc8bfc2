// Loading and saving a settings file that carries many keys of its own: the time per key must stay
// flat as the file grows (linear load), and a hostile file nested 100,000 levels deep is refused
// at once.
//
// Run: bench_config_load --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "base/app_paths.h"
#include "settings/config_store.h"
#include "support/temp_home.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

void write_settings(const QByteArray& text) {
    QDir().mkpath(user_config_dir());
    QFile file(config_path());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::abort();
    }
}

QByteArray many_keys(qint64 keys) {
    QByteArray text = "{";
    for (qint64 i = 0; i < keys; ++i) {
        text += "\"key" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ", ";
    }
    return text + "\"language\": \"en\"}";
}

void BM_load_many_keys(benchmark::State& state) {
    const TempHome home;
    write_settings(many_keys(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_config());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_load_many_keys)->RangeMultiplier(10)->Range(1000, 100'000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_save_many_keys(benchmark::State& state) {
    const TempHome home;
    write_settings(many_keys(state.range(0)));
    const ConfigRecord record = load_config();
    for (auto _ : state) {
        benchmark::DoNotOptimize(save_config(record));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_save_many_keys)->RangeMultiplier(10)->Range(1000, 100'000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_refuse_deep_nesting(benchmark::State& state) {
    const TempHome home;
    write_settings("{\"x\": " + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}");
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_config_checked());
    }
}
BENCHMARK(BM_refuse_deep_nesting)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
