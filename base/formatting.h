#pragma once

#include <QString>
#include <QVariant>

// The Spanish not-available marker the duration and size formatters give.
inline const QString NOT_AVAILABLE_MARKER = QStringLiteral("No disponible");

// true when the trimmed, lower-cased text begins with http:// or https://.
bool is_url(const QString& text);

// A safe, non-empty file-name part of at most 120 characters ("archivo" when nothing is left).
QString sanitize_filename(const QString& text);

// Text from outside (a title, a link, the engine's words) as the screen and the log show it.
// Every line break (LF, CR LF, CR, VT, FF, NEL, U+2028, U+2029) becomes `line_break`: a space
// keeps a row's text on its one line, " ⏎ " keeps a log entry on its line, "\n" keeps the lines
// of a notice. A tab becomes a space. Every other control character (C0, DEL, C1: terminal
// escapes, a backspace that hides what came before) and every mark that reorders what follows
// (the bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069: "exe.jpg"
// shown for "gpj.exe") becomes U+FFFD. A space would hide that the text held something: the
// replacement character shows where it was. The stored text stays as it came.
QString displayable_text(const QString& text, QStringView line_break = u" ");

// The URL unchanged when it fits `max_len`; else its head, "..." and its tail.
QString short_url(const QString& url, int max_len = 92);

// "mm:ss" or "hh:mm:ss"; the marker for null, texts that are not whole numbers, inf and nan.
// Accepts a number (double/int), a text, or an invalid QVariant (null).
QString format_duration(const QVariant& seconds);

// "1.5 KB" and the like; the marker for null, zero, false, an empty text or a non-number.
QString human_size(const QVariant& bytes);
