/*
 * Runs the thumbnail functions against local HTTP servers and checks what ends up on disk and in
 * the returned values. initTestCase starts libvips and then fills the server with pictures and odd
 * answers; init clears the request log before each row, so hit counts belong to one row. Tests
 * build a MediaInfo record with info_for, pass it to cache_preview_thumbnail or
 * download_thumbnail_file, and read the result back with decode_file or read_file. Temporary homes
 * and folders keep the rows apart. Other tests need no server and check link choice, cache names
 * and the placeholder gradient directly.
 */
#include "queue/thumbnails.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "pictures/preview_image.h"
#include "support/endless_http_server.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

using Rgb = std::array<int, 3>;

// The suffix selects the format. libvips allocates the buffer and leaves it to the caller, so the
// bytes are copied into the QByteArray before g_free releases them; the other order would read
// freed memory.
QByteArray encode(const vips::VImage& image, const char* suffix) {
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(suffix, &buffer, &size);
    QByteArray bytes(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
    g_free(buffer);
    return bytes;
}

// new_from_image makes a constant image of the same size with one band per value, so three numbers
// give three bands. The source is a one-band black image, so the sRGB interpretation has to be set
// for the bands to be taken as colour when encoding.
vips::VImage solid(int width, int height, const Rgb& rgb) {
    return vips::VImage::black(width, height)
        .new_from_image(std::vector<double>{double(rgb[0]), double(rgb[1]), double(rgb[2])})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Throws when the file cannot be opened, so a missing file is reported by its path and not as a
// decoding error on empty bytes.
vips::VImage decode_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open " + path.toStdString());
    }
    return decode_image_bytes(file.readAll());
}

// getpoint returns one double per band. at() throws when there are fewer than three, so a grey
// image is not read past its end.
Rgb pixel_at(const vips::VImage& image, int x, int y) {
    const std::vector<double> values = image.getpoint(x, y);
    return {int(values.at(0)), int(values.at(1)), int(values.at(2))};
}

// The buffer is packed row by row with three bytes a pixel and no padding. For (73, 55) in a 74
// wide picture the offset is (55 * 74 + 73) * 3 = 12429, the last pixel of 12432 bytes. The
// unsigned cast matters because a plain char may be signed, and 200 would then come back as -56.
Rgb pixel_at(const RgbPixels& pixels, int x, int y) {
    const qsizetype at = (qsizetype{y} * pixels.width + x) * 3;
    const auto* data = reinterpret_cast<const unsigned char*>(pixels.data.constData());
    return {data[at], data[at + 1], data[at + 2]};
}

// JPEG is lossy: a flat colour comes back within a few steps.
bool near(const Rgb& actual, const Rgb& expected, int tolerance = 12) {
    // Each channel is compared on its own and all three must be close. With the default tolerance
    // of 12, an expected red of 220 accepts 208 to 232.
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

QString describe(const Rgb& rgb) {
    return u"(%1, %2, %3)"_s.arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
}

// Builds a record as the thumbnail functions expect it. With the defaults the preview is cached as
// Generic_clip.jpg and the saved file is called "My clip_thumbnail.jpg", names the tests below
// rely on. An empty link leaves "thumbnails" out entirely, which stands for media without a
// picture.
MediaInfo info_for(const QString& thumbnail_url, const char* id = "clip", const char* title = "My clip") {
    MediaInfo info = {{"extractor_key", "Generic"}, {"id", id}, {"title", title}};
    if (!thumbnail_url.isEmpty()) {
        info["thumbnails"] = MediaInfo::array({{{"url", thumbnail_url.toStdString()}, {"width", 1280}, {"height", 720}}});
    }
    return info;
}

// The checks return from this helper only. A failure is recorded against the running test, but the
// caller goes on with its next line.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened and an empty file both give an empty array, so compare against
// known content or check existence separately.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets only the three colours the preview code is tested with: muted and accent for the gradient,
// inner for the bands around a picture. The other palette members keep their defaults.
StylePalette palette_with(const QString& muted, const QString& accent, const QString& inner = u"#111111"_s) {
    StylePalette palette;
    palette.muted = muted;
    palette.accent = accent;
    palette.inner = inner;
    return palette;
}

// 5 * 1024 * 1024 bytes. A body of exactly this size is still accepted as a preview; one byte more
// is refused.
constexpr qsizetype FIVE_MB = 5'242'880;

// Bitwise CRC-32 as PNG chunks use it, without a table. When the lowest bit is 1, 0u - 1u gives a
// mask of all ones and the polynomial is mixed in; when it is 0 the mask is zero and only the
// shift remains. The cast to unsigned char keeps bytes above 127 from being sign-extended into the
// upper bits.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first. The shifts run 24, 16, 8, 0, so 20000, which
// is 0x4E20, becomes 00 00 4E 20 on every platform.
QByteArray big_endian(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    return bytes;
}

// The length counts the data alone, while the checksum covers type and data together. Mixing the
// two up would make the chunk invalid, and the picture would be refused for the wrong reason.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    return big_endian(static_cast<quint32>(data.size())) + type + data + big_endian(crc32(type + data));
}

// A PNG that claims a huge size: a few hundred bytes on the wire, 400 megapixels once decoded.
QByteArray huge_png(quint32 width, quint32 height) {
    // The literal contains zero bytes, so its length of 5 is passed explicitly; otherwise the
    // array would end at the first zero. With the two sizes before it the header comes to the 13
    // bytes PNG requires.
    const QByteArray header = big_endian(width) + big_endian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress puts a four-byte length in front of the zlib data, and mid(4) removes it. 1000
    // bytes of pixels are far too few for the claimed size: one row of 20000 RGB pixels alone
    // needs 60000.
    const QByteArray pixels = qCompress(QByteArray(1000, '\0')).mid(4); // a zlib stream
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", pixels) +
           png_chunk("IEND", {});
}

