/*
 * Runs yt-dlp as a child process for analyses and downloads, trying a link with one cookie source
 * after another until an attempt works. For each source, extract_with_fallback has build_opts make
 * an options record; run_operation then finds the engine, turns the record into arguments and runs
 * it. Output lines go to EngineOutput, which is given the logger and the progress callback, and
 * these post events to the worker queue. The path, the help text and the count of live processes
 * each have their own mutex. terminate_all raises the closing flag for good, which stops running
 * engines and refuses new ones.
 */
#include "queue/media_engine.h"

#include "core/activity_log.h"
#include "core/tool_discovery.h"
#include "core/translations.h"
#include "queue/choices.h"
#include "queue/engine_output.h"
#include "queue/engine_process.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// The title is cut to 150 bytes, not characters, so a long title in a multi-byte script still
// leaves room for the id and extension.
constexpr auto OUTPUT_TEMPLATE = "%(title).150B [%(id)s].%(ext)s";
// terminate_all waits this much longer than the grace, for the kill to be reaped.
constexpr std::chrono::milliseconds TERMINATE_ALL_MARGIN{3000};

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// True when the help text lists `option` as an option of its own (not as the start of a
// longer one).
bool help_lists_option(QByteArrayView help, QByteArrayView option) {
    // A match needs the text's start, white space or a comma before it, and no letter, digit or
    // hyphen after it. For --js-runtimes, "--js-runtimes RUNTIME" passes, while
    // "--js-runtimes-dir" fails at the hyphen and the search goes on from there.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = help.indexOf(option, from);
        if (at < 0) {
            return false;
        }
        const qsizetype end = at + option.size();
        const bool starts_word = at == 0 || QChar::isSpace(help[at - 1]) || help[at - 1] == ',';
        const bool ends_word =
            end == help.size() || !(QChar::isLetterOrNumber(help[end]) || help[end] == '-');
        if (starts_word && ends_word) {
            return true;
        }
        from = end;
    }
}

} // namespace

DownloaderLogger::DownloaderLogger(std::shared_ptr<WorkerQueue> events,
                                   std::shared_ptr<const SharedSettings> settings)
    : _events(std::move(events)), _settings(std::move(settings)) {}

void DownloaderLogger::debug(const QString& message) {
    if (message.isEmpty() || message.startsWith(u"[debug]")) {
        return;
    }
    _events->post(LogEvent{make_log_line(message, QTime::currentTime())});
}

void DownloaderLogger::warning(const QString& message) {
    const QString prefix = translate(_settings->language(), u"warning_prefix"_s);
    _events->post(LogEvent{make_log_line(prefix + u": " + message, QTime::currentTime())});
}

void DownloaderLogger::error(const QString& message) {
    const QString prefix = translate(_settings->language(), u"error_prefix"_s);
    _events->post(LogEvent{make_log_line(prefix + u": " + message, QTime::currentTime())});
}

struct MediaEngine::Impl {
    // The engine in use; `locate`, when set, finds it again before every call.
    mutable std::mutex path_mutex;
    std::optional<QString> path;
    std::function<std::optional<QString>()> locate;
    std::shared_ptr<WorkerQueue> events;
    std::shared_ptr<SharedSettings> settings;
    std::atomic<bool> enabled{true};
    // terminate_all sets this under live_mutex and nothing clears it, whereas enabled can be
    // switched off and on again.
    std::atomic<bool> closing{false};

    // Engine processes alive right now; terminate_all waits for them to be gone.
    std::mutex live_mutex;
    std::condition_variable live_changed;
    int live = 0;

    // The engine's --help text, learnt on first need and kept while the same engine is in use.
    std::mutex help_mutex;
    std::optional<QByteArray> help;
    QString help_path;

    [[nodiscard]] std::optional<QString> current_path() const {
        std::lock_guard lock(path_mutex);
        return path;
    }

    std::optional<QString> refresh_path() {
        std::function<std::optional<QString>()> finder;
        {
            std::lock_guard lock(path_mutex);
            // The finder is copied so that it runs without path_mutex held: a slow search does not
            // block current_path in other threads, and a finder that asks for the path cannot
            // deadlock.
            finder = locate;
        }
        if (!finder) {
            return current_path();
        }
        std::optional<QString> found = finder();
        std::lock_guard lock(path_mutex);
        // A search that finds nothing clears the path as well, so available() is false until a
        // later search succeeds.
        path = found;
        return found;
    }

