#pragma once

#include <QString>

#include <mutex>

// The settings that workers read while they run. The UI thread writes them under the lock
// whenever the matching UI variable is written; workers take a consistent copy.
struct SettingsSnapshot {
    QString download_dir;
    QString media_mode = QStringLiteral("mp4");
    QString quality_mode = QStringLiteral("best");
    QString cookies_mode = QStringLiteral("auto");
    QString language_mode = QStringLiteral("es");
    // Seconds an engine may stay silent (no output, no progress) before it is ended.
    int download_stall_timeout = 120;
    int analysis_stall_timeout = 60;
};

class SharedSettings {
public:
    [[nodiscard]] SettingsSnapshot snapshot() const {
        std::lock_guard lock(_mutex);
        return _values;
    }
    [[nodiscard]] QString language() const {
        std::lock_guard lock(_mutex);
        return _values.language_mode;
    }
    [[nodiscard]] QString download_dir() const {
        std::lock_guard lock(_mutex);
        return _values.download_dir;
    }
    template <typename Fn>
    void update(Fn&& fn) {
        std::lock_guard lock(_mutex);
        fn(_values);
    }

private:
    mutable std::mutex _mutex;
    SettingsSnapshot _values;
};
