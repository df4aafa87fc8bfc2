/*
 * Reads the engine's output line by line and splits it into progress reports, log messages and the
 * text kept for a failure. EngineOutput::line tries each line as a templated progress line first;
 * what is not one is sorted by its prefix and goes to the logger, and post-processor messages also
 * move the current stage on. Progress and ordinary log lines are rate limited, so the newest
 * report or a count of skipped lines may be waiting. That is why flush has to be called with `end`
 * set once the output is over, and failure_message reads what the lines left behind.
 */
#include "engine/engine_output.h"

#include "settings/translations.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QByteArrayView ERROR_PREFIX = "ERROR:";
constexpr QByteArrayView WARNING_PREFIX = "WARNING:";
constexpr QByteArrayView TRACEBACK_START = "Traceback (most recent call last):";

// An empty stage marks a step that is recognised but not announced as a stage.
struct StageOfPostprocessor {
    const char* postprocessor;
    const char* stage;
};

// Post-processors by the engine's own names; anything not listed is plain "postprocessing".
const StageOfPostprocessor STAGES[] = {
    {"Merger", "merging"},          {"ExtractAudio", "converting_mp3"}, {"FixupM3u8", "fixing"},
    {"FixupM4a", "fixing"},         {"FixupStretched", "fixing"},       {"FixupDuplicateMoov", "fixing"},
    {"FixupTimestamp", "fixing"},   {"FixupDuration", "fixing"},        {"MoveFiles", ""},
    {"MoveFilesAfterDownload", ""},
};

std::optional<double> number_field(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        // A null or a text value counts as missing too, which keeps an unknown size apart from a
        // real 0.
        return std::nullopt;
    }
    return it->get<double>();
}

QString text_field(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The message behind "ERROR:" or "WARNING:", without the blank that follows the prefix.
QString message_after(QByteArrayView line, QByteArrayView prefix) {
    return QString::fromUtf8(line.sliced(prefix.size())).trimmed();
}

// Where the JSON object that opens `text` ends (one past its closing brace); -1 when it does not
// open with one or is cut short.
qsizetype json_object_end(QByteArrayView text) {
    if (!text.startsWith('{')) {
        return -1;
    }
    // Braces and brackets share one depth, and those inside strings do not count: for {"a":"}"}
    // the brace at index 6 is skipped and the one at index 8 closes the object, giving 9.
    // Mismatched pairs are left for the JSON parser to reject.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return i + 1;
            }
        }
    }
    return -1;
}

} // namespace

QString engine_stopped_message(const QString& engine_name) {
    return u"%1 was stopped because the application is closing."_s.arg(engine_name);
}

QString engine_stalled_message(const QString& engine_name, std::chrono::milliseconds limit) {
    // The cast cuts fractions off: a limit of 2500 ms is reported as 2 seconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return u"%1 timed out: no output or progress for %2 seconds, so it was stopped."_s.arg(engine_name).arg(seconds);
}

std::optional<ProgressReport> parse_progress_line(QByteArrayView line, QByteArrayView* rest) {
    const bool download = line.startsWith(QByteArrayView(PROGRESS_LINE_PREFIX));
    if (!download && !line.startsWith(QByteArrayView(POSTPROCESS_LINE_PREFIX))) {
        return std::nullopt;
    }
    // sizeof counts the closing zero of the prefix, hence the - 1.
    QByteArrayView body =
        line.sliced(download ? qsizetype(sizeof(PROGRESS_LINE_PREFIX) - 1) : qsizetype(sizeof(POSTPROCESS_LINE_PREFIX) - 1));
    const qsizetype end = json_object_end(body);
    if (end < 0) {
        return std::nullopt;
    }
    // Set before the object is parsed, so `rest` may hold text even when the result is empty; use
    // it only together with a report.
    if (rest != nullptr) {
        *rest = body.sliced(end);
    }
    body = body.first(end);
    // With exceptions turned off, malformed JSON yields a discarded value, which fails the
    // is_object test below.
    const nlohmann::json object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    ProgressReport report;
    report.status = text_field(object, "status");
    if (!download) {
        report.postprocessor = text_field(object, "postprocessor");
        if (report.postprocessor.isEmpty()) {
            // The name must not stay empty: progress() tells post-processing reports from download
            // reports by it.
            report.postprocessor = u"postprocessor"_s;
        }
        return report;
    }
    report.downloaded_bytes = number_field(object, "downloaded_bytes");
    report.total_bytes = number_field(object, "total_bytes");
    report.total_bytes_estimate = number_field(object, "total_bytes_estimate");
    report.speed = number_field(object, "speed");
    report.eta = number_field(object, "eta");
    report.filename = text_field(object, "filename");
    return report;
}

