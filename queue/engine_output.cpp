/*
 * Sorts what the engine prints into metadata, progress reports and log messages, and turns the way
 * a process ended into one readable text. Stdout lines are routed by the kind of operation, stderr
 * lines by their prefix. The last error and the last non-blank stderr line are kept on the way,
 * and failure_message draws on them, so the output has to be fed in before it is called.
 */
#include "queue/engine_output.h"

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QByteArrayView ERROR_PREFIX = "ERROR:";
constexpr QByteArrayView WARNING_PREFIX = "WARNING:";
constexpr QByteArrayView TRACEBACK_START = "Traceback (most recent call last):";

// A missing, null or non-numeric field gives none, which keeps an unknown size apart from a size
// of 0.
std::optional<double> number_field(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

// The message behind "ERROR:" or "WARNING:", without the blank that follows the prefix.
QString message_after(QByteArrayView line, QByteArrayView prefix) {
    return QString::fromUtf8(line.sliced(prefix.size())).trimmed();
}

} // namespace

QString engine_stopped_message(const QString& engine_name) {
    return u"%1 was stopped because the application is closing."_s.arg(engine_name);
}

std::optional<ProgressReport> parse_progress_line(QByteArrayView line) {
    const QByteArrayView prefix(PROGRESS_LINE_PREFIX);
    if (!line.startsWith(prefix)) {
        return std::nullopt;
    }
    const QByteArrayView body = line.sliced(prefix.size());
    // The last argument turns parse exceptions off: bad JSON yields a discarded value, which the
    // is_object check rejects.
    const nlohmann::json object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    ProgressReport report;
    if (const auto it = object.find("status"); it != object.end() && it->is_string()) {
        report.status = QString::fromStdString(it->get<std::string>());
    }
    report.downloaded_bytes = number_field(object, "downloaded_bytes");
    report.total_bytes = number_field(object, "total_bytes");
    report.total_bytes_estimate = number_field(object, "total_bytes_estimate");
    return report;
}

EngineOutput::EngineOutput(Operation operation, DownloaderLogger& logger, ProgressSink progress)
    : _operation(operation), _logger(logger), _progress(std::move(progress)) {}

void EngineOutput::stdout_line(QByteArrayView line) {
    if (_operation == Operation::Analysis) {
        // The metadata document is the whole of stdout: one JSON line, or "null" on failure.
        if (line.startsWith('{')) {
            // Copied because the view may point into a buffer that is gone after this call. A
            // later line starting with a brace replaces it.
            _metadata = line.toByteArray();
            return;
        }
        if (line == QByteArrayView("null")) {
            return;
        }
    } else if (line.startsWith(QByteArrayView(PROGRESS_LINE_PREFIX))) {
        // A line with the prefix but unreadable JSON is dropped here and does not reach the log.
        if (const auto report = parse_progress_line(line); report && _progress) {
            _progress(*report);
        }
        return;
    }
    _logger.debug(QString::fromUtf8(line));
}

void EngineOutput::stderr_line(QByteArrayView line) {
    const QString text = QString::fromUtf8(line);
    if (!text.trimmed().isEmpty()) {
        _last_stderr = text;
    }
    if (line.startsWith(ERROR_PREFIX)) {
        _last_error = text;
        // Stays set for the rest of the operation: later lines without a prefix are no longer
        // logged, though they still update _last_stderr.
        _in_traceback = true;
        _logger.error(message_after(line, ERROR_PREFIX));
    } else if (line.startsWith(WARNING_PREFIX)) {
        _logger.warning(message_after(line, WARNING_PREFIX));
    } else if (line.startsWith(TRACEBACK_START)) {
        _in_traceback = true;
    } else if (!_in_traceback) {
        _logger.debug(text);
    }
}

QString EngineOutput::failure_message(const EngineExit& exit, const QString& engine_name) const {
    switch (exit.kind) {
    case EngineExit::Kind::Stopped:
        return engine_stopped_message(engine_name);
    case EngineExit::Kind::FailedToStart:
        return u"%1 could not be started: %2"_s.arg(engine_name, exit.start_error);
    // Both go on below, because the engine's own words explain more than an exit code or a signal
    // number.
    case EngineExit::Kind::Crashed:
    case EngineExit::Kind::Finished:
        break;
    }
    if (!_last_error.isEmpty()) {
        return _last_error;
    }
    if (!_last_stderr.isEmpty()) {
        return _last_stderr;
    }
    if (exit.kind == EngineExit::Kind::Crashed) {
        return u"%1 ended by signal %2."_s.arg(engine_name).arg(exit.code);
    }
    return u"%1 ended with exit code %2."_s.arg(engine_name).arg(exit.code);
}