    [[nodiscard]] QString engine_name() const {
        const std::optional<QString> in_use = current_path();
        return in_use ? QFileInfo(*in_use).fileName() : u"yt-dlp"_s;
    }

    void log(const QString& message) const {
        events->post(LogEvent{make_log_line(message, QTime::currentTime())});
    }

    // Keeps the count of live processes while an engine process runs; refuses once closing.
    class LiveProcess {
    public:
        explicit LiveProcess(Impl& impl) : _impl(impl) {
            std::lock_guard lock(_impl.live_mutex);
            // This test and the increment share one lock with terminate_all, so a process is
            // either counted, and waited for, or refused; otherwise one could start just after the
            // wait had seen zero. A throw leaves the count balanced, because the destructor does
            // not run for an unfinished object. engine_name takes path_mutex while live_mutex is
            // held, so code holding path_mutex must not take live_mutex.
            if (_impl.closing.load()) {
                throw EngineError(utf8(engine_stopped_message(_impl.engine_name())));
            }
            ++_impl.live;
        }
        ~LiveProcess() {
            {
                std::lock_guard lock(_impl.live_mutex);
                --_impl.live;
            }
            _impl.live_changed.notify_all();
        }
        LiveProcess(const LiveProcess&) = delete;
        LiveProcess& operator=(const LiveProcess&) = delete;

    private:
        Impl& _impl;
    };

    bool accepts_option(const QString& engine, QByteArrayView option) {
        // Held while --help runs, so threads needing the answer at the same time wait for one run
        // instead of each starting an engine.
        std::lock_guard lock(help_mutex);
        if (help_path != engine) {
            help.reset();
            help_path = engine;
        }
        if (!help) {
            LiveProcess live_process(*this);
            QByteArray text;
            const auto collect = [&text](QByteArrayView line) {
                text.append(line);
                text.append('\n');
            };
            // Without --ignore-config a user's config file naming an option this engine lacks would
            // make even --help fail.
            const EngineExit exit =
                EngineProcess(engine, {u"--ignore-config"_s, u"--help"_s})
                    .run(
                        collect, [](QByteArrayView) {}, [this] { return closing.load(); });
            if (exit.kind == EngineExit::Kind::Stopped) {
                // Nothing is stored here, so help text cut short by the stop is not kept as if it
                // were complete.
                return false;
            }
            // An engine that cannot describe itself is treated as knowing no optional extras.
            help = exit.succeeded() ? text : QByteArray();
        }
        // The empty text left by a failed run is kept too, so the same engine is not asked again
        // and the option counts as not listed.
        return help_lists_option(*help, option);
    }

    // One engine operation with one options record; throws EngineError with the message to record.
    MediaInfoPtr run_operation(const QString& url, const nlohmann::ordered_json& opts, bool download,
                               const EngineOutput::ProgressSink& progress) {
        const std::optional<QString> engine = refresh_path();
        if (!engine || !enabled.load()) {
            // The first line of the engine-missing notice names the problem in the user's language.
            const QString notice = translate(settings->language(), u"engine_missing"_s);
            throw EngineError(utf8(notice.section(u'\n', 0, 0)));
        }
        const bool accepts_js_runtimes = opts.contains("js_runtimes") && accepts_option(*engine, "--js-runtimes");
        const QStringList args = engine_arguments(opts, url, accepts_js_runtimes);

        DownloaderLogger logger(events, settings);
        EngineOutput output(download ? EngineOutput::Operation::Download : EngineOutput::Operation::Analysis,
                            logger, progress);
        EngineExit exit;
        {
            // The scope lowers the live count as soon as the process is over, before its output is
            // judged. The output object is declared outside because both callbacks feed it during
            // the run and its messages are read afterwards.
            LiveProcess live_process(*this);
            exit = EngineProcess(*engine, args)
                       .run([&output](QByteArrayView line) { output.stdout_line(line); },
                            [&output](QByteArrayView line) { output.stderr_line(line); },
                            [this] { return closing.load(); });
        }
        if (!exit.succeeded()) {
            throw EngineError(utf8(output.failure_message(exit, engine_name())));
        }
        if (download) {
            return nullptr;
        }
        const QByteArray& line = output.metadata_line();
        // With exceptions turned off, malformed or empty text gives a discarded value instead of a
        // throw. That is not an object, so it is handled below together with valid JSON of the
        // wrong kind, such as null or an array.
        auto info = std::make_shared<MediaInfo>(MediaInfo::parse(line.begin(), line.end(), nullptr, false));
        if (!info->is_object()) {
            const QString reason = output.last_error_line();
            throw EngineError(
                utf8(reason.isEmpty() ? u"%1 gave no metadata for this link."_s.arg(engine_name()) : reason));
        }
        return info;
    }
};