// Hidden files are included so that a temporary file with a leading dot would be seen too. A
// folder that does not exist gives an empty list, so callers can use this before anything has
// created the folder.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The servers and the sample JPEG are made once and shared by all tests; what changes during a
// test is the request log of _server and the byte counter of _endless. The log is cleared in init,
// the counter is not, so a test using the counter has to work with differences.
class TestThumbnails : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void best_thumbnail_data();
    void best_thumbnail();
    void cache_name_data();
    void cache_name();

    void preview_outcome_data();
    void preview_outcome();
    void preview_cache_reuse_data();
    void preview_cache_reuse();
    void preview_letterboxed_on_colour();

    void thumbnail_file_name_data();
    void thumbnail_file_name();
    void three_saves_number_the_files();
    void thumbnail_becomes_real_jpeg_data();
    void thumbnail_becomes_real_jpeg();
    void thumbnail_failures_data();
    void thumbnail_failures();

    void hostile_picture_servers_data();
    void hostile_picture_servers();
    void long_non_latin_title_fits_the_file_system();
    void full_disk_keeps_files_and_reports_data();
    void full_disk_keeps_files_and_reports();

    void placeholder_corners_data();
    void placeholder_corners();
    void row_preview_data();
    void row_preview();

private:
    // The pictures the local server hands out.
    void make_pictures();
    std::unique_ptr<LocalHttpServer> _server;
    std::unique_ptr<EndlessHttpServer> _endless;
    // Kept next to the served route so that tests can prove a JPEG was stored byte for byte, not
    // merely that it looks alike.
    QByteArray _red_jpeg;
};

// libvips has to be started before the first image is made. A vips error is turned into a test
// failure with its message, and a failure in initTestCase keeps the remaining tests from running
// against a half-filled server.
void TestThumbnails::initTestCase() {
    ensure_vips_started();
    try {
        make_pictures();
    } catch (const vips::VError& error) {
        QFAIL(error.what());
    }
}

void TestThumbnails::make_pictures() {
    // At 1280 x 720 the picture is wider than the 74 x 56 preview in proportion, so scaling it
    // leaves bands above and below, which the letterbox tests look for.
    _red_jpeg = encode(solid(1280, 720, {220, 20, 20}), ".jpg");
    QVERIFY(_red_jpeg.startsWith("\xFF\xD8\xFF"));

    _server = std::make_unique<LocalHttpServer>();
    _server->add_route(u"/red.jpg"_s, 200, _red_jpeg, {{"Content-Type", "image/jpeg"}});
    _server->add_route(u"/red.png"_s, 200, encode(solid(64, 48, {220, 20, 20}), ".png"));
    _server->add_route(u"/red.webp"_s, 200, encode(solid(64, 48, {220, 20, 20}), ".webp"));
    // Red where opaque, fully transparent on the right half.
    const vips::VImage alpha = vips::VImage::black(32, 48).new_from_image({255.0}).embed(0, 0, 64, 48).cast(VIPS_FORMAT_UCHAR);
    // The alpha band is 255 for x below 32 and 0 from there on, and bandjoin adds it as the fourth
    // band. The left half is opaque red and the right half shows whatever background the
    // conversion lays beneath it.
    _server->add_route(u"/half_transparent.png"_s, 200, encode(solid(64, 48, {220, 20, 20}).bandjoin(alpha), ".png"));

    // A real picture padded with bytes after its end marker up to a given size.
    const QByteArray small = encode(solid(40, 30, {20, 20, 220}), ".jpg");
    // The padding is computed from the encoded size, so the two bodies are 5,242,880 and 5,242,881
    // bytes, one on each side of the limit. Both still begin with a complete picture, which leaves
    // size as the only difference.
    _server->add_route(u"/exactly_5mb.jpg"_s, 200, small + QByteArray(FIVE_MB - small.size(), '\0'));
    _server->add_route(u"/over_5mb.jpg"_s, 200, small + QByteArray(FIVE_MB + 1 - small.size(), '\0'));
    _server->add_route(u"/not_a_picture.jpg"_s, 200, "<html>nope</html>", {{"Content-Type", "text/html"}});
    _server->add_route(u"/missing.jpg"_s, 404, "gone");
    // Small on the wire, over 50 megapixels once decoded.
    _server->add_route(u"/huge.jpg"_s, 200, encode(vips::VImage::black(7100, 7100), ".jpg"));

    // Hostile answers: pictures that cost far more than they weigh, and things that are no picture.
    _endless = std::make_unique<EndlessHttpServer>();
    // Only three bytes stand behind the announced length. The tests expect a "larger than" error
    // for this route, so the answer has to be refused from its header and not from counting
    // received bytes.
    _server->add_route(u"/announces_a_terabyte.jpg"_s, 200, "\xFF\xD8\xFF",
                       {{"Content-Type", "image/jpeg"}, {"Content-Length", "1000000000000"}});
    // Drawing this would mean blurring a 20000 x 20000 area, though the text itself is tiny. The
    // raw string needs the svg delimiter because the markup contains )" in url(#f)", which would
    // end a plain raw string early.
    _server->add_route(u"/drawing.svg"_s, 200,
                       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="20000">)svg"
                       R"svg(<filter id="f"><feGaussianBlur stdDeviation="900"/></filter>)svg"
                       R"svg(<rect width="20000" height="20000" filter="url(#f)"/></svg>)svg",
                       {{"Content-Type", "image/svg+xml"}});
    // Like the drawing, this is a format some libvips builds can render, with a very large page.
    // It has to be refused by its format, before its page size plays a part.
    _server->add_route(u"/document.pdf"_s, 200,
                       "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>"
                       "endobj 3 0 obj<</Type/Page/MediaBox[0 0 14400 14400]/Parent 2 0 R>>endobj\ntrailer<</Root 1 0 R>>",
                       {{"Content-Type", "application/pdf"}});
    _server->add_route(u"/page.html"_s, 200, "<!DOCTYPE html><html><body>Not here</body></html>",
                       {{"Content-Type", "text/html"}});
    _server->add_route(u"/empty.jpg"_s, 200, {}, {{"Content-Type", "image/jpeg"}});
    _server->add_route(u"/20000x20000.png"_s, 200, huge_png(20000, 20000), {{"Content-Type", "image/png"}});
    // Saved once by libvips (not every libvips can write GIF, all of them read it).
    QFile gif(fixture_path(u"red_64x48.gif"_s));
    QVERIFY(gif.open(QIODevice::ReadOnly));
    _server->add_route(u"/animated.gif"_s, 200, gif.readAll());
}

