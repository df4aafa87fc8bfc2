#pragma once

#include "core/worker_event.h"

#include <deque>
#include <mutex>
#include <optional>

// Unbounded first-in first-out queue between workers and the UI thread. Posting never blocks
// for longer than the append itself and never fails; only the UI thread takes events out.
class WorkerQueue {
public:
    void post(WorkerEvent event);
    [[nodiscard]] std::optional<WorkerEvent> try_take();
    [[nodiscard]] bool empty() const;

private:
    mutable std::mutex _mutex;
    std::deque<WorkerEvent> _events;
};