MediaEngine::MediaEngine(std::optional<QString> engine_path, std::shared_ptr<WorkerQueue> events,
                         std::shared_ptr<SharedSettings> settings)
    : _impl(std::make_unique<Impl>()) {
    _impl->path = std::move(engine_path);
    _impl->events = std::move(events);
    _impl->settings = std::move(settings);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
MediaEngine::~MediaEngine() = default;

void MediaEngine::set_engine_locator(std::function<std::optional<QString>()> locate) {
    std::lock_guard lock(_impl->path_mutex);
    _impl->locate = std::move(locate);
}

std::optional<QString> MediaEngine::refresh_engine_path() {
    return _impl->refresh_path();
}

bool MediaEngine::available() const {
    return _impl->current_path().has_value() && _impl->enabled.load();
}

void MediaEngine::set_available(bool available) {
    _impl->enabled.store(available);
}

std::optional<QString> MediaEngine::engine_path() const {
    return _impl->current_path();
}

std::shared_ptr<SharedSettings> MediaEngine::settings() const {
    return _impl->settings;
}

nlohmann::ordered_json MediaEngine::build_opts(bool download, const std::optional<QString>& cookie_source,
                                               const std::optional<QString>& quality_override,
                                               const std::optional<QString>& media_override) const {
    // One snapshot serves the whole record, so folder, mode and quality belong together even if
    // the settings change meanwhile.
    const SettingsSnapshot settings = _impl->settings->snapshot();
    const QString mode = media_override.value_or(settings.media_mode);

    nlohmann::ordered_json opts;
    opts["quiet"] = true;
    opts["no_warnings"] = false;
    opts["logger"] = "DownloaderLogger";
    opts["noplaylist"] = true;
    opts["retries"] = 2;
    opts["fragment_retries"] = 2;
    opts["ignoreerrors"] = false;
    opts["socket_timeout"] = 20;
    opts["extractor_retries"] = 1;
    if (const JsRuntimes runtimes = find_js_runtime(); !runtimes.empty()) {
        nlohmann::ordered_json described = nlohmann::ordered_json::object();
        for (const auto& [name, path] : runtimes) {
            described[utf8(name)] = {{"path", utf8(path)}};
        }
        opts["js_runtimes"] = described;
    }
    if (const std::optional<QString> ffmpeg = find_ffmpeg()) {
        opts["ffmpeg_location"] = utf8(QDir::toNativeSeparators(QFileInfo(*ffmpeg).absolutePath()));
    }
    if (cookie_source && !cookie_source->isEmpty()) {
        opts["cookiesfrombrowser"] = nlohmann::ordered_json::array({utf8(*cookie_source)});
    }
    if (!download) {
        opts["skip_download"] = true;
        // An analysis stops here, so it neither needs nor creates the download folder.
        return opts;
    }

    if (!QDir().mkpath(settings.download_dir)) {
        throw EngineError(utf8(u"Could not create the download folder: %1"_s.arg(settings.download_dir)));
    }
    opts["outtmpl"] = utf8(
        QDir::toNativeSeparators(QDir(settings.download_dir).filePath(QString::fromLatin1(OUTPUT_TEMPLATE))));
    opts["progress_hooks"] = nlohmann::ordered_json::array({"progress_hook"});
    if (mode == u"mp3") {
        opts["format"] = "bestaudio/best";
        opts["postprocessors"] = nlohmann::ordered_json::array(
            {{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}, {"preferredquality", "192"}}});
    } else if (mode == u"mp4") {
        opts["format"] = utf8(quality_format(quality_override, settings.quality_mode));
        // Merging applies when video and audio arrive as separate streams; the remuxer handles a
        // single file that came in another container. The one-r spelling of preferedformat is
        // yt-dlp's own key.
        opts["merge_output_format"] = "mp4";
        opts["postprocessors"] =
            nlohmann::ordered_json::array({{{"key", "FFmpegVideoRemuxer"}, {"preferedformat", "mp4"}}});
    } else {
        // Any other mode fetches no media even when a download was asked for; the folder, the
        // template and the hook marker are already in place by then.
        opts["skip_download"] = true;
    }
    return opts;
}

