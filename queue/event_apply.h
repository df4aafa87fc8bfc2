#pragma once

#include "engine/worker_event.h"
#include "queue/link_queue.h"

#include <optional>

// Applies a record change posted by a worker to the link it names. Each returns the link's
// position now (the row to draw again), or none when the link has left the queue since the
// worker started: its result is dropped, and no other link is touched.
// A link that leaves the download (done, failed, pending again) has no unfinished file left: the
// download removes what it began unless it was cut short from outside.
std::optional<int> apply_queue_row_update(LinkQueue& queue, const QueueRowUpdate& update);
std::optional<int> apply_unfinished_file(LinkQueue& queue, const UnfinishedFile& file);
std::optional<int> apply_qualities_ready(LinkQueue& queue, const QualitiesReady& ready);
// The background analysis marks of the link: running from its start until its result; the
// engine's text kept when it failed (the status is left alone, so a run still tries the link).
std::optional<int> apply_analysis_started(LinkQueue& queue, const AnalysisStarted& started);
std::optional<int> apply_qualities_error(LinkQueue& queue, const QualitiesError& error);
