#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// The program's one HTTP client: GET over libcurl. Only http:// and https:// addresses are
// fetched, redirects included; redirects are followed here, one hop at a time (at most
// MAX_REDIRECTS), so every address can be judged before a request goes to it.

// A failed fetch; what() is a readable English reason.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        // The address rule refused the first address or a redirect's.
        AddressRefused,
        // A status of 400 or more, a redirect without an address or with a body over its cap,
        // too many redirects.
        Http,
        // A body over max_bytes, with OverLimit::Fail.
        TooLarge,
        // No connection, a timeout, a stall, a body cut short, a scheme other than http/https.
        Network,
        // stop_requested said so.
        Stopped,
        // The sink refused what arrived, or a callback threw.
        Write,
    };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
    [[nodiscard]] Kind kind() const { return _kind; }

private:
    Kind _kind;
};

inline constexpr int MAX_REDIRECTS = 10;
// A redirect's own body is read and dropped, but no more than this: one that carries more fails
// the fetch (Http).
inline constexpr qint64 REDIRECT_BODY_MAX_BYTES = 64LL * 1024;

// Bytes as they arrive; returning false ends the fetch (Write).
using HttpSink = std::function<bool(const char* data, qint64 size)>;
// Bytes so far and the announced total (none when the server does not say).
using HttpProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

struct HttpRequest {
    QString url;
    QByteArray user_agent = QByteArrayLiteral("Mozilla/5.0");

    // A body over max_bytes ends the transfer at once: one whose announced length (Content-Length)
    // is over it is not read at all, one that runs on is cut at max_bytes. With Cut the answer
    // keeps what came up to the limit and says `truncated`; with Fail the fetch throws TooLarge.
    std::optional<qint64> max_bytes;
    enum class OverLimit { Cut, Fail };
    OverLimit over_limit = OverLimit::Cut;

    // Zero leaves each of them out.
    int timeout_seconds = 0;         // the whole fetch, redirects included
    int connect_timeout_seconds = 0; // each connection
    int stall_seconds = 0;           // no byte for this long fails the fetch (Network)

    // When set, every address, the first and each redirect's, must pass this before a request
    // goes to it; it is handed the address exactly as libcurl will be. A refused one throws
    // AddressRefused, whose message ends with `allowed_addresses` (what the rule lets through).
    std::function<bool(const QString& address)> address_allowed;
    QString allowed_addresses;

    // Without a sink the body is kept in the answer's `body`; with one, the sink takes it.
    HttpSink sink;
    // Called as the answer's body arrives (never for a redirect's).
    HttpProgress progress;
    // Polled during the fetch, also while it waits; true ends it (Stopped).
    std::function<bool()> stop_requested;
};

struct HttpResponse {
    long status = 0;
    QByteArray body; // empty when a sink took it
    QString content_type;
    bool truncated = false; // there was more than max_bytes; at most max_bytes arrived
};

// The answer of a status from 200 to 299 after any redirects; anything else throws HttpError.
// No exception crosses libcurl: one thrown by the sink, progress or stop_requested is kept and
// thrown (as Write) once the transfer has ended.
HttpResponse http_get(const HttpRequest& request);

// A plain GET with a time limit for the whole of it, as pictures from web pages are fetched.
HttpResponse http_get(const QString& url, int timeout_seconds, std::optional<qint64> max_bytes,
                      const QByteArray& user_agent = QByteArrayLiteral("Mozilla/5.0"));
