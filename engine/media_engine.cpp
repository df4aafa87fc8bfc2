#include "engine/media_engine.h"

#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine/heights.h"
#include "engine/download_files.h"
#include "engine/engine_host.h"
#include "engine/engine_output.h"
#include "engine/engine_process.h"
#include "engine/engine_slots.h"
#include "engine/metadata_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto OUTPUT_TEMPLATE = "%(title).150B [%(id)s].%(ext)s";
// After the kill, how long wait_until_ended still waits for the workers to see their engines go.
constexpr std::chrono::milliseconds AFTER_KILL_WAIT{2000};

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// True when the help text lists `option` as an option of its own (not as the start of a
// longer one).
bool help_lists_option(QByteArrayView help, QByteArrayView option) {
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

ProgressEvent stage_event(const QString& stage) {
    ProgressEvent event;
    event.stage = stage;
    return event;
}

} // namespace

QString ffmpeg_missing_message() {
    return u"ffprobe and ffmpeg not found. FFmpeg is needed to convert or merge this media."_s;
}

struct MediaEngine::Impl : std::enable_shared_from_this<MediaEngine::Impl> {
    // The engine in use; `locate`, when set, finds it again before every call.
    mutable std::mutex path_mutex;
    std::optional<QString> path;
    std::function<std::optional<QString>()> locate;
    std::shared_ptr<WorkerQueue> events;
    std::shared_ptr<SharedSettings> settings;
    std::atomic<bool> enabled{true};
    std::stop_source closing; // the application is closing: every engine ends
    EngineSlots engine_slots{MAX_ENGINES};
    ProcessTree::Set trees;

    // Engine processes alive right now; wait_until_ended waits for them to be gone.
    std::mutex live_mutex;
    std::condition_variable live_changed;
    int live = 0;

    // The engine's --help text, learnt once per engine file (its path, size and time: a new
    // version is a new file) by a probe that runs beside the first operation that needs it.
    std::mutex help_mutex;
    QString help_key;
    bool help_probing = false;
    std::optional<QByteArray> help;

    [[nodiscard]] std::optional<QString> current_path() const {
        std::lock_guard lock(path_mutex);
        return path;
    }