// Qt Test calls this before every data row. Without it requests().at(0) would still be the first
// request of an earlier row, and hits() would add up across rows.
void TestThumbnails::init() { _server->clear_requests(); }

void TestThumbnails::best_thumbnail_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // empty: none

    // The first entry has the same large area but no url, so it is skipped. Of the other two, 1280
    // x 720 = 921600 beats 640 x 480 = 307200.
    QTest::newRow("largest with a url wins")
        << QByteArray(R"({"thumbnails":[{"width":1280,"height":720},{"url":"https://h/640","width":640,"height":480},
                          {"url":"https://h/1280","width":1280,"height":720}]})")
        << u"https://h/1280"_s;
    // The empty url is skipped and the other two both have no area, so the list order decides. The
    // single "thumbnail" link is not looked at while the list offers something usable.
    QTest::newRow("no sizes: first with a url")
        << QByteArray(R"({"thumbnails":[{"url":""},{"url":"http://h/first"},{"url":"http://h/second"}],
                          "thumbnail":"http://h/single"})")
        << u"http://h/first"_s;
    // Area is width times height, and a missing side counts as zero. The two entries with a side
    // of 5000 therefore score 0, and the 2 x 2 picture wins with 4.
    QTest::newRow("a missing or zero side counts as no area")
        << QByteArray(R"({"thumbnails":[{"url":"http://h/tall","width":0,"height":5000},
                          {"url":"http://h/wide","width":5000},{"url":"http://h/tiny","width":2,"height":2}]})")
        << u"http://h/tiny"_s;
    // 50 x 200, 100 x 100 and 200 x 50 all come to 10000. A later entry has to be strictly larger
    // to replace the current best, so the first of them stays.
    QTest::newRow("equal areas keep list order")
        << QByteArray(R"({"thumbnails":[{"url":"http://h/small","width":1,"height":1},
                          {"url":"http://h/a","width":50,"height":200},{"url":"http://h/b","width":100,"height":100},
                          {"url":"http://h/c","width":200,"height":50}]})")
        << u"http://h/a"_s;
    // An entry without a url and one whose url is null are both unusable, so the single link is
    // taken. The rows after this one expect the same fallback for a missing, empty or null list.
    QTest::newRow("no entry with a url falls back")
        << QByteArray(R"({"thumbnails":[{"width":10,"height":10},{"url":null}],"thumbnail":"http://h/single"})")
        << u"http://h/single"_s;
    QTest::newRow("list missing") << QByteArray(R"({"thumbnail":"https://h/single"})") << u"https://h/single"_s;
    QTest::newRow("list empty") << QByteArray(R"({"thumbnails":[],"thumbnail":"https://h/single"})")
                                << u"https://h/single"_s;
    QTest::newRow("list null") << QByteArray(R"({"thumbnails":null,"thumbnail":"https://h/single"})")
                               << u"https://h/single"_s;
    QTest::newRow("entries that are not records") << QByteArray(R"({"thumbnails":[7,"x",{"url":"https://h/ok"}]})")
                                                  << u"https://h/ok"_s;
    QTest::newRow("nothing at all") << QByteArray(R"({"title":"t"})") << QString();
    QTest::newRow("empty single link") << QByteArray(R"({"thumbnail":""})") << QString();
    QTest::newRow("not a record") << QByteArray("null") << QString();
    // Only http(s) texts are links: a number is never fetched as a host name.
    QTest::newRow("single link given as a number") << QByteArray(R"({"thumbnail":2130706433})") << QString();
    QTest::newRow("single link of another scheme") << QByteArray(R"({"thumbnail":"file:///etc/passwd"})") << QString();
    QTest::newRow("single relative link") << QByteArray(R"({"thumbnail":"/img/a.jpg"})") << QString();
    // The three larger entries hold a number, a javascript link and an object, none of them an
    // http(s) text. The 10 x 10 entry wins although it is the smallest, and it comes before the
    // single link. The scheme is compared without regard to case, and the link is returned as
    // written.
    QTest::newRow("unusable urls skipped for the next largest")
        << QByteArray(R"json({"thumbnails":[{"url":12345,"width":4000,"height":4000},
                          {"url":"javascript:alert(1)","width":3000,"height":3000},
                          {"url":{"u":"x"},"width":2000,"height":2000},{"url":"HTTPS://h/ok","width":10,"height":10}],
                          "thumbnail":"https://h/single"})json")
        << u"HTTPS://h/ok"_s;
}

void TestThumbnails::best_thumbnail() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const std::optional<QString> url = best_thumbnail_url(MediaInfo::parse(json.toStdString()));
    QCOMPARE(url.value_or(QString()), expected);
    // Checks that "none" is an empty optional. The line above cannot tell that from an optional
    // holding an empty string.
    QCOMPARE(url.has_value(), !expected.isEmpty());
}

// The name is the extractor, an underscore, the id and ".jpg". extractor_key comes before
// extractor, an empty value counts as missing, and "media" and "preview" fill in when nothing is
// known.
void TestThumbnails::cache_name_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extractor key first")
        << QByteArray(R"({"extractor_key":"Youtube","extractor":"youtube","id":"abc"})") << u"Youtube_abc.jpg"_s;
    QTest::newRow("extractor when no key") << QByteArray(R"({"extractor":"generic","id":"abc"})")
                                           << u"generic_abc.jpg"_s;
    QTest::newRow("empty key falls through")
        << QByteArray(R"({"extractor_key":"","extractor":"generic","id":"abc"})") << u"generic_abc.jpg"_s;
    QTest::newRow("nothing known") << QByteArray("{}") << u"media_preview.jpg"_s;
    QTest::newRow("empty id") << QByteArray(R"({"extractor_key":"Vimeo","id":""})") << u"Vimeo_preview.jpg"_s;
    QTest::newRow("slash and colon in the id")
        << QByteArray(R"({"extractor_key":"Generic","id":"show/part:2"})") << u"Generic_show_part_2.jpg"_s;
    // JSON reads the id as a//::\b. The run of five unwanted characters between the letters
    // collapses to a single underscore, giving a_b.
    QTest::newRow("runs become one underscore")
        << QByteArray(R"({"extractor_key":"Generic","id":"a//::\\b"})") << u"Generic_a_b.jpg"_s;
    // The id is used in a file name, so its "../../" must not lead out of the cache folder. It
    // shrinks into the one underscore after "Generic", and the remaining slash becomes an
    // underscore too.
    QTest::newRow("climbing id stays in the folder")
        << QByteArray(R"({"extractor_key":"Generic","id":"../../etc/passwd"})") << u"Generic_etc_passwd.jpg"_s;
    QTest::newRow("slash in the extractor") << QByteArray(R"({"extractor_key":"a/b","id":"x"})") << u"a_b_x.jpg"_s;
    QTest::newRow("numeric id as text") << QByteArray(R"({"extractor":"generic","id":12345})")
                                        << u"generic_12345.jpg"_s;
}

void TestThumbnails::cache_name() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(preview_cache_name(MediaInfo::parse(json.toStdString())), expected);
}

void TestThumbnails::preview_outcome_data() {
    QTest::addColumn<QString>("path"); // served path; empty: the record has no thumbnail
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("should_fail");
    QTest::addColumn<QString>("error"); // a part of the message; a whole one when it ends in "."

    QTest::newRow("picture") << u"/red.jpg"_s << u"en"_s << false << QString();
    QTest::newRow("png") << u"/red.png"_s << u"en"_s << false << QString();
    QTest::newRow("exactly 5 MB accepted") << u"/exactly_5mb.jpg"_s << u"en"_s << false << QString();
    QTest::newRow("one byte more refused") << u"/over_5mb.jpg"_s << u"en"_s << true
                                           << u"Preview image is larger than 5 MB"_s;
    // The error column is empty, which contains() accepts for every message. Such rows only
    // require that some message is given and that no cache file appears.
    QTest::newRow("not a picture") << u"/not_a_picture.jpg"_s << u"en"_s << true << QString();
    QTest::newRow("http error") << u"/missing.jpg"_s << u"en"_s << true << u"HTTP Error 404"_s;
    // The served picture is 7100 x 7100, that is 50,410,000 pixels, just over the limit, although
    // its encoded form is small.
    QTest::newRow("over 50 megapixels") << u"/huge.jpg"_s << u"en"_s << true << QString();
    QTest::newRow("no thumbnail, english") << QString() << u"en"_s << true
                                           << u"No downloadable thumbnail or main image was found."_s;
    QTest::newRow("no thumbnail, spanish") << QString() << u"es"_s << true
                                           << u"No se ha encontrado miniatura o imagen principal descargable."_s;
}

void TestThumbnails::preview_outcome() {
    QFETCH(QString, path);
    QFETCH(QString, language);
    QFETCH(bool, should_fail);
    QFETCH(QString, error);

    // Has to exist before preview_cache_dir() is used, so that the cache lies inside the temporary
    // home. The startsWith check below confirms it.
    const TempHome home;
    const MediaInfo info = info_for(path.isEmpty() ? QString() : _server->url(path));
    // Returns a pair of optionals: a path on success, a message on failure. The two branches check
    // that the other half is empty, so a caller can decide by either one.
    const auto [preview, message] = cache_preview_thumbnail(info, u"#000000"_s, language);
    const QString cache_file = QDir(preview_cache_dir()).filePath(u"Generic_clip.jpg"_s);
    if (!should_fail) {
        QVERIFY2(!message, qPrintable(message.value_or(QString())));
        QCOMPARE(preview.value_or(QString()), cache_file);
        QVERIFY(cache_file.startsWith(home.path()));
        const vips::VImage saved = decode_file(cache_file);
        // The cached file is always the finished 74 x 56 picture in three bands, whatever the
        // source was. The PNG row starts from 64 x 48 and ends at the same size.
        QCOMPARE(saved.width(), 74);
        QCOMPARE(saved.height(), 56);
        QCOMPARE(saved.bands(), 3);
        QVERIFY(read_file(cache_file).startsWith("\xFF\xD8\xFF"));
        QCOMPARE(_server->requests().at(0).header("user-agent"), QByteArray("Mozilla/5.0"));
    } else {
        QVERIFY2(!preview, qPrintable(message.value_or(u"<none>"_s)));
        QVERIFY(message);
        QVERIFY(!message->isEmpty());
        QVERIFY2(message->contains(error), qPrintable(*message));
        // A full stop at the end of the expected text marks a whole sentence, so these messages
        // are compared exactly. The others may have more text around the expected part.
        if (error.endsWith(u'.')) {
            QCOMPARE(*message, error);
        }
        QVERIFY(!QFileInfo::exists(cache_file));
    }
}

// A cached file is reused only if it is a usable picture; everything else costs one request and is
// replaced. The fetches column counts those requests.
void TestThumbnails::preview_cache_reuse_data() {
    QTest::addColumn<bool>("file_exists");
    QTest::addColumn<QByteArray>("cached");
    QTest::addColumn<int>("fetches");

    QTest::newRow("nothing cached") << false << QByteArray() << 1;
    QTest::newRow("empty file fetched again") << true << QByteArray() << 1;
    QTest::newRow("picture reused as it is") << true << encode(solid(74, 56, {1, 2, 3}), ".jpg") << 0;
    QTest::newRow("garbage replaced") << true << QByteArray("anything") << 1;
    // The first 300 bytes still start like a JPEG. Looking at the signature alone would accept
    // this file, so it guards the rule that the cached picture has to be decodable.
    QTest::newRow("cut-off picture replaced") << true << encode(solid(74, 56, {1, 2, 3}), ".jpg").left(300) << 1;
    QTest::newRow("svg in the cache replaced") << true << QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)")
                                               << 1;
}

