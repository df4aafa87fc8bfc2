/*
 * Pins down the exact results of the colour functions: reading hex text, writing it, mixing two
 * colours and running an eased wave through a list. The rows fix the edge cases of reading,
 * cutting and clamping first, since mixing and the wave produce their text under the same rules.
 * Some wave cases take their expected value from mix_hex or from another wave call, so a fault in
 * mixing should be looked for in its own rows first.
 */
#include "looks/color_math.h"
#include "looks/style_palette.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

class TestColorMath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hex_to_rgb_reads_channels_data();
    void hex_to_rgb_reads_channels();
    void rgb_to_hex_cuts_and_clamps_data();
    void rgb_to_hex_cuts_and_clamps();
    void mix_hex_cuts_fractions_data();
    void mix_hex_cuts_fractions();
    void wave_color_data();
    void wave_color();
    void wave_panels_of_premium_at_phase_zero();
    void wave_rests_on_each_colour_and_wraps();
};

void TestColorMath::hex_to_rgb_reads_channels_data() {
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::newRow("lower case") << u"#c9a35b"_s << 0xc9 << 0xa3 << 0x5b;
    QTest::newRow("upper case") << u"#C9A35B"_s << 0xc9 << 0xa3 << 0x5b;
    QTest::newRow("no hash") << u"00e5ff"_s << 0 << 0xe5 << 0xff;
    // Hash signs are dropped at either end, however many there are, before the digits are paired.
    QTest::newRow("hashes at both ends") << u"##102030#"_s << 0x10 << 0x20 << 0x30;
    QTest::newRow("white") << u"#ffffff"_s << 255 << 255 << 255;
    QTest::newRow("too short reads missing channels as zero") << u"#ab"_s << 0xab << 0 << 0;
    // Each pair is read on its own: "zz" and "yy" give 0, while the "10" between them still gives
    // 16.
    QTest::newRow("not hexadecimal reads as zero") << u"#zz10yy"_s << 0 << 0x10 << 0;
    QTest::newRow("empty") << QString() << 0 << 0 << 0;
}

void TestColorMath::hex_to_rgb_reads_channels() {
    QFETCH(QString, color);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    const auto rgb = hex_to_rgb(color);
    QCOMPARE(rgb[0], r);
    QCOMPARE(rgb[1], g);
    QCOMPARE(rgb[2], b);
}

void TestColorMath::rgb_to_hex_cuts_and_clamps_data() {
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole numbers, lower-case digits") << 171.0 << 205.0 << 239.0 << u"#abcdef"_s;
    // 127.99 becomes 127 (7f), 0.9 becomes 0 and 254.5 becomes 254 (fe). Rounding would change the
    // first two.
    QTest::newRow("fractions are cut, not rounded") << 127.99 << 0.9 << 254.5 << u"#7f00fe"_s;
    QTest::newRow("above 255 clamps") << 300.0 << 255.7 << 1e9 << u"#ffffff"_s;
    QTest::newRow("negative clamps to zero") << -1.0 << -0.5 << -1e9 << u"#000000"_s;
    QTest::newRow("not a number is zero")
        << std::numeric_limits<double>::quiet_NaN() << 16.0 << 1.0 << u"#001001"_s;
    // Converting an infinity or NaN to an integer is undefined in C++, so these values have to be
    // dealt with while they are still doubles.
    QTest::newRow("infinities clamp") << std::numeric_limits<double>::infinity()
                                      << -std::numeric_limits<double>::infinity() << 0.0 << u"#ff0000"_s;
}

void TestColorMath::rgb_to_hex_cuts_and_clamps() {
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    QFETCH(QString, expected);
    QCOMPARE(rgb_to_hex(r, g, b), expected);
}

void TestColorMath::mix_hex_cuts_fractions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("expected");
    QTest::newRow("black to white halfway is 127, not 128")
        << u"#000000"_s << u"#ffffff"_s << 0.5 << u"#7f7f7f"_s;
    // 255 - 127.5 is 127.5, cut to 127, so both directions meet at the same grey.
    QTest::newRow("white to black halfway cuts upward values")
        << u"#ffffff"_s << u"#000000"_s << 0.5 << u"#7f7f7f"_s;
    QTest::newRow("t = 0 keeps a") << u"#6f5422"_s << u"#c9a35b"_s << 0.0 << u"#6f5422"_s;
    QTest::newRow("t = 1 gives b") << u"#6f5422"_s << u"#c9a35b"_s << 1.0 << u"#c9a35b"_s;
    // Red falls to 191.25, cut to 191 (bf); green rises to 63.75, cut to 63 (3f).
    QTest::newRow("channels move independently") << u"#ff0000"_s << u"#00ff00"_s << 0.25 << u"#bf3f00"_s;
    // The channel is clamped, not t: 128 * 3 = 384 is held at 255. Limiting t to 1 would give
    // #808080 instead.
    QTest::newRow("t beyond 1 clamps") << u"#000000"_s << u"#808080"_s << 3.0 << u"#ffffff"_s;
}

