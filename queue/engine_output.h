#pragma once

#include "queue/engine_process.h"
#include "queue/media_engine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Downloads print each progress report as one JSON object behind this prefix, so that it can
// be told apart from the engine's messages on the same channel.
inline constexpr char PROGRESS_LINE_PREFIX[] = "PROG ";
inline constexpr char PROGRESS_TEMPLATE[] = "download:PROG %(progress)j";

// Why an attempt ended early or was refused: the window is closing.
QString engine_stopped_message(const QString& engine_name);

// A progress line parsed into its report; none for any other line or unreadable JSON.
std::optional<ProgressReport> parse_progress_line(QByteArrayView line);

// Routes the lines of one engine operation: metadata and progress to the caller, messages to
// the logger, and remembers what a failure message needs.
class EngineOutput {
public:
    enum class Operation { Analysis, Download };
    using ProgressSink = std::function<void(const ProgressReport&)>;

    EngineOutput(Operation operation, DownloaderLogger& logger, ProgressSink progress);

    void stdout_line(QByteArrayView line);
    void stderr_line(QByteArrayView line);

    // The metadata line of an analysis (empty when none was printed).
    [[nodiscard]] const QByteArray& metadata_line() const { return _metadata; }
    // The last "ERROR:" line as printed, else the last non-empty stderr line, else a text
    // naming how the process ended. `engine_name` names the program in that last text.
    [[nodiscard]] QString failure_message(const EngineExit& exit, const QString& engine_name) const;
    [[nodiscard]] QString last_error_line() const { return _last_error; }

private:
    Operation _operation;
    DownloaderLogger& _logger;
    ProgressSink _progress;
    QByteArray _metadata;
    QString _last_error;
    QString _last_stderr;
    // After an error (or an uncaught exception) the engine prints the Python traceback; it is
    // detail for the failure, not a message for the activity log.
    bool _in_traceback = false;
};