void TestThumbnails::preview_cache_reuse() {
    QFETCH(bool, file_exists);
    QFETCH(QByteArray, cached);
    QFETCH(int, fetches);

    const TempHome home;
    const QString cache_file = QDir(preview_cache_dir()).filePath(u"Generic_clip.jpg"_s);
    if (file_exists) {
        // write_file does not create folders, and the temporary home starts without this one.
        QVERIFY(QDir().mkpath(preview_cache_dir()));
        write_file(cache_file, cached);
    }
    const auto [preview, message] = cache_preview_thumbnail(info_for(_server->url(u"/red.jpg"_s)), u"#000000"_s, u"en"_s);
    QVERIFY2(!message, qPrintable(message.value_or(QString())));
    QCOMPARE(preview.value_or(QString()), cache_file);
    QCOMPARE(_server->hits(u"/red.jpg"_s), fetches);
    if (fetches == 0) {
        // Equal bytes show that a reused picture was not encoded again, which would slowly wear
        // down a lossy format.
        QCOMPARE(read_file(cache_file), cached);
    } else {
        QCOMPARE(decode_file(cache_file).width(), 74);
    }
}

void TestThumbnails::preview_letterboxed_on_colour() {
    const TempHome home;
    // 1280 x 720 shrinks to 74 x 42: bands of 7 rows above and below.
    const auto [preview, message] = cache_preview_thumbnail(info_for(_server->url(u"/red.jpg"_s)), u"#00c000"_s, u"en"_s);
    QVERIFY2(preview, qPrintable(message.value_or(QString())));
    const vips::VImage saved = decode_file(*preview);
    // The picture fills rows 7 to 48, so y = 1 and y = 54 lie in the bands and must show #00c000,
    // which is (0, 192, 0). The point (1, 20) is close to the left edge and proves that the
    // picture spans the full width. near() is needed because the file is a JPEG.
    for (const auto& [x, y, expected] : {std::tuple{37, 1, Rgb{0, 192, 0}}, std::tuple{37, 54, Rgb{0, 192, 0}},
                                         std::tuple{37, 28, Rgb{220, 20, 20}}, std::tuple{1, 20, Rgb{220, 20, 20}}}) {
        const Rgb actual = pixel_at(saved, x, y);
        QVERIFY2(near(actual, expected), qPrintable(u"(%1, %2) is "_s.arg(x).arg(y) + describe(actual)));
    }
}

