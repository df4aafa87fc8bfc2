#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

class QLockFile;

// The managed engine folder (<settings folder>/engine) as the engine's updater and the helper
// tools' installer both write it: the folder is its owner's alone, one of them works in it at a
// time (its update lock), and whatever they download or unpack comes in under a temporary name
// beside its destination (".download-*", ".unpack-*"), so the final rename cannot half-happen.

// Read, write and run for the owner alone (0700), set as such whatever the umask.
inline constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                       QFileDevice::WriteUser | QFileDevice::ExeUser;
// Read and write for the owner alone (0600).
inline constexpr QFileDevice::Permissions OWNER_READ_WRITE =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// The managed engine's folder is its owner's alone: made 0700, or, when it is there already,
// with group and others' write taken away. False when it cannot be made so.
bool prepare_engine_folder(const QString& dir);
// A new folder for its owner alone (0700 on POSIX). False when it cannot be made or was there.
bool make_owner_only_folder(const QString& path);
// Opens `file`, which must not exist yet, for writing, read and write for its owner alone from
// the start (POSIX).
bool open_owner_only_file(QFile& file);
// A name in `engine_dir` for something on its way in: "<engine_dir>/<prefix><random>", prefix
// ".download-" or ".unpack-".
QString incoming_name(const QString& engine_dir, const QString& prefix);
// A download or unpacking cut off by the end of the process leaves its file or folder behind:
// those older than a day go.
void remove_old_incoming(const QString& engine_dir);

enum class EngineFolderLock { Taken, Busy, Failed };
// Takes the folder's update lock (engine_update_lock_path), waiting up to `timeout` for another
// update or install of the same folder (another window, --update-engine) to end. `waiting` is
// called once when the lock is held elsewhere. Busy when the time is up or `stop` said so;
// Failed when the lock file cannot be made at all.
EngineFolderLock take_engine_folder_lock(QLockFile& lock, std::chrono::milliseconds timeout,
                                         const std::function<bool()>& stop,
                                         const std::function<void()>& waiting);

// A file being downloaded: removed when it goes, unless kept. (Not a QTemporaryFile, which may
// hold the file open, so the kernel would refuse to run it.)
class PartialFile : public QFile {
public:
    using QFile::QFile;
    ~PartialFile() override {
        if (!_kept) {
            close();
            remove();
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void keep() { _kept = true; }

private:
    bool _kept = false;
};

// A folder being unpacked: removed with all it holds when it goes, unless kept.
class PartialFolder {
public:
    explicit PartialFolder(QString path) : _path(std::move(path)) {}
    ~PartialFolder();
    PartialFolder(const PartialFolder&) = delete;
    PartialFolder& operator=(const PartialFolder&) = delete;
    [[nodiscard]] const QString& path() const { return _path; }
    void keep() { _kept = true; }

private:
    QString _path;
    bool _kept = false;
};
