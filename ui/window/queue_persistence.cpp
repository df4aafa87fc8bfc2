/*
 * Carries the queue between memory and its file. Loading comes first, because it creates the
 * writer; until then, or if the file must be kept, changes are ignored and the file stays
 * untouched. Afterwards changes are gathered by a timer or submitted at once, and both ways send a
 * full snapshot of the queue.
 */
#include "ui/window/queue_persistence.h"

#include "base/activity_log.h"
#include "settings/translations.h"

#include <QTime>

using namespace Qt::Literals::StringLiterals;

namespace {

void post_log(WorkerQueue& events, const QString& message) {
    events.post(LogEvent{make_log_line(message, QTime::currentTime())});
}

} // namespace

QueuePersistence::QueuePersistence(QString path, const LinkQueue& queue, std::shared_ptr<WorkerQueue> events,
                                   std::shared_ptr<const SharedSettings> settings)
    : _path(std::move(path)), _queue(queue), _events(std::move(events)), _settings(std::move(settings)) {
    _timer.setSingleShot(true);
    _timer.setInterval(COALESCE_MS);
    QObject::connect(&_timer, &QTimer::timeout, [this] { write_snapshot(false); });
}

QueuePersistence::~QueuePersistence() = default;

QueueFileLoad QueuePersistence::load() {
    if (_path.isEmpty()) {
        return {};
    }
    QueueFileLoad load = load_queue_file(_path);
    const QString language = _settings->language();
    if (!load.kept_as.isEmpty()) {
        post_log(*_events, translate(language, u"queue_file_bad_log"_s, {{u"path"_s, load.kept_as}}));
    }
    if (load.must_not_write) {
        // The unreadable file could not be moved aside: keep it rather than write over it.
        post_log(*_events, translate(language, u"queue_file_bad_log"_s, {{u"path"_s, _path}}));
        return load;
    }
    // The error callback holds its own shared pointers, so it does not depend on this object.
    auto events = _events;
    auto settings = _settings;
    _writer = std::make_unique<QueueFileWriter>(
        _path,
        [events, settings](const QString& error) {
            post_log(*events, translate(settings->language(), u"queue_save_error_log"_s, {{u"error"_s, error}}));
        },
        queue_to_json(load.items));
    return load;
}

// A running timer is not restarted: changes at 0, 50 and 150 ms give one write at about 200 ms,
// and a steady stream of changes cannot put it off forever.
void QueuePersistence::changed() {
    if (_writer && !_timer.isActive()) {
        _timer.start();
    }
}

void QueuePersistence::changed_now() {
    if (_writer) {
        // The snapshot taken now covers the waiting change too.
        _timer.stop();
        write_snapshot(false);
    }
}

void QueuePersistence::save_final() {
    if (!_writer) {
        return;
    }
    // Stopping the timer first keeps an ordinary snapshot from following the final one.
    _timer.stop();
    write_snapshot(true);
    _writer->flush(std::chrono::seconds(5));
}

void QueuePersistence::write_snapshot(bool hold_in_progress_as_pending) {
    // The writer leaves out content the file holds already.
    _writer->submit(queue_to_json(_queue.items(), hold_in_progress_as_pending));
}