void TestThumbnails::thumbnail_file_name_data() {
    QTest::addColumn<QByteArray>("json_title"); // JSON value of "title", or empty for none
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain title") << QByteArray(R"("My clip")") << QStringList() << u"My clip_thumbnail.jpg"_s;
    // When no character of the title can be used, the base name is "archivo". A missing or empty
    // title is a different case and gives "thumbnail", as the next two rows show.
    QTest::newRow("only forbidden characters") << QByteArray(R"("<>:\"/\\|?*")") << QStringList()
                                               << u"archivo_thumbnail.jpg"_s;
    QTest::newRow("no title") << QByteArray() << QStringList() << u"thumbnail_thumbnail.jpg"_s;
    QTest::newRow("empty title") << QByteArray(R"("")") << QStringList() << u"thumbnail_thumbnail.jpg"_s;
    // Each forbidden character turns into its own underscore and the space stays: the slash and
    // the colon give "AC_DC_ live".
    QTest::newRow("slash in the title") << QByteArray(R"("AC/DC: live")") << QStringList()
                                        << u"AC_DC_ live_thumbnail.jpg"_s;
    // The plain name and number 2 are taken while 1 is free. The search takes the first gap and
    // does not continue after the highest number.
    QTest::newRow("smallest free number")
        << QByteArray(R"("x")") << QStringList{u"x_thumbnail.jpg"_s, u"x_thumbnail_2.jpg"_s} << u"x_thumbnail_1.jpg"_s;
}

void TestThumbnails::thumbnail_file_name() {
    QFETCH(QByteArray, json_title);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : existing) {
        write_file(dir.filePath(name), "old");
    }
    MediaInfo info = info_for(_server->url(u"/red.jpg"_s));
    // info_for always sets a title, so it is removed first. Only then does an empty column really
    // mean a record without one.
    info.erase("title");
    if (!json_title.isEmpty()) {
        info["title"] = MediaInfo::parse(json_title.toStdString());
    }
    // The reporter is left empty, which download_thumbnail_file has to accept: callers need not
    // listen to log lines or progress.
    const QString path = download_thumbnail_file(info, dir.path(), u"en"_s, {});
    QCOMPARE(path, dir.filePath(expected));
    QCOMPARE(read_file(path), _red_jpeg);
    for (const QString& name : existing) {
        // Taking a free name must not touch the files that were there before.
        QCOMPARE(read_file(dir.filePath(name)), QByteArray("old"));
    }
}

