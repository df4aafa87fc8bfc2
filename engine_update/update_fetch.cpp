#include "engine_update/update_fetch.h"

#include "base/app_paths.h"
#include "engine_update/engine_release.h"

#include <QUrl>

#include "net/curl_library.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int MAX_REDIRECTS = 10;

struct Transfer {
    const FetchSink* sink = nullptr;
    const FetchProgress* progress = nullptr;
    const std::function<bool()>* stop = nullptr;
    qint64 max_bytes = 0;
    qint64 received = 0;
    bool too_large = false;
    bool sink_refused = false;
    bool stopped = false;
    bool is_redirect = false; // the answer being read is a redirect: its body is not ours
};

// What the answer being read may carry: a redirect's body is not ours and stays small.
qint64 body_limit(const Transfer& transfer) {
    return transfer.is_redirect ? std::min(transfer.max_bytes, REDIRECT_BODY_MAX_BYTES) : transfer.max_bytes;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto length = static_cast<qint64>(size * count);
    if (transfer->received + length > body_limit(*transfer)) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += length;
    if (transfer->is_redirect) {
        return size * count;
    }
    if (!(*transfer->sink)(data, length)) {
        transfer->sink_refused = true;
        return 0;
    }
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.split(' ');
        const int status = parts.size() > 1 ? parts[1].toInt() : 0;
        transfer->is_redirect = status >= 300 && status < 400;
    }
    return size * count;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t /*ultotal*/, curl_off_t /*ulnow*/) {
    auto* transfer = static_cast<Transfer*>(user);
    if (*transfer->stop && (*transfer->stop)()) {
        transfer->stopped = true;
        return 1;
    }
    if (total > body_limit(*transfer)) {
        transfer->too_large = true;
        return 1;
    }
    if (*transfer->progress && !transfer->is_redirect) {
        (*transfer->progress)(static_cast<qint64>(now),
                              total > 0 ? std::optional<qint64>(static_cast<qint64>(total)) : std::nullopt);
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_library().easy_cleanup(handle); }
};

const CurlLibrary& loaded_curl() {
    try {
        return curl_library();
    } catch (const std::runtime_error& error) {
        throw FetchError(FetchError::Kind::Network, error.what());
    }
}

std::string text(const QString& value) {
    return value.toStdString();
}

} // namespace

void fetch_to_sink(const QString& url, const FetchLimits& limits, const FetchSink& sink,
                   const FetchProgress& progress, const std::function<bool()>& stop_requested) {
    const CurlLibrary& api = loaded_curl();
    QString address = url;
    const QByteArray user_agent = QByteArray("Quillmere/") + APP_VERSION;
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        if (!update_address_allowed(address, limits.loopback_allowed)) {
            throw FetchError(
                FetchError::Kind::AddressRefused,
                "Refused to fetch " + text(address) +
                    ": only https addresses outside this computer and its local network are allowed.");
        }
        const std::unique_ptr<CURL, EasyDeleter> handle(api.easy_init());
        if (!handle) {
            throw FetchError(FetchError::Kind::Network, "libcurl could not start a transfer");
        }
        CURL* curl = handle.get();
        Transfer transfer;
        transfer.sink = &sink;
        transfer.progress = &progress;
        transfer.stop = &stop_requested;
        transfer.max_bytes = limits.max_bytes;
        char error_text[CURL_ERROR_SIZE] = {};

        // libcurl gets the address exactly as it was judged.
        const QByteArray address_bytes = QUrl(address, QUrl::StrictMode).toEncoded();
        api.easy_setopt(curl, CURLOPT_URL, address_bytes.constData());
        api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one checked hop at a time.
        api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout_seconds));
        api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_seconds));
        api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        api.easy_setopt(curl, CURLOPT_USERAGENT, user_agent.constData());
        api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
        api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
        api.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
        api.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

        const CURLcode code = api.easy_perform(curl);
        if (transfer.stopped) {
            throw FetchError(FetchError::Kind::Stopped, "The download was stopped.");
        }
        if (transfer.too_large && transfer.is_redirect) {
            throw FetchError(FetchError::Kind::Http,
                             "The redirect from " + text(address) + " carries more than " +
                                 std::to_string(REDIRECT_BODY_MAX_BYTES / 1024) + " KB.");
        }
        if (transfer.too_large) {
            throw FetchError(FetchError::Kind::TooLarge,
                             "The file at " + text(address) + " is larger than " +
                                 std::to_string(limits.max_bytes / (1024 * 1024)) + " MB.");
        }
        if (transfer.sink_refused) {
            throw FetchError(FetchError::Kind::Write, "The downloaded file could not be written.");
        }
        if (code != CURLE_OK) {
            const std::string detail =
                error_text[0] != '\0' ? std::string(error_text) : api.easy_strerror(code);
            throw FetchError(FetchError::Kind::Network, "Could not fetch " + text(address) + ": " + detail);
        }
        long status = 0;
        api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            const char* location = nullptr;
            if (api.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
                location == nullptr) {
                throw FetchError(FetchError::Kind::Http, "HTTP " + std::to_string(status) +
                                                             " without a new address from " + text(address));
            }
            address = QString::fromUtf8(location);
            continue;
        }
        if (status >= 400 || status < 200) {
            throw FetchError(FetchError::Kind::Http,
                             "HTTP Error " + std::to_string(status) + " from " + text(address));
        }
        return;
    }
    throw FetchError(FetchError::Kind::Http, "Too many redirects from " + text(url));
}

QByteArray fetch_bytes(const QString& url, const FetchLimits& limits,
                       const std::function<bool()>& stop_requested) {
    QByteArray body;
    fetch_to_sink(
        url, limits,
        [&body](const char* data, qint64 size) {
            body.append(data, static_cast<qsizetype>(size));
            return true;
        },
        {}, stop_requested);
    return body;
}