void TestColorMath::mix_hex_cuts_fractions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, t);
    QFETCH(QString, expected);
    QCOMPARE(mix_hex(a, b, t), expected);
}

void TestColorMath::wave_color_data() {
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("expected");
    const QStringList bw = {u"#000000"_s, u"#ffffff"_s};
    QTest::newRow("one colour never changes") << QStringList{u"#123456"_s} << 0.7 << 1.65 << u"#123456"_s;
    QTest::newRow("empty list gives nothing") << QStringList{} << 0.0 << 0.0 << QString();
    // The position is phase plus offset, here 0.5, and (1 - cos(0.5 pi)) / 2 is 0.5. 127.5 is then
    // cut to 127.
    QTest::newRow("halfway is eased to exactly half") << bw << 0.5 << 0.0 << u"#7f7f7f"_s;
    // (1 - cos(0.25 pi)) / 2 = 0.1464...: 255 * 0.1464 = 37.3 -> 37.
    QTest::newRow("a quarter of the way moves slowly") << bw << 0.0 << 0.25 << u"#252525"_s;
    QTest::newRow("last colour mixes back into the first") << bw << 1.5 << 0.0 << u"#7f7f7f"_s;
    // 1.9 + 0.35 = 2.25, which in a list of two is position 0.25. The expected value comes from
    // the function itself; the quarter row above fixes what that is.
    QTest::newRow("position wraps past the list") << bw << 1.9 << 0.35 << led_wave_color(bw, 0.25, 0.0);
    // -0.5 has to become 1.5, halfway from the last colour back to the first. A remainder that
    // kept the minus sign would point before the list.
    QTest::newRow("negative position wraps like a phase") << bw << -0.5 << 0.0 << u"#7f7f7f"_s;
}

void TestColorMath::wave_color() {
    QFETCH(QStringList, colors);
    QFETCH(double, phase);
    QFETCH(double, offset);
    QFETCH(QString, expected);
    QCOMPARE(led_wave_color(colors, phase, offset), expected);
}

void TestColorMath::wave_panels_of_premium_at_phase_zero() {
    const QStringList colors = palette_for(u"premium"_s).led_colors;
    // Also guards the indexing of colors[1] and colors[2] below.
    QCOMPARE(colors.size(), 4);
    // Header card, input card, queue card, action panel: 0.55 of a colour step apart.
    QCOMPARE(led_wave_color(colors, 0.0, 0.0), u"#6f5422"_s);
    // (1 - cos(0.55 pi)) / 2 is about 0.578, so this panel is a little over halfway from the first
    // colour to the second.
    QCOMPARE(led_wave_color(colors, 0.0, 0.55), u"#a38142"_s);
    // Position 1.10 is a tenth of the way from colour 1 to colour 2; easing turns that 0.10 into
    // about 0.024.
    const double eased_queue = (1.0 - std::cos(0.10 * M_PI)) / 2.0;
    QCOMPARE(led_wave_color(colors, 0.0, 1.10), mix_hex(colors[1], colors[2], eased_queue));
    // Position 1.65 lies between the same two colours, and its 0.65 is eased to about 0.727.
    const double eased_right = (1.0 - std::cos(0.65 * M_PI)) / 2.0;
    QCOMPARE(led_wave_color(colors, 0.0, 1.65), mix_hex(colors[1], colors[2], eased_right));
}

void TestColorMath::wave_rests_on_each_colour_and_wraps() {
    // The 4.0 in the last check stands for one full turn, so it holds only while this palette's
    // length divides four. Change it along with the list.
    const QStringList colors = palette_for(u"gamer"_s).led_colors;
    for (int i = 0; i < colors.size(); ++i) {
        QCOMPARE(led_wave_color(colors, static_cast<double>(i), 0.0), colors[i]);
    }
    // A whole turn of the list is the same colour again.
    QCOMPARE(led_wave_color(colors, 0.3 + 4.0, 0.55), led_wave_color(colors, 0.3, 0.55));
}

QTEST_GUILESS_MAIN(TestColorMath)
#include "test_color_math.moc"
