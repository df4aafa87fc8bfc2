#pragma once

#include <QString>
#include <QTime>

// "[hh:mm:ss] message\n" for the given time of day, the message as displayable_text shows a text
// of several lines (line breaks as line feeds, other controls and reordering marks as U+FFFD).
QString make_log_line(const QString& message, const QTime& time);

// An entry is an error line when its full Unicode upper-case form holds ERROR, FALLÓ or FALLIDO.
bool is_error_line(const QString& line);

// Clamps a percentage to 0..100 (NaN counts as 0).
double clamp_percent(double value);

// The clamped percentage rounded half to even, followed by "%": 48.5 -> "48%", 49.5 -> "50%".
QString percent_text(double value);
