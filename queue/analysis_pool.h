#pragma once

#include "engine/media_engine.h"

#include <QString>

#include <memory>

// Background analysis of newly queued links on a bounded pool (at most three engine processes
// at once). Each job posts exactly one qualities_ready or qualities_error.
class AnalysisPool {
public:
    AnalysisPool(std::shared_ptr<MediaEngine> engine, std::shared_ptr<WorkerQueue> events, int max_parallel = 3);
    ~AnalysisPool();

    void analyze(LinkId link, const QString& url, const QString& letterbox_color, MediaPart part = {});
    // Drops the waiting jobs of `link` (or of every link) and ends the engine of a running one;
    // no result is posted for a dropped job.
    void cancel(LinkId link);
    void cancel_all();
    [[nodiscard]] int max_parallel() const;
    // Jobs queued or running; tests use it to wait without sleeping.
    [[nodiscard]] int pending() const;

private:
    struct Impl;
    std::shared_ptr<Impl> _impl; // shared with the detached workers
};
