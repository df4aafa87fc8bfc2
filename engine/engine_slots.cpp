/*
 * Counts the slots in use and the downloads waiting under one mutex. A download counts itself
 * before it waits, and from then on no analysis gets a slot until that download is served or
 * stopped.
 */
#include "engine/engine_slots.h"

#include <algorithm>

// With 0 or less no acquire could ever succeed, so the least is 1.
EngineSlots::EngineSlots(int capacity) : _capacity(std::max(1, capacity)) {}

bool EngineSlots::acquire(Priority priority, std::stop_token stop) {
    std::unique_lock lock(_mutex);
    const bool download = priority == Priority::Download;
    if (download) {
        ++_downloads_waiting;
    }
    const auto can_take = [&] { return _in_use < _capacity && (download || _downloads_waiting == 0); };
    if (!_freed.wait(lock, stop, can_take)) {
        if (download) {
            --_downloads_waiting;
            // An analysis may have been held back for this download only.
            _freed.notify_all();
        }
        return false;
    }
    if (download) {
        --_downloads_waiting;
    }
    ++_in_use;
    return true;
}

bool EngineSlots::try_acquire() {
    std::lock_guard lock(_mutex);
    if (_in_use >= _capacity || _downloads_waiting > 0) {
        return false;
    }
    ++_in_use;
    return true;
}

void EngineSlots::release() {
    {
        std::lock_guard lock(_mutex);
        --_in_use;
    }
    // Wakes all: one wake-up could reach an analysis that must still yield.
    _freed.notify_all();
}

int EngineSlots::in_use() const {
    std::lock_guard lock(_mutex);
    return _in_use;
}
