/*
 * Checks image composition on small synthetic pictures whose colours are known in advance. The
 * helpers build banded or plain pictures and read back single pixels or the worst deviation from a
 * colour. The tests use them to check covering a window with a centred cut, mixing in a colour,
 * cutting the backdrop of a panel and turning other pixel layouts into 8-bit RGB. libvips must be
 * started in initTestCase() before the first picture is made, and it may compute pixels only when
 * they are read.
 */
#include "pictures/glass_compose.h"

#include <QtTest>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using vips::VImage;

namespace {

// A picture of vertical bands: `edge` columns of `left`, then `middle`, then `edge` of `right`.
VImage banded(int width, int height, int edge, std::array<int, 3> left, std::array<int, 3> middle,
              std::array<int, 3> right) {
    // Three bytes per pixel, row after row. The cast comes first so that the product is computed
    // in size_t and not in int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With `edge` 0 neither outer condition can hold for a valid x, so every column takes
            // `middle`; uniform() relies on this.
            const auto& c = x < edge ? left : (x >= width - edge ? right : middle);
            for (int b = 0; b < 3; ++b) {
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + b] = static_cast<unsigned char>(c[b]);
            }
        }
    }
    // libvips makes its own copy, so the picture stays valid after `pixels` is freed on return.
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        throw vips::VError();
    }
    // A raw memory block says nothing about colour, so the copy tags the three bands as sRGB.
    return VImage(image).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage uniform(int width, int height, std::array<int, 3> c) {
    return banded(width, height, 0, c, c, c);
}

// Needs at least three bands, since at() throws otherwise. Fractions are cut off, not rounded.
std::array<int, 3> pixel(const VImage& image, int x, int y) {
    const std::vector<double> p = image.getpoint(x, y);
    return {static_cast<int>(p.at(0)), static_cast<int>(p.at(1)), static_cast<int>(p.at(2))};
}

// Largest distance of any channel of any pixel from `c`.
int max_deviation(const VImage& image, std::array<int, 3> c) {
    // The absolute value makes darker and lighter errors count alike: (218, 21, 20) against RED
    // differs by 2, 1 and 0, so the result is 2.
    const VImage diff =
        (image.cast(VIPS_FORMAT_INT) - std::vector<double>{double(c[0]), double(c[1]), double(c[2])}).abs();
    return static_cast<int>(diff.max());
}

// Any two of these differ by at least 190 in some channel, so a single pixel of the wrong band
// goes far beyond the tolerances of 1 or 2 used below.
constexpr std::array<int, 3> RED{220, 20, 20};
constexpr std::array<int, 3> GREEN{20, 200, 40};
constexpr std::array<int, 3> BLUE{10, 30, 230};

} // namespace

class TestGlassCompose : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cover_fit_cuts_equal_strips_data();
    void cover_fit_cuts_equal_strips();
    void composed_size_is_exact_data();
    void composed_size_is_exact();
    void blend_weights_data();
    void blend_weights();
    void backdrop_past_the_edge_is_stretched();
    void backdrop_outside_the_picture_fails();
    void backdrop_inside_is_cut_and_tinted();
    void any_picture_becomes_rgb8_data();
    void any_picture_becomes_rgb8();
};

void TestGlassCompose::initTestCase() {
    // VIPS_INIT returns 0 on success. It has to run before any test creates a picture.
    QVERIFY(VIPS_INIT("test_glass_compose") == 0);
}

void TestGlassCompose::cover_fit_cuts_equal_strips_data() {
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("scale_num");
    QTest::newRow("wider picture, shrunk") << true << 1;
    QTest::newRow("wider picture, enlarged") << true << 3;
    QTest::newRow("taller picture, shrunk") << false << 1;
    QTest::newRow("taller picture, enlarged") << false << 3;
}

