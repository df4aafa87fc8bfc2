#include "engine/engine_slots.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds GIVE_UP_CHECK{50};

} // namespace

EngineSlots::EngineSlots(int capacity) : _capacity(std::max(1, capacity)) {}

bool EngineSlots::acquire(Priority priority, const std::function<bool()>& give_up) {
    std::unique_lock lock(_mutex);
    const bool download = priority == Priority::Download;
    if (download) {
        ++_downloads_waiting;
    }
    const auto can_take = [&] { return _in_use < _capacity && (download || _downloads_waiting == 0); };
    while (!can_take()) {
        if (give_up && give_up()) {
            if (download) {
                --_downloads_waiting;
                // An analysis may have been held back for this download only.
                _freed.notify_all();
            }
            return false;
        }
        _freed.wait_for(lock, GIVE_UP_CHECK);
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
    _freed.notify_all();
}

int EngineSlots::in_use() const {
    std::lock_guard lock(_mutex);
    return _in_use;
}
