#pragma once

#include "queue/link_item.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

// The kept queue: queue.json beside config.json, UTF-8 JSON of the form
//   {"version": 1, "links": [{"url", "media", "quality", "status", "error", "title",
//                             "thumbnail_path", "thumbnail_error"}, ...]}
// with null for a missing error, title, preview path or preview error, and "playlist_item" (a
// number from 1) only on a numbered media of a page of several. While a link's download may
// write a file under its final name, "unfinished_file" names it.

inline constexpr int QUEUE_FILE_VERSION = 1;
// A kept queue larger than this is not read (a real one holds a few hundred bytes per link).
inline constexpr qint64 MAX_QUEUE_FILE_BYTES = 64LL * 1024 * 1024;
// The most links the queue takes. A link is about 200 bytes of keys and layout in the file plus
// its texts (address, title, preview path, error): 100,000 links fit MAX_QUEUE_FILE_BYTES with
// 450 bytes of texts each, which a busy link seldom reaches.
inline constexpr int MAX_QUEUE_LINKS = 100'000;
// The file, its list of links, a link, a field: anything nested deeper is not a kept queue.
inline constexpr int QUEUE_FILE_MAX_DEPTH = 8;

// The file's content for `items`. A pending link under analysis is written as "analizando", one
// being downloaded as "descargando". With `hold_in_progress_as_pending` both are written as
// pending (the last write before the application ends): a file that still names a link in
// progress was left by a session that ended without it (a crash, a kill, a power cut).
QByteArray queue_to_json(const std::vector<LinkItem>& items, bool hold_in_progress_as_pending = false);

// The links of a file's content, or none when it is not a kept queue of this version (not JSON,
// wrong types, an unknown status, a link that is not a link, the same link twice). Links that
// were being analysed or downloaded come back pending and marked `interrupted`.
std::optional<std::vector<LinkItem>> queue_from_json(QByteArrayView text);

// What start-up found in the queue file.
struct QueueFileLoad {
    std::vector<LinkItem> items;
    // Where an unreadable file was moved to keep it (empty when nothing was wrong, or when the
    // file was missing); the next write must not land on it.
    QString kept_as;
    // True when an unreadable file could not be moved aside: then nothing may replace it.
    bool must_not_write = false;
};

// Reads `path`. A missing file gives an empty queue. An empty, unreadable, malformed or too large
// file, or anything that is not a regular file (a FIFO, a device), gives an empty queue and is
// moved to "<path>.bad" (or "<path>.bad.1", ".2", ... when that exists already), so an older kept
// copy is never overwritten.
QueueFileLoad load_queue_file(const QString& path);
