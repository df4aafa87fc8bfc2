#include "net/http_client.h"

#include "net/curl_library.h"

#include <QDeadlineTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// An announced length up to this much is reserved at once; beyond it the body grows as it comes.
constexpr qint64 MAX_RESERVE_BYTES = qint64{64} << 20;

// Why a callback ended the transfer before libcurl was done with it.
enum class Ended { No, Stopped, TooLarge, RedirectTooLarge, ErrorStatus, SinkRefused };

// One request and its answer: the first address, or one redirect's.
struct Hop {
    const HttpRequest* request = nullptr;
    CURL* handle = nullptr;
    QByteArray* body = nullptr; // where the body goes when there is no sink
    long status = 0;            // of the latest status line
    QByteArray reason;          // its reason phrase ("Not Found")
    bool body_started = false;
    qint64 received = 0;
    Ended ended = Ended::No;
    // A failure inside a callback: no exception may cross libcurl, so it waits here until
    // curl_easy_perform has returned.
    std::exception_ptr failure;

    [[nodiscard]] bool is_redirect() const { return status >= 300 && status < 400; }
    // The most this answer's body may hold: a redirect's is not ours and stays small.
    [[nodiscard]] std::optional<qint64> limit() const {
        return is_redirect() ? std::optional<qint64>(REDIRECT_BODY_MAX_BYTES) : request->max_bytes;
    }
};

// Hands the bytes on; false when the sink refuses them.
bool deliver(Hop& hop, const char* data, qint64 size) {
    if (hop.request->sink) {
        return hop.request->sink(data, size);
    }
    hop.body->append(data, static_cast<qsizetype>(size));
    return true;
}

// The body over its limit: what is kept of it (Cut) is handed on, and the transfer ends.
size_t end_over_limit(Hop& hop, const char* data, qint64 room) {
    if (hop.is_redirect()) {
        hop.ended = Ended::RedirectTooLarge;
        return 0;
    }
    hop.ended = Ended::TooLarge;
    if (hop.request->over_limit == HttpRequest::OverLimit::Cut && room > 0 && !deliver(hop, data, room)) {
        hop.ended = Ended::SinkRefused;
    }
    return 0; // differs from the length handed in: libcurl stops reading
}

size_t receive_body(Hop& hop, const char* data, size_t length) {
    const std::optional<qint64> limit = hop.limit();
    if (!hop.body_started) {
        hop.body_started = true;
        if (hop.status >= 400) {
            hop.ended = Ended::ErrorStatus; // the status says all; its page is not read
            return 0;
        }
        curl_off_t announced = -1;
        if (curl_library().easy_getinfo(hop.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            if (limit && announced > *limit) {
                return end_over_limit(hop, data, 0); // refused on the announcement alone
            }
            if (!hop.request->sink && !hop.is_redirect() && announced <= MAX_RESERVE_BYTES) {
                hop.body->reserve(static_cast<qsizetype>(announced));
            }
        }
    }
    const auto size = static_cast<qint64>(length);
    if (limit && size > *limit - hop.received) {
        return end_over_limit(hop, data, *limit - hop.received);
    }
    hop.received += size;
    if (!hop.is_redirect() && !deliver(hop, data, size)) {
        hop.ended = Ended::SinkRefused;
        return 0;
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    try {
        return receive_body(*hop, data, size * count);
    } catch (...) {
        hop->failure = std::current_exception();
        return 0;
    }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    try {
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // "HTTP/1.1 404 Not Found": the code, then the reason (everything after it).
            const qsizetype first_space = line.indexOf(' ');
            const qsizetype second_space = first_space < 0 ? -1 : line.indexOf(' ', first_space + 1);
            hop->status =
                first_space < 0 ? 0 : line.mid(first_space + 1, second_space - first_space - 1).toLong();
            hop->reason = second_space < 0 ? QByteArray() : line.mid(second_space + 1).trimmed();
            hop->body_started = false;
            hop->received = 0;
        }
        return size * count;
    } catch (...) {
        hop->failure = std::current_exception();
        return 0;
    }
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t /*ultotal*/, curl_off_t /*ulnow*/) {
    auto* hop = static_cast<Hop*>(user);
    const HttpRequest& request = *hop->request;
    try {
        if (request.stop_requested && request.stop_requested()) {
            hop->ended = Ended::Stopped;
            return 1;
        }
        if (request.progress && !hop->is_redirect()) {
            request.progress(static_cast<qint64>(now),
                             total > 0 ? std::optional<qint64>(static_cast<qint64>(total)) : std::nullopt);
        }
        return 0;
    } catch (...) {
        hop->failure = std::current_exception();
        return 1;
    }
}

// The text of a failure caught inside a callback.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory for the answer";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::string size_text(qint64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) {
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes / 1024) + " KB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_library().easy_cleanup(handle); }
};

const CurlLibrary& loaded_curl() {
    try {
        return curl_library(); // loaded and started, or the reason why not
    } catch (const std::runtime_error& error) {
        throw HttpError(HttpError::Kind::Network, error.what());
    }
}

