/*
 * Turns progress reports into one translated status line and decides when a new line may replace
 * the last. progress_status_line() keeps no state and builds the text from a report and a link
 * count. ProgressStatus adds the memory: link_at() numbers the links, on_progress() returns a line
 * or holds it, and take_due() has to be polled to release a held one. The caller supplies the
 * clock in milliseconds, and it must be the same clock for both calls.
 */
#include "queue/progress_status.h"

#include "base/formatting.h"
#include "settings/translations.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// clang-format off
const TranslationEntry STATUS_TEXTS[] = {
    {"link_of", "Enlace {n} de {total}", "Link {n} of {total}"},
    {"size_of", "{done} de {size}", "{done} of {size}"},
    {"speed", "{speed}/s", "{speed}/s"},
    {"time_left", "quedan {time}", "{time} left"},
};

// Post-processing stages, by the name the engine adapter gives them.
const TranslationEntry STAGE_TEXTS[] = {
    {"merging", "Uniendo vídeo y audio…", "Merging video and audio…"},
    {"converting_mp3", "Convirtiendo a MP3…", "Converting to MP3…"},
    {"fixing", "Reparando el contenedor…", "Fixing the container…"},
    {"postprocessing", "Procesando el archivo…", "Processing the file…"},
};
// clang-format on

constexpr auto SEPARATOR = u" · ";

// N is deduced from the table, so new entries are searched without further changes. Languages
// other than "en" get the Spanish text; an unknown key gives an empty string.
template <std::size_t N>
QString pick(const TranslationEntry (&table)[N], const char* key, const QString& language) {
    for (const TranslationEntry& entry : table) {
        if (qstrcmp(entry.key, key) == 0) {
            return QString::fromUtf8(language == u"en" ? entry.en : entry.es);
        }
    }
    return {};
}

// Replaces every occurrence of the placeholder: "Link {n} of {total}" with n = 2 becomes "Link 2
// of {total}", ready for the next fill.
QString fill(QString text, const QString& name, const QString& value) {
    return text.replace(u'{' + name + u'}', value);
}

// A count the engine reported and a person can use: present, finite and above zero.
bool usable(const std::optional<double>& value) { return value && std::isfinite(*value) && *value > 0.0; }

} // namespace

QString post_processing_text(const QString& stage, const QString& language) {
    const QByteArray key = stage.toUtf8();
    for (const TranslationEntry& entry : STAGE_TEXTS) {
        if (key == entry.key) {
            return QString::fromUtf8(language == u"en" ? entry.en : entry.es);
        }
    }
    // An unknown stage falls back to this entry, so its key must stay in the table.
    return pick(STAGE_TEXTS, "postprocessing", language);
}

bool progress_is_indeterminate(const ProgressEvent& report) { return !report.stage.isEmpty() || !report.percent; }

QString progress_status_line(const ProgressEvent& report, int link_number, int link_total, const QString& language) {
    QStringList parts;
    if (link_total > 0) {
        QString link = pick(STATUS_TEXTS, "link_of", language);
        // The number may be 0 before the first link_at() or exceed the total: with a total of 5, 0
        // shows as 1 and 7 as 5. The check above keeps the upper bound at 1 or more, as std::clamp
        // requires.
        link = fill(link, u"n"_s, QString::number(std::clamp(link_number, 1, link_total)));
        parts.append(fill(link, u"total"_s, QString::number(link_total)));
    }
    if (!report.stage.isEmpty()) {
        // A stage ends the line here: bytes, speed and time left belong to the download and are
        // not shown beside it.
        parts.append(post_processing_text(report.stage, language));
        return parts.join(SEPARATOR);
    }
    // A total of zero or less is no total; downloaded bytes may be zero at the very start.
    const bool has_done = report.downloaded_bytes && std::isfinite(*report.downloaded_bytes) &&
                          *report.downloaded_bytes >= 0.0;
    // Zero bytes are shown only against a known total, as "0 B of …"; without a total the other
    // branch wants more than zero.
    if (has_done && usable(report.total_bytes)) {
        QString size = pick(STATUS_TEXTS, "size_of", language);
        size = fill(size, u"done"_s,
                    *report.downloaded_bytes > 0.0 ? human_size(*report.downloaded_bytes) : u"0 B"_s);
        parts.append(fill(size, u"size"_s, human_size(*report.total_bytes)));
    } else if (usable(report.downloaded_bytes)) {
        parts.append(human_size(*report.downloaded_bytes));
    }
    if (usable(report.speed)) {
        parts.append(fill(pick(STATUS_TEXTS, "speed", language), u"speed"_s, human_size(*report.speed)));
    }
    // Zero seconds left is a real answer at the end of a file; only negative or absurd values go.
    if (report.eta && std::isfinite(*report.eta) && *report.eta >= 0.0 && *report.eta < 100.0 * 3600.0) {
        // The limit is 100 hours: 359,999 seconds is still shown, 360,000 is not.
        parts.append(fill(pick(STATUS_TEXTS, "time_left", language), u"time"_s, format_duration(*report.eta)));
    }
    return parts.join(SEPARATOR);
}

// Counts changes of position, not the positions themselves: rows 4, 4, 7 give the numbers 1, 1, 2.
// The first call of a run resets the position to -1, so a run that begins on the row where the
// last one ended still counts it.
void ProgressStatus::link_at(int position) {
    if (!_in_run) {
        _in_run = true;
        _link_number = 0;
        _position = -1;
    }
    if (position == _position) {
        return; // the same link moving on, e.g. from its analysis to its bytes
    }
    _position = position;
    ++_link_number;
    _link_fresh = true;
    _stage.clear();
}

// Dropping the held line keeps take_due() from showing progress after the end. The link number
// stays readable until the next run's first link_at().
void ProgressStatus::run_ended() {
    _in_run = false;
    _held.reset();
    _stage.clear();
    _link_fresh = true;
}

std::optional<QString> ProgressStatus::show(QString line, qint64 now_ms) {
    // Taken by value: `line` may be the held line that is dropped here.
    _last_shown_ms = now_ms;
    _held.reset();
    return line;
}

std::optional<QString> ProgressStatus::on_progress(const ProgressEvent& report, int link_total,
                                                   const QString& language, qint64 now_ms) {
    const QString line = progress_status_line(report, _link_number, link_total, language);
    // Worked out before the two fields below are overwritten. Leaving a stage counts as a change
    // just as entering one does.
    const bool urgent = _link_fresh || report.stage != _stage;
    _link_fresh = false;
    _stage = report.stage;
    // With an interval of 250 and a line shown at 1000, a report at 1249 is held and one at 1250
    // is shown.
    if (urgent || !_last_shown_ms || now_ms - *_last_shown_ms >= _min_interval_ms) {
        return show(line, now_ms);
    }
    // Replaces any line already held, so only the newest is kept.
    _held = line;
    return std::nullopt;
}

std::optional<QString> ProgressStatus::take_due(qint64 now_ms) {
    if (!_held || (_last_shown_ms && now_ms - *_last_shown_ms < _min_interval_ms)) {
        return std::nullopt;
    }
    return show(*_held, now_ms);
}
