#include "base/regular_file.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

RegularFileRead refused(RegularFileRead::Outcome outcome, QString problem) {
    RegularFileRead read;
    read.outcome = outcome;
    read.problem = std::move(problem);
    return read;
}

const QString NOT_REGULAR = u"not a regular file (a FIFO, a device or a folder)"_s;

QString too_large(qint64 max_bytes) { return u"the file is larger than %1 bytes"_s.arg(max_bytes); }

// The whole of an open regular file, at most `max_bytes` of it: a file that grew past the limit
// since its size was looked at is refused too.
RegularFileRead read_open_file(QFile& file, std::optional<qint64> max_bytes) {
    RegularFileRead read;
    read.bytes = max_bytes ? file.read(*max_bytes + 1) : file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return refused(RegularFileRead::Outcome::Failed, file.errorString());
    }
    if (max_bytes && read.bytes.size() > *max_bytes) {
        return refused(RegularFileRead::Outcome::TooLarge, too_large(*max_bytes));
    }
    read.outcome = RegularFileRead::Outcome::Read;
    return read;
}

} // namespace

RegularFileRead read_regular_file(const QString& path, std::optional<qint64> max_bytes) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists()) {
        return refused(RegularFileRead::Outcome::Missing, u"the file is missing"_s);
    }
    if (!info.isFile()) {
        return refused(RegularFileRead::Outcome::NotRegular, NOT_REGULAR);
    }
    if (max_bytes && info.size() > *max_bytes) {
        return refused(RegularFileRead::Outcome::TooLarge, too_large(*max_bytes));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refused(RegularFileRead::Outcome::Failed, file.errorString());
    }
    return read_open_file(file, max_bytes);
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // A first look, so that a device is never even opened (opening one may do something).
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR
                   ? refused(RegularFileRead::Outcome::Missing, u"the file is missing"_s)
                   : refused(RegularFileRead::Outcome::Failed, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        return refused(RegularFileRead::Outcome::NotRegular, NOT_REGULAR);
    }
    // Without blocking: should a FIFO have taken the file's place since, the open returns at once.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT ? refused(RegularFileRead::Outcome::Missing, u"the file is missing"_s)
                               : refused(RegularFileRead::Outcome::Failed, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refused(RegularFileRead::Outcome::NotRegular, NOT_REGULAR);
    }
    if (max_bytes && info.st_size > *max_bytes) {
        ::close(fd);
        return refused(RegularFileRead::Outcome::TooLarge, too_large(*max_bytes));
    }
    // A regular file reads the same with or without O_NONBLOCK; reads should never see EAGAIN.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(RegularFileRead::Outcome::Failed, file.errorString());
    }
    return read_open_file(file, max_bytes);
#endif
}
