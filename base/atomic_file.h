#pragma once

#include <QByteArrayView>
#include <QString>

#include <chrono>

class QFile;

// The one way this application writes a file: into a temporary file in the same folder, every
// write checked, flushed to the disk, then renamed over the old file (on Windows, waiting up to a
// second for another program that holds the old file open to let go). On any failure the
// temporary file is removed, the old file stays as it was, and the error says what went wrong.
// A file in the user folder (in_user_config_dir) is the user's alone (0600 whatever the umask,
// from the moment it is made, on POSIX systems); elsewhere it keeps the old file's mode, or a new
// file gets what the umask leaves.
struct WriteResult {
    bool ok = false;
    QString error; // empty when ok
};

WriteResult write_file_atomically(const QString& path, QByteArrayView data);

// Makes `folder` and every missing folder above it, as QDir::mkpath, and also when another
// thread or program makes some of them at the same moment (the first start, when the settings,
// the log and the queue all create the application's folder). True when the folder is there.
// The user folder (user_config_dir), when `folder` is it or lies inside it, is made the user's
// alone (0700 on POSIX systems) and tightened to that when it is there already: the first thing
// a start makes or looks for in it does so. Other folders (the download folder) get the usual
// mode.
bool make_folder_path(const QString& folder);

// Temporary files of writes that never finished (the process was killed between the write and
// the rename) in `folder`, left for longer than `older_than` (a write in progress lasts
// milliseconds): removed. Gives how many went.
int remove_stale_temporary_files(const QString& folder, std::chrono::seconds older_than = std::chrono::minutes(10));

// A name beside `path` that no file has yet, for keeping an unusable file aside: "<path>.bad",
// else "<path>.bad.1", "<path>.bad.2", ... (an older copy is never replaced).
QString free_aside_path(const QString& path);

// Data that reached an open file only counts once it is on the disk: fsync (_commit on
// Windows). The error, empty when done.
QString sync_to_disk(const QFile& file);
// A rename is part of its folder: sync the folder too, so that the rename survives a power cut.
// POSIX only; best effort.
void sync_folder(const QString& folder);

// For tests: while set to a value of 0 or more, a write stops after that many bytes of the file
// with the error a full disk gives. A negative value (the default) lifts the limit.
void set_write_byte_limit_for_testing(qint64 bytes);

// The limit above for one scope: lifted again however the scope ends.
class ScopedWriteLimitForTesting {
public:
    explicit ScopedWriteLimitForTesting(qint64 bytes) { set_write_byte_limit_for_testing(bytes); }
    ~ScopedWriteLimitForTesting() { set_write_byte_limit_for_testing(-1); }
    ScopedWriteLimitForTesting(const ScopedWriteLimitForTesting&) = delete;
    ScopedWriteLimitForTesting& operator=(const ScopedWriteLimitForTesting&) = delete;
};
