#include "base/atomic_file.h"

#include "base/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

std::atomic<qint64> write_byte_limit{-1};

#ifdef Q_OS_WIN
// How long a replacement waits for another program to let go of the file.
constexpr std::chrono::milliseconds RENAME_RETRY_LIMIT{1000};
#endif

// Big writes go out in pieces, so a failing disk is noticed within a piece.
constexpr qint64 PIECE_BYTES = qint64{1} << 20;

const QString DISK_FULL = u"No space left on device"_s;

std::filesystem::path fs_path(const QString& path) {
#ifdef Q_OS_WIN
    return {path.toStdWString()};
#else
    return {QFile::encodeName(path).toStdString()};
#endif
}

// Short and of fixed length, so that the temporary name fits wherever the final name fits.
QString temporary_name() {
    return u".quillmere-"_s + QString::number(QRandomGenerator::global()->generate64(), 36) + u".tmp"_s;
}

QString errno_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

#ifndef Q_OS_WIN
constexpr QFileDevice::Permissions OWNER_READ_WRITE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
#endif

bool make_path(const QString& folder) {
    // On Windows, Qt's mkpath gives up when a missing parent it is about to make is made by
    // someone else first. That parent is there now, so the next try goes further: a path can be
    // raced that way at most once per level.
    const qsizetype levels = QDir::cleanPath(QDir(folder).absolutePath()).count(u'/') + 1;
    for (qsizetype attempt = 0; attempt < levels; ++attempt) {
        if (QDir().mkpath(folder)) {
            return true;
        }
    }
    return QFileInfo(folder).isDir();
}

#ifndef Q_OS_WIN
// The user folder, made 0700 (the mode it is made with: never open to others for a moment), or
// tightened to 0700 when an earlier version, another program or the umask left it open. A folder
// the user does not own cannot be changed; it is used as it is.
void make_user_folder_private() {
    const QString folder = user_config_dir();
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (!make_path(QFileInfo(folder).absolutePath())) {
            return;
        }
        if (::mkdir(name.constData(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) {
            return;
        }
        if (::stat(name.constData(), &info) != 0) {
            return;
        }
    }
    if (S_ISDIR(info.st_mode) && (info.st_mode & 07777) != PRIVATE_FOLDER_MODE) {
        ::chmod(name.constData(), PRIVATE_FOLDER_MODE);
    }
}
#endif

} // namespace

QString sync_to_disk(const QFile& file) {
#ifdef Q_OS_WIN
    if (_commit(file.handle()) != 0) {
        return errno_text(errno);
    }
#else
    if (::fsync(file.handle()) != 0) {
        return errno_text(errno);
    }
#endif
    return {};
}

void sync_folder(const QString& folder) {
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

void set_write_byte_limit_for_testing(qint64 bytes) { write_byte_limit.store(bytes); }

WriteResult write_file_atomically(const QString& path, QByteArrayView data) {
    const auto fail = [&path](const QString& reason) {
        return WriteResult{false, u"Could not write %1: %2"_s.arg(QDir::toNativeSeparators(path), reason)};
    };
    QFileInfo target(path);
    // A link stays a link: the file it points to is the one replaced. A link to something that
    // is no file (a device, a FIFO) is replaced itself: what it points to is never written over.
    if (target.isSymLink()) {
        const QFileInfo pointed(target.symLinkTarget());
        if (!pointed.exists() || pointed.isFile()) {
            target = pointed;
        }
    }
    if (target.isDir()) {
        return fail(u"a folder has that name"_s);
    }
    const QString final_path = target.absoluteFilePath();
    const QString folder = target.absolutePath();
#ifndef Q_OS_WIN
    // Named by the program as a file of the user folder (a link there may lead elsewhere).
    const bool owner_only = in_user_config_dir(path);
#endif

    QFile file;
    QString temp_path;
    for (int attempt = 0; attempt < 8 && !file.isOpen(); ++attempt) {
        temp_path = QDir(folder).filePath(temporary_name());
        file.setFileName(temp_path);
        constexpr QIODevice::OpenMode MODE = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;
#ifdef Q_OS_WIN
        const bool opened = file.open(MODE);
#else
        // Made owner-only, so its content is never readable by others, not even before the rename.
        const bool opened = owner_only ? file.open(MODE, OWNER_READ_WRITE) : file.open(MODE);
#endif
        if (!opened && !QFileInfo::exists(temp_path)) {
            return fail(file.errorString());
        }
    }
    if (!file.isOpen()) {
        return fail(u"no free temporary name"_s);
    }
    const auto abandon = [&](const QString& reason) {
        file.close();
        QFile::remove(temp_path);
        return fail(reason);
    };

    const qint64 limit = write_byte_limit.load();
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 piece = std::min(PIECE_BYTES, data.size() - written);
        if (limit >= 0 && written + piece > limit) {
            if (limit > written) {
                file.write(data.data() + written, limit - written);
            }
            return abandon(DISK_FULL);
        }
        const qint64 count = file.write(data.data() + written, piece);
        if (count <= 0) {
            return abandon(file.errorString());
        }
        written += count;
    }
    if (!file.flush()) {
        return abandon(file.errorString());
    }
    if (const QString error = sync_to_disk(file); !error.isEmpty()) {
        return abandon(error);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return abandon(file.errorString());
    }
    bool keep_old_mode = target.exists();
#ifndef Q_OS_WIN
    if (owner_only) {
        // Exactly 0600, whatever the umask took away at creation and whatever the old file had.
        QFile::setPermissions(temp_path, OWNER_READ_WRITE);
        keep_old_mode = false;
    }
#endif
    if (keep_old_mode) {
        QFile::setPermissions(temp_path, QFile::permissions(final_path));
    }
    std::error_code error;
    std::filesystem::rename(fs_path(temp_path), fs_path(final_path), error);
#ifdef Q_OS_WIN
    // Windows refuses to replace a file that another program has open without shared deletion,
    // as most programs open files (a virus scanner, a backup, an editor reading it). Such a hold
    // lasts moments: the rename is tried again for a while. A read-only file is refused at once.
    const bool read_only = target.exists() && !target.isWritable();
    auto pause = std::chrono::milliseconds(10);
    for (auto waited = std::chrono::milliseconds(0);
         error == std::errc::permission_denied && !read_only && waited < RENAME_RETRY_LIMIT;
         waited += pause, pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
        std::this_thread::sleep_for(pause);
        error.clear();
        std::filesystem::rename(fs_path(temp_path), fs_path(final_path), error);
    }
#endif
    if (error) {
        QFile::remove(temp_path);
        return fail(QString::fromLocal8Bit(error.message().c_str()));
    }
    sync_folder(folder);
    return {true, {}};
}

bool make_folder_path(const QString& folder) {
#ifndef Q_OS_WIN
    if (in_user_config_dir(folder)) {
        make_user_folder_private();
    }
#endif
    return make_path(folder);
}

int remove_stale_temporary_files(const QString& folder, std::chrono::seconds older_than) {
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-older_than.count());
    int removed = 0;
    const QFileInfoList leftovers =
        QDir(folder).entryInfoList({u".quillmere-*.tmp"_s}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& leftover : leftovers) {
        if (leftover.lastModified().toUTC() < before && QFile::remove(leftover.absoluteFilePath())) {
            ++removed;
        }
    }
    return removed;
}

QString free_aside_path(const QString& path) {
    QString candidate = path + u".bad"_s;
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = path + u".bad."_s + QString::number(n);
    }
    return candidate;
}
