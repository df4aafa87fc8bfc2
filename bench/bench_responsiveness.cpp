// How long the window stops answering while pasted links are analysed: a thousand by the fake
// engine, which answers at once, and three hundred by the real engine against the local media
// site. A 5 ms timer on the UI thread measures the event-loop latency: the longest gap between
// two of its ticks, beyond its own period, is the longest stall. The links are pasted once the
// window has settled (its first second on screen); the longest stall of that second is reported
// beside (settling_stall_ms).
#include "base/app_paths.h"
#include "pictures/preview_image.h"
#include "programs/fake_engine/fake_engine_scenario.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "base/tool_discovery.h"
#include "ui/widgets/glass_background.h"
#include "ui/window/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int LINKS = 1000;
constexpr int TICK_MS = 5;

// The UI thread's own time on a CPU and time spent ready but waiting for one, in milliseconds
// (Linux's schedstat; zeros elsewhere). A stall that is neither is time the thread slept.
struct ThreadTimes {
    double on_cpu_ms = 0;
    double waiting_ms = 0;
};

ThreadTimes thread_times() {
    QFile file(u"/proc/thread-self/schedstat"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2) {
        return {};
    }
    return {fields[0].toDouble() / 1e6, fields[1].toDouble() / 1e6};
}

struct StallProbe {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    int over_50ms = 0; // gaps beyond 50 ms
    ThreadTimes last_times;
    // Of the longest stall: the UI thread's time working, and waiting for a CPU (the machine's
    // other work, not the window's).
    ThreadTimes worst_times;

    StallProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(TICK_MS);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            const ThreadTimes times = thread_times();
            const qint64 stall = now - last - TICK_MS;
            if (stall > worst) {
                worst = stall;
                worst_times = {times.on_cpu_ms - last_times.on_cpu_ms, times.waiting_ms - last_times.waiting_ms};
            }
            over_50ms += stall > 50 ? 1 : 0;
            last = now;
            last_times = times;
        });
    }
    void start() {
        clock.start();
        last = 0;
        worst = 0;
        over_50ms = 0;
        last_times = thread_times();
        timer.start();
    }
};

// The same question asked the way input asks it: a thread posts an event to the UI thread every
// 5 ms, and each one's wait before the UI thread ran it is measured. The longest wait is the
// longest time a key press or a click would have waited. (The timer's gaps also hold the timer's
// own lateness; both figures are reported.)
class EventWaitProbe {
public:
    EventWaitProbe()
        : _poster([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
                  const auto sent = std::chrono::steady_clock::now();
                  QMetaObject::invokeMethod(
                      &_receiver,
                      [this, sent] {
                          using std::chrono::milliseconds;
                          const auto waited = std::chrono::steady_clock::now() - sent;
                          const auto waited_ms = static_cast<long long>(duration_cast<milliseconds>(waited).count());
                          worst_ms = std::max(worst_ms, waited_ms);
                      },
                      Qt::QueuedConnection);
              }
          }) {}
    ~EventWaitProbe() {
        _poster.request_stop();
        _poster.join(); // before the receiver goes, with whatever it still had to run
    }
    EventWaitProbe(const EventWaitProbe&) = delete;
    EventWaitProbe& operator=(const EventWaitProbe&) = delete;

    long long worst_ms = 0; // read and written on the UI thread only

private:
    QObject _receiver; // on the UI thread
    std::jthread _poster;
};

