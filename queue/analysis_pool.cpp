#include "queue/analysis_pool.h"

#include "queue/choices.h"
#include "queue/thumbnails.h"
#include "process/background_priority.h"

#include <algorithm>
#include <optional>
#include <vector>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace {

struct AnalysisJob {
    LinkId link = 0;
    QString url;
    QString letterbox_color;
    MediaPart part;
    // Stopped by a cancel or by the pool's end: the engine of a running job is ended and its
    // result dropped.
    std::stop_source cancel;
};

} // namespace

// Shared by the pool and its worker threads. Workers are detached and hold this through a
// shared pointer, so a pool that goes away with the window never waits for them and never
// frees what they still use; they simply stop taking jobs.
struct AnalysisPool::Impl {
    std::shared_ptr<MediaEngine> engine;
    std::shared_ptr<WorkerQueue> events;
    int max_parallel = 3;

    mutable std::mutex mutex;
    std::deque<AnalysisJob> jobs;
    std::vector<AnalysisJob> running;
    int workers = 0;   // threads alive
    int in_flight = 0; // jobs taken and not yet reported
    bool closed = false;

    static void work(const std::shared_ptr<Impl>& self) {
        // Reading the engine's answer and making the preview give way to the window.
        lower_thread_priority();
        while (true) {
            AnalysisJob job;
            {
                std::lock_guard lock(self->mutex);
                if (self->jobs.empty() || self->closed) {
                    --self->workers;
                    return;
                }
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
                self->running.push_back(job);
                ++self->in_flight;
                // Posted under the lock, so a cancel that comes later always finds the job running.
                self->events->post(AnalysisStarted{job.link, job.url});
            }
            std::optional<WorkerEvent> result = analyse(*self->engine, job);
            std::lock_guard lock(self->mutex);
            std::erase_if(self->running,
                          [&job](const AnalysisJob& other) { return other.cancel == job.cancel; });
            if (result && !job.cancel.stop_requested() && !self->closed) {
                self->events->post(std::move(*result));
            }
            --self->in_flight;
        }
    }

    // The job's one result; none when it was cancelled.
    static std::optional<WorkerEvent> analyse(MediaEngine& engine, const AnalysisJob& job) {
        AttemptControl control;
        control.stop = job.cancel.get_token();
        control.part = job.part;
        try {
            const ExtractResult result =
                engine.extract_with_fallback(job.url, false, u"best"_s, std::nullopt, true, control);
            const MediaInfo& info = *result.info;
            QualitiesReady ready;
            ready.link = job.link;
            ready.url = job.url;
            ready.info = result.info;
            ready.cookies_used = result.cookies_used;
            ready.whole_list = job.part.whole_list;
            if (!job.part.playlist_item) {
                ready.list = media_list_from_info(info, job.url);
            }
            if (ready.whole_list && !ready.list) {
                return QualitiesError{job.link, job.url, u"This link names no list."_s, true};
            }
            if (ready.list) {
                // A list's picture and heights are its entries' own business.
                return ready;
            }
            ready.qualities = qualities_from_info(info);
            std::tie(ready.thumbnail_path, ready.thumbnail_error) =
                cache_preview_thumbnail(info, job.letterbox_color, engine.settings()->language());
            return ready;
        } catch (const EngineStopped&) {
            return std::nullopt;
        } catch (const std::exception& error) {
            return QualitiesError{job.link, job.url, QString::fromUtf8(error.what()), job.part.whole_list};
        } catch (...) {
            return QualitiesError{job.link, job.url, u"Unknown failure"_s, job.part.whole_list};
        }
    }
};

AnalysisPool::AnalysisPool(std::shared_ptr<MediaEngine> engine, std::shared_ptr<WorkerQueue> events,
                           int max_parallel)
    : _impl(std::make_shared<Impl>()) {
    _impl->engine = std::move(engine);
    _impl->events = std::move(events);
    _impl->max_parallel = std::max(1, max_parallel);
}

AnalysisPool::~AnalysisPool() {
    std::lock_guard lock(_impl->mutex);
    _impl->closed = true;
    _impl->jobs.clear();
    // Running engines end; their results are dropped.
    for (AnalysisJob& job : _impl->running) {
        job.cancel.request_stop();
    }
}

void AnalysisPool::analyze(LinkId link, const QString& url, const QString& letterbox_color, MediaPart part) {
    if (!_impl->engine->available()) {
        return;
    }
    std::lock_guard lock(_impl->mutex);
    if (_impl->closed) {
        return;
    }
    _impl->jobs.push_back({link, url, letterbox_color, part, std::stop_source()});
    if (_impl->workers < _impl->max_parallel) {
        ++_impl->workers;
        std::thread(&Impl::work, _impl).detach();
    }
}

int AnalysisPool::max_parallel() const {
    return _impl->max_parallel;
}

int AnalysisPool::pending() const {
    std::lock_guard lock(_impl->mutex);
    return static_cast<int>(_impl->jobs.size()) + _impl->in_flight;
}

void AnalysisPool::cancel(LinkId link) {
    std::lock_guard lock(_impl->mutex);
    std::erase_if(_impl->jobs, [link](const AnalysisJob& job) { return job.link == link; });
    for (AnalysisJob& job : _impl->running) {
        if (job.link == link) {
            job.cancel.request_stop();
        }
    }
}

void AnalysisPool::cancel_all() {
    std::lock_guard lock(_impl->mutex);
    _impl->jobs.clear();
    for (AnalysisJob& job : _impl->running) {
        job.cancel.request_stop();
    }
}
