#pragma once

#include "queue/link_queue.h"
#include "engine/media_engine.h"

#include <atomic>
#include <memory>
#include <vector>

// The worker of one download run: processes `entries` strictly one after another, posts every
// record change, log line and small status as events, and ends with exactly one download_done or
// queue_error_done, unless `active_job_id` moves away from `job_id` first (then it stops silently
// before its next link).
class DownloadRun {
public:
    DownloadRun(std::shared_ptr<MediaEngine> engine, std::shared_ptr<WorkerQueue> events,
                std::shared_ptr<SharedSettings> settings, std::shared_ptr<std::atomic<int>> active_job_id);

    // Runs on the calling thread (tests) ...
    void run(int job_id, const std::vector<RunEntry>& entries);
    // ... or on a thread of its own that nobody waits for (it keeps its shared pieces alive).
    static void start_detached(std::shared_ptr<DownloadRun> run, int job_id, std::vector<RunEntry> entries);

    // Asks the run to stop: the engine of the link in progress is ended with its children, that
    // link goes back to pending, no further link starts, and the run ends with RunStopped.
    // Safe from any thread.
    void request_stop();
    [[nodiscard]] bool stop_requested() const { return _stop_requested->load(); }

private:
    std::shared_ptr<MediaEngine> _engine;
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
    std::shared_ptr<std::atomic<int>> _active_job_id;
    std::shared_ptr<std::atomic<bool>> _stop_requested = std::make_shared<std::atomic<bool>>(false);
};
