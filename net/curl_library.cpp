#include "net/curl_library.h"

#include <QLibrary>
#include <QStringList>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(library.resolve(name));
    return into != nullptr;
}

// The library with every entry resolved and started, or why not.
struct Loaded {
    std::optional<CurlLibrary> library;
    std::string error;
};

Loaded load() {
    // The names libcurl goes by: its soname on Linux and the like, its usual DLL names on Windows.
#ifdef Q_OS_WIN
    const QStringList names = {u"libcurl"_s, u"libcurl-x64"_s, u"libcurl-4"_s, u"curl"_s};
#else
    const QStringList names = {u"curl"_s};
#endif
    QStringList errors;
    for (const QString& name : names) {
#ifdef Q_OS_WIN
        QLibrary library(name);
#else
        QLibrary library(name, 4);
#endif
        if (!library.load()) {
            errors << library.errorString();
            continue;
        }
        CurlLibrary curl{};
        CURLcode (*global_init)(long flags) = nullptr;
        if (!resolve(library, "curl_global_init", global_init) || !resolve(library, "curl_easy_init", curl.easy_init) ||
            !resolve(library, "curl_easy_setopt", curl.easy_setopt) ||
            !resolve(library, "curl_easy_perform", curl.easy_perform) ||
            !resolve(library, "curl_easy_getinfo", curl.easy_getinfo) ||
            !resolve(library, "curl_easy_cleanup", curl.easy_cleanup) ||
            !resolve(library, "curl_easy_strerror", curl.easy_strerror)) {
            errors << library.errorString();
            continue;
        }
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return {std::nullopt, "libcurl could not be started"};
        }
        return {curl, {}}; // the library stays loaded for the life of the program
    }
    return {std::nullopt, "libcurl could not be loaded: " + errors.join(u"; "_s).toStdString()};
}

} // namespace

const CurlLibrary& curl_library() {
    static const Loaded loaded = load();
    if (!loaded.library) {
        throw std::runtime_error(loaded.error);
    }
    return *loaded.library;
}
