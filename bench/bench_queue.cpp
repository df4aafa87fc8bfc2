// Queue costs with a thousand links: adding them, one full row rebuild, and one pump pass that
// applies a thousand row updates (which must cost a single rebuild).
#include "core/app_paths.h"
#include "ui/app.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

AppOptions no_engine() {
    AppOptions options;
    options.locate_engine = false;
    return options;
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void fill(App& app, int n) {
    for (int i = 0; i < n; ++i) {
        app.add_url(u"https://media.example/watch?v="_s + QString::number(i));
    }
    settle();
}

void BM_add_1000_links(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<App>(no_engine());
        settle();
        state.ResumeTiming();
        fill(*app, 1000);
        state.PauseTiming();
        app.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_refresh_1000_rows(benchmark::State& state) {
    App app(no_engine());
    fill(app, 1000);
    for (auto _ : state) {
        app.refresh_queue_ui();
        settle();
    }
}

void BM_pump_pass_1000_row_updates(benchmark::State& state) {
    App app(no_engine());
    fill(app, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) {
            app.worker_queue->post(QueueRowUpdate{i, i % 2 ? u"descargando"_s : u"analizando"_s, {}, {}, {}});
        }
        const int before = app.queue_rebuilds();
        state.ResumeTiming();
        app.process_queue();
        settle();
        state.PauseTiming();
        state.counters["rebuilds_per_pass"] = app.queue_rebuilds() - before;
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_add_1000_links)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_refresh_1000_rows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_pump_pass_1000_row_updates)->Unit(benchmark::kMillisecond)->Iterations(5);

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
