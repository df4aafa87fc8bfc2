/*
 * Clamps wanted window sizes to the screen's room.
 */
#include "looks/window_fit.h"

#include <algorithm>

WindowSizes fit_window_sizes(QSize wanted_size, QSize wanted_minimum, QSize room) {
    if (room.width() <= 0 || room.height() <= 0) {
        return {wanted_size, wanted_minimum}; // no screen known: the sizes as wanted
    }
    const QSize minimum = wanted_minimum.boundedTo(room);
    // Raising to the minimum comes last; that minimum already fits, so the result does too.
    const QSize size = wanted_size.boundedTo(room).expandedTo(minimum);
    return {size, minimum};
}