void TestThumbnails::three_saves_number_the_files() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // None of these folders exists yet, so the first save has to create the whole path.
    const QString folder = dir.filePath(u"made/on/demand"_s);
    const QString url = _server->url(u"/red.jpg"_s);

    QStringList logs;
    std::vector<std::optional<double>> progress;
    const ThumbnailReporter reporter{[&](const QString& m) { logs << m; },
                                     [&](std::optional<double> p) { progress.push_back(p); }};
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        names << QFileInfo(download_thumbnail_file(info_for(url), folder, u"en"_s, reporter)).fileName();
    }
    // The extra parentheses keep the preprocessor from splitting QCOMPARE's arguments at the
    // commas inside the braces.
    QCOMPARE(names, (QStringList{u"My clip_thumbnail.jpg"_s, u"My clip_thumbnail_1.jpg"_s, u"My clip_thumbnail_2.jpg"_s}));
    for (const QString& name : names) {
        QCOMPARE(read_file(QDir(folder).filePath(name)), _red_jpeg); // JPEG bytes kept as sent
    }
    QCOMPARE(logs, QStringList(3, u"Downloading JPEG: "_s + url));
    // One save reports progress twice: first no value, while the amount is unknown, then 100.
    // Three saves give six reports, and i % 2 maps each to its place in the pair.
    const std::vector<std::optional<double>> one_save{std::nullopt, 100.0};
    QCOMPARE(progress.size(), std::size_t{6});
    for (std::size_t i = 0; i < progress.size(); ++i) {
        QCOMPARE(progress[i], one_save[i % 2]);
    }
    QCOMPARE(_server->requests().at(0).header("user-agent"), QByteArray("Mozilla/5.0"));
}

// Sources in other formats are converted, so the .jpg name tells the truth about the content. left
// and right are the colours expected in the two halves.
void TestThumbnails::thumbnail_becomes_real_jpeg_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Rgb>("left");
    QTest::addColumn<Rgb>("right");

    QTest::newRow("png") << u"/red.png"_s << Rgb{220, 20, 20} << Rgb{220, 20, 20};
    QTest::newRow("webp") << u"/red.webp"_s << Rgb{220, 20, 20} << Rgb{220, 20, 20};
    QTest::newRow("transparency laid on white") << u"/half_transparent.png"_s << Rgb{220, 20, 20}
                                                << Rgb{255, 255, 255};
    QTest::newRow("gif") << u"/animated.gif"_s << Rgb{220, 20, 20} << Rgb{220, 20, 20};
}

void TestThumbnails::thumbnail_becomes_real_jpeg() {
    QFETCH(QString, path);
    QFETCH(Rgb, left);
    QFETCH(Rgb, right);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = download_thumbnail_file(info_for(_server->url(path)), dir.path(), u"en"_s, {});
    QVERIFY(saved.endsWith(u"_thumbnail.jpg"_s));
    const QByteArray bytes = read_file(saved);
    QVERIFY2(bytes.startsWith("\xFF\xD8\xFF"), bytes.left(16).toHex().constData());
    const vips::VImage image = decode_file(saved);
    QCOMPARE(image.width(), 64);
    QCOMPARE(image.height(), 48);
    QCOMPARE(image.bands(), 3);
    // The samples at x = 8 and x = 56 keep well away from the edge at x = 32, where JPEG
    // compression blurs the colours on both sides.
    QVERIFY2(near(pixel_at(image, 8, 24), left), qPrintable(describe(pixel_at(image, 8, 24))));
    QVERIFY2(near(pixel_at(image, 56, 24), right), qPrintable(describe(pixel_at(image, 56, 24))));
}

void TestThumbnails::thumbnail_failures_data() {
    QTest::addColumn<QString>("path"); // empty: no thumbnail in the record
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("error");

    QTest::newRow("no thumbnail, spanish") << QString() << u"es"_s
                                           << u"No se ha encontrado miniatura o imagen principal descargable."_s;
    QTest::newRow("no thumbnail, english") << QString() << u"en"_s
                                           << u"No downloadable thumbnail or main image was found."_s;
    QTest::newRow("http error") << u"/missing.jpg"_s << u"en"_s << u"HTTP Error 404: Not Found"_s;
}