QString postprocess_stage(const QString& postprocessor) {
    for (const StageOfPostprocessor& entry : STAGES) {
        if (postprocessor == QLatin1StringView(entry.postprocessor)) {
            return QString::fromLatin1(entry.stage);
        }
    }
    return u"postprocessing"_s;
}

QString postprocessor_of_message(QByteArrayView line) {
    if (!line.startsWith('[')) {
        return {};
    }
    const qsizetype close = line.indexOf(']');
    // Covers both a missing bracket (-1) and an empty tag "[]" (1). For "[Merger] ..." the bracket
    // is at 7, so the name is the 6 characters from index 1.
    if (close <= 1) {
        return {};
    }
    const QString name = QString::fromLatin1(line.sliced(1, close - 1));
    for (const StageOfPostprocessor& entry : STAGES) {
        if (name == QLatin1StringView(entry.postprocessor)) {
            return name;
        }
    }
    // Other post-processors announce themselves with their name too ("[VideoRemuxer] ...").
    return name.startsWith(u"Fixup") || name == u"VideoRemuxer" || name == u"VideoConvertor" ? name : QString();
}

EngineOutput::EngineOutput(DownloaderLogger& logger, ProgressSink progress, QString language)
    : _logger(logger), _progress(std::move(progress)), _language(std::move(language)) {}

void EngineOutput::line(QByteArrayView line) {
    QByteArrayView rest;
    if (const auto report = parse_progress_line(line, &rest)) {
        progress(*report);
        if (!rest.trimmed().isEmpty()) {
            // Other output can follow the object on the same line and is handled as a line of its
            // own. Each round takes off at least a prefix and an object, so the recursion ends.
            this->line(rest);
        }
        return;
    }
    const QString text = QString::fromUtf8(line);
    // An "ERROR:" with nothing behind it must not replace an earlier message that failure_message
    // could show.
    const bool bare_error = line.startsWith(ERROR_PREFIX) && message_after(line, ERROR_PREFIX).isEmpty();
    if (!bare_error && !text.trimmed().isEmpty() && line != QByteArrayView("null")) {
        _last_meaningful = text;
    }
    if (line.startsWith(ERROR_PREFIX)) {
        if (!bare_error) {
            _last_error = text;
        }
        // The flag stays set, so later lines without a prefix no longer reach the log, though they
        // still update _last_meaningful.
        _in_traceback = true;
        // The logger adds its own translated prefix, so the engine's is taken off here;
        // _last_error keeps the line as it came.
        _logger.error(message_after(line, ERROR_PREFIX));
    } else if (line.startsWith(WARNING_PREFIX)) {
        _logger.warning(message_after(line, WARNING_PREFIX));
    } else if (line.startsWith(TRACEBACK_START)) {
        _in_traceback = true;
    } else if (!_in_traceback && line != QByteArrayView("null")) {
        if (const QString postprocessor = postprocessor_of_message(line); !postprocessor.isEmpty()) {
            enter_stage(postprocessor);
            // "[ExtractAudio] Destination: Title [id].mp3": the file the stage writes under its
            // final name.
            static constexpr QByteArrayView DESTINATION("] Destination: ");
            // In "[ExtractAudio] Destination: a.mp3" the match is at 13 and is 15 long, so the
            // path starts at 28.
            if (const qsizetype at = line.indexOf(DESTINATION); at > 0) {
                _postprocess_target = QString::fromUtf8(line.sliced(at + DESTINATION.size())).trimmed();
                if (_target_announced && !_postprocess_target.isEmpty()) {
                    _target_announced(_postprocess_target);
                }
            }
        }
        log_message(text);
    }
}

