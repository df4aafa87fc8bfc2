#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts a stream of engine output into lines as it arrives. Progress redraws end with "\r",
// ordinary lines with "\n" (or "\r\n"); both end a line, and empty lines are skipped. The
// unfinished tail is kept for the next chunk, and only the new bytes are ever scanned.
class EngineLineSplitter {
public:
    using LineSink = std::function<void(QByteArrayView line)>;

    void feed(QByteArrayView chunk, const LineSink& sink);
    // The stream ended: a tail without a line break is a line too.
    void finish(const LineSink& sink);

private:
    QByteArray _tail;
};
