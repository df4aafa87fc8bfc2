#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A plain HTTP GET over libcurl. Only http:// and https:// links are fetched, also across
// redirects. Throws std::runtime_error with a readable message on any failure.
struct HttpResponse {
    long status = 0;
    QByteArray body;
    QString content_type;
    bool truncated = false; // the body hit max_bytes
};

HttpResponse http_get(const QString& url, int timeout_seconds, std::optional<qint64> max_bytes,
                      const QByteArray& user_agent = QByteArrayLiteral("Mozilla/5.0"));
