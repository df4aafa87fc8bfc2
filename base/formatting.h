#pragma once

#include <QString>
#include <QVariant>

// The Spanish not-available marker the duration and size formatters give.
inline const QString NOT_AVAILABLE_MARKER = QStringLiteral("No disponible");

// true when the trimmed, lower-cased text begins with http:// or https://.
bool is_url(const QString& text);

// A safe, non-empty file-name part of at most 120 characters ("archivo" when nothing is left).
QString sanitize_filename(const QString& text);

// The URL unchanged when it fits `max_len`; else its head, "..." and its tail.
QString short_url(const QString& url, int max_len = 92);

// "mm:ss" or "hh:mm:ss"; the marker for null, texts that are not whole numbers, inf and nan.
// Accepts a number (double/int), a text, or an invalid QVariant (null).
QString format_duration(const QVariant& seconds);

// "1.5 KB" and the like; the marker for null, zero, false, an empty text or a non-number.
QString human_size(const QVariant& bytes);
