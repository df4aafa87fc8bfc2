#include "net/http_client.h"

#include "net/curl_library.h"

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// An announced length up to this much is reserved at once; beyond it the body grows as it comes.
constexpr qint64 MAX_RESERVE_BYTES = qint64{64} << 20;

struct Transfer {
    CURL* handle = nullptr;
    QByteArray* body = nullptr;
    std::optional<qint64> max_bytes;
    bool truncated = false;
    bool started = false;
    QByteArray reason; // reason phrase of the latest status line (redirects start a new one)
    // A failure inside a callback: no exception may cross libcurl, so it waits here until
    // curl_easy_perform has returned.
    std::exception_ptr failure;
};

// Keeps at most max_bytes and then aborts the transfer, so an oversized answer costs no more.
size_t receive_body(Transfer& transfer, const char* data, size_t length) {
    QByteArray& body = *transfer.body;
    if (!transfer.started) {
        transfer.started = true;
        curl_off_t announced = -1;
        if (curl_library().easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0) {
            if (transfer.max_bytes && announced > *transfer.max_bytes) {
                // Refused on the announcement alone, before a byte of it is read.
                transfer.truncated = true;
                return 0;
            }
            if (announced <= MAX_RESERVE_BYTES) {
                body.reserve(static_cast<qsizetype>(announced));
            }
        }
    }
    const auto size = static_cast<qint64>(length);
    if (transfer.max_bytes) {
        const qint64 room = *transfer.max_bytes - body.size();
        if (size > room) {
            body.append(data, static_cast<qsizetype>(std::max<qint64>(room, 0)));
            transfer.truncated = true;
            return 0; // differs from the length handed in: libcurl stops reading
        }
    }
    body.append(data, static_cast<qsizetype>(size));
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        return receive_body(*transfer, data, size * count);
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // "HTTP/1.1 404 Not Found": the reason is everything after the code.
            const qsizetype first_space = line.indexOf(' ');
            const qsizetype second_space = first_space < 0 ? -1 : line.indexOf(' ', first_space + 1);
            transfer->reason = second_space < 0 ? QByteArray() : line.mid(second_space + 1).trimmed();
        }
        return size * count;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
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

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_library().easy_cleanup(handle); }
};

} // namespace

HttpResponse http_get(const QString& url, int timeout_seconds, std::optional<qint64> max_bytes,
                      const QByteArray& user_agent) {
    const CurlLibrary& api = curl_library(); // loaded and started, or the reason why not
    const std::unique_ptr<CURL, EasyDeleter> handle(api.easy_init());
    if (!handle) {
        throw std::runtime_error("libcurl could not start a transfer");
    }
    CURL* curl = handle.get();

    HttpResponse response;
    Transfer transfer;
    transfer.handle = curl;
    transfer.body = &response.body;
    transfer.max_bytes = max_bytes;
    char error_text[CURL_ERROR_SIZE] = {};

    const QByteArray url_bytes = url.toUtf8();
    api.easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
    // Links come from web pages: nothing but http and https may be fetched, redirects included,
    // so a link or a redirect to file:// (or anything else) never reads a local file.
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(std::max(timeout_seconds, 1)));
    // Signals cannot carry timeouts in a worker thread.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_USERAGENT, user_agent.constData());
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    api.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = api.easy_perform(curl);
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (transfer.failure) {
        throw std::runtime_error("Could not fetch " + url_bytes.toStdString() + ": " + failure_text(transfer.failure));
    }
    const bool stopped_at_limit = code == CURLE_WRITE_ERROR && transfer.truncated;
    if (code != CURLE_OK && !stopped_at_limit) {
        const std::string detail = error_text[0] != '\0' ? std::string(error_text) : api.easy_strerror(code);
        throw std::runtime_error("Could not fetch " + url_bytes.toStdString() + ": " + detail);
    }
    if (response.status >= 400) {
        std::string message = "HTTP Error " + std::to_string(response.status);
        if (!transfer.reason.isEmpty()) {
            message += ": " + transfer.reason.toStdString();
        }
        throw std::runtime_error(message);
    }
    response.truncated = transfer.truncated;
    if (const char* type = nullptr; api.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        response.content_type = QString::fromUtf8(type);
    }
    return response;
}
