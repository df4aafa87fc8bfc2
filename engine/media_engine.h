#pragma once

#include "engine/engine_request.h"
#include "engine/media_info.h"
#include "settings/shared_settings.h"
#include "engine/worker_queue.h"
#include "engine/downloader_logger.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <stdexcept>

// A failure of an engine operation; what() is the text the application records and shows.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The attempt was ended because its caller asked for it (a stopped run, a cancelled analysis);
// no further cookie source is tried.
class EngineStopped : public EngineError {
public:
    using EngineError::EngineError;
};

// One progress report of a download, or of a post-processing stage after it.
struct ProgressReport {
    QString status;
    std::optional<double> downloaded_bytes;
    std::optional<double> total_bytes;
    std::optional<double> total_bytes_estimate;
    std::optional<double> speed; // bytes per second
    std::optional<double> eta;   // seconds
    QString filename;            // the file being written
    QString postprocessor;       // set for post-processing reports ("Merger", "ExtractAudio", ...)
};

// Result of extract_with_fallback: the metadata and the cookie source that worked. A download
// gives the metadata the engine printed before it started (null when it printed none).
struct ExtractResult {
    MediaInfoPtr info;
    std::optional<QString> cookies_used; // none = without cookies
};

// What the caller of one operation can add to it.
struct AttemptControl {
    // Downloads: called on the worker's thread with the link's fresh metadata as soon as the
    // engine has written it, before the media's bytes arrive (once per cookie attempt).
    std::function<void(const MediaInfoPtr& info, const std::optional<QString>& cookies_used)> on_info;
    // Once a stop is requested the engine is ended with its children and the operation throws
    // EngineStopped.
    std::stop_token stop;
    // Downloads: the link's metadata from a recent analysis and the cookie source that gave it
    // (none = without cookies). When its turn comes in the order of cookie sources, the engine
    // downloads from this metadata without reading the page again; should that fail, the page
    // is read again with the same source.
    MediaInfoPtr known_info;
    std::optional<QString> known_cookies;
    // One media of a page of several, or the whole list a video link also names.
    MediaPart part;
    // Downloads: called on the worker's thread with the absolute path of a file a post-processing
    // stage is about to write under its final name (one that was not in the folder before), so the
    // caller can keep a note of it: until the operation ends well the file may be half written.
    std::function<void(const QString& path)> on_unfinished_file;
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

    // What one attempt asks of the engine. A download makes its folder first (EngineError when
    // it cannot).
    [[nodiscard]] EngineRequest request_for(bool download = false,
                                            const std::optional<QString>& cookie_source = std::nullopt,
                                            const std::optional<QString>& quality_override = std::nullopt,
                                            const std::optional<QString>& media_override = std::nullopt) const;
    [[nodiscard]] QStringList cookie_attempts() const;

    // Throws EngineError (message = last four attempts joined by an empty line), or
    // EngineStopped when `control` asked to stop. An MP3 download without FFmpeg fails at once,
    // before any engine runs.
    ExtractResult extract_with_fallback(const QString& url, bool download = false,
                                        const std::optional<QString>& quality_override = std::nullopt,
                                        const std::optional<QString>& media_override = std::nullopt,
                                        bool silent = false, const AttemptControl& control = {});

    void progress_hook(const ProgressReport& report);

    // Asks every engine process still running to end (their whole process trees) and makes
    // every later attempt fail at once. Returns at once; each worker kills its engine after a
    // short grace. Called when the window closes.
    void terminate_all();
    // Waits up to `timeout` for every engine process to be gone, then kills what is left.
    // True when none was left running. For the very end of the process, off the UI's way.
    bool wait_until_ended(std::chrono::milliseconds timeout);

    // Engine processes running now (analyses, downloads and option probes).
    [[nodiscard]] int running_engines() const;
    // The most engine processes this adapter runs at once.
    static constexpr int MAX_ENGINES = 3;
    // How much longer than the stall limit a post-processing stage may stay silent (FFmpeg
    // converting a long file prints nothing meanwhile).
    static constexpr int POSTPROCESS_STALL_FACTOR = 10;
    // Metadata larger than this is refused.
    static constexpr qint64 MAX_METADATA_BYTES = 64LL * 1024 * 1024;

private:
    struct Impl;
    std::shared_ptr<Impl> _impl; // shared with option probes that run on their own threads
};

// The failure text of a link that needs FFmpeg when none is found (the engine's own words).
QString ffmpeg_missing_message();

