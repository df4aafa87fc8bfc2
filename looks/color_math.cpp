/*
 * Parses hex colours into channels, blends them and measures their contrast. The wave colour and
 * the search for readable text both go through mix_hex, which works on 0 to 255 channel values and
 * writes them back as "#rrggbb" in lower case. Bad input does not fail: unreadable channels become
 * 0 and out-of-range results are clamped.
 */
#include "looks/color_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Python-style modulo: the result takes the sign of the divisor, so a phase never goes negative.
double floor_mod(double value, double divisor) {
    const double r = std::fmod(value, divisor);
    return (r < 0.0) ? r + divisor : r;
}

int channel_from_double(double value) {
    // NaN would pass through the clamp, and converting it to int is undefined, so it is handled
    // first. Clamping to -1..256 then brings even infinities into int's range.
    if (std::isnan(value)) {
        return 0;
    }
    // Cut toward zero first, then clamp: 255.9 stays 255, -0.5 becomes 0.
    const double cut = std::trunc(std::clamp(value, -1.0, 256.0));
    return std::clamp(static_cast<int>(cut), 0, 255);
}

} // namespace

std::array<int, 3> hex_to_rgb(const QString& color) {
    QString digits = color;
    while (digits.startsWith(u'#')) {
        digits.remove(0, 1);
    }
    while (digits.endsWith(u'#')) {
        digits.chop(1);
    }
    std::array<int, 3> rgb{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Pairs that are missing read as 0 and digits past the sixth are ignored: "#ff80" gives
        // 255, 128, 0. toInt also accepts a sign, so "-1" parses as -1 and needs the clamp.
        const int value = digits.mid(i * 2, 2).toInt(&ok, 16);
        // Unreadable digits read as 0: a colour is decoration and never worth failing over.
        rgb[static_cast<std::size_t>(i)] = ok ? std::clamp(value, 0, 255) : 0;
    }
    return rgb;
}

QString rgb_to_hex(double r, double g, double b) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    QString out(7, u'#');
    int pos = 1;
    for (const double channel : {r, g, b}) {
        const int v = channel_from_double(channel);
        out[pos++] = QLatin1Char(DIGITS[v >> 4]);
        out[pos++] = QLatin1Char(DIGITS[v & 0xf]);
    }
    return out;
}

QString mix_hex(const QString& a, const QString& b, double t) {
    const auto ca = hex_to_rgb(a);
    const auto cb = hex_to_rgb(b);
    double mixed[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // Fractions are cut, not rounded: 0 and 255 at t = 0.5 give 127.5, written as 7f. A `t`
        // outside 0..1 extrapolates, and rgb_to_hex clamps the result.
        mixed[i] = ca[i] + (cb[i] - ca[i]) * t;
    }
    return rgb_to_hex(mixed[0], mixed[1], mixed[2]);
}

QString led_wave_color(const QStringList& colors, double phase, double offset) {
    const qsizetype n = colors.size();
    if (n == 0) {
        return QString();
    }
    if (n == 1) {
        return colors.front();
    }
    // Whole numbers are positions in the list, which wraps round: with three colours, 2.5 lies
    // halfway between the last and the first, and -0.25 becomes 2.75.
    double position = floor_mod(phase + offset, static_cast<double>(n));
    if (!std::isfinite(position)) {
        position = 0.0;
    }
    // A tiny negative phase can round up to exactly n in floor_mod. The index then stays at n - 1
    // and `local` becomes 1, which still yields the first colour.
    const auto index = std::min(static_cast<qsizetype>(position), n - 1);
    const double local = position - static_cast<double>(index);
    // Cosine easing: the wave rests on each colour and moves fastest halfway between two.
    const double eased = (1.0 - std::cos(local * std::numbers::pi)) / 2.0;
    return mix_hex(colors.at(index), colors.at((index + 1) % n), eased);
}

namespace {

// Undoes the sRGB transfer curve, because luminance has to be summed from linear light.
double channel_luminance(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relative_luminance(const QString& color) {
    const auto rgb = hex_to_rgb(color);
    return 0.2126 * channel_luminance(rgb[0]) + 0.7152 * channel_luminance(rgb[1]) +
           0.0722 * channel_luminance(rgb[2]);
}

} // namespace

double contrast_ratio(const QString& a, const QString& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // The order of the arguments does not matter. The result runs from 1 for equal colours to 1.05
    // / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString readable_text_on(const QString& fill, const QString& preferred, const QString& alternative,
                         double minimum) {
    if (contrast_ratio(fill, preferred) >= minimum) {
        return preferred;
    }
    if (contrast_ratio(fill, alternative) >= minimum) {
        return alternative;
    }
    // Move the preferred colour towards black or white, whichever side of the fill has room.
    const QString target = contrast_ratio(fill, QStringLiteral("#000000")) >= contrast_ratio(fill, QStringLiteral("#ffffff"))
                               ? QStringLiteral("#000000")
                               : QStringLiteral("#ffffff");
    // Moves in steps of 5% and takes the first that passes, to stay close to the preferred colour.
    // On #808080 black gives about 5.3 and white 3.9, so the target is black. Step 20 is the
    // target itself, so the final return is reached only when even that misses `minimum`.
    for (int step = 1; step <= 20; ++step) {
        const QString candidate = mix_hex(preferred, target, step / 20.0);
        if (contrast_ratio(fill, candidate) >= minimum) {
            return candidate;
        }
    }
    return target;
}
