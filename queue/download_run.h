#pragma once

#include "queue/link_queue.h"
#include "engine/media_engine.h"

#include <memory>
#include <stop_token>
#include <vector>

// The worker of one download run: processes `entries` strictly one after another, posts every
// record change, log line and small status as events, and ends with exactly one DownloadDone,
// QueueErrorDone or (once stopped) RunStopped.
class DownloadRun {
public:
    DownloadRun(std::shared_ptr<MediaEngine> engine, std::shared_ptr<WorkerQueue> events,
                std::shared_ptr<SharedSettings> settings);

    // Runs on the calling thread (tests) ...
    //
    // A stop requested on `stop` (from any thread): the engine of the link in progress is ended
    // with its process group, that link goes back to pending, no further link starts, and the run
    // ends with RunStopped. The same token reaches the engine and its slot wait.
    void run(const std::vector<RunEntry>& entries, std::stop_token stop = {});
    // ... or on a thread of its own that nobody waits for (it keeps its shared pieces alive).
    static void start_detached(std::shared_ptr<DownloadRun> run, std::vector<RunEntry> entries,
                               std::stop_token stop);

private:
    std::shared_ptr<MediaEngine> _engine;
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<SharedSettings> _settings;
};
