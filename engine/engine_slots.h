#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

// The number of engine processes allowed at once, shared by the analyses and the download run.
// A waiting download goes before waiting analyses, so a long queue of analyses never holds up
// the link the user is downloading.
class EngineSlots {
public:
    enum class Priority { Analysis, Download };

    explicit EngineSlots(int capacity);

    // Waits for a free slot; gives up and returns false as soon as a stop is requested.
    bool acquire(Priority priority, std::stop_token stop);
    // Takes a slot only when one is free at once.
    bool try_acquire();
    void release();
    [[nodiscard]] int capacity() const { return _capacity; }
    [[nodiscard]] int in_use() const;

    // Holds one slot for the life of the scope.
    class Held {
    public:
        explicit Held(EngineSlots& engine_slots) : _slots(engine_slots) {}
        ~Held() { _slots.release(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        EngineSlots& _slots;
    };

private:
    const int _capacity;
    mutable std::mutex _mutex;
    std::condition_variable_any _freed;
    int _in_use = 0;
    int _downloads_waiting = 0;
};
