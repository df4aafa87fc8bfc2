#pragma once

#include "engine/engine_process.h"
#include "engine/media_engine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Downloads print each progress report as one JSON object behind a prefix, so that it can be
// told apart from the engine's messages on the same channel. The engine prints post-processing
// reports without a line break, so whatever follows one on its line is a line of its own.
inline constexpr char PROGRESS_LINE_PREFIX[] = "PROG ";
inline constexpr char POSTPROCESS_LINE_PREFIX[] = "POST ";
inline constexpr char PROGRESS_TEMPLATE[] = "download:PROG %(progress)j";
inline constexpr char POSTPROCESS_TEMPLATE[] = "postprocess:POST %(progress)j";

// Why an attempt ended early or was refused: the window is closing.
QString engine_stopped_message(const QString& engine_name);
// Why an attempt was ended: the engine printed nothing for `limit`.
QString engine_stalled_message(const QString& engine_name, std::chrono::milliseconds limit);

// A progress line (download or post-processing) parsed into its report; none for any other line
// or unreadable JSON. Post-processing reports carry the post-processor's name. `rest` (when
// given) receives what follows the report on the same line.
std::optional<ProgressReport> parse_progress_line(QByteArrayView line, QByteArrayView* rest = nullptr);

// The stage word a post-processor stands for ("merging", "converting_mp3", "fixing",
// "postprocessing"); empty for the final file moves, which are not worth showing.
QString postprocess_stage(const QString& postprocessor);
// The post-processor an ordinary engine message announces ("[Merger] Merging formats into ..."
// gives "Merger"); empty for any other line.
QString postprocessor_of_message(QByteArrayView line);

// Routes the lines of one engine operation: progress to the caller (at most a few reports a
// second), messages to the logger (a flood is cut down to a steady trickle with a count of what
// was left out), and remembers what a failure message needs.
class EngineOutput {
public:
    using ProgressSink = std::function<void(const ProgressReport&)>;

    // Reports of bytes arriving closer together than this are merged into the latest one.
    static constexpr std::chrono::milliseconds PROGRESS_INTERVAL{200};
    // Message lines logged at once before the trickle starts, and the trickle per second.
    static constexpr double LOG_BURST = 400;
    static constexpr double LOG_LINES_PER_SECOND = 100;

    EngineOutput(DownloaderLogger& logger, ProgressSink progress, QString language);

    void line(QByteArrayView line);
    // Hands over a held-back progress report and the count of lines left out of the log, when
    // their time has come or at the `end` of the operation.
    void flush(bool end = false);

    // The last "ERROR:" line with a message, else the last meaningful line printed, else a text
    // naming how the process ended. `engine_name` names the program in that last text.
    [[nodiscard]] QString failure_message(const EngineExit& exit, const QString& engine_name) const;
    [[nodiscard]] QString last_error_line() const { return _last_error; }
    // True from the start of a post-processing stage to the next download report.
    [[nodiscard]] bool in_postprocessing() const { return !_stage.isEmpty(); }
    // The files the engine reported writing, in the order first seen.
    [[nodiscard]] const QStringList& reported_files() const { return _reported_files; }
    // The file the post-processing stage under way writes under its final name (an audio
    // conversion's target); empty when none was announced or no stage is under way.
    [[nodiscard]] QString postprocess_target() const { return in_postprocessing() ? _postprocess_target : QString(); }
    // Called with each such target as the engine announces it, before the stage writes to it.
    void set_target_announced(std::function<void(const QString& target)> announced) {
        _target_announced = std::move(announced);
    }

private:
    void progress(const ProgressReport& report);
    void enter_stage(const QString& postprocessor);
    void log_message(const QString& text);
    void flush_skipped();

    DownloaderLogger& _logger;
    ProgressSink _progress;
    QString _language;

    QString _last_error;
    QString _last_meaningful;
    QString _stage;
    QString _postprocess_target;
    std::function<void(const QString&)> _target_announced;
    QStringList _reported_files;
    // After an error (or an uncaught exception) the engine prints the Python traceback; it is
    // detail for the failure, not a message for the activity log.
    bool _in_traceback = false;

    std::chrono::steady_clock::time_point _last_progress{};
    std::optional<ProgressReport> _held_progress;

    double _log_tokens = LOG_BURST;
    std::chrono::steady_clock::time_point _log_refilled = std::chrono::steady_clock::now();
    long long _skipped_lines = 0;
};
