#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// An observable value held by the window and bound to widgets. Every write runs every
// observer, also when the value does not change: several behaviours (saving the settings,
// redrawing the queue) hang off such writes.
//
// An observer may name a context object; it is dropped once that object is destroyed, so
// widgets of a rebuilt window never hear about later writes.
template <typename T>
class UiVar {
public:
    using Observer = std::function<void(const T&)>;

    explicit UiVar(T initial = T{}) : _value(std::move(initial)) {}
    UiVar(const UiVar&) = delete;
    UiVar& operator=(const UiVar&) = delete;

    [[nodiscard]] const T& get() const { return _value; }

    void set(T value) {
        _value = std::move(value);
        // Observers may add or drop observers while they run; walk a snapshot.
        const auto snapshot = _observers;
        for (const auto& entry : snapshot) {
            if (entry.has_context && entry.context.isNull()) {
                continue;
            }
            entry.fn(_value);
        }
        prune();
    }

    // Observer with no context: lives as long as the variable.
    int observe(Observer fn) { return add(nullptr, false, std::move(fn)); }

    // Observer tied to a QObject's life.
    int observe(QObject* context, Observer fn) { return add(context, true, std::move(fn)); }

    void unobserve(int id) {
        std::erase_if(_observers, [id](const Entry& e) { return e.id == id; });
    }

    [[nodiscard]] std::size_t observer_count() const {
        std::size_t n = 0;
        for (const auto& e : _observers) {
            if (!e.has_context || !e.context.isNull()) {
                ++n;
            }
        }
        return n;
    }

private:
    struct Entry {
        int id;
        bool has_context;
        QPointer<QObject> context;
        Observer fn;
    };

    int add(QObject* context, bool has_context, Observer fn) {
        prune();
        const int id = ++_next_id;
        _observers.push_back(Entry{id, has_context, QPointer<QObject>(context), std::move(fn)});
        return id;
    }

    void prune() {
        std::erase_if(_observers, [](const Entry& e) { return e.has_context && e.context.isNull(); });
    }

    T _value;
    std::vector<Entry> _observers;
    int _next_id = 0;
};

using TextVar = UiVar<QString>;
using BoolVar = UiVar<bool>;
