// Cost of composing the glass background for a full-HD window: the cover-fit and dimming of the
// source, the four panel backdrops, and (end to end) the toolkit pictures handed to the widgets.
#include "pictures/glass_compose.h"
#include "pictures/preview_image.h"
#include "looks/style_palette.h"
#include "ui/widgets/background_canvas.h"
#include "ui/widgets/glass_background.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using vips::VImage;

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// Where the cards of the main window sit: header across the top, the input and queue cards in
// the left three fifths, the action panel in the rest.
std::array<QRect, 4> panels_for(int width, int height) {
    const int inner = width - 36;
    const int left = inner * 3 / 5 - 10;
    return {QRect(18, 18, inner, 96), QRect(18, 124, left, 190),
            QRect(18, 324, left, height - 324 - 18 - 200),
            QRect(18 + left + 10, 124, inner - left - 10, height - 124 - 18)};
}

// A full-HD picture with detail in every pixel, so no stage can take a shortcut.
VImage make_source(int width, int height) {
    const VImage xy = VImage::xyz(width, height);
    const VImage x = xy.extract_band(0);
    const VImage y = xy.extract_band(1);
    const VImage r = (x * 255.0 / width);
    const VImage g = (y * 255.0 / height);
    const VImage b = ((x + y) % 256);
    return VImage::bandjoin(std::vector<VImage>{r, g, b})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

void BM_compose_with_backdrops(benchmark::State& state) {
    const int source_width = static_cast<int>(state.range(0));
    const int source_height = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2));
    const int height = static_cast<int>(state.range(3));
    const VImage source = make_source(source_width, source_height);
    const StylePalette& p = palette_for(u"premium"_s);
    const auto panels = panels_for(width, height);
    const std::array<double, 4> tints = {p.panel_tint, p.panel_tint + 0.04, p.panel_tint + 0.02,
                                         p.panel_tint + 0.03};
    for (auto _ : state) {
        const VImage full =
            build_tiled_background(source, width, height, p.canvas_bg, p.background_dim).copy_memory();
        for (std::size_t i = 0; i < panels.size(); ++i) {
            const QRect& r = panels[i];
            const VImage piece =
                panel_backdrop(full, r.x(), r.y(), r.width(), r.height(), p.glass_overlay, tints[i])
                    .copy_memory();
            benchmark::DoNotOptimize(piece.get_image());
        }
        benchmark::DoNotOptimize(full.get_image());
    }
    state.SetLabel(std::to_string(source_width) + "x" + std::to_string(source_height) + " source, " +
                   std::to_string(width) + "x" + std::to_string(height) + " window");
}
BENCHMARK(BM_compose_with_backdrops)
    ->Args({1920, 1080, 1920, 1080}) // the target case: same size, no scaling
    ->Args({1920, 1080, 1240, 880})  // the window's opening size
    ->Args({2560, 1440, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The stages on their own, to see where the time goes.
void BM_stage_full_picture(benchmark::State& state) {
    const VImage source = make_source(WIDTH, HEIGHT);
    const StylePalette& p = palette_for(u"premium"_s);
    for (auto _ : state) {
        const VImage full =
            build_tiled_background(source, WIDTH, HEIGHT, p.canvas_bg, p.background_dim).copy_memory();
        benchmark::DoNotOptimize(full.get_image());
    }
}
BENCHMARK(BM_stage_full_picture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_stage_backdrops(benchmark::State& state) {
    const StylePalette& p = palette_for(u"premium"_s);
    const VImage full = make_source(WIDTH, HEIGHT);
    for (auto _ : state) {
        for (const QRect& r : panels_for(WIDTH, HEIGHT)) {
            const VImage piece =
                panel_backdrop(full, r.x(), r.y(), r.width(), r.height(), p.glass_overlay, p.panel_tint)
                    .copy_memory();
            benchmark::DoNotOptimize(piece.get_image());
        }
    }
}
BENCHMARK(BM_stage_backdrops)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_stage_rgb_to_pixmap(benchmark::State& state) {
    const VImage full = make_source(WIDTH, HEIGHT);
    for (auto _ : state) {
        const QImage view(static_cast<const uchar*>(full.data()), full.width(), full.height(),
                          static_cast<qsizetype>(full.width()) * 3, QImage::Format_RGB888);
        QPixmap pixmap = QPixmap::fromImage(view);
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
}
BENCHMARK(BM_stage_rgb_to_pixmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks for the glass and waits until the window shows it (the composition runs on a worker).
void compose_now(GlassBackground& glass) {
    glass.update_background_image();
    while (glass.update_pending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// How long after a resize or a move (80 ms after it ends) the window shows its glass:
// composition (a resize only), backdrops and the toolkit pictures, the source's file already read
// (once per build).
class GlassWindow {
public:
    bool open(const QString& path) {
        const StylePalette& p = palette_for(u"premium"_s);
        window.resize(WIDTH, HEIGHT);
        auto* canvas = new BackgroundCanvas(&window, p.canvas_bg);
        canvas->setGeometry(0, 0, WIDTH, HEIGHT);
        std::array<RoundedFrame*, 4> panels{};
        const auto places = panels_for(WIDTH, HEIGHT);
        for (std::size_t i = 0; i < places.size(); ++i) {
            panels[i] = new RoundedFrame(canvas, 18, p.panel, p.border, 1);
            panels[i]->setGeometry(places[i]);
        }
        window.show();
        glass = std::make_unique<GlassBackground>(&window, canvas, p, path);
        glass->setup_panel_backgrounds(panels[0], panels[1], panels[2], panels[3]);
        compose_now(*glass); // reads the source
        return glass->compositions() == 1 && window.width() == WIDTH;
    }
    QWidget window;
    std::unique_ptr<GlassBackground> glass;
};

QString write_source_png(const QTemporaryDir& dir) {
    const QString path = dir.filePath(u"background.png"_s);
    std::size_t size = 0;
    void* png = nullptr;
    make_source(WIDTH, HEIGHT).write_to_buffer(".png", &png, &size);
    QFile out(path);
    const bool ok =
        out.open(QIODevice::WriteOnly) &&
        out.write(static_cast<const char*>(png), static_cast<qint64>(size)) == static_cast<qint64>(size);
    g_free(png);
    return ok ? path : QString();
}

void BM_glass_update_after_resize(benchmark::State& state) {
    QTemporaryDir dir;
    GlassWindow w;
    if (!w.open(write_source_png(dir))) {
        state.SkipWithError("the window could not be composed at full size");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Two widths in turn, so every update is a new size.
        w.window.resize(WIDTH - 4 * (++step % 2), HEIGHT);
        state.ResumeTiming();
        compose_now(*w.glass);
    }
    benchmark::DoNotOptimize(w.glass->compositions());
}
BENCHMARK(BM_glass_update_after_resize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_glass_update_after_move(benchmark::State& state) {
    QTemporaryDir dir;
    GlassWindow w;
    if (!w.open(write_source_png(dir))) {
        state.SkipWithError("the window could not be composed at full size");
        return;
    }
    for (auto _ : state) {
        compose_now(*w.glass);
    }
    benchmark::DoNotOptimize(w.glass->compositions());
}
BENCHMARK(BM_glass_update_after_move)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM")
                                                                            : QByteArray("offscreen"));
    QApplication app(argc, argv);
    ensure_vips_started();
    // Every iteration must do the work: no operation may come back from the vips cache.
    vips_cache_set_max(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