void TestGlassCompose::cover_fit_cuts_equal_strips() {
    QFETCH(bool, wide);
    QFETCH(int, scale_num);
    // 80 x 20 with red and blue strips at the ends; the window has half its proportions' width,
    // so a centred cut keeps only green. A left-aligned cut would show red, a squash both strips.
    VImage source = banded(80, 20, 8, RED, GREEN, BLUE);
    // Scale 3 gives a 60 x 30 window. Covering it enlarges 80 x 20 by 1.5 to 120 x 30, so 30
    // columns go on each side and the 12-column strips with them. Scale 1 gives 20 x 10: the
    // picture shrinks to 40 x 10, and 10 columns per side remove the 4-column strips.
    int w = 20 * scale_num;
    int h = 10 * scale_num;
    if (!wide) {
        // A quarter turn puts the strips at the top and bottom, so the same check covers a cut in
        // height.
        source = source.rot90();
        std::swap(w, h);
    }
    // Weight 0 leaves the colour out, so only scaling and cutting can change the pixels.
    const VImage out = build_tiled_background(source, w, h, u"#000000"_s, 0.0);
    QCOMPARE(out.width(), w);
    QCOMPARE(out.height(), h);
    QCOMPARE(out.bands(), 3);
    QVERIFY2(max_deviation(out, GREEN) <= 2, qPrintable(QString::number(max_deviation(out, GREEN))));
}

void TestGlassCompose::composed_size_is_exact_data() {
    QTest::addColumn<int>("src_w");
    QTest::addColumn<int>("src_h");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("same size") << 192 << 108 << 192 << 108;
    QTest::newRow("odd proportions") << 333 << 77 << 1000 << 1000;
    // The height ratio 769/1080 = 0.71204 is just above 1366/1920 = 0.71146. Covering therefore
    // gives about 1367.1 x 769, with barely a column to spare, and a size rounded down would leave
    // a gap.
    QTest::newRow("rounding trap") << 1920 << 1080 << 1366 << 769;
    QTest::newRow("tiny source") << 3 << 2 << 101 << 100;
    // Covering needs 100 x 100, of which a single column is kept.
    QTest::newRow("window a pixel wide") << 64 << 64 << 1 << 100;
}

void TestGlassCompose::composed_size_is_exact() {
    QFETCH(int, src_w);
    QFETCH(int, src_h);
    QFETCH(int, w);
    QFETCH(int, h);
    const VImage out = build_tiled_background(uniform(src_w, src_h, GREEN), w, h, u"#000000"_s, 0.0);
    QCOMPARE(out.width(), w);
    QCOMPARE(out.height(), h);
    QVERIFY(max_deviation(out, GREEN) <= 1);
}

void TestGlassCompose::blend_weights_data() {
    QTest::addColumn<QString>("color");
    QTest::addColumn<double>("weight");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    // Picture colour (200, 100, 0) in every row.
    QTest::newRow("weight 0 keeps the picture") << u"#ffffff"_s << 0.0 << 200 << 100 << 0;
    QTest::newRow("weight 1 gives the colour") << u"#102030"_s << 1.0 << 16 << 32 << 48;
    // 200*0.5 + 1*0.5 = 100.5 becomes 100, 50.5 becomes 50 and 0.5 becomes 0: fractions are cut
    // off, not rounded.
    QTest::newRow("halfway cuts fractions") << u"#010101"_s << 0.5 << 100 << 50 << 0;
    // premium: dim 0.16 toward #050404 -> 200*0.84 + 5*0.16 = 168.8 -> 168.
    QTest::newRow("premium dim") << u"#050404"_s << 0.16 << 168 << 84 << 0;
}

void TestGlassCompose::blend_weights() {
    QFETCH(QString, color);
    QFETCH(double, weight);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    const VImage source = uniform(4, 4, {200, 100, 0});
    const auto expected = std::array<int, 3>{r, g, b};
    QCOMPARE(pixel(blend_toward(source, color, weight), 3, 3), expected);
    // The same numbers must come out of the full path with scaling and cutting, so resizing may
    // not disturb a plain colour even by 1.
    QCOMPARE(pixel(build_tiled_background(source, 8, 2, color, weight), 7, 1), expected);
}

