#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the kept queue on a thread of its own, so the UI thread only hands over the content.
// Each write replaces the file atomically. Contents handed over while a write is under way are
// coalesced: only the newest is written next. Content the file already holds is not written
// again; content whose write failed is written when it is handed over again. Content larger than
// MAX_QUEUE_FILE_BYTES, which the reader would refuse, is not written at all: the file keeps the
// previous queue and the error sink hears why.
class QueueFileWriter {
public:
    // Called on the writer thread when a write fails after the previous one succeeded (so a
    // full disk is reported once, not at every change).
    using ErrorSink = std::function<void(const QString& error)>;

    // `on_disk`: what the file holds now, when known.
    explicit QueueFileWriter(QString path, ErrorSink on_error = {}, std::optional<QByteArray> on_disk = std::nullopt);
    // Writes what is still waiting, then ends the thread.
    ~QueueFileWriter();
    QueueFileWriter(const QueueFileWriter&) = delete;
    QueueFileWriter& operator=(const QueueFileWriter&) = delete;

    void submit(QByteArray content);
    // Waits until everything handed over is written (or has failed); false on timeout.
    bool flush(std::chrono::milliseconds timeout);
    // Files written so far (or attempted; a queue too large to keep is no attempt).
    [[nodiscard]] int writes() const;

private:
    void work();

    QString _path;
    ErrorSink _on_error;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::optional<QByteArray> _waiting;
    std::optional<QByteArray> _on_disk; // none: not known
    bool _writing = false;
    bool _failing = false;
    bool _stop = false;
    int _writes = 0;
    std::thread _thread;
};
