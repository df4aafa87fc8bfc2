#include "queue/queue_file_writer.h"

#include "base/atomic_file.h"

QueueFileWriter::QueueFileWriter(QString path, ErrorSink on_error, std::optional<QByteArray> on_disk)
    : _path(std::move(path)), _on_error(std::move(on_error)), _on_disk(std::move(on_disk)),
      _thread([this] { work(); }) {}

QueueFileWriter::~QueueFileWriter() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _changed.notify_all();
    _thread.join();
}

void QueueFileWriter::submit(QByteArray content) {
    {
        std::lock_guard lock(_mutex);
        _waiting = std::move(content);
    }
    _changed.notify_all();
}

bool QueueFileWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [this] { return !_waiting && !_writing; });
}

int QueueFileWriter::writes() const {
    std::lock_guard lock(_mutex);
    return _writes;
}

void QueueFileWriter::work() {
    std::unique_lock lock(_mutex);
    while (true) {
        _changed.wait(lock, [this] { return _waiting || _stop; });
        if (!_waiting) {
            return; // stopping with nothing left to write
        }
        QByteArray content = std::move(*_waiting);
        _waiting.reset();
        if (content == _on_disk) {
            _changed.notify_all();
            continue;
        }
        _writing = true;
        lock.unlock();
        const WriteResult result = write_file_atomically(_path, content);
        lock.lock();
        _writing = false;
        ++_writes;
        if (result.ok) {
            _on_disk = std::move(content);
        } else {
            _on_disk.reset(); // the old file may be there still, or nothing
        }
        const bool report = !result.ok && !_failing;
        _failing = !result.ok;
        if (report && _on_error) {
            lock.unlock();
            _on_error(result.error);
            lock.lock();
        }
        _changed.notify_all();
    }
}
