#pragma once

#include "engine/worker_event.h"
#include "queue/link_item.h"

#include <vector>

// Applies a record change posted by a worker. Returns false when the event names a position that
// is outside the queue or (for analysis results) no longer holds the same url.
bool apply_queue_row_update(std::vector<LinkItem>& items, const QueueRowUpdate& update);
bool apply_qualities_ready(std::vector<LinkItem>& items, const QualitiesReady& ready);
bool qualities_error_applies(const std::vector<LinkItem>& items, const QualitiesError& error);
// The background analysis marks of the link: running from its start until its result; the
// engine's text kept when it failed (the status is left alone, so a run still tries the link).
bool apply_analysis_started(std::vector<LinkItem>& items, const AnalysisStarted& started);
bool apply_qualities_error(std::vector<LinkItem>& items, const QualitiesError& error);
