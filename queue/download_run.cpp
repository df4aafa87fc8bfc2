/*
 * Works through a list of links on the calling thread and reports what happens as events on a
 * shared queue, so the records and the progress bar are changed by whoever reads those events. For
 * each link the engine is asked either for metadata alone, followed by a thumbnail save, or for
 * metadata and media in one run. Exceptions steer the outcome: a stop ends the whole run, while
 * another failure marks its own link and lets the loop go on. The closing event tells a stopped
 * run, a run with failures and a clean run apart.
 */
#include "queue/download_run.h"

#include "base/activity_log.h"
#include "settings/translations.h"
#include "queue/link_item.h"
#include "queue/thumbnails.h"
#include "process/background_priority.h"

#include <QTime>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// An empty percent is passed through as it is, so the receiver can tell "not known" from 0.
ProgressEvent progress_at(std::optional<double> percent) {
    ProgressEvent event;
    event.percent = percent;
    return event;
}

} // namespace

DownloadRun::DownloadRun(std::shared_ptr<MediaEngine> engine, std::shared_ptr<WorkerQueue> events,
                         std::shared_ptr<SharedSettings> settings)
    : _engine(std::move(engine)), _events(std::move(events)), _settings(std::move(settings)) {}

void DownloadRun::run(const std::vector<RunEntry>& entries, std::stop_token stop) {
    const auto stop_requested = [&stop] { return stop.stop_requested(); };
    const auto log = [this](const QString& message) {
        _events->post(LogEvent{make_log_line(message, QTime::currentTime())});
    };
    // The language is asked for anew on each call instead of being fixed when the run starts.
    const auto text = [this](const char* key, const TextArgs& args = {}) {
        return translate(_settings->language(), QString::fromLatin1(key), args);
    };
    const auto set_status = [this](LinkId link, const QString& status) {
        QueueRowUpdate update;
        update.link = link;
        update.status = status;
        _events->post(std::move(update));
    };
    // The metadata of the link in progress is shown before its bytes arrive.
    const auto show_info = [this](LinkId link, const MediaInfoPtr& info, const std::optional<QString>& cookies) {
        _events->post(ActiveInfo{link, info, cookies});
        QueueRowUpdate downloading;
        downloading.link = link;
        downloading.status = link_status::downloading;
        // Without metadata the update carries the status alone and leaves its info and cookies
        // fields unset.
        if (info) {
            downloading.info = info;
            downloading.cookies_used = cookies.value_or(QString());
        }
        _events->post(std::move(downloading));
        _events->post(progress_at(0.0));
    };

    bool any_failed = false;
    // Records the failure and returns, so the loop goes on with the next link; any_failed decides
    // the closing event later. Positions count from zero, so position 0 is logged as link 1.
    const auto fail = [&](const RunEntry& entry, const QString& message) {
        // Fixed words, the same in every language.
        log(u"ERROR ENLACE "_s + QString::number(entry.position + 1) + u": " + entry.url + u" | " + message);
        QueueRowUpdate failed;
        failed.link = entry.link_id;
        failed.status = link_status::error;
        failed.error = message;
        _events->post(std::move(failed));
        // A failed link never leaves the bar full.
        _events->post(progress_at(0.0));
        any_failed = true;
    };
    // Posts the closing event, so the caller must return right after it or a second closing event
    // would follow. A null entry means that no link was in progress: nothing goes back to pending
    // and the bar is left alone.
    const auto stopped = [&](const RunEntry* entry) {
        if (entry != nullptr) {
            set_status(entry->link_id, link_status::pending);
            _events->post(progress_at(0.0));
            log(text("run_stopped_log", {{u"index"_s, entry->position + 1}}));
        } else {
            log(text("run_stopped_between_log"));
        }
        _events->post(RunStopped{});
    };

    const int total = static_cast<int>(entries.size());
    // Counts successes, while n counts links started. If the second of three links fails, the
    // third is logged as 3 of 3 but the small status then says 2 of 3.
    int completed = 0;
    int n = 0;
    for (const RunEntry& entry : entries) {
        ++n;
        // Checked before the status changes, so a link that was not begun keeps the status it had.
        if (stop_requested()) {
            stopped(nullptr);
            return;
        }
        set_status(entry.link_id, link_status::analyzing);
        log(text("processing_log", {{u"current"_s, n}, {u"total"_s, total}, {u"url"_s, entry.url}}));
        try {
            // Built anew for each link, so callbacks and known metadata never carry over from the
            // link before.
            AttemptControl control;
            control.stop = stop;
            control.part.playlist_item = entry.playlist_item;
            control.on_unfinished_file = [this, &entry](const QString& path) {
                _events->post(UnfinishedFile{entry.link_id, path});
            };
            // Metadata learnt earlier is reused only up to KNOWN_INFO_LIFETIME, the limit itself
            // included; after that the control carries none. The steady clock keeps changes of the
            // system time out of this age.
            if (std::chrono::steady_clock::now() - entry.known_at <= KNOWN_INFO_LIFETIME) {
                control.known_info = entry.known_info;
                control.known_cookies = entry.known_cookies;
            }
            if (entry.media == u"jpeg") {
                // No engine download: the analysis gives the thumbnail's address.
                const ExtractResult analysis = _engine->extract_with_fallback(entry.url, false, entry.quality,
                                                                              entry.media, false, control);
                show_info(entry.link_id, analysis.info, analysis.cookies_used);
                const ThumbnailReporter reporter{
                    log, [this](std::optional<double> percent) { _events->post(progress_at(percent)); }};
                const QString path = download_thumbnail_file(*analysis.info, _settings->download_dir(),
                                                             _settings->language(), reporter);
                log(text("jpeg_saved_log", {{u"path"_s, path}}));
            } else {
                // One engine run: the metadata first (shown at once), then the media.
                bool shown = false;
                control.on_info = [&](const MediaInfoPtr& info, const std::optional<QString>& cookies) {
                    shown = true;
                    show_info(entry.link_id, info, cookies);
                };
                const ExtractResult download = _engine->extract_with_fallback(entry.url, true, entry.quality,
                                                                              entry.media, false, control);
                if (!shown) {
                    show_info(entry.link_id, download.info, download.cookies_used);
                }
                const QString access = download.cookies_used
                                           ? text("cookies_from", {{u"browser"_s, *download.cookies_used}})
                                           : text("no_cookies");
                log(text("download_completed_access_log", {{u"access"_s, access}}));
            }

            // Reached only when nothing above threw, so failed and stopped links are not counted.
            ++completed;
            set_status(entry.link_id, link_status::completed);
            _events->post(
                SmallStatusEvent{text("downloaded_count", {{u"done"_s, completed}, {u"total"_s, total}})});
        } catch (const EngineStopped&) {
            // Handled ahead of the general case, so that a stop puts the link back to pending and
            // ends the run instead of marking an error.
            stopped(&entry);
            return;
        } catch (const std::exception& error) {
            if (stop_requested()) {
                // Stopped while the link was between engine runs (a thumbnail save).
                stopped(&entry);
                return;
            }
            fail(entry, QString::fromUtf8(error.what()));
        } catch (...) {
            // Takes whatever is not a std::exception. If it escaped on the detached thread, it
            // would end the whole program.
            fail(entry, u"Unknown failure"_s);
        }
    }
    // An empty list comes straight here and ends with DownloadDone.
    if (any_failed) {
        _events->post(QueueErrorDone{});
    } else {
        _events->post(DownloadDone{});
    }
}

// The thread's lambda owns the run, the entries and the token, so the caller may drop its own at
// once. No handle to the thread remains; its end shows only through the closing event.
void DownloadRun::start_detached(std::shared_ptr<DownloadRun> run, std::vector<RunEntry> entries,
                                 std::stop_token stop) {
    std::thread([run = std::move(run), entries = std::move(entries), stop = std::move(stop)] {
        lower_thread_priority(); // the run gives way to the window
        run->run(entries, stop);
    }).detach();
}
