#include "queue/queue_file_writer.h"

#include "base/atomic_file.h"
#include "queue/queue_store.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A queue the reader would refuse is not written: the next start would put that file aside and
// open with an empty queue, where the previous file still gives it the queue as last kept.
WriteResult refuse_oversized(qsizetype bytes) {
    constexpr qint64 MB = 1024 * 1024;
    return {false, u"the queue would take %1 MB, more than the %2 MB a kept queue may hold; the file keeps "
                   u"the previous queue"_s.arg((bytes + MB - 1) / MB)
                       .arg(MAX_QUEUE_FILE_BYTES / MB)};
}

} // namespace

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
        const bool fits = content.size() <= MAX_QUEUE_FILE_BYTES;
        const WriteResult result = fits ? write_file_atomically(_path, content) : refuse_oversized(content.size());
        lock.lock();
        _writing = false;
        if (fits) {
            ++_writes;
        }
        if (result.ok) {
            _on_disk = std::move(content);
        } else if (fits) {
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