// Lets the event loop run for up to 50 ms while sleeping between events, as the application's own
// loop does (a bare processEvents with a time limit returns at once when nothing is waiting, and
// looping on it would keep the UI thread busy and measure the wait, not the window).
void wait_a_little() {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits until the window has settled as it does in its first second on screen (its glass picture
// composed on a worker and shown), well before anyone pastes links; gives the longest stall
// meanwhile.
qint64 settle(App& app) {
    StallProbe probe;
    probe.start();
    QElapsedTimer waited;
    waited.start();
    const auto settled = [&app] { return app.glass() == nullptr || app.glass()->compositions() > 0; };
    while (waited.elapsed() < 10000 && (!settled() || waited.elapsed() < 1000)) {
        wait_a_little();
    }
    return probe.worst;
}

bool analysed(const LinkItem& item) {
    static const QStringList defaults = default_item_qualities();
    return item.title.has_value() || item.analysis_error.has_value() ||
           (!item.analysis_running && item.qualities != defaults);
}

// Links analysed so far; counted at most four times a second, so that watching costs the UI
// thread nothing worth measuring.
class AnalysedCount {
public:
    int operator()(const App& app) {
        if (_since.isValid() && _since.elapsed() < 250) {
            return _count;
        }
        _since.start();
        const auto& items = app.link_items.items();
        _count = static_cast<int>(std::count_if(items.begin(), items.end(), analysed));
        return _count;
    }

private:
    QElapsedTimer _since;
    int _count = 0;
};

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
        const qint64 settling = settle(app);

        QStringList links;
        for (int i = 0; i < LINKS; ++i) {
            links << u"https://media.example/watch?v="_s + QString::number(i);
        }
        StallProbe probe;
        QElapsedTimer paste;
        paste.start();
        // One paste of a thousand links, as the entry would hand them over.
        app.set_url_text(links.join(u'\n'));
        app.add_url_from_entry();
        const qint64 paste_ms = paste.elapsed();
        probe.start();

        QElapsedTimer total;
        total.start();
        int done = 0;
        AnalysedCount count;
        while (total.elapsed() < 600000) {
            wait_a_little();
            done = count(app);
            if (done == LINKS) {
                break;
            }
        }
        state.counters["longest_stall_ms"] = static_cast<double>(probe.worst);
        state.counters["its_work_ms"] = probe.worst_times.on_cpu_ms;
        state.counters["its_cpu_wait_ms"] = probe.worst_times.waiting_ms;
        state.counters["paste_ms"] = static_cast<double>(paste_ms);
        state.counters["settling_stall_ms"] = static_cast<double>(settling);
        state.counters["analysed"] = done;
        state.counters["seconds"] = static_cast<double>(total.elapsed()) / 1000.0;
    }
}

// Three hundred links to the local site's page, analysed by the real engine (three at a time, as
// the application does) with their previews: JSON to read, pictures to decode and rows to redraw
// as each result lands.
void BM_analyse_300_real_links_stall(benchmark::State& state) {
    constexpr int REAL_LINKS = 300;
    const TestSite site;
    if (!site.ready() || !find_engine()) {
        state.SkipWithError(site.ready() ? "yt-dlp is not installed" : qPrintable(site.error()));
        return;
    }
    for (auto _ : state) {
        App app; // finds the system's engine, as a user's first start would
        app.show();
        QCoreApplication::processEvents();
        ensure_vips_started();
        const qint64 settling = settle(app);

        QStringList links;
        for (int i = 0; i < REAL_LINKS; ++i) {
            links << site.page_url() + u"?v="_s + QString::number(i);
        }
        StallProbe probe;
        app.set_url_text(links.join(u'\n'));
        app.add_url_from_entry();
        probe.start();
        EventWaitProbe event_wait;

        QElapsedTimer total;
        total.start();
        int done = 0;
        AnalysedCount count;
        while (total.elapsed() < 900000) {
            wait_a_little();
            done = count(app);
            if (done == REAL_LINKS) {
                break;
            }
        }
        const auto& items = app.link_items.items();
        const int titled = static_cast<int>(
            std::count_if(items.begin(), items.end(), [](const LinkItem& item) { return item.title.has_value(); }));
        state.counters["longest_stall_ms"] = static_cast<double>(probe.worst);
        state.counters["its_work_ms"] = probe.worst_times.on_cpu_ms;
        state.counters["its_cpu_wait_ms"] = probe.worst_times.waiting_ms;
        state.counters["stalls_over_50ms"] = probe.over_50ms;
        state.counters["longest_event_wait_ms"] = static_cast<double>(event_wait.worst_ms);
        state.counters["settling_stall_ms"] = static_cast<double>(settling);
        state.counters["analysed"] = done;
        state.counters["titled"] = titled;
        state.counters["seconds"] = static_cast<double>(total.elapsed()) / 1000.0;
    }
}

} // namespace

BENCHMARK(BM_analyse_1000_links_stall)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_analyse_300_real_links_stall)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    QApplication qapp(argc, argv);
    // The window as built, with its pictures beside it (the background and style pictures are part
    // of what every repaint draws).
    set_app_base_dir_override(QStringLiteral(QUILL_APP_DIR));
    set_app_edition(u"premium"_s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
