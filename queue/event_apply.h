#pragma once

#include "core/worker_event.h"
#include "queue/link_item.h"

#include <vector>

// Applies a record change posted by a worker. Returns false when the event names a position that
// is outside the queue or (for analysis results) no longer holds the same url.
bool apply_queue_row_update(std::vector<LinkItem>& items, const QueueRowUpdate& update);
bool apply_qualities_ready(std::vector<LinkItem>& items, const QualitiesReady& ready);
bool qualities_error_applies(const std::vector<LinkItem>& items, const QualitiesError& error);
