#include "single_instance_lock.h"

#ifndef Q_OS_WIN

#include "base/socket_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef Q_OS_LINUX
// The number a line of a /proc file gives after `key` ("btime 1700000000").
std::optional<qint64> proc_value(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(QByteArray(key + ' '))) {
            bool ok = false;
            const qint64 value = line.mid(key.size() + 1).trimmed().toLongLong(&ok);
            return ok ? std::optional(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

// When process `pid` started, in milliseconds since the epoch, rounded down (never later than it
// did); none when the system does not say.
std::optional<qint64> process_start_ms(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    QFile system(u"/proc/stat"_s);
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = stat.readAll();
    // The program's name (the second field) is in parentheses and may hold spaces and parentheses
    // itself: the fields after it are counted from the last ')'. The 22nd is the start, in clock
    // ticks since the system started (btime, in seconds since the epoch).
    const qsizetype name_end = line.lastIndexOf(')');
    const QList<QByteArray> after_name = line.mid(name_end + 2).split(' ');
    constexpr qsizetype START_FIELD = 22 - 3;
    const std::optional<qint64> boot = proc_value(system.readAll(), "btime");
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    bool ok = false;
    const qint64 ticks = after_name.value(START_FIELD).toLongLong(&ok);
    if (name_end < 0 || !ok || !boot || ticks_per_second <= 0) {
        return std::nullopt;
    }
    return *boot * 1000 + ticks * 1000 / ticks_per_second;
}
#endif

// Whether process `pid`, named by a lock file last written at `written`, is not the one that wrote
// it: it is gone, it is this very process (which asks because it does not hold the lock), or it
// started after the file was written (its number was given again). When the system does not say,
// it may be the holder.
bool lock_writer_gone(qint64 pid, const struct stat& written) {
    if (pid == QCoreApplication::applicationPid() ||
        (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
        return true;
    }
#ifdef Q_OS_LINUX
    const qint64 written_ms = qint64{written.st_mtim.tv_sec} * 1000 + written.st_mtim.tv_nsec / 1000000;
    const std::optional<qint64> started = process_start_ms(pid);
    return started && *started > written_ms;
#else
    Q_UNUSED(written);
    return false;
#endif
}

} // namespace

void remove_unheld_lock(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const OwnedFd lock(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat opened {};
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(lock.get(), &opened) != 0) {
        return;
    }
    qint64 pid = 0;
    QString host;
    QString program;
    if (!QLockFile(path).getLockInfo(&pid, &host, &program) || pid <= 0 ||
        (!host.isEmpty() && host != QSysInfo::machineHostName()) || !lock_writer_gone(pid, opened)) {
        return;
    }
    struct stat named {};
    if (::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        ::unlink(name.constData());
    }
}

#endif
