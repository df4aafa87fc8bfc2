/*
 * Passes events from posting threads to a taker, with every access under one mutex and a wake call
 * only when the queue goes from empty to non-empty.
 */
#include "engine/worker_queue.h"

void WorkerQueue::post(WorkerEvent event) {
    std::lock_guard lock(_mutex);
    const bool was_empty = _events.empty();
    _events.push_back(std::move(event));
    // The callback must not call back into this queue: the mutex is held here and is not
    // recursive.
    if (was_empty && _wake) {
        _wake();
    }
}

void WorkerQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(_mutex);
    _wake = std::move(wake);
}

std::optional<WorkerEvent> WorkerQueue::try_take() {
    std::lock_guard lock(_mutex);
    if (_events.empty()) {
        return std::nullopt;
    }
    std::optional<WorkerEvent> event(std::in_place, std::move(_events.front()));
    _events.pop_front();
    return event;
}

bool WorkerQueue::empty() const {
    std::lock_guard lock(_mutex);
    return _events.empty();
}
