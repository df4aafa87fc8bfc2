// Opening the choice of a list of 5,000 entries: from the engine's flat result (the list's
// record as printed) to the window on screen with its first rows painted, then typing a filter
// and selecting all. Each is timed to its paint.
#include "engine/media_list.h"
#include "looks/style_palette.h"
#include "ui/dialogs/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ENTRIES = 5000;

// The list's record as the engine prints it for a flat reading.
std::string flat_list_record() {
    MediaInfo entries = MediaInfo::array();
    // Numbers run from 1 to 5000, so each URL and title is distinct. Durations run from 61 up to
    // 3659 and then wrap: entry 3600 gets 60 and entry 5000 gets 60 + 1400 = 1460.
    for (int i = 1; i <= ENTRIES; ++i) {
        entries.push_back({{"_type", "url"},
                           {"url", "https://media.example/watch?v=" + std::to_string(i)},
                           {"title", "Episode " + std::to_string(i) + " of a long season"},
                           {"duration", 60 + i % 3600},
                           {"ie_key", "Example"}});
    }
    return MediaInfo{{"_type", "playlist"}, {"title", "A long list"}, {"entries", std::move(entries)}}.dump();
}

// The first pass delivers events already queued, such as those from showing the window or changing
// a filter. repaint() then paints at once instead of queueing an update, and the last pass handles
// whatever the painting posted.
void paint_now(QWidget* window) {
    QCoreApplication::processEvents();
    window->repaint();
    QCoreApplication::processEvents();
}

void BM_open_choice_of_5000_entries(benchmark::State& state) {
    const std::string record = flat_list_record();
    const StylePalette palette = visual_style();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Parsing the JSON text is part of the measured reading time, because the record is still
        // a string when the clock starts.
        const MediaListPtr list = media_list_from_info(MediaInfo::parse(record), u"https://media.example/list"_s);
        const qint64 read_ms = clock.elapsed();
        QWidget* window = dialogs::open_list_choice(nullptr, list, palette, u"en"_s, {});
        paint_now(window);
        // The clock has not been restarted since the reading, so this figure contains read_ms.
        const qint64 open_ms = clock.elapsed();

        clock.restart();
        auto* filter = window->findChild<QLineEdit*>(u"list_filter"_s);
        // Titles starting with this text belong to entries 4, 40-49, 400-499 and 4000-4999, which
        // is 1,111 of the 5,000.
        filter->setText(u"Episode 4"_s);
        paint_now(window);
        const qint64 filter_ms = clock.elapsed();

        clock.restart();
        filter->clear();
        window->findChild<QPushButton*>(u"select_none"_s)->click();
        window->findChild<QPushButton*>(u"select_all"_s)->click();
        paint_now(window);
        const qint64 select_ms = clock.elapsed();

        // These are assignments, not sums, so the values left at the end are those of the last
        // iteration.
        state.counters["read_and_open_ms"] = static_cast<double>(open_ms);
        state.counters["of_which_read_ms"] = static_cast<double>(read_ms);
        state.counters["filter_ms"] = static_cast<double>(filter_ms);
        state.counters["clear_none_all_ms"] = static_cast<double>(select_ms);
        // Closing falls outside the counters above but inside the benchmark's own time per
        // iteration.
        window->close();
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_open_choice_of_5000_entries)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // Qt chooses its platform plugin while QApplication is constructed, so this has to be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
