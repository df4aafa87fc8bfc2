#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A refused or failed fetch; what() is a readable English reason.
class FetchError : public std::runtime_error {
public:
    enum class Kind { AddressRefused, Http, TooLarge, Network, Stopped, Write };
    FetchError(Kind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
    [[nodiscard]] Kind kind() const { return _kind; }

private:
    Kind _kind;
};

struct FetchLimits {
    qint64 max_bytes = 0; // more than this fails the fetch (TooLarge)
    int connect_timeout_seconds = 20;
    int stall_seconds = 60; // no byte for this long fails the fetch
    // This machine may be fetched from: the release record itself is here (a local mirror, a
    // test's server). Otherwise loopback addresses are refused like any local one.
    bool loopback_allowed = false;
};

// A redirect's own body is read and dropped, but no more than this (nor more than max_bytes).
inline constexpr qint64 REDIRECT_BODY_MAX_BYTES = 64LL * 1024;

// Bytes as they arrive; returning false stops the fetch (Write).
using FetchSink = std::function<bool(const char* data, qint64 size)>;
// Bytes so far and the announced total (none when the server does not say).
using FetchProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

// GET over libcurl for the engine's updates. Every address, the first and each redirect's, must
// pass update_address_allowed (https outside this machine and its local network; this machine
// too with loopback_allowed), and libcurl is handed the address as checked; a body cut short, an
// HTTP status of 400 or more, an oversized body (a redirect's included) and a stop request all
// throw FetchError.
void fetch_to_sink(const QString& url, const FetchLimits& limits, const FetchSink& sink,
                   const FetchProgress& progress = {}, const std::function<bool()>& stop_requested = {});

// The whole body in memory.
QByteArray fetch_bytes(const QString& url, const FetchLimits& limits,
                       const std::function<bool()>& stop_requested = {});
