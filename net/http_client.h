#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A plain HTTP GET over libcurl. Only http:// and https:// links are fetched, also across
// redirects. Throws std::runtime_error with a readable message on any failure.
//
// With max_bytes the body is bounded: an answer that announces more (Content-Length) is not read
// at all, and one that sends more is cut at max_bytes; either way `truncated` is set and the
// transfer ends at once.
struct HttpResponse {
    long status = 0;
    QByteArray body;
    QString content_type;
    bool truncated = false; // there was more than max_bytes; body holds at most max_bytes
};

HttpResponse http_get(const QString& url, int timeout_seconds, std::optional<qint64> max_bytes,
                      const QByteArray& user_agent = QByteArrayLiteral("Mozilla/5.0"));
