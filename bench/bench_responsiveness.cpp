// How long the window stops answering while a thousand pasted links are analysed (by the fake
// engine, which answers at once). A 5 ms timer on the UI thread measures the event-loop latency:
// the longest gap between two of its ticks, beyond its own period, is the longest stall.
#include "base/app_paths.h"
#include "pictures/preview_image.h"
#include "programs/fake_engine/fake_engine_scenario.h"
#include "support/temp_home.h"
#include "ui/window/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int LINKS = 1000;
constexpr int TICK_MS = 5;

struct StallProbe {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;

    StallProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(TICK_MS);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last - TICK_MS);
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
    }
};

bool analysed(const LinkItem& item) {
    return item.title.has_value() || item.analysis_error.has_value() ||
           (!item.analysis_running && item.qualities != default_item_qualities());
}

void BM_analyse_1000_links_stall(benchmark::State& state) {
    FakeEngineScenario fake;
    fake.write(nlohmann::json::array({{{"mode", "analysis"}, {"steps", nlohmann::json::array({fake_steps(FAKE_SMALL_INFO)})}}}));
    for (auto _ : state) {
        AppOptions options;
        options.engine_path = fake_engine_path();
        options.locate_engine = false;
        App app(options);
        app.show();
        QCoreApplication::processEvents();
        // The application starts libvips on a thread of its own once its window is on screen,
        // seconds before anyone pastes a thousand links.
        ensure_vips_started();

        QStringList links;
        for (int i = 0; i < LINKS; ++i) {
            links << u"https://media.example/watch?v="_s + QString::number(i);
        }
        StallProbe probe;
        QElapsedTimer paste;
        paste.start();
        // One paste of a thousand links, as the entry would hand them over.
        app.url_var.set(links.join(u'\n'));
        app.add_url_from_entry();
        const qint64 paste_ms = paste.elapsed();
        probe.start();

        QElapsedTimer total;
        total.start();
        int done = 0;
        while (total.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            done = static_cast<int>(std::count_if(app.link_items.items().begin(), app.link_items.items().end(), analysed));
            if (done == LINKS) {
                break;
            }
        }
        state.counters["longest_stall_ms"] = static_cast<double>(probe.worst);
        state.counters["paste_ms"] = static_cast<double>(paste_ms);
        state.counters["analysed"] = done;
        state.counters["seconds"] = static_cast<double>(total.elapsed()) / 1000.0;
    }
}

} // namespace

BENCHMARK(BM_analyse_1000_links_stall)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    QApplication qapp(argc, argv);
    set_app_edition(u"premium"_s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
