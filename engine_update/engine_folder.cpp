#include "engine_update/engine_folder.h"

#include "base/atomic_file.h"
#include "engine_update/engine_version.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QFileDevice::Permissions OTHERS_WRITE = QFileDevice::WriteGroup | QFileDevice::WriteOther;

} // namespace

bool prepare_engine_folder(const QString& dir) {
#ifdef Q_OS_WIN
    // Under the user's own profile; Windows keeps access in ACLs, not in these bits.
    return make_folder_path(dir);
#else
    if (!make_folder_path(QFileInfo(dir).absolutePath())) {
        return false;
    }
    // The mode at creation already leaves others out; the umask can only take more away.
    if (QDir().mkdir(dir, OWNER_ONLY)) {
        return QFile::setPermissions(dir, OWNER_ONLY);
    }
    const QFileInfo info(dir); // there already (or made by another update just now)
    if (!info.isDir()) {
        return false;
    }
    const QFileDevice::Permissions permissions = info.permissions();
    return !permissions.testAnyFlags(OTHERS_WRITE) || QFile::setPermissions(dir, permissions & ~OTHERS_WRITE);
#endif
}

bool make_owner_only_folder(const QString& path) {
#ifdef Q_OS_WIN
    return QDir().mkdir(path);
#else
    return QDir().mkdir(path, OWNER_ONLY);
#endif
}

bool open_owner_only_file(QFile& file) {
#ifdef Q_OS_WIN
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OWNER_READ_WRITE);
#endif
}

QString incoming_name(const QString& engine_dir, const QString& prefix) {
    return QDir(engine_dir).filePath(prefix + QUuid::createUuid().toString(QUuid::Id128));
}

void remove_old_incoming(const QString& engine_dir) {
    const QFileInfoList leftovers =
        QDir(engine_dir)
            .entryInfoList({u".download-*"_s, u".unpack-*"_s},
                           QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& leftover : leftovers) {
        if (leftover.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 60 * 60) {
            remove_engine_holder(leftover.absoluteFilePath());
        }
    }
}

EngineFolderLock take_engine_folder_lock(QLockFile& lock, std::chrono::milliseconds timeout,
                                         const std::function<bool()>& stop,
                                         const std::function<void()>& waiting) {
    // An update takes minutes at most, but may take them: only a lock whose process is gone
    // (a crash, a power cut) is stale and taken over, never one that is merely old.
    lock.setStaleLockTime(0);
    const QDeadlineTimer deadline(timeout);
    bool waited = false;
    while (!lock.tryLock(waited ? 200 : 0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            return EngineFolderLock::Failed;
        }
        if ((stop && stop()) || deadline.hasExpired()) {
            return EngineFolderLock::Busy;
        }
        if (!waited && waiting) {
            waiting();
        }
        waited = true;
    }
    return EngineFolderLock::Taken;
}

PartialFolder::~PartialFolder() {
    if (!_kept) {
        QDir(_path).removeRecursively();
    }
}