QStringList MediaEngine::cookie_attempts() const {
    const QString mode = _impl->settings->snapshot().cookies_mode;
    if (mode == u"sin_cookies") {
        return {QString()};
    }
    static const QStringList browsers{u"firefox"_s, u"chrome"_s, u"edge"_s, u"brave"_s, u"opera"_s};
    if (browsers.contains(mode)) {
        return {mode, QString()};
    }
    // An empty string is the attempt without cookies. A chosen browser is tried before it, but
    // here it comes first: if detection gives firefox and edge, the order is none, firefox, edge,
    // and browser cookies are used only once the plain attempt has failed.
    QStringList attempts{QString()};
    attempts += detect_installed_browsers();
    return attempts;
}

ExtractResult MediaEngine::extract_with_fallback(const QString& url, bool download,
                                                 const std::optional<QString>& quality_override,
                                                 const std::optional<QString>& media_override, bool silent) {
    QStringList failures;
    for (const QString& source : cookie_attempts()) {
        const QString language = _impl->settings->language();
        const QString label = source.isEmpty()
                                  ? translate(language, u"no_cookies"_s)
                                  : translate(language, u"cookies_from"_s, {{u"browser"_s, source}});
        const std::optional<QString> cookies_used = source.isEmpty() ? std::nullopt : std::optional(source);
        QString failure;
        try {
            if (!silent) {
                _impl->log(translate(language,
                                     download ? u"downloading_using_log"_s : u"analyzing_using_log"_s,
                                     {{u"access"_s, label}}));
            }
            // Built inside the try, so a download folder that cannot be created counts as a failed
            // attempt, just like an engine error. The settings are read afresh for each attempt.
            const nlohmann::ordered_json opts =
                build_opts(download, cookies_used, quality_override, media_override);
            return {_impl->run_operation(url, opts, download,
                                         [this](const ProgressReport& report) { progress_hook(report); }),
                    cookies_used};
        } catch (const std::exception& error) {
            failure = error_text(error);
        } catch (...) {
            failure = u"Unknown failure"_s;
        }
        failures << label + u": " + failure;
        if (!silent) {
            _impl->log(translate(_impl->settings->language(), u"failed_with_log"_s,
                                 {{u"access"_s, label}, {u"error"_s, failure}}));
        }
    }
    // Six failures give mid(2), the last four; with two, the max turns -2 into 0 and both are
    // kept.
    const QStringList last_four = failures.mid(std::max<qsizetype>(0, failures.size() - 4));
    throw EngineError(utf8(last_four.join(u"\n\n"_s)));
}

void MediaEngine::progress_hook(const ProgressReport& report) {
    if (report.status == u"finished") {
        _impl->events->post(ProgressEvent{100.0});
        return;
    }
    if (report.status != u"downloading") {
        return;
    }
    const double downloaded = report.downloaded_bytes.value_or(0.0);
    double total = report.total_bytes.value_or(0.0);
    // A missing total counts as zero and gives way to the estimate: 30 bytes of an estimated 120
    // post 25.0. With neither, the event carries no percentage, which also avoids dividing by
    // zero.
    if (total == 0.0) {
        total = report.total_bytes_estimate.value_or(0.0);
    }
    if (total == 0.0) {
        _impl->events->post(ProgressEvent{std::nullopt});
        return;
    }
    // An estimate can be lower than what has arrived: 130 bytes of 120 would be 108.3, which the
    // clamp turns into 100.
    _impl->events->post(ProgressEvent{std::clamp(downloaded / total * 100.0, 0.0, 100.0)});
}

void MediaEngine::terminate_all() {
    std::unique_lock lock(_impl->live_mutex);
    // The lock is already held here, which LiveProcess relies on. The wait releases it so that
    // finishing processes can lower the count, and returns at once when none is live. When the
    // time runs out it returns even if some are still counted.
    _impl->closing.store(true);
    // Each runner notices within its poll interval, terminates, and kills after the grace.
    _impl->live_changed.wait_for(lock, EngineProcess::TERMINATE_GRACE + TERMINATE_ALL_MARGIN,
                                 [this] { return _impl->live == 0; });
}