void EngineOutput::progress(const ProgressReport& report) {
    if (!report.postprocessor.isEmpty()) {
        // Other statuses, such as a finished one, change nothing; a stage lasts until another
        // begins or a download report arrives.
        if (report.status == u"started" || report.status == u"processing") {
            enter_stage(report.postprocessor);
        }
        return;
    }
    // Keeps each name once, in order of first appearance. Comparing with the last one first spares
    // the full search while one file reports again and again. This runs before the sink test, so
    // the list fills without a sink too.
    if (!report.filename.isEmpty() && (_reported_files.isEmpty() || _reported_files.last() != report.filename) &&
        !_reported_files.contains(report.filename)) {
        _reported_files << report.filename;
    }
    if (!_progress) {
        return;
    }
    // A download report means post-processing is over for now; with the stage cleared, the next
    // file can announce the same stage again.
    _stage.clear();
    _postprocess_target.clear();
    const auto now = std::chrono::steady_clock::now();
    // A zero _last_progress means nothing was passed on yet, so the first report goes out at once.
    // Later ones inside the interval replace the held report, so only the newest waits.
    if (report.status == u"downloading" && _last_progress != std::chrono::steady_clock::time_point{} &&
        now - _last_progress < PROGRESS_INTERVAL) {
        _held_progress = report;
        return;
    }
    // The held numbers go out before a closing status, so the sink sees them in order.
    if (report.status != u"downloading" && _held_progress) {
        _progress(*std::exchange(_held_progress, std::nullopt));
    }
    _held_progress.reset();
    _last_progress = now;
    _progress(report);
}

void EngineOutput::enter_stage(const QString& postprocessor) {
    const QString stage = postprocess_stage(postprocessor);
    // The same stage can be announced by a progress line and by a message, and several fixups
    // share "fixing"; the sink hears of it once.
    if (stage.isEmpty() || stage == _stage) {
        return;
    }
    // Sent first, or old download numbers would arrive after the stage had started.
    if (_held_progress && _progress) {
        _progress(*std::exchange(_held_progress, std::nullopt));
    }
    _stage = stage;
    if (_progress) {
        ProgressReport report;
        report.status = u"started"_s;
        report.postprocessor = postprocessor;
        _progress(report);
    }
}

void EngineOutput::log_message(const QString& text) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - _log_refilled).count();
    // Tokens grow with the time passed, up to LOG_BURST: at a rate of 10 a second, say, 0.5 tokens
    // become 1.0 after 0.05 s and one line may pass.
    _log_tokens = std::min(LOG_BURST, _log_tokens + seconds * LOG_LINES_PER_SECOND);
    _log_refilled = now;
    if (_log_tokens < 1.0) {
        ++_skipped_lines;
        return;
    }
    // The count goes in before the new line, where the gap was, and costs no token.
    flush_skipped();
    _log_tokens -= 1.0;
    _logger.debug(text);
}

void EngineOutput::flush_skipped() {
    if (_skipped_lines > 0) {
        _logger.debug(translate(_language, u"engine_lines_skipped_log"_s, {{u"count"_s, _skipped_lines}}));
        _skipped_lines = 0;
    }
}

void EngineOutput::flush(bool end) {
    // Delivers a report that no later line has pushed out, once its interval is over, or at once
    // at the end.
    if (_held_progress && _progress &&
        (end || std::chrono::steady_clock::now() - _last_progress >= PROGRESS_INTERVAL)) {
        _last_progress = std::chrono::steady_clock::now();
        _progress(*std::exchange(_held_progress, std::nullopt));
    }
    if (end || _log_tokens >= 1.0) {
        flush_skipped();
    }
}

QString EngineOutput::failure_message(const EngineExit& exit, const QString& engine_name) const {
    switch (exit.kind) {
    case EngineExit::Kind::Stopped:
        return engine_stopped_message(engine_name);
    case EngineExit::Kind::Stalled:
        return engine_stalled_message(engine_name, exit.stall_limit);
    case EngineExit::Kind::FailedToStart:
        return u"%1 could not be started: %2"_s.arg(engine_name, exit.start_error);
    case EngineExit::Kind::Crashed:
    case EngineExit::Kind::Finished:
        break;
    }
    // A crash or plain exit is best explained by the engine's own words: its last error first,
    // then its last non-empty line. The exit code or signal is used only when it printed neither.
    if (!_last_error.isEmpty()) {
        return _last_error;
    }
    if (!_last_meaningful.isEmpty()) {
        return _last_meaningful;
    }
    if (exit.kind == EngineExit::Kind::Crashed) {
#ifdef Q_OS_WIN
        // Windows ends a crashed program with an NTSTATUS code, read in hex (0xC0000005).
        const QString status = u"%1"_s.arg(static_cast<quint32>(exit.code), 8, 16, QLatin1Char('0')).toUpper();
        return u"%1 ended with status 0x%2."_s.arg(engine_name, status);
#else
        return u"%1 ended by signal %2."_s.arg(engine_name).arg(exit.code);
#endif
    }
    return u"%1 ended with exit code %2."_s.arg(engine_name).arg(exit.code);
}