    std::optional<QString> refresh_path() {
        std::function<std::optional<QString>()> finder;
        {
            std::lock_guard lock(path_mutex);
            finder = locate;
        }
        if (!finder) {
            return current_path();
        }
        std::optional<QString> found = finder();
        std::lock_guard lock(path_mutex);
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
            if (_impl.closing.stop_requested()) {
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

    [[nodiscard]] static QString engine_file_key(const QString& engine) {
        const QFileInfo file(engine);
        return file.absoluteFilePath() + u'|' + QString::number(file.size()) + u'|' +
               QString::number(file.lastModified().toMSecsSinceEpoch());
    }

    // Whether the engine lists `option`. Until its help text is known the answer is no, and a
    // probe is started beside the operation that asked (when a slot is free), so no operation
    // ever waits for it.
    bool accepts_option(const QString& engine, QByteArrayView option) {
        const QString key = engine_file_key(engine);
        std::lock_guard lock(help_mutex);
        if (help_key != key) {
            help_key = key;
            help.reset();
        }
        if (help) {
            return help_lists_option(*help, option);
        }
        if (!help_probing && !closing.stop_requested() && engine_slots.try_acquire()) {
            help_probing = true;
            std::thread([self = shared_from_this(), engine, key] { self->probe_help(engine, key); }).detach();
        }
        return false;
    }

    void probe_help(const QString& engine, const QString& key) {
        // The slot taken for the probe is given back only once its answer is recorded, so an
        // operation that sees all engines idle also sees what the probe learnt.
        const EngineSlots::Held slot(engine_slots);
        std::optional<QByteArray> learnt;
        try {
            const LiveProcess live_process(*this);
            QByteArray text;
            // Without --ignore-config a user's config file naming an option this engine lacks
            // would make even --help fail.
            EngineProcess probe(engine, {u"--ignore-config"_s, u"--help"_s});
            probe.set_tree_set(&trees);
            probe.set_warm_host(&EngineHost::shared());
            const EngineExit exit = probe.run(
                [&text](QByteArrayView line) {
                    text.append(line);
                    text.append('\n');
                },
                closing.get_token());
            if (exit.kind != EngineExit::Kind::Stopped) {
                // An engine that cannot describe itself is treated as knowing no optional extras.
                learnt = exit.succeeded() ? text : QByteArray();
            }
        } catch (...) {
            // Closing: nothing learnt.
        }
        std::lock_guard lock(help_mutex);
        help_probing = false;
        if (help_key == key && learnt) {
            help = std::move(learnt);
        }
    }

    [[nodiscard]] std::chrono::milliseconds stall_limit(bool download) const {
        const SettingsSnapshot values = settings->snapshot();
        const int seconds = download ? values.download_stall_timeout : values.analysis_stall_timeout;
        return std::chrono::milliseconds(std::max(0, seconds) * 1000LL);
    }

    // One engine operation for one request; throws EngineError with the message to record.
    // With `known_info` the engine downloads from that metadata instead of reading the page.
    MediaInfoPtr run_operation(const QString& url, const EngineRequest& request,
                               const std::optional<QString>& cookies_used, const AttemptControl& control,
                               const MediaInfoPtr& known_info = nullptr) {
        const bool download = request.download();
        const std::optional<QString> engine = refresh_path();
        if (!engine || !enabled.load()) {
            // The first line of the engine-missing notice names the problem in the user's language.
            const QString notice = translate(settings->language(), u"engine_missing"_s);
            throw EngineError(utf8(notice.section(u'\n', 0, 0)));
        }
        // The attempt ends when its caller stops it or when the application closes.
        std::stop_source attempt;
        const std::stop_callback caller_stopped(control.stop, [&attempt] { attempt.request_stop(); });
        const std::stop_callback application_closing(closing.get_token(), [&attempt] { attempt.request_stop(); });
        const std::stop_token stop = attempt.get_token();
        const auto stopped = [&] {
            if (control.stop.stop_requested() && !closing.stop_requested()) {
                throw EngineStopped(utf8(u"%1 was stopped."_s.arg(engine_name())));
            }
            throw EngineError(utf8(engine_stopped_message(engine_name())));
        };

        const QTemporaryDir info_dir(QDir(QDir::tempPath()).filePath(u"quill-engine-XXXXXX"_s));
        if (!info_dir.isValid()) {
            throw EngineError(utf8(u"Could not create a temporary folder: %1"_s.arg(info_dir.errorString())));
        }
        const bool accepts_js_runtimes =
            !request.js_runtimes.empty() && accepts_option(*engine, "--js-runtimes");
        QStringList args = engine_arguments(request, url, accepts_js_runtimes, info_dir.path());
        if (known_info) {
            const QString known_path = QDir(info_dir.path()).filePath(u"known.json"_s);
            const WriteResult written =
                write_file_atomically(known_path, QByteArray::fromStdString(known_info->dump(
                                                      -1, ' ', false, nlohmann::json::error_handler_t::replace)));
            if (!written.ok) {
                throw EngineError(utf8(written.error));
            }
            // In place of "--" and the link.
            args.resize(args.size() - 2);
            args << u"--load-info-json"_s << QDir::toNativeSeparators(known_path);
        }

        // What the folder held before: an audio conversion keeps its sources, and only the ones
        // this run downloaded are removed after it; a conversion cut short removes only what
        // this run began.
        const bool keeps_sources = request.output == EngineRequest::Output::Mp3;
        const QSet<QString> files_before = download ? folder_files(request.download_dir) : QSet<QString>();

        MetadataFiles metadata(info_dir.path());
        bool info_delivered = false;
        if (known_info && control.on_info) {
            info_delivered = true;
            control.on_info(known_info, cookies_used);
        }
        const auto deliver_info = [&] {
            if (info_delivered || !control.on_info) {
                return;
            }
            if (MediaInfoPtr info = metadata.first_video()) {
                info_delivered = true;
                control.on_info(info, cookies_used);
            }
        };
        DownloaderLogger logger(events, settings);
        // The files this run may write under their final names before they are whole: told to the
        // caller as soon as they are known, once each.
        QSet<QString> noted;
        const auto note_unfinished = [&](const QString& target) {
            if (!download || !control.on_unfinished_file) {
                return;
            }
            if (const QString begun = begun_target(target, request.download_dir, files_before);
                !begun.isEmpty() && !noted.contains(begun)) {
                noted.insert(begun);
                control.on_unfinished_file(begun);
            }
        };
        EngineOutput output(
            logger,
            [&](const ProgressReport& report) {
                // The metadata is shown before the first report of the bytes it describes.
                deliver_info();
                if (keeps_sources && !report.filename.isEmpty()) {
                    // The MP3 the conversion will write beside the source, noted while the source
                    // downloads, long before the conversion starts.
                    note_unfinished(mp3_beside(report.filename));
                }
                post_progress(report);
            },
            settings->language());
        output.set_target_announced(note_unfinished);

        if (!engine_slots.acquire(download ? EngineSlots::Priority::Download : EngineSlots::Priority::Analysis,
                                  stop)) {
            stopped();
        }
        EngineExit exit;
        {
            const EngineSlots::Held slot(engine_slots);
            const LiveProcess live_process(*this);
            EngineProcess process(*engine, args);
            process.set_tree_set(&trees);
            process.set_warm_host(&EngineHost::shared());
            if (!download) {
                // Nothing of an analysis may land anywhere but its own temporary folder.
                process.set_working_directory(info_dir.path());
            }
            const std::chrono::milliseconds limit = stall_limit(download);
            process.set_stall_limit([&output, limit] {
                return output.in_postprocessing() ? limit * POSTPROCESS_STALL_FACTOR : limit;
            });
            process.set_idle_hook([&] {
                output.flush();
                deliver_info();
            });
            exit = process.run([&output](QByteArrayView line) { output.line(line); }, stop);
            output.flush(true);
        }
        if (keeps_sources && exit.succeeded()) {
            remove_downloaded_sources(output.reported_files(), files_before);
        }
        if (download && !exit.succeeded()) {
            remove_unfinished_target(output.postprocess_target(), request.download_dir, files_before);
        }
        if (exit.kind == EngineExit::Kind::Stopped || (!exit.succeeded() && stop.stop_requested())) {
            // Also when the tree was signalled from outside before this thread saw the request.
            stopped();
        }
        if (request.output == EngineRequest::Output::Mp4 && !request.ffmpeg_dir) {
            // Without FFmpeg the engine leaves the parts of a split download unmerged, even when
            // it reports success; they are no use to anyone.
            const QStringList parts = unmerged_parts(output.reported_files());
            const bool wanted_ffmpeg =
                exit.succeeded() ? !parts.isEmpty()
                                 : output.failure_message(exit, engine_name()).contains(u"ffmpeg"_s, Qt::CaseInsensitive);
            if (wanted_ffmpeg) {
                for (const QString& part : parts) {
                    QFile::remove(part);
                }
                throw EngineError(utf8(ffmpeg_missing_message()));
            }
        }
        if (!exit.succeeded()) {
            throw EngineError(utf8(output.failure_message(exit, engine_name())));
        }
        if (download) {
            deliver_info();
            MediaInfoPtr written = metadata.first_video();
            return written ? written : known_info;
        }
        MediaInfoPtr info = metadata.analysis_result(request.part.playlist_item.has_value());
        if (!info) {
            const QString reason = metadata.error().isEmpty() ? output.last_error_line() : metadata.error();
            throw EngineError(
                utf8(reason.isEmpty() ? u"%1 gave no metadata for this link."_s.arg(engine_name()) : reason));
        }
        return info;
    }

    void post_progress(const ProgressReport& report) const;
};

MediaEngine::MediaEngine(std::optional<QString> engine_path, std::shared_ptr<WorkerQueue> events,
                         std::shared_ptr<SharedSettings> settings)
    : _impl(std::make_shared<Impl>()) {
    _impl->path = std::move(engine_path);
    _impl->events = std::move(events);
    _impl->settings = std::move(settings);
}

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

EngineRequest MediaEngine::request_for(bool download, const std::optional<QString>& cookie_source,
                                       const std::optional<QString>& quality_override,
                                       const std::optional<QString>& media_override) const {
    const SettingsSnapshot settings = _impl->settings->snapshot();
    EngineRequest request;
    request.js_runtimes = find_js_runtime();
    if (const std::optional<QString> ffmpeg = find_ffmpeg()) {
        request.ffmpeg_dir = QDir::toNativeSeparators(QFileInfo(*ffmpeg).absolutePath());
    }
    if (cookie_source && !cookie_source->isEmpty()) {
        request.cookies_from_browser = *cookie_source;
    }
    if (!download) {
        return request;
    }

    if (!make_folder_path(settings.download_dir)) {
        throw EngineError(utf8(u"Could not create the download folder: %1"_s.arg(settings.download_dir)));
    }
    request.download_dir = QDir::toNativeSeparators(QDir(settings.download_dir).absolutePath());
    // The folder's own name is taken as it is: a "%" in it would otherwise be read as a field.
    request.output_template = QDir::toNativeSeparators(
        QDir(template_literal(QDir(settings.download_dir).absolutePath())).filePath(QString::fromLatin1(OUTPUT_TEMPLATE)));
    const QString mode = media_override.value_or(settings.media_mode);
    if (mode == u"mp3") {
        request.output = EngineRequest::Output::Mp3;
        request.format = u"bestaudio/best"_s;
    } else if (mode == u"mp4") {
        request.output = EngineRequest::Output::Mp4;
        request.format = quality_format(quality_override, settings.quality_mode);
    } else {
        request.output = EngineRequest::Output::Thumbnail;
    }
    return request;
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
    QStringList attempts{QString()};
    attempts += detect_installed_browsers();
    return attempts;
}

ExtractResult MediaEngine::extract_with_fallback(const QString& url, bool download,
                                                 const std::optional<QString>& quality_override,
                                                 const std::optional<QString>& media_override, bool silent,
                                                 const AttemptControl& control) {
    if (download && media_override.value_or(_impl->settings->snapshot().media_mode) == u"mp3" && !find_ffmpeg()) {
        // Converting to MP3 cannot work: fail before the engine downloads anything.
        throw EngineError(utf8(ffmpeg_missing_message()));
    }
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
            EngineRequest request = request_for(download, cookies_used, quality_override, media_override);
            request.part = control.part;
            if (download && control.known_info && cookies_used == control.known_cookies) {
                try {
                    return {_impl->run_operation(url, request, cookies_used, control, control.known_info),
                            cookies_used};
                } catch (const EngineStopped&) {
                    throw;
                } catch (const std::exception& error) {
                    if (error_text(error) == ffmpeg_missing_message()) {
                        throw; // reading the page again cannot help
                    }
                    // Addresses in metadata expire; the page itself gives fresh ones.
                    _impl->log(translate(language, u"known_info_failed_log"_s, {{u"error"_s, error_text(error)}}));
                }
            }
            return {_impl->run_operation(url, request, cookies_used, control), cookies_used};
        } catch (const EngineStopped&) {
            throw;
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
    const QStringList last_four = failures.mid(std::max<qsizetype>(0, failures.size() - 4));
    throw EngineError(utf8(last_four.join(u"\n\n"_s)));
}

void MediaEngine::Impl::post_progress(const ProgressReport& report) const {
    if (!report.postprocessor.isEmpty()) {
        if (report.status == u"started" || report.status == u"processing") {
            if (const QString stage = postprocess_stage(report.postprocessor); !stage.isEmpty()) {
                events->post(stage_event(stage));
            }
        }
        return;
    }
    ProgressEvent event;
    if (report.status == u"finished") {
        event.percent = 100.0;
        event.downloaded_bytes = report.total_bytes ? report.total_bytes : report.downloaded_bytes;
        event.total_bytes = event.downloaded_bytes;
        events->post(std::move(event));
        return;
    }
    if (report.status != u"downloading") {
        return;
    }
    const double downloaded = report.downloaded_bytes.value_or(0.0);
    double total = report.total_bytes.value_or(0.0);
    if (total == 0.0) {
        total = report.total_bytes_estimate.value_or(0.0);
    }
    if (total > 0.0) {
        event.percent = std::clamp(downloaded / total * 100.0, 0.0, 100.0);
        event.total_bytes = total;
    }
    event.downloaded_bytes = report.downloaded_bytes;
    event.speed = report.speed;
    event.eta = report.eta;
    events->post(std::move(event));
}

void MediaEngine::progress_hook(const ProgressReport& report) {
    _impl->post_progress(report);
}

void MediaEngine::terminate_all() {
    {
        std::lock_guard lock(_impl->live_mutex);
        _impl->closing.request_stop();
    }
    // Each worker notices within its poll interval and kills its engine after the grace.
    _impl->trees.terminate_all();
}

bool MediaEngine::wait_until_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_impl->live_mutex);
    if (_impl->live_changed.wait_for(lock, timeout, [this] { return _impl->live == 0; })) {
        return true;
    }
    _impl->trees.kill_all();
    return _impl->live_changed.wait_for(lock, AFTER_KILL_WAIT, [this] { return _impl->live == 0; });
}

int MediaEngine::running_engines() const {
    return _impl->engine_slots.in_use();
}
