#pragma once

// A window whose workers the test plays: its runs start no engine, and what a worker would
// report is posted by the test and applied at once.

#include "ui/window/app.h"

#include <optional>

namespace played_queue {

// A window with no engine whose download runs are played by the test (see start_run).
inline AppOptions options() {
    AppOptions options;
    options.locate_engine = false;
    options.launch_run = [](std::vector<RunEntry>, std::stop_token) {};
    return options;
}

// Posts what a worker would and applies it.
inline void report(App& app, WorkerEvent event) {
    app.worker_queue->post(std::move(event));
    app.process_queue();
}

// The link at `position` changes status (with the error a failure carries).
inline void report_status(App& app, int position, const QString& status,
                          std::optional<QString> error = std::nullopt) {
    report(app, QueueRowUpdate{app.link_items.at(position)->id, status, std::nullopt, std::nullopt, std::move(error)});
}

// The analysis of the link at `position` ends with this title (and this preview file).
inline void report_analysis(App& app, int position, const QString& title,
                            std::optional<QString> thumbnail = std::nullopt) {
    const LinkItem& item = *app.link_items.at(position);
    auto info = std::make_shared<const MediaInfo>(MediaInfo{{"title", title.toStdString()}});
    report(app, QualitiesReady{item.id, item.url, info, std::nullopt, item.qualities, std::move(thumbnail), std::nullopt, nullptr, false});
}

// Starts a run over the pending and failed links; nothing works on it until the test reports.
inline void start_run(App& app) { app.start_queue_download(); }

// The run ends as a finished one does.
inline void end_run(App& app) { report(app, DownloadDone{}); }

} // namespace played_queue
