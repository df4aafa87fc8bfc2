/*
 * Stamps engine messages with the current time and posts them as log events to the queue the UI
 * thread empties. Warnings and errors get a prefix translated at each call, in the language the
 * settings give then.
 */
#include "engine/downloader_logger.h"

#include "base/activity_log.h"
#include "settings/translations.h"

#include <QTime>

using namespace Qt::Literals::StringLiterals;

DownloaderLogger::DownloaderLogger(std::shared_ptr<WorkerQueue> events,
                                   std::shared_ptr<const SharedSettings> settings)
    : _events(std::move(events)), _settings(std::move(settings)) {}

void DownloaderLogger::debug(const QString& message) {
    // The tag counts only at the very start, so a message that mentions "[debug]" further on is
    // still logged.
    if (message.isEmpty() || message.startsWith(u"[debug]")) {
        return;
    }
    _events->post(LogEvent{make_log_line(message, QTime::currentTime())});
}

void DownloaderLogger::warning(const QString& message) {
    const QString prefix = translate(_settings->language(), u"warning_prefix"_s);
    _events->post(LogEvent{make_log_line(prefix + u": " + message, QTime::currentTime())});
}

void DownloaderLogger::error(const QString& message) {
    const QString prefix = translate(_settings->language(), u"error_prefix"_s);
    _events->post(LogEvent{make_log_line(prefix + u": " + message, QTime::currentTime())});
}