void TestGlassCompose::backdrop_past_the_edge_is_stretched() {
    // Composed picture: left half red, right 40 columns blue. A panel at x = 90, 20 wide, only
    // finds 10 columns of blue; they are stretched to the panel's 20.
    const VImage full = banded(100, 50, 40, RED, RED, BLUE);
    // The panel also hangs over the bottom: from y = 30 only 20 of its 40 rows exist, yet the
    // piece must be 40 high.
    const VImage piece = panel_backdrop(full, 90, 30, 20, 40, u"#000000"_s, 0.0);
    QCOMPARE(piece.width(), 20);
    QCOMPARE(piece.height(), 40);
    QVERIFY(max_deviation(piece, BLUE) <= 1);
}

void TestGlassCompose::backdrop_outside_the_picture_fails() {
    const VImage full = uniform(100, 50, GREEN);
    bool failed = false;
    // copy_memory() forces the pixels to be computed, so the error counts whether it is thrown by
    // the call itself or only on evaluation. x = 150 lies wholly beyond the 100 columns.
    try {
        (void)panel_backdrop(full, 150, 0, 20, 20, u"#000000"_s, 0.0).copy_memory();
    } catch (const vips::VError&) {
        failed = true;
    }
    QVERIFY(failed);
}

void TestGlassCompose::backdrop_inside_is_cut_and_tinted() {
    const VImage full = banded(100, 50, 30, RED, GREEN, BLUE);
    // x 30..70 is green: 40 wide inside, tinted halfway toward black.
    const VImage piece = panel_backdrop(full, 30, 5, 40, 10, u"#000000"_s, 0.5);
    QCOMPARE(piece.width(), 40);
    QCOMPARE(piece.height(), 10);
    // GREEN (20, 200, 40) halves to (10, 100, 20) without fractions, so no deviation is allowed.
    // One column too far on either side would bring in red or blue.
    QVERIFY(max_deviation(piece, {10, 100, 20}) == 0);
    // Negative positions count from the picture's corner.
    const VImage corner = panel_backdrop(full, -5, -5, 10, 10, u"#000000"_s, 0.0);
    // The red band is 30 columns wide, so the visible corner is all red. A start counted back from
    // the right edge, x = 95, would show blue.
    QVERIFY(max_deviation(corner, RED) == 0);
}

void TestGlassCompose::any_picture_becomes_rgb8_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("rgba") << u"rgba"_s;
    QTest::newRow("grey") << u"grey"_s;
    QTest::newRow("grey with alpha") << u"grey_alpha"_s;
    QTest::newRow("16-bit rgb") << u"rgb16"_s;
}

void TestGlassCompose::any_picture_becomes_rgb8() {
    QFETCH(QString, kind);
    VImage in;
    std::array<int, 3> expected{};
    // Alpha is 0, so the colour survives only if the band is dropped; blending over a background
    // would replace it.
    if (kind == u"rgba") {
        in = uniform(3, 2, {10, 20, 30})
                 .bandjoin_const({0})
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        expected = {10, 20, 30};
    } else if (kind == u"grey" || kind == u"grey_alpha") {
        in = VImage::black(3, 2)
                 .linear(1.0, 77.0)
                 .cast(VIPS_FORMAT_UCHAR)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
        // Two bands in, three out: the grey value has to be repeated and the alpha must not end up
        // as a colour.
        if (kind == u"grey_alpha") {
            in = in.bandjoin_const({255});
        }
        expected = {77, 77, 77};
    } else {
        in = (uniform(3, 2, {10, 20, 30}).cast(VIPS_FORMAT_USHORT) * 256)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
        // 10 is stored as 2560 in 16 bits, and going back to 8 bits divides by 256, which gives 10
        // again.
        expected = {10, 20, 30};
    }
    const VImage out = to_rgb8(in);
    QCOMPARE(out.bands(), 3);
    QCOMPARE(out.format(), VIPS_FORMAT_UCHAR);
    QCOMPARE(pixel(out, 2, 1), expected);
}

QTEST_GUILESS_MAIN(TestGlassCompose)
#include "test_glass_compose.moc"
