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
// coalesced: only the newest is written next.
class QueueFileWriter {
public:
    // Called on the writer thread when a write fails after the previous one succeeded (so a
    // full disk is reported once, not at every change).
    using ErrorSink = std::function<void(const QString& error)>;

    explicit QueueFileWriter(QString path, ErrorSink on_error = {});
    // Writes what is still waiting, then ends the thread.
    ~QueueFileWriter();
    QueueFileWriter(const QueueFileWriter&) = delete;
    QueueFileWriter& operator=(const QueueFileWriter&) = delete;

    void submit(QByteArray content);
    // Waits until everything handed over is written (or has failed); false on timeout.
    bool flush(std::chrono::milliseconds timeout);
    // Files written so far.
    [[nodiscard]] int writes() const;

private:
    void work();

    QString _path;
    ErrorSink _on_error;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::optional<QByteArray> _waiting;
    bool _writing = false;
    bool _failing = false;
    bool _stop = false;
    int _writes = 0;
    std::thread _thread;
};
