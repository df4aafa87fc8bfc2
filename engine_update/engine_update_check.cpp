/*
 * Keeps the time of the last look at the release record in a small text file in the engine folder,
 * and works out from it whether another look is due. A missing or unreadable file counts as no
 * look at all, so one is due at once.
 */
#include "engine_update/engine_update_check.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

QString check_file(const QString& engine_dir) {
    return QDir(engine_dir).filePath(u"last-check.txt"_s);
}

} // namespace

bool engine_update_check_enabled(const ConfigRecord& record) {
    return config_truth(record, "engine_update_check", true);
}

std::optional<QDateTime> last_engine_check(const QString& engine_dir) {
    QFile file(check_file(engine_dir));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(file.readAll()).trimmed(), Qt::ISODate);
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when;
}

void remember_engine_check(const QString& engine_dir, const QDateTime& when) {
    make_folder_path(engine_dir);
    // A failure only means that the next start looks again.
    (void)write_file_atomically(check_file(engine_dir), when.toUTC().toString(Qt::ISODate).toUtf8());
}

bool engine_check_due(const std::optional<QDateTime>& last, const QDateTime& now) {
    if (!last) {
        return true;
    }
    // 86399 seconds after the last look none is due, at 86400 one is. A negative count means the
    // stored time lies in the future.
    const qint64 seconds = last->secsTo(now);
    return seconds < 0 || seconds >= 24 * 60 * 60;
}
