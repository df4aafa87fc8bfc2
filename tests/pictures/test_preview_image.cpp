/*
 * Checks how encoded pictures are decoded, fitted into a small box and packed into RGB bytes. Most
 * tests encode a plain picture in memory, pass it through the decoder or straight to the fitting
 * step, and compare the packed pixels. Others check which formats are refused, both by the decoder
 * and by libvips itself within this process, and that the plug-in module rejects a wrong interface
 * number. initTestCase() starts libvips before the data functions run, because they already encode
 * pictures. Since libvips decodes on demand, a damaged picture may fail only when its pixels are
 * read.
 */
#include "pictures/preview_image.h"

#include "support/temp_home.h"

#include <QFile>
#include <QLibrary>
#include <QRect>
#include <QtTest>

#include <array>
#include <cstdlib>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using vips::VImage;

namespace {

// An unreadable fixture gives an empty array instead of an error; accepted_formats() checks for
// that before decoding.
QByteArray fixture_bytes(const QString& name) {
    QFile file(fixture_path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lies more than 40 away in at least one channel from both backgrounds used below, as
// picture_area() needs: red alone is 200 against 17 in #111111, and blue 20 against 204 in #abc.
const std::vector<double> PICTURE_COLOUR = {200, 50, 20};

// The number of values sets the number of bands, so passing four makes a picture with alpha.
VImage solid(int width, int height, const std::vector<double>& pixel) {
    return VImage::black(width, height)
        .new_from_image(pixel)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// `suffix` selects the format and may carry options, as in ".webp[lossless]". libvips hands over
// the buffer, so it is copied into the byte array and then released with g_free().
QByteArray encode(const VImage& image, const char* suffix) {
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(suffix, &buffer, &size);
    QByteArray bytes(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
    g_free(buffer);
    return bytes;
}

std::array<int, 3> pixel_at(const RgbPixels& pixels, int x, int y) {
    // Rows are packed without padding. In a picture 74 wide, pixel (37, 28) starts at (28*74 +
    // 37)*3 = 6327.
    const auto offset = (static_cast<qsizetype>(y) * pixels.width + x) * 3;
    // Plain char may be signed, in which case 200 would be read as -56.
    const auto* data = reinterpret_cast<const unsigned char*>(pixels.data.constData());
    return {data[offset], data[offset + 1], data[offset + 2]};
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
           std::abs(a[2] - b[2]) <= tolerance;
}

// The rectangle of pixels that are clearly not the background.
QRect picture_area(const RgbPixels& pixels, const std::array<int, 3>& background) {
    // Starts as a null rectangle, and |= grows it to the bounds of everything found. It stays null
    // if all pixels match the background.
    QRect area;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            // The margin of 40 per channel lets slight colour errors pass as background.
            if (!near(pixel_at(pixels, x, y), background, 40)) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

} // namespace

class TestPreviewImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fits_and_centres_data();
    void fits_and_centres();
    void alpha_dropped_not_blended();
    void grey_becomes_rgb();
    void exif_rotation_applied();
    void source_left_unchanged();
    void bad_arguments_throw_data();
    void bad_arguments_throw();
    void decoding_keeps_its_own_copy();
    void decoding_refuses_data();
    void decoding_refuses();
    void accepted_formats_data();
    void accepted_formats();
    void other_loaders_blocked_everywhere();
    void module_serves_only_its_own_interface();
};

// Has to come first, since data functions such as decoding_refuses_data() call encode().
void TestPreviewImage::initTestCase() { ensure_vips_started(); }

void TestPreviewImage::fits_and_centres_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QRect>("expected");
    const QSize preview(74, 56);
    const QString dark = u"#111111"_s;
    // The scale is the smaller of 74/1280 and 56/720. It gives 720*74/1280 = 41.6, rounded to 42,
    // and (56 - 42)/2 = 7 rows of bar above.
    QTest::newRow("wide video frame") << QSize(1280, 720) << preview << dark << QRect(0, 7, 74, 42);
    // The scale never exceeds 1, so 40 x 30 keeps its size and is centred at (74 - 40)/2 = 17 and
    // (56 - 30)/2 = 13.
    QTest::newRow("small picture not enlarged") << QSize(40, 30) << preview << dark << QRect(17, 13, 40, 30);
    QTest::newRow("exact fit") << QSize(74, 56) << preview << dark << QRect(0, 0, 74, 56);
    // 30*0.74 = 22.2 becomes 22.
    QTest::newRow("too wide only: height rounds down") << QSize(100, 30) << preview << dark << QRect(0, 17, 74, 22);
    // 10*74/75 = 9.87 becomes 10.
    QTest::newRow("height rounds up when closer") << QSize(75, 10) << preview << dark << QRect(0, 23, 74, 10);
    // The exact height is 10.49. The picture's aspect is 7.054; 74/10 = 7.4 misses it by 0.346 and
    // 74/11 = 6.727 by 0.327, so 11 wins. The offset (56 - 11)/2 = 22.5 is cut to 22.
    QTest::newRow("ceiling keeps the aspect closer though nearer the floor")
        << QSize(7400, 1049) << preview << dark << QRect(0, 22, 74, 11);
    // 8 * 5/16 = 2.5, and 2/8 and 3/8 lie exactly as far from 5/16 in binary too.
    QTest::newRow("exact tie between floor and ceiling takes the floor")
        << QSize(5, 16) << QSize(10, 8) << dark << QRect(4, 0, 2, 8);
    // 40*0.56 = 22.4 becomes 22, placed at (74 - 22)/2 = 26.
    QTest::newRow("tall") << QSize(40, 100) << preview << dark << QRect(26, 0, 22, 56);
    QTest::newRow("square too tall") << QSize(60, 60) << preview << dark << QRect(9, 0, 56, 56);
    // The exact width would be 0.056, and a side of 0 is no picture, so 1 is the minimum. The
    // offset 36.5 is cut to 36.
    QTest::newRow("hair-thin column keeps one pixel") << QSize(1, 1000) << preview << dark << QRect(36, 0, 1, 56);
    QTest::newRow("hair-thin row keeps one pixel") << QSize(1000, 1) << preview << dark << QRect(0, 27, 74, 1);
    // Scaled by 0.25 to 10 x 5, with (10 - 5)/2 = 2.5 cut to 2. "#abc" stands for #aabbcc, which
    // fits_and_centres() spells out as its expected background.
    QTest::newRow("other box, short colour form") << QSize(40, 20) << QSize(10, 10) << u"#abc"_s << QRect(0, 2, 10, 5);
}

void TestPreviewImage::fits_and_centres() {
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(QString, background);
    QFETCH(QRect, expected);

    const VImage result =
        fit_preview_image(solid(picture.width(), picture.height(), PICTURE_COLOUR), box.width(), box.height(), background);
    QCOMPARE(result.width(), box.width());
    QCOMPARE(result.height(), box.height());
    QCOMPARE(result.bands(), 3);
    QCOMPARE(result.format(), VIPS_FORMAT_UCHAR);

    const RgbPixels pixels = to_rgb_pixels(result);
    const std::array<int, 3> bg = background == u"#abc"_s ? std::array{0xaa, 0xbb, 0xcc} : std::array{17, 17, 17};
    QCOMPARE(picture_area(pixels, bg), expected);
    // Pixel (0, 0) belongs to a bar only if the picture leaves part of the box free; on an exact
    // fit it shows the picture.
    if (expected.width() < box.width() || expected.height() < box.height()) {
        QCOMPARE(pixel_at(pixels, 0, 0), bg); // bars show the exact background colour
    }
    const QPoint centre = expected.center();
    // The fill may be off by 2 per channel, to allow for rounding while scaling.
    QVERIFY(near(pixel_at(pixels, centre.x(), centre.y()), {200, 50, 20}, 2));
}

void TestPreviewImage::alpha_dropped_not_blended() {
    // Fully transparent: blending would give the background; dropping keeps the colour.
    const VImage transparent = solid(20, 10, {200, 50, 20, 0});
    // The 20 x 10 picture sits at (27, 23) in the default 74 x 56 box, so (37, 28) lies inside it.
    const RgbPixels pixels = to_rgb_pixels(fit_preview_image(transparent));
    QCOMPARE(pixel_at(pixels, 37, 28), (std::array{200, 50, 20}));

    // Packing without fitting has to drop the alpha as well: 600 bytes, where four bands would
    // give 800.
    const RgbPixels direct = to_rgb_pixels(transparent);
    QCOMPARE(direct.data.size(), 20 * 10 * 3);
    QCOMPARE(pixel_at(direct, 0, 0), (std::array{200, 50, 20}));
}

void TestPreviewImage::grey_becomes_rgb() {
    const VImage grey = VImage::black(4, 4).new_from_image(std::vector<double>{77}).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const VImage result = fit_preview_image(grey);
    QCOMPARE(result.bands(), 3);
    // The 4 x 4 picture starts at (35, 26), so this pixel is inside it, with the single grey value
    // in all three channels.
    QCOMPARE(pixel_at(to_rgb_pixels(result), 36, 27), (std::array{77, 77, 77}));
}

void TestPreviewImage::exif_rotation_applied() {
    // Stored sideways: red left half, blue right half, with the tag that says "turn a quarter
    // clockwise to view". Upright, red is on top.
    VImage stored = solid(10, 10, {255, 0, 0}).join(solid(10, 10, {0, 0, 255}), VIPS_DIRECTION_HORIZONTAL);
    // Metadata should be set only on an image that nothing else shares, so a copy is made before
    // the tag is written.
    stored = stored.copy();
    stored.set("orientation", 6);
    const VImage decoded = decode_image_bytes(encode(stored, ".jpg"));
    // Still 20 wide, not 10: decoding leaves the pixels as stored, and turning them is left to
    // fit_preview_image().
    QCOMPARE(decoded.width(), 20);
    // A type of 0 means the field is absent. Testing it first matters because get_int() throws on
    // a missing field.
    if (decoded.get_typeof("orientation") == 0) {
        // libvips keeps EXIF through libexif; a build without it neither writes nor reads the tag.
        QSKIP("This libvips was built without libexif: JPEG orientation tags are not read.");
    }
    QCOMPARE(decoded.get_int("orientation"), 6);

    const RgbPixels pixels = to_rgb_pixels(fit_preview_image(decoded));
    // Upright the picture is 10 x 20, centred at (74 - 10)/2 = 32 and (56 - 20)/2 = 18. Unturned
    // it would be 20 x 10 at (27, 23).
    QCOMPARE(picture_area(pixels, {17, 17, 17}), QRect(32, 18, 10, 20));
    // Row 21 is in the upper half (18 to 27) and row 34 in the lower (28 to 37), so a turn the
    // wrong way would swap the colours. The tolerance of 40 allows for JPEG losses.
    QVERIFY(near(pixel_at(pixels, 37, 21), {255, 0, 0}, 40));
    QVERIFY(near(pixel_at(pixels, 37, 34), {0, 0, 255}, 40));
}

void TestPreviewImage::source_left_unchanged() {
    const VImage source = solid(300, 200, PICTURE_COLOUR);
    const VImage result = fit_preview_image(source);
    QCOMPARE(source.width(), 300);
    QCOMPARE(source.height(), 200);
    QCOMPARE(result.width(), 74);
}

void TestPreviewImage::bad_arguments_throw_data() {
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QString>("background");
    QTest::newRow("colour name") << QSize(74, 56) << u"red"_s;
    // Only three or six hexadecimal digits after the # make a colour.
    QTest::newRow("five digits") << QSize(74, 56) << u"#11111"_s;
    QTest::newRow("not hexadecimal") << QSize(74, 56) << u"#11111g"_s;
    // The colour is valid here, so the zero width alone must cause the error.
    QTest::newRow("empty box") << QSize(0, 56) << u"#111111"_s;
}

void TestPreviewImage::bad_arguments_throw() {
    QFETCH(QSize, box);
    QFETCH(QString, background);
    // The result is never read, so the call itself must throw; an error left for the evaluation of
    // pixels would not be seen.
    QVERIFY_THROWS_EXCEPTION(vips::VError,
                             fit_preview_image(solid(10, 10, PICTURE_COLOUR), box.width(), box.height(), background));
}

void TestPreviewImage::decoding_keeps_its_own_copy() {
    // All six channel values differ, so swapped channels or pixels would show up in the byte
    // comparison.
    const VImage two_pixels = solid(1, 1, {10, 20, 30}).join(solid(1, 1, {40, 50, 60}), VIPS_DIRECTION_HORIZONTAL);
    // Both formats are lossless, which is what allows an exact comparison of the decoded bytes.
    for (const char* suffix : {".png", ".webp[lossless]"}) {
        QByteArray bytes = encode(two_pixels, suffix);
        const VImage decoded = decode_image_bytes(bytes);
        // Pixels are decoded on demand; by then the caller's bytes are long gone.
        bytes.fill('\0');
        // If the decoder holds a shared QByteArray, fill() has already detached this one from it.
        // A bare pointer to the caller's buffer would now lead to overwritten or freed memory.
        bytes = QByteArray();
        const RgbPixels pixels = to_rgb_pixels(decoded);
        QCOMPARE(pixels.width, 2);
        QCOMPARE(pixels.height, 1);
        QCOMPARE(pixels.data, QByteArray("\x0a\x14\x1e\x28\x32\x3c"));
    }
    // The pixel limit is inclusive.
    QCOMPARE(decode_image_bytes(encode(solid(100, 100, PICTURE_COLOUR), ".png"), 10'000).width(), 100);
}

void TestPreviewImage::decoding_refuses_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("max_pixels");
    // 100 x 100 is 10,000 pixels, so the limit of 9,999 in a row below is exceeded by exactly one.
    const QByteArray png = encode(solid(100, 100, PICTURE_COLOUR), ".png");
    QTest::newRow("not a picture") << QByteArray("not a picture at all") << qint64(50'000'000);
    QTest::newRow("no bytes") << QByteArray() << qint64(50'000'000);
    // 20 bytes hold the PNG signature, the start of the header chunk and the width, but not the
    // height.
    QTest::newRow("truncated header") << png.left(20) << qint64(50'000'000);
    QTest::newRow("one pixel too many") << png << qint64(9'999);
    // Formats that libvips could read but that are never decoded here.
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    QTest::newRow("svg") << svg << qint64(50'000'000);
    QTest::newRow("svg behind an xml declaration") << "<?xml version=\"1.0\"?>" + svg << qint64(50'000'000);
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF")
                         << qint64(50'000'000);
    QTest::newRow("tiff") << fixture_bytes(u"black_8x8.tif"_s) << qint64(50'000'000);
    // 2 x 2 pixels of 3 bytes are exactly the 12 bytes supplied, so this picture is complete and
    // only its format can be the reason for refusal.
    QTest::newRow("netpbm") << QByteArray("P6\n2 2\n255\n" + QByteArray(12, 'x')) << qint64(50'000'000);
    // The header at the front is intact, so opening may succeed. The missing end shows once
    // check_picture_decodes() reads the pixels.
    QTest::newRow("jpeg cut short") << encode(solid(400, 300, PICTURE_COLOUR), ".jpg").chopped(200)
                                    << qint64(50'000'000);
}

void TestPreviewImage::decoding_refuses() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, max_pixels);
    // Either the header is refused or the pixels fail to decode: never a picture.
    QVERIFY_THROWS_EXCEPTION(vips::VError, check_picture_decodes(decode_image_bytes(bytes, max_pixels)));
}

void TestPreviewImage::accepted_formats_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("jpeg") << encode(solid(40, 30, PICTURE_COLOUR), ".jpg") << QSize(40, 30);
    QTest::newRow("png") << encode(solid(40, 30, PICTURE_COLOUR), ".png") << QSize(40, 30);
    // Saved once by libvips: not every libvips can write GIF, every one reads it.
    QTest::newRow("gif") << fixture_bytes(u"red_64x48.gif"_s) << QSize(64, 48);
    QTest::newRow("webp") << encode(solid(40, 30, PICTURE_COLOUR), ".webp") << QSize(40, 30);
}

void TestPreviewImage::accepted_formats() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    // A fixture that could not be read fails here, where the cause is plain, and not as a decoding
    // error.
    QVERIFY(!bytes.isEmpty());
    const VImage decoded = decode_image_bytes(bytes);
    // Matching sizes alone would prove only that the header was read, so the pixels are decoded
    // too.
    check_picture_decodes(decoded);
    QCOMPARE(decoded.width(), size.width());
    QCOMPARE(decoded.height(), size.height());
}

void TestPreviewImage::other_loaders_blocked_everywhere() {
    // Whoever asks libvips directly, its SVG and PDF loaders stay off in this process.
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    // new_from_buffer() picks a loader from the bytes and bypasses decode_image_bytes(), so the
    // refusal has to come from libvips itself.
    QVERIFY_THROWS_EXCEPTION(vips::VError, VImage::new_from_buffer(svg.constData(), svg.size(), ""));
    const QByteArray pdf = "%PDF-1.4\n%%EOF";
    QVERIFY_THROWS_EXCEPTION(vips::VError, VImage::new_from_buffer(pdf.constData(), pdf.size(), ""));
    // The accepted ones still work through the generic entry.
    const QByteArray png = encode(solid(4, 4, PICTURE_COLOUR), ".png");
    QCOMPARE(VImage::new_from_buffer(png.constData(), png.size(), "").width(), 4);
}

// The program loads this code as a module; one built for another version of the interface
// refuses to serve rather than be called through the wrong table.
void TestPreviewImage::module_serves_only_its_own_interface() {
    QLibrary module(QStringLiteral(QUILL_PICTURES_MODULE_FILE));
    QVERIFY2(module.load(), qPrintable(module.errorString()));
    using Create = Pictures* (*)(int interface_version);
    // resolve() returns an untyped function pointer, so this cast must match the module's real
    // signature; the compiler cannot check it.
    const auto create = reinterpret_cast<Create>(module.resolve("quill_pictures_create"));
    QVERIFY(create != nullptr);
    // Any other number must give null, before a single method can be called on the object.
    QCOMPARE(create(PICTURES_INTERFACE + 1), nullptr);
    // The caller owns the object it gets. It is declared after `module`, so it is destroyed first.
    const std::unique_ptr<Pictures> made(create(PICTURES_INTERFACE));
    QVERIFY(made && made->available());
    // The accessor used inside the test program must work as well, apart from the object made
    // through the module.
    QVERIFY(pictures().available());
}

QTEST_GUILESS_MAIN(TestPreviewImage)
#include "test_preview_image.moc"
