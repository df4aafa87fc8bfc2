#pragma once

#include "base/mailbox.h"
#include "engine_update/engine_updater.h"
#include "engine_update/engine_version.h"

#include <QObject>
#include <QString>

#include <atomic>

#include <functional>
#include <memory>
#include <optional>

class MediaEngine;

// What the engine manager needs from the window, so it holds no window of its own.
struct EngineManagerHooks {
    std::function<QString()> language;
    std::function<void(const QString&)> log;
    std::function<void(const QString&)> small_status;
    std::function<bool()> run_busy; // a download run is under way
};

// The engine's version, its update and the daily look for a newer one. Every slow step (running
// --version, reading the release record, the update) runs on a worker thread of its own; results
// come back to the UI thread as signals. Nothing here opens a window.
class EngineManager : public QObject {
    Q_OBJECT
public:
    EngineManager(std::shared_ptr<MediaEngine> engine, EngineManagerHooks hooks, QObject* parent = nullptr);
    ~EngineManager() override;

    // Learns the version of the engine in use (once; again after an update) and logs the
    // engine's line, and the note when it is old.
    void learn_version();
    // Reads the release record when the setting allows and no check happened in the last day.
    void check_for_update_daily(bool allowed);
    // Starts the update; false (and nothing started) while a download run or another update is busy.
    bool start_update();
    // Asks the update under way to stop; it ends refused, leaving the engine as it was.
    void cancel_update();

    [[nodiscard]] bool updating() const { return _updating; }
    [[nodiscard]] bool version_known() const { return _info.has_value(); }
    [[nodiscard]] const std::optional<EngineVersionInfo>& info() const { return _info; }
    [[nodiscard]] const std::optional<QString>& newer_version() const { return _newer; }
    [[nodiscard]] const QString& last_message() const { return _last_message; }
    [[nodiscard]] std::optional<double> progress() const { return _progress; }

    // The engine line, then the notes (old engine, newer engine, last update's result), in `language`.
    [[nodiscard]] QString status_text(const QString& language) const;

Q_SIGNALS:
    void changed(); // version, newer version, progress or message
    void update_finished(bool ok, const QString& message);

private:
    std::shared_ptr<MediaEngine> _engine;
    EngineManagerHooks _hooks;
    std::shared_ptr<Mailbox<EngineManager>> _mailbox; // the way back from the workers
    std::optional<EngineVersionInfo> _info;
    std::optional<QString> _newer;
    QString _last_message;
    std::optional<double> _progress;
    bool _learning = false;
    bool _updating = false;
    std::shared_ptr<std::atomic<bool>> _cancel; // the update under way's stop request
    bool _checking = false;
    bool _check_after_learning = false; // the daily check waits for the version in use
};
