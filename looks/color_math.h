#pragma once

#include <QString>
#include <QStringList>

#include <array>

// Colour arithmetic of the LED border wave.
std::array<int, 3> hex_to_rgb(const QString& color);
QString rgb_to_hex(double r, double g, double b);
// a + (b - a) * t per channel, cut (not rounded) to whole numbers.
QString mix_hex(const QString& a, const QString& b, double t);
// Colour of the wave at phase + offset over `colors` (cosine-eased between neighbours).
QString led_wave_color(const QStringList& colors, double phase, double offset);

// WCAG contrast ratio of two "#rrggbb" colours (1 to 21).
double contrast_ratio(const QString& a, const QString& b);
// The text colour to use on `fill`: `preferred` when it reaches `minimum` contrast, else
// `alternative` when that does, else `preferred` darkened or lightened until it does.
QString readable_text_on(const QString& fill, const QString& preferred, const QString& alternative,
                         double minimum = 4.5);