// Failures leave download_thumbnail_file as a std::runtime_error whose text is ready for the user,
// so the complete message is compared. QFAIL returns from the test and does not throw, which means
// the catch below cannot swallow it.
void TestThumbnails::thumbnail_failures() {
    QFETCH(QString, path);
    QFETCH(QString, language);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MediaInfo info = info_for(path.isEmpty() ? QString() : _server->url(path));
    try {
        download_thumbnail_file(info, dir.path(), language, {});
        QFAIL("no failure");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    QVERIFY(QDir(dir.path()).isEmpty()); // no half-made file left behind
}

// Each server answer goes through both functions, which differ in limits and wording. The preview
// stops at 5 MB, the saved thumbnail at 50 MB, and the latter puts its own sentence in front of
// the decoder's reason.
void TestThumbnails::hostile_picture_servers_data() {
    QTest::addColumn<QString>("path"); // "endless": the endless server
    QTest::addColumn<QString>("preview_error");
    QTest::addColumn<QString>("thumbnail_error");

    const QString not_picture = u"The downloaded thumbnail is not a usable picture: "_s;
    const QString wrong_format = u"not a JPEG, PNG, GIF, WebP or HEIF picture"_s;
    QTest::newRow("endless body") << u"endless"_s << u"Preview image is larger than 5 MB"_s
                                  << u"The thumbnail is larger than 50 MB."_s;
    QTest::newRow("a terabyte announced") << u"/announces_a_terabyte.jpg"_s << u"Preview image is larger than 5 MB"_s
                                          << u"The thumbnail is larger than 50 MB."_s;
    QTest::newRow("svg") << u"/drawing.svg"_s << wrong_format << not_picture + wrong_format;
    QTest::newRow("pdf") << u"/document.pdf"_s << wrong_format << not_picture + wrong_format;
    QTest::newRow("html page") << u"/page.html"_s << wrong_format << not_picture + wrong_format;
    QTest::newRow("empty body") << u"/empty.jpg"_s << u"no picture data"_s << not_picture + u"no picture data"_s;
    // The size in the message comes from the picture's header. Decoding first would take 20000 *
    // 20000 * 3 bytes, about 1.2 GB.
    QTest::newRow("20000 x 20000 png") << u"/20000x20000.png"_s << u"too large: 20000x20000"_s
                                       << not_picture + u"picture too large: 20000x20000"_s;
}

void TestThumbnails::hostile_picture_servers() {
    QFETCH(QString, path);
    QFETCH(QString, preview_error);
    QFETCH(QString, thumbnail_error);
    const QString url = path == u"endless"_s ? _endless->url() : _server->url(path);

    const TempHome home;
    // bytes_sent() keeps counting for the life of the server, so the share of each download is the
    // difference to a reading taken before it.
    const qint64 sent_before = _endless->bytes_sent();
    const auto [preview, message] = cache_preview_thumbnail(info_for(url), u"#000000"_s, u"en"_s);
    QVERIFY(!preview);
    QVERIFY2(message.value_or(QString()).contains(preview_error), qPrintable(message.value_or(u"<none>"_s)));
    QVERIFY(files_in(preview_cache_dir()).isEmpty());
    const qint64 preview_sent = _endless->bytes_sent() - sent_before;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    try {
        download_thumbnail_file(info_for(url), dir.path(), u"en"_s, {});
        QFAIL("saved");
    } catch (const std::runtime_error& e) {
        // The message has to begin with the expected text but may go on, since a decoder can add
        // details after it.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(thumbnail_error), e.what());
    }
    QCOMPARE(files_in(dir.path()), QStringList()); // nothing written, not even a temporary file

    if (path == u"endless"_s) {
        // Reading stops at the limit; what the server got out beyond it is its own buffering.
        const qint64 thumbnail_sent = _endless->bytes_sent() - sent_before - preview_sent;
        // The bounds are 16 and 64 MiB for limits of 5 and 50 MB. The gap leaves room for data
        // already sent into socket buffers, yet a download that never stopped would go past them.
        QVERIFY2(preview_sent < qint64{16} << 20, qPrintable(QString::number(preview_sent)));
        QVERIFY2(thumbnail_sent < qint64{64} << 20, qPrintable(QString::number(thumbnail_sent)));
    }
}

void TestThumbnails::long_non_latin_title_fits_the_file_system() {
    if (running_under_wine()) {
        // Windows takes 255 UTF-16 units a name; Wine keeps the files on a Linux file system,
        // whose names are 255 bytes, and cuts longer ones short, so every numbered name exists.
        QSKIP("Wine stores Windows file names in 255 bytes of UTF-8, not 255 UTF-16 units.");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString title;
    for (int i = 0; i < 130; ++i) {
        // 130 of these characters take 390 bytes, and the emoji adds four, so the title is far
        // beyond 255 bytes although it has only 132 UTF-16 units. Counting QString length instead
        // of bytes would leave it uncut.
        title += QChar(0x4E00 + i); // three bytes each in UTF-8
    }
    title += u"\U0001F600"_s; // four bytes, two UTF-16 units: never split
    MediaInfo info = info_for(_server->url(u"/red.jpg"_s));
    info["title"] = title.toStdString();
    QStringList names;
    // The second save needs the longer ending "_thumbnail_1.jpg", so the title must leave room for
    // the number as well.
    for (int i = 0; i < 2; ++i) {
        const QString path = download_thumbnail_file(info, dir.path(), u"en"_s, {});
        QCOMPARE(read_file(path), _red_jpeg);
        names << QFileInfo(path).fileName();
    }
    QVERIFY2(names[0].endsWith(u"_thumbnail.jpg"_s), qPrintable(names[0]));
    QVERIFY2(names[1].endsWith(u"_thumbnail_1.jpg"_s), qPrintable(names[1]));
    for (const QString& name : names) {
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
        // The endings take 14 and 16 bytes, leaving 241 and 239 for the title. That is room for 80
        // and 79 characters of three bytes, or names of 254 and 253 bytes, so anything at 250 or
        // below has cut away more than needed.
        QVERIFY(name.toUtf8().size() > 250); // as much of the title as fits
        QVERIFY(name.startsWith(title.left(60)));
        QVERIFY(QString::fromUtf8(name.toUtf8()) == name); // cut on a character boundary
    }
}

void TestThumbnails::full_disk_keeps_files_and_reports_data() {
    QTest::addColumn<bool>("preview");
    QTest::newRow("preview cache") << true;
    QTest::newRow("thumbnail file") << false;
}

void TestThumbnails::full_disk_keeps_files_and_reports() {
    QFETCH(bool, preview);
    const TempHome home;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_file(dir.filePath(u"My clip_thumbnail.jpg"_s), "an earlier save");
    // While this object is alive, saving is expected to fail as it would on a full disk. It is
    // created after the earlier file has been written, and it lasts until the end of the test, so
    // it covers both branches.
    const ScopedWriteLimitForTesting disk(100);
    if (preview) {
        const auto [path, message] = cache_preview_thumbnail(info_for(_server->url(u"/red.jpg"_s)), u"#000000"_s, u"en"_s);
        QVERIFY(!path);
        QVERIFY2(message.value_or(QString()).contains(u"No space left on device"_s), qPrintable(message.value_or(u"<none>"_s)));
        // A failed write must not leave part of a picture in the cache, nor a temporary file
        // beside it.
        QVERIFY(files_in(preview_cache_dir()).isEmpty());
    } else {
        try {
            download_thumbnail_file(info_for(_server->url(u"/red.jpg"_s)), dir.path(), u"en"_s, {});
            QFAIL("saved");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(u"No space left on device"_s), e.what());
        }
    }
    // The list holds the earlier save and nothing else, so the failed attempt left neither a
    // numbered file nor a temporary one. The next line makes sure the old content survived.
    QCOMPARE(files_in(dir.path()), QStringList{u"My clip_thumbnail.jpg"_s});
    QCOMPARE(read_file(dir.filePath(u"My clip_thumbnail.jpg"_s)), QByteArray("an earlier save"));
}

void TestThumbnails::placeholder_corners_data() {
    QTest::addColumn<QString>("muted");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QList<Rgb>>("expected"); // (0,0), (73,0), (0,55), (73,55), (40,25)

    // The blend at a point is (x + y) / 130, where 130 is 74 + 56, running from muted to accent.
    // Red at (73, 0) is 16 + 224 * 73 / 130 = 141.78, cut to 141; at (40, 25) the share is exactly
    // one half, which gives 128. The last corner reaches 128 / 130, so accent itself is never
    // quite met.
    QTest::newRow("palette colours")
        << u"#102030"_s << u"#F0e0d0"_s
        << QList<Rgb>{{16, 32, 48}, {141, 139, 137}, {110, 113, 115}, {236, 221, 205}, {128, 128, 128}};
    // 0x82 is 130, so each channel simply equals x + y: 73, 55, 128 and 65. A different divisor or
    // another path through the picture shows up at once.
    QTest::newRow("integer part of the blend")
        << u"#000000"_s << u"#828282"_s
        << QList<Rgb>{{0, 0, 0}, {73, 73, 73}, {55, 55, 55}, {128, 128, 128}, {65, 65, 65}};
    // The fallback runs from 120 to 180 in grey. At (73, 0) that is 120 + 60 * 73 / 130 = 153.69,
    // cut to 153. One unreadable colour drops both, so a readable one is never blended with a
    // grey.
    const QList<Rgb> fallback{{120, 120, 120}, {153, 153, 153}, {145, 145, 145}, {179, 179, 179}, {150, 150, 150}};
    QTest::newRow("unreadable accent drops both") << u"#102030"_s << u"#zz0000"_s << fallback;
    QTest::newRow("unreadable muted drops both") << u"red"_s << u"#f0e0d0"_s << fallback;
    QTest::newRow("short form is unreadable") << u"#abc"_s << u"#f0e0d0"_s << fallback;
    // Qt's number parsing accepts "+1" as 1, so a plain conversion of the two-character pieces
    // would let this text through. Only hexadecimal digits may count as a colour.
    QTest::newRow("sign inside a channel") << u"#+10203"_s << u"#f0e0d0"_s << fallback;
    QTest::newRow("empty colours") << QString() << QString() << fallback;
}

void TestThumbnails::placeholder_corners() {
    QFETCH(QString, muted);
    QFETCH(QString, accent);
    QFETCH(QList<Rgb>, expected);

    const RgbPixels pixels = preview_placeholder(palette_with(muted, accent));
    QCOMPARE(pixels.width, 74);
    QCOMPARE(pixels.height, 56);
    QCOMPARE(pixels.data.size(), 74 * 56 * 3);
    const std::array<std::pair<int, int>, 5> points{{{0, 0}, {73, 0}, {0, 55}, {73, 55}, {40, 25}}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Rgb actual = pixel_at(pixels, points[i].first, points[i].second);
        // The comparison is exact, without near(), because the gradient is computed directly and
        // has not been through JPEG.
        QVERIFY2(actual == expected[qsizetype(i)],
                 qPrintable(u"(%1, %2): "_s.arg(points[i].first).arg(points[i].second) + describe(actual)));
    }
}

void TestThumbnails::row_preview_data() {
    QTest::addColumn<QString>("kind"); // none, missing, corrupt, picture
    QTest::addColumn<bool>("placeholder");

    QTest::newRow("no path") << u"none"_s << true;
    QTest::newRow("file gone") << u"missing"_s << true;
    QTest::newRow("file not a picture") << u"corrupt"_s << true;
    QTest::newRow("cached picture") << u"picture"_s << false;
}

// queue_preview_pixels has to return a 74 x 56 picture for every kind of path, since a row always
// shows something. The kinds none, missing and corrupt lead to the gradient; only a readable
// picture replaces it.
void TestThumbnails::row_preview() {
    QFETCH(QString, kind);
    QFETCH(bool, placeholder);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const StylePalette palette = palette_with(u"#102030"_s, u"#f0e0d0"_s, u"#00ff00"_s);
    std::optional<QString> path;
    // For "missing" the path is set but no file is written, which is the case of a cached picture
    // that has since been deleted.
    if (kind != u"none"_s) {
        path = dir.filePath(u"cached.jpg"_s);
    }
    if (kind == u"corrupt"_s) {
        write_file(*path, "not a jpeg at all");
    } else if (kind == u"picture"_s) {
        // A 1280 x 720 file (not yet 74 x 56) shows the fit on `inner`.
        write_file(*path, _red_jpeg);
    }
    const RgbPixels pixels = queue_preview_pixels(path, palette);
    QCOMPARE(pixels.width, 74);
    QCOMPARE(pixels.height, 56);
    const RgbPixels gradient = preview_placeholder(palette);
    // The buffers are compared as a whole in both directions: equal when the placeholder is
    // expected, different when the picture is.
    QCOMPARE(pixels.data == gradient.data, placeholder);
    if (!placeholder) {
        QVERIFY(near(pixel_at(pixels, 37, 28), {220, 20, 20}));
        // Row 1 lies in the band above the scaled picture and shows the palette's inner colour,
        // here pure green. The colours allow a small tolerance because the source is a JPEG.
        QVERIFY(near(pixel_at(pixels, 37, 1), {0, 255, 0}));
    }
    if (kind == u"corrupt"_s) {
        QVERIFY(QFileInfo::exists(*path)); // left in place
    }
}

QTEST_GUILESS_MAIN(TestThumbnails)
#include "test_thumbnails.moc"
