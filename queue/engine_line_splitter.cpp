/*
 * Turns chunks of bytes into lines: feed carries an unfinished line over to the next call, and
 * finish hands out what is left.
 */
#include "queue/engine_line_splitter.h"

#include <utility>

namespace {

bool is_line_break(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

void EngineLineSplitter::feed(QByteArrayView chunk, const LineSink& sink) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        if (!is_line_break(chunk[i])) {
            continue;
        }
        // With nothing carried over, the line is passed as a view into the chunk, without a copy.
        if (_tail.isEmpty()) {
            if (i > start) {
                sink(chunk.sliced(start, i - start));
            }
        } else {
            _tail.append(chunk.sliced(start, i - start));
            sink(_tail);
            _tail.clear();
        }
        start = i + 1;
    }
    if (start < chunk.size()) {
        _tail.append(chunk.sliced(start));
    }
}

void EngineLineSplitter::finish(const LineSink& sink) {
    if (!_tail.isEmpty()) {
        // Emptied before sink runs, so a second finish emits nothing.
        const QByteArray last = std::exchange(_tail, {});
        sink(last);
    }
}
