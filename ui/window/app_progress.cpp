// Progress reports of a download run: the bar and the status line under the action button.
#include "ui/window/app.h"

#include "base/activity_log.h"
#include "ui/widgets/canvas_progress_bar.h"

#include <QDateTime>

using namespace Qt::Literals::StringLiterals;

void App::apply_progress(const ProgressEvent& e) {
    CanvasProgressBar* bar = w.progress;
    if (progress_is_indeterminate(e)) {
        // No total known, or the engine is merging or converting after the download: the block
        // slides instead of a bar frozen at 100 %.
        if (bar != nullptr) {
            bar->configure(u"indeterminate"_s);
            bar->start();
        }
        percent_text.set(u"..."_s);
    } else {
        const double value = clamp_percent(*e.percent);
        if (bar != nullptr) {
            bar->stop();
            bar->configure(u"determinate"_s);
            bar->set(value / 100.0);
        }
        percent_text.set(::percent_text(value));
    }
    if (is_busy) {
        if (auto line = _progress_status.on_progress(e, total_to_download, language_mode.get(),
                                                     QDateTime::currentMSecsSinceEpoch())) {
            status_text.set(*line);
        }
    }
}

void App::note_link_status(const QueueRowUpdate& e, int position) {
    if (e.status == link_status::analyzing || e.status == link_status::downloading) {
        _progress_status.link_at(position);
    } else if (e.status == link_status::error) {
        // A failed link must not leave a full bar (or a sliding one) behind as if it had worked.
        CanvasProgressBar* bar = w.progress;
        const bool looks_done = percent_text.get() == u"100%" || percent_text.get() == u"..." ||
                                (bar != nullptr && bar->value() >= 1.0);
        if (looks_done) {
            if (bar != nullptr) {
                bar->stop();
                bar->configure(u"determinate"_s);
                bar->set(0.0);
            }
            percent_text.set(u"0%"_s);
        }
    }
}
