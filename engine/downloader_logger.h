#pragma once

#include "settings/shared_settings.h"
#include "engine/worker_queue.h"

#include <QString>

#include <memory>

// The engine's ordinary, warning and error messages, turned into activity-log lines.
class DownloaderLogger {
public:
    DownloaderLogger(std::shared_ptr<WorkerQueue> events, std::shared_ptr<const SharedSettings> settings);
    void debug(const QString& message);
    void warning(const QString& message);
    void error(const QString& message);

private:
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<const SharedSettings> _settings;
};
