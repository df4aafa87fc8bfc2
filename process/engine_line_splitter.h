#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts a stream of engine output into lines as it arrives. Progress redraws end with "\r",
// ordinary lines with "\n" (or "\r\n"); both end a line, and empty lines are skipped. The
// unfinished tail is kept for the next chunk, and only the new bytes are ever scanned.
//
// A line longer than `max_line` is handed over at that length with CUT_MARKER appended, and the
// rest of it is skipped as it arrives: a stream without line breaks never grows the tail beyond
// the limit.
class EngineLineSplitter {
public:
    using LineSink = std::function<void(QByteArrayView line)>;

    static constexpr qsizetype DEFAULT_MAX_LINE = 64 * 1024;
    static constexpr QByteArrayView CUT_MARKER = " [...line cut]";

    explicit EngineLineSplitter(qsizetype max_line = DEFAULT_MAX_LINE);

    void feed(QByteArrayView chunk, const LineSink& sink);
    // The stream ended: a tail without a line break is a line too.
    void finish(const LineSink& sink);

private:
    void append_to_tail(QByteArrayView piece, const LineSink& sink);

    qsizetype _max_line;
    QByteArray _tail;
    bool _skipping = false; // the rest of a cut line is being dropped
};
