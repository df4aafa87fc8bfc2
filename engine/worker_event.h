#pragma once

#include "engine/media_info.h"
#include "engine/media_list.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

// Metadata is shared, never copied, between the worker that made it and the UI thread.
using MediaInfoPtr = std::shared_ptr<const MediaInfo>;

// Names one queued link for as long as the program runs: the queue gives each link a new id when
// it joins, and workers name links by it, never by their place in the list (which removals
// change while the workers run). 0 names no link.
using LinkId = std::uint64_t;

// Events that background workers post to the UI thread. The poster hands the fields over and
// never touches them again.
struct LogEvent {
    QString line; // finished log line, ending with a line break
};

struct ProgressEvent {
    ProgressEvent() = default;
    explicit ProgressEvent(std::optional<double> percent_value) : percent(percent_value) {}

    std::optional<double> percent; // none: size unknown, show the sliding block
    // Details of the engine's progress report, when it gave them (the status line shows them).
    std::optional<double> downloaded_bytes{};
    std::optional<double> total_bytes{}; // exact or estimated
    std::optional<double> speed{};     // bytes per second
    std::optional<double> eta{};       // seconds
    // Empty while bytes arrive; after the download part, the post-processing stage the engine
    // is in: "merging", "converting_mp3", "fixing" or "postprocessing" (the bar slides meanwhile).
    QString stage{};
};

struct QueueRowUpdate {
    LinkId link = 0;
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
    LinkId link = 0;
    QString url;
    MediaInfoPtr info;
    std::optional<QString> cookies_used; // browser name, none for no cookies
    QStringList qualities;
    std::optional<QString> thumbnail_path;
    std::optional<QString> thumbnail_error;
    // The link is a list page: its entries (the rest describes the list page itself).
    MediaListPtr list;
    // The answer to "the whole list" asked of a video link: offered as a choice, the row stays.
    bool whole_list = false;
};

struct QualitiesError {
    LinkId link = 0;
    QString url;
    QString error;
    bool whole_list = false; // the whole list a video link names could not be read
};

struct ActiveInfo {
    LinkId link = 0;
    MediaInfoPtr info;
    std::optional<QString> cookies_used;
};

// A link's background analysis has started (the row shows a busy mark until its result).
struct AnalysisStarted {
    LinkId link = 0;
    QString url;
};

// A download's post-processing is about to write `path` under its final name (an audio
// conversion's target): until the link is done, the file may be half written.
struct UnfinishedFile {
    LinkId link = 0;
    QString path;
};

struct DownloadDone {};
// The user stopped the run: the link in progress is pending again, nothing else was started.
struct RunStopped {};
struct QueueErrorDone {};

using WorkerEvent = std::variant<LogEvent, ProgressEvent, QueueRowUpdate, SmallStatusEvent, QualitiesReady,
                                 QualitiesError, ActiveInfo, AnalysisStarted, DownloadDone, QueueErrorDone,
                                 RunStopped, UnfinishedFile>;
