#pragma once

#include "core/media_info.h"
#include "core/shared_settings.h"
#include "core/worker_queue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A failure of an engine operation; what() is the text the application records and shows.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's ordinary, warning and error messages, turned into activity-log lines.
class DownloaderLogger {
public:
    DownloaderLogger(std::shared_ptr<WorkerQueue> events, std::shared_ptr<const SharedSettings> settings);
    void debug(const QString& message);
    void warning(const QString& message);
    void error(const QString& message);

private:
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<const SharedSettings> _settings;
};

// One progress report of a download.
struct ProgressReport {
    QString status;
    std::optional<double> downloaded_bytes;
    std::optional<double> total_bytes;
    std::optional<double> total_bytes_estimate;
};

// Result of extract_with_fallback: metadata (analysis only) and the cookie source that worked.
struct ExtractResult {
    MediaInfoPtr info;                   // null for downloads
    std::optional<QString> cookies_used; // none = without cookies
};

// The adapter to the outside media engine (yt-dlp run as a child process, never via a shell).
// Thread-safe: analyses and the download run call it from their own threads. Workers hold it
// (and the queue and settings) through shared pointers, so a closing window never frees what a
// worker still uses.
class MediaEngine {
public:
    // engine_path: the located engine; none means the engine is unavailable.
    MediaEngine(std::optional<QString> engine_path, std::shared_ptr<WorkerQueue> events,
                std::shared_ptr<SharedSettings> settings);
    ~MediaEngine();

    // From now on the engine is looked up with `locate` before every call (the application
    // passes find_engine, so an engine installed or updated while it runs is used at once).
    void set_engine_locator(std::function<std::optional<QString>()> locate);
    // Looks the engine up again now (after an update); gives the path in use.
    std::optional<QString> refresh_engine_path();

    [[nodiscard]] bool available() const;
    void set_available(bool available); // the queue-preview self-check switches it off for a while
    [[nodiscard]] std::optional<QString> engine_path() const;
    // The settings every attempt reads (the analysis pool takes the language from them).
    [[nodiscard]] std::shared_ptr<SharedSettings> settings() const;

    // The options record of one attempt, as ordered JSON (logger and hooks appear as markers).
    [[nodiscard]] nlohmann::ordered_json build_opts(bool download = false,
                                                    const std::optional<QString>& cookie_source = std::nullopt,
                                                    const std::optional<QString>& quality_override = std::nullopt,
                                                    const std::optional<QString>& media_override = std::nullopt) const;
    [[nodiscard]] QStringList cookie_attempts() const;

    // Throws EngineError (message = last four attempts joined by an empty line).
    ExtractResult extract_with_fallback(const QString& url, bool download = false,
                                        const std::optional<QString>& quality_override = std::nullopt,
                                        const std::optional<QString>& media_override = std::nullopt,
                                        bool silent = false);

    void progress_hook(const ProgressReport& report);

    // Ends every engine process still running (terminate, then kill) and makes every later
    // attempt fail at once. Called when the window closes.
    void terminate_all();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Arguments for the engine from an options record: --ignore-config, the mapped options, "--", url.
QStringList engine_arguments(const nlohmann::ordered_json& opts, const QString& url, bool accepts_js_runtimes);
