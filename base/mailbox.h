#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <mutex>

// The way back from a worker thread to an object of the UI thread that may be gone by the time
// the worker ends. The owner makes the box (shared with its workers) and closes it when it goes;
// a worker posts through it, and what it posts runs on the owner's thread with the owner. Posted
// after the close, it is dropped here; posted before and not yet run, Qt drops it with the owner.
template <typename Owner>
class Mailbox {
public:
    explicit Mailbox(Owner* owner) : _owner(owner) {}

    void post(std::function<void(Owner&)> deliver) {
        std::lock_guard lock(_mutex);
        if (_owner != nullptr) {
            QMetaObject::invokeMethod(
                _owner, [owner = _owner, deliver = std::move(deliver)] { deliver(*owner); }, Qt::QueuedConnection);
        }
    }

    void close() {
        std::lock_guard lock(_mutex);
        _owner = nullptr;
    }

private:
    std::mutex _mutex;
    Owner* _owner;
};
