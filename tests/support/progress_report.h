#pragma once

#include "engine/worker_event.h"

// A progress report as the engine gives one while bytes arrive: bytes so far of the total, the
// speed in bytes a second and the seconds left.
inline ProgressEvent progress_report(double done, double total, double speed, double eta) {
    ProgressEvent event{done / total * 100.0};
    event.downloaded_bytes = done;
    event.total_bytes = total;
    event.speed = speed;
    event.eta = eta;
    return event;
}
