#pragma once

#include "settings/shared_settings.h"
#include "engine/worker_queue.h"
#include "queue/link_queue.h"
#include "queue/queue_file_writer.h"
#include "queue/queue_store.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <memory>

// Keeps the window's queue in its file: read once at start, written shortly after changes (a
// burst of changes costs one write), on a thread of its own, and a last time when the window
// closes. Without a path nothing is read or written.
class QueuePersistence {
public:
    // How long a change waits for the ones that follow it before the queue is written.
    static constexpr int COALESCE_MS = 200;

    QueuePersistence(QString path, const LinkQueue& queue, std::shared_ptr<WorkerQueue> events,
                     std::shared_ptr<const SharedSettings> settings);
    ~QueuePersistence();

    [[nodiscard]] bool enabled() const { return _writer != nullptr; }
    // Reads the file (see load_queue_file); an unreadable one is logged and nothing will
    // replace it unless it could be moved aside.
    QueueFileLoad load();
    // The queue changed: write it soon.
    void changed();
    // The queue changed in a way a crash must not lose: write it now.
    void changed_now();
    // Writes the queue now, links in progress held as pending, and waits for the file.
    void save_final();

private:
    void write_snapshot(bool hold_in_progress_as_pending);

    QString _path;
    const LinkQueue& _queue;
    std::shared_ptr<WorkerQueue> _events;
    std::shared_ptr<const SharedSettings> _settings;
    std::unique_ptr<QueueFileWriter> _writer;
    QTimer _timer;
};
