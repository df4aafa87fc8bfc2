#pragma once

#include "engine/worker_event.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// Unbounded first-in first-out queue between workers and the UI thread. Posting never blocks
// for longer than the append itself and never fails; only the UI thread takes events out.
class WorkerQueue {
public:
    void post(WorkerEvent event);
    [[nodiscard]] std::optional<WorkerEvent> try_take();
    [[nodiscard]] bool empty() const;
    // Called (on the posting thread, under the queue's lock) when a post finds the queue empty,
    // so the taker can sleep until there is something to take. Empty: no call.
    void set_wake(std::function<void()> wake);

private:
    mutable std::mutex _mutex;
    std::deque<WorkerEvent> _events;
    std::function<void()> _wake;
};
