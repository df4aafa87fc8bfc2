#pragma once

#include "core/media_info.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

// Metadata is shared, never copied, between the worker that made it and the UI thread.
using MediaInfoPtr = std::shared_ptr<const MediaInfo>;

// Events that background workers post to the UI thread. The poster hands the fields over and
// never touches them again.
struct LogEvent {
    QString line; // finished log line, ending with a line break
};

struct ProgressEvent {
    std::optional<double> percent; // none: size unknown, show the sliding block
};

struct QueueRowUpdate {
    int position = -1;
    QString status;
    // Set together by the run after each analysis.
    std::optional<MediaInfoPtr> info;
    std::optional<QString> cookies_used; // meaningful only when info is set; empty QString = no cookies
    std::optional<QString> error;
};

struct SmallStatusEvent {
    QString text;
};

struct QualitiesReady {
    int position = -1;
    QString url;
    MediaInfoPtr info;
    std::optional<QString> cookies_used; // browser name, none for no cookies
    QStringList qualities;
    std::optional<QString> thumbnail_path;
    std::optional<QString> thumbnail_error;
};

struct QualitiesError {
    int position = -1;
    QString url;
    QString error;
};

struct ActiveInfo {
    int position = -1;
    MediaInfoPtr info;
    std::optional<QString> cookies_used;
};

struct DownloadDone {};
struct QueueErrorDone {};

using WorkerEvent = std::variant<LogEvent, ProgressEvent, QueueRowUpdate, SmallStatusEvent, QualitiesReady,
                                 QualitiesError, ActiveInfo, DownloadDone, QueueErrorDone>;
