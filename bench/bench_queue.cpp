// Queue costs with a thousand links, in a shown window: adding them, one row update, one pump
// pass of a thousand row updates, and the memory the rows take.
#include "base/app_paths.h"
#include "queue/queue_list_model.h"
#include "ui/window/app.h"
#include "ui/queue_list/queue_list_view.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

AppOptions no_engine() {
    AppOptions options;
    options.locate_engine = false;
    return options;
}

// Lets queued work, layouts and paints run, as the event loop would before the next input.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

std::unique_ptr<App> shown_app() {
    auto app = std::make_unique<App>(no_engine());
    app->show();
    settle();
    return app;
}

void fill(App& app, int n) {
    for (int i = 0; i < n; ++i) {
        app.add_url(u"https://media.example/watch?v="_s + QString::number(i));
    }
    settle();
}

double resident_mb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0.0;
}

void BM_add_1000_links(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto app = shown_app();
        state.ResumeTiming();
        fill(*app, 1000);
        state.PauseTiming();
        app.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_one_row_update_at_1000_rows(benchmark::State& state) {
    auto app = shown_app();
    fill(*app, 1000);
    int n = 0;
    for (auto _ : state) {
        const int position = (n * 37) % 1000;
        app->worker_queue->post(QueueRowUpdate{app->link_items.at(position)->id, ++n % 2 ? u"descargando"_s : u"analizando"_s, {}, {}, {}});
        app->process_queue();
        settle();
    }
}

// The same update without waiting for the repaint: what the pump itself spends on it.
void BM_one_row_update_at_1000_rows_apply_only(benchmark::State& state) {
    auto app = shown_app();
    fill(*app, 1000);
    int n = 0;
    for (auto _ : state) {
        const int position = (n * 37) % 1000;
        app->worker_queue->post(QueueRowUpdate{app->link_items.at(position)->id, ++n % 2 ? u"descargando"_s : u"analizando"_s, {}, {}, {}});
        app->process_queue();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

void BM_pump_pass_1000_row_updates(benchmark::State& state) {
    auto app = shown_app();
    fill(*app, 1000);
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++pass;
        for (int i = 0; i < 1000; ++i) {
            app->worker_queue->post(
                QueueRowUpdate{app->link_items.at(i)->id, (i + pass) % 2 ? u"descargando"_s : u"analizando"_s, {}, {}, {}});
        }
        const int before = app->queue_rebuilds();
        const int layouts = app->w.queue_scroll->layouts();
        state.ResumeTiming();
        app->process_queue();
        settle();
        state.PauseTiming();
        state.counters["full_refreshes_per_pass"] = app->queue_rebuilds() - before;
        state.counters["layouts_per_pass"] = app->w.queue_scroll->layouts() - layouts;
        state.ResumeTiming();
    }
}

// Resident memory that a thousand rows add to a shown window, with every row scrolled through
// once (so each has been laid out, painted and had its picture made).
void BM_memory_1000_rows(benchmark::State& state) {
    for (auto _ : state) {
        auto app = shown_app();
        settle();
        const double before = resident_mb();
        fill(*app, 1000);
        QScrollBar* bar = app->w.queue_scroll->verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
            bar->setValue(value);
            settle();
        }
        state.counters["MB_per_1000_rows"] = resident_mb() - before;
    }
}

} // namespace

BENCHMARK(BM_add_1000_links)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_one_row_update_at_1000_rows)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_one_row_update_at_1000_rows_apply_only)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_pump_pass_1000_row_updates)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_memory_1000_rows)->Unit(benchmark::kMillisecond)->Iterations(1);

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
