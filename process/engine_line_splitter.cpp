/*
 * Splits bytes that arrive in arbitrary chunks into lines for a sink. A line lying wholly within
 * one chunk is passed on without copying, while an unfinished one waits in _tail for later chunks.
 * Once a line outgrows _max_line, its start is sent with a marker and _skipping drops the rest up
 * to the next break. finish() must follow the last chunk to deliver an unterminated line.
 */
#include "process/engine_line_splitter.h"

#include <utility>

namespace {

bool is_line_break(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

EngineLineSplitter::EngineLineSplitter(qsizetype max_line) : _max_line(max_line > 0 ? max_line : 1) {}

void EngineLineSplitter::append_to_tail(QByteArrayView piece, const LineSink& sink) {
    if (_skipping || piece.isEmpty()) {
        return;
    }
    const qsizetype room = _max_line - _tail.size();
    if (piece.size() <= room) {
        _tail.append(piece);
        return;
    }
    // With _max_line 5, "abcdefg" is sent as "abcde" plus the marker; exactly five bytes would
    // still wait uncut.
    _tail.append(piece.first(room));
    _tail.append(CUT_MARKER);
    sink(_tail);
    _tail.clear();
    _skipping = true;
}

void EngineLineSplitter::feed(QByteArrayView chunk, const LineSink& sink) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        if (!is_line_break(chunk[i])) {
            continue;
        }
        const QByteArrayView piece = chunk.sliced(start, i - start);
        if (_skipping) {
            _skipping = false;
        } else if (_tail.isEmpty() && piece.size() <= _max_line) {
            // The empty piece between "\r" and "\n" is dropped here, as are blank lines.
            if (!piece.isEmpty()) {
                sink(piece);
            }
        } else {
            append_to_tail(piece, sink);
            if (!_skipping && !_tail.isEmpty()) {
                sink(_tail);
                _tail.clear();
            }
            _skipping = false;
        }
        start = i + 1;
    }
    if (start < chunk.size()) {
        append_to_tail(chunk.sliced(start), sink);
    }
}

void EngineLineSplitter::finish(const LineSink& sink) {
    _skipping = false;
    if (!_tail.isEmpty()) {
        const QByteArray last = std::exchange(_tail, {});
        sink(last);
    }
}
