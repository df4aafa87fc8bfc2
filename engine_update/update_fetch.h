#pragma once

#include "net/http_client.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct FetchLimits {
    qint64 max_bytes = 0; // more than this fails the fetch (TooLarge)
    int connect_timeout_seconds = 20;
    int stall_seconds = 60; // no byte for this long fails the fetch
    // This machine may be fetched from: the release record itself is here (a local mirror, a
    // test's server). Otherwise loopback addresses are refused like any local one.
    bool loopback_allowed = false;
};

// The engine's updates over the program's HTTP client (net/http_client). Every address, the
// first and each redirect's, must pass update_address_allowed (https outside this machine and
// its local network; this machine too with loopback_allowed). A refused address, a body cut
// short, an HTTP status of 400 or more, an oversized body (a redirect's included), a sink that
// refuses and a stop request all throw HttpError.
void fetch_to_sink(const QString& url, const FetchLimits& limits, const HttpSink& sink,
                   const HttpProgress& progress = {}, const std::function<bool()>& stop_requested = {});

// The whole body in memory.
QByteArray fetch_bytes(const QString& url, const FetchLimits& limits,
                       const std::function<bool()>& stop_requested = {});
