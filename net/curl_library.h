#pragma once

#include <curl/curl.h>

// libcurl, loaded on first use rather than linked: it and the libraries under it (TLS, HTTP/2,
// IDN, Kerberos, LDAP, ...) would add a third to what the program loads before its window
// shows, while the first transfer comes only with the first link. The entries are libcurl's own
// functions.
struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
};

// Loaded and started (curl_global_init) once, from any thread; throws std::runtime_error with a
// readable message when libcurl cannot be loaded or started.
const CurlLibrary& curl_library();
