#include "queue/analysis_pool.h"

#include "queue/choices.h"
#include "queue/thumbnails.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace {

struct AnalysisJob {
    int position = -1;
    QString url;
    QString letterbox_color;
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
    int workers = 0;   // threads alive
    int in_flight = 0; // jobs taken and not yet reported
    bool closed = false;

    static void work(const std::shared_ptr<Impl>& self) {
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
                ++self->in_flight;
            }
            self->events->post(analyse(*self->engine, job));
            std::lock_guard lock(self->mutex);
            --self->in_flight;
        }
    }

    static WorkerEvent analyse(MediaEngine& engine, const AnalysisJob& job) {
        try {
            const ExtractResult result =
                engine.extract_with_fallback(job.url, false, u"best"_s, std::nullopt, true);
            const MediaInfo& info = *result.info;
            QualitiesReady ready;
            ready.position = job.position;
            ready.url = job.url;
            ready.info = result.info;
            ready.cookies_used = result.cookies_used;
            ready.qualities = qualities_from_info(info);
            std::tie(ready.thumbnail_path, ready.thumbnail_error) =
                cache_preview_thumbnail(info, job.letterbox_color, engine.settings()->language());
            return ready;
        } catch (const std::exception& error) {
            return QualitiesError{job.position, job.url, QString::fromUtf8(error.what())};
        } catch (...) {
            return QualitiesError{job.position, job.url, u"Unknown failure"_s};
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
}

void AnalysisPool::analyze(int position, const QString& url, const QString& letterbox_color) {
    if (!_impl->engine->available()) {
        return;
    }
    std::lock_guard lock(_impl->mutex);
    if (_impl->closed) {
        return;
    }
    _impl->jobs.push_back({position, url, letterbox_color});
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

void AnalysisPool::cancel(const QString& url) {
    std::lock_guard lock(_impl->mutex);
    std::erase_if(_impl->jobs, [&url](const AnalysisJob& job) { return job.url == url; });
}

void AnalysisPool::cancel_all() {
    std::lock_guard lock(_impl->mutex);
    _impl->jobs.clear();
}
