#pragma once

#include "engine/worker_event.h"

#include <QString>

#include <optional>

// The status line while a run downloads: which link of how many, bytes so far of the total,
// speed and time left, as far as the engine's report tells them ("Link 2 of 5 · 3.1 MB of
// 12.0 MB · 1.2 MB/s · 0:07 left"). Parts the report lacks are left out.
QString progress_status_line(const ProgressEvent& report, int link_number, int link_total,
                             const QString& language);

// The post-processing stage as shown to the user ("Merging video and audio…"); stages this
// table does not know are shown as the general post-processing text.
QString post_processing_text(const QString& stage, const QString& language);

// The bar's part of a report: indeterminate (no total, or a post-processing stage), or the
// percentage to show.
bool progress_is_indeterminate(const ProgressEvent& report);

// Follows a run's links and limits how often the status line changes: a line is shown at once
// when it is the first of a link or a stage begins, otherwise at most once per interval; the
// newest line held back is handed out by take_due() once the interval has passed.
class ProgressStatus {
public:
    explicit ProgressStatus(qint64 min_interval_ms = 250) : _min_interval_ms(min_interval_ms) {}

    // The run works on the link at `position` (it is being analysed or downloaded); a position
    // other than the current one is the next link. Numbers count from 1.
    void link_at(int position);
    // The run ended; the next run counts from 1 again.
    void run_ended();
    [[nodiscard]] int link_number() const { return _link_number; }

    // The line for this report when it may be shown now; none when it is held back.
    std::optional<QString> on_progress(const ProgressEvent& report, int link_total, const QString& language,
                                       qint64 now_ms);
    // The newest line held back, once the interval since the last shown line has passed.
    std::optional<QString> take_due(qint64 now_ms);

private:
    std::optional<QString> show(QString line, qint64 now_ms);

    qint64 _min_interval_ms;
    int _link_number = 0;
    int _position = -1;
    bool _in_run = false;
    bool _link_fresh = true;
    QString _stage;
    std::optional<qint64> _last_shown_ms;
    std::optional<QString> _held;
};
