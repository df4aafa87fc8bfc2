// Cost of caching one row preview: fetch a 1920 x 1080 JPEG from a loopback server, decode it,
// letterbox it into 74 x 56 and save the small JPEG. Also the cache hit and the placeholder that
// rows without a preview draw on every redraw.
//
// Run: bench_preview_cache --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "base/app_paths.h"
#include "pictures/preview_image.h"
#include "looks/style_palette.h"
#include "net/http_client.h"
#include "queue/thumbnails.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The peak belongs to the whole process and never falls, so it also includes making the photo and
// any benchmark that ran earlier.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

double vips_highwater_mib() { return static_cast<double>(vips_tracked_get_mem_highwater()) / (1024.0 * 1024.0); }

// A photo-like 1920 x 1080 picture: smooth gradients with grain, so the JPEG has a realistic
// amount of detail to decode (a flat colour would decode unrealistically fast).
QByteArray make_photo_jpeg() {
    // libvips must be started before the first VImage operation below.
    ensure_vips_started();
    const vips::VImage xy = vips::VImage::xyz(1920, 1080);
    const vips::VImage x = xy.extract_band(0);
    const vips::VImage y = xy.extract_band(1);
    const vips::VImage r = x * (255.0 / 1920.0);
    const vips::VImage g = y * (255.0 / 1080.0);
    // libvips takes the angle in degrees, so the wave repeats every 360 steps of x + y and stays
    // between 68 and 188; at x + y = 90 it is 188.
    const vips::VImage b = (x + y).sin() * 60.0 + 128.0;
    const vips::VImage noise = vips::VImage::gaussnoise(1920, 1080, vips::VImage::option()->set("sigma", 12.0));
    // gaussnoise has a mean of 128 by default, so subtracting 128 leaves grain centred on zero.
    // The cast clips to 0-255: a red of 0 with a noise of 120 gives -8, stored as 0. The copy
    // changes only the colour space tag.
    const vips::VImage rgb = (r.bandjoin({g, b}) + noise - 128.0)
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    size_t size = 0;
    rgb.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 85));
    // QByteArray takes its own copy, so the buffer libvips allocated can be freed straight after.
    QByteArray bytes(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
    g_free(buffer);
    return bytes;
}

// Members are built in the order declared and destroyed in reverse, so home exists before the
// constructor asks for the cache directory and outlives the server. The photo must likewise be
// ready before its route is added.
struct Fixture {
    TempHome home;
    LocalHttpServer server;
    QByteArray photo = make_photo_jpeg();
    MediaInfo info;
    QString cache_file;

    Fixture() {
        server.add_route(u"/photo.jpg"_s, 200, photo, {{"Content-Type", "image/jpeg"}});
        info = {{"extractor_key", "Bench"},
                {"id", "photo"},
                {"thumbnails", MediaInfo::array({{{"url", server.url(u"/photo.jpg"_s).toStdString()},
                                                  {"width", 1920},
                                                  {"height", 1080}}})}};
        // The cache name is derived from info, so info has to be complete by this point.
        cache_file = QDir(preview_cache_dir()).filePath(preview_cache_name(info));
    }
};

// Made on first use, gone before QCoreApplication is (the server thread is stopped in order).
std::unique_ptr<Fixture> g_fixture;

// The benchmarks share one fixture, so a preview cached by one is still on disk for the next.
// Those that need a known state remove or prime the file themselves.
Fixture& fixture() {
    if (!g_fixture) {
        g_fixture = std::make_unique<Fixture>();
    }
    return *g_fixture;
}

void BM_cache_preview_from_server(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, every iteration after the first would find the file left by the one
        // before. The removal is kept out of the timing.
        QFile::remove(f.cache_file);
        state.ResumeTiming();
        auto result = cache_preview_thumbnail(f.info, u"#111111"_s, u"en"_s);
        if (!result.first) {
            state.SkipWithError(result.second.value_or(u"no preview"_s).toStdString().c_str());
            // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["source_kib"] = static_cast<double>(f.photo.size()) / 1024.0;
    state.counters["peak_rss_mib"] = peak_rss_mib();
    state.counters["vips_highwater_mib"] = vips_highwater_mib();
}
// Wall-clock time is used because the wait for the server does not show up in this thread's CPU
// time.
BENCHMARK(BM_cache_preview_from_server)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of a miss, to see where its time goes.
void BM_fetch_only(benchmark::State& state) {
    Fixture& f = fixture();
    const QString url = f.server.url(u"/photo.jpg"_s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(http_get(url, 15, 5'242'881));
    }
}
BENCHMARK(BM_fetch_only)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_decode_and_fit_only(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // libvips evaluates lazily, so pixel work may not happen until write_to_buffer asks for
        // the result. Encoding therefore belongs in the timed body.
        const vips::VImage fitted = fit_preview_image(decode_image_bytes(f.photo), 74, 56, u"#111111"_s);
        void* buffer = nullptr;
        size_t size = 0;
        fitted.write_to_buffer(".jpg", &buffer, &size,
                               vips::VImage::option()->set("Q", 88)->set("optimize_coding", true));
        g_free(buffer);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_decode_and_fit_only)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_cache_preview_hit(benchmark::State& state) {
    Fixture& f = fixture();
    // Makes sure the file exists before timing starts, whether or not an earlier benchmark left
    // one, so the loop measures hits alone.
    if (!cache_preview_thumbnail(f.info, u"#111111"_s, u"en"_s).first) {
        state.SkipWithError("could not prime the cache");
        return;
    }
    // Read after the priming call, so a fetch made there is not counted. The counter below is 0
    // when every timed call was answered from the cache.
    const int hits_before = f.server.hits(u"/photo.jpg"_s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache_preview_thumbnail(f.info, u"#111111"_s, u"en"_s));
    }
    // A hit must not touch the network at all.
    state.counters["server_hits"] = f.server.hits(u"/photo.jpg"_s) - hits_before;
}
BENCHMARK(BM_cache_preview_hit)->Unit(benchmark::kMicrosecond);

void BM_row_preview_from_cache(benchmark::State& state) {
    Fixture& f = fixture();
    // Priming writes the file that the loop reads through cache_file.
    if (!cache_preview_thumbnail(f.info, u"#111111"_s, u"en"_s).first) {
        state.SkipWithError("could not prime the cache");
        return;
    }
    const StylePalette& palette = palette_for(u"premium"_s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue_preview_pixels(f.cache_file, palette));
    }
}
BENCHMARK(BM_row_preview_from_cache)->Unit(benchmark::kMicrosecond);

void BM_placeholder(benchmark::State& state) {
    const StylePalette& palette = palette_for(u"premium"_s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(preview_placeholder(palette));
    }
}
BENCHMARK(BM_placeholder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever remains is a mistake.
    // Returning here is harmless to the fixture, which no benchmark has created yet.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Left to static destruction, the fixture would outlive app, which is destroyed when main
    // returns. If a filter ran only benchmarks that never ask for it, the pointer is null and this
    // does nothing.
    g_fixture.reset();
    return 0;
}
