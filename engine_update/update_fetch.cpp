/*
 * Both entry points build their request in update_request, so the same size cap, timeouts, stop
 * check and address rule hold whether the body is streamed to a sink or returned in memory.
 * Nothing is caught here: an HttpError from http_get passes straight to the caller.
 */
#include "engine_update/update_fetch.h"

#include "base/app_paths.h"
#include "engine_update/engine_release.h"

using namespace Qt::Literals::StringLiterals;

namespace {

HttpRequest update_request(const QString& url, const FetchLimits& limits,
                           const std::function<bool()>& stop_requested) {
    HttpRequest request;
    request.url = url;
    request.user_agent = QByteArray("Quillmere/") + APP_VERSION;
    request.max_bytes = limits.max_bytes;
    request.over_limit = HttpRequest::OverLimit::Fail;
    request.connect_timeout_seconds = limits.connect_timeout_seconds;
    request.stall_seconds = limits.stall_seconds;
    // The flag is copied into the callback, so the address check does not depend on the caller's
    // limits object staying alive.
    request.address_allowed = [loopback_allowed = limits.loopback_allowed](const QString& address) {
        return update_address_allowed(address, loopback_allowed);
    };
    request.allowed_addresses =
        u"only https addresses outside this computer and its local network are allowed."_s;
    request.stop_requested = stop_requested;
    return request;
}

} // namespace

void fetch_to_sink(const QString& url, const FetchLimits& limits, const HttpSink& sink,
                   const HttpProgress& progress, const std::function<bool()>& stop_requested) {
    HttpRequest request = update_request(url, limits, stop_requested);
    request.sink = sink;
    request.progress = progress;
    http_get(request);
}

QByteArray fetch_bytes(const QString& url, const FetchLimits& limits,
                       const std::function<bool()>& stop_requested) {
    return http_get(update_request(url, limits, stop_requested)).body;
}