// How a hop ended: throws for a failed one, gives the next address for a redirect, and none
// when `response` holds the answer.
std::optional<QString> finish_hop(const CurlLibrary& api, CURL* curl, const Hop& hop, CURLcode code,
                                  const char* error_text, const std::string& address,
                                  HttpResponse& response) {
    using Kind = HttpError::Kind;
    if (hop.failure) {
        throw HttpError(Kind::Write, "Could not fetch " + address + ": " + failure_text(hop.failure));
    }
    switch (hop.ended) {
    case Ended::Stopped:
        throw HttpError(Kind::Stopped, "The download was stopped.");
    case Ended::RedirectTooLarge:
        throw HttpError(Kind::Http, "The redirect from " + address + " carries more than " +
                                        size_text(REDIRECT_BODY_MAX_BYTES) + ".");
    case Ended::TooLarge:
        if (hop.request->over_limit == HttpRequest::OverLimit::Fail) {
            throw HttpError(Kind::TooLarge, "The file at " + address + " is larger than " +
                                                size_text(*hop.request->max_bytes) + ".");
        }
        response.truncated = true;
        break;
    case Ended::SinkRefused:
        throw HttpError(Kind::Write, "Could not fetch " + address + ": what arrived could not be written.");
    case Ended::ErrorStatus:
        break; // told by the status below
    case Ended::No:
        if (code != CURLE_OK) {
            const std::string detail =
                error_text[0] != '\0' ? std::string(error_text) : api.easy_strerror(code);
            throw HttpError(Kind::Network, "Could not fetch " + address + ": " + detail);
        }
        break;
    }

    long status = 0;
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        std::string message = "HTTP Error " + std::to_string(status);
        if (!hop.reason.isEmpty()) {
            message += ": " + hop.reason.toStdString();
        }
        throw HttpError(Kind::Http, message); // worded like the engine's own, which error hints read
    }
    if (status >= 300) {
        const char* location = nullptr;
        if (api.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
            throw HttpError(Kind::Http,
                            "HTTP " + std::to_string(status) + " without a new address from " + address);
        }
        return QString::fromUtf8(location);
    }
    if (status < 200) {
        throw HttpError(Kind::Http, "HTTP Error " + std::to_string(status) + " from " + address);
    }
    response.status = status;
    if (const char* type = nullptr;
        api.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        response.content_type = QString::fromUtf8(type);
    }
    return std::nullopt;
}

} // namespace

HttpResponse http_get(const HttpRequest& request) {
    const CurlLibrary& api = loaded_curl();
    const std::unique_ptr<CURL, EasyDeleter> handle(api.easy_init());
    if (!handle) {
        throw HttpError(HttpError::Kind::Network, "libcurl could not start a transfer");
    }
    CURL* curl = handle.get();
    const QDeadlineTimer deadline = request.timeout_seconds > 0
                                        ? QDeadlineTimer(qint64{request.timeout_seconds} * 1000)
                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    char error_text[CURL_ERROR_SIZE] = {};

    // Addresses come from web pages and release records: nothing but http and https may be
    // fetched, so a link or a redirect to file:// (or anything else) never reads a local file.
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed below, one judged hop at a time; the handle (and its connections)
    // serves them all.
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.connect_timeout_seconds > 0) {
        api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout_seconds));
    }
    if (request.stall_seconds > 0) {
        api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_seconds));
    }
    // Signals cannot carry timeouts in a worker thread.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.constData());
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    if (request.progress || request.stop_requested) {
        api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
        api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    HttpResponse response;
    QString address = request.url;
    for (int redirects = 0; redirects <= MAX_REDIRECTS; ++redirects) {
        // The rule judges the very address libcurl is handed.
        const QByteArray encoded = QUrl(address).toEncoded();
        if (request.address_allowed && !request.address_allowed(QString::fromUtf8(encoded))) {
            const QString why = request.allowed_addresses.isEmpty() ? u"this address is not allowed."_s
                                                                    : request.allowed_addresses;
            throw HttpError(HttpError::Kind::AddressRefused,
                            "Refused to fetch " + address.toStdString() + ": " + why.toStdString());
        }
        Hop hop;
        hop.request = &request;
        hop.handle = curl;
        hop.body = &response.body;
        error_text[0] = '\0';
        api.easy_setopt(curl, CURLOPT_URL, encoded.constData());
        api.easy_setopt(
            curl, CURLOPT_TIMEOUT_MS,
            deadline.isForever() ? 0L : static_cast<long>(std::max<qint64>(deadline.remainingTime(), 1)));
        api.easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
        api.easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
        api.easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);

        const CURLcode code = api.easy_perform(curl);
        const std::optional<QString> next =
            finish_hop(api, curl, hop, code, error_text, address.toStdString(), response);
        if (!next) {
            return response;
        }
        address = *next;
    }
    throw HttpError(HttpError::Kind::Http, "Too many redirects from " + request.url.toStdString());
}

HttpResponse http_get(const QString& url, int timeout_seconds, std::optional<qint64> max_bytes,
                      const QByteArray& user_agent) {
    HttpRequest request;
    request.url = url;
    request.user_agent = user_agent;
    request.max_bytes = max_bytes;
    request.timeout_seconds = std::max(timeout_seconds, 1);
    return http_get(request);
}
