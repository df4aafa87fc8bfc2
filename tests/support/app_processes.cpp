/*
 * Looks at a program under test from outside, by scanning /proc for processes still alive and by
 * reading the statuses in its saved queue file. Processes that cannot be read are skipped, and a
 * file that cannot be used gives a marker in angle brackets in place of statuses.
 */
#include "support/app_processes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

#include <nlohmann/json.hpp>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

#ifndef Q_OS_WIN
QList<qint64> processes_naming(const QStringList& marks) {
    QList<qint64> found;
    const qint64 self = ::getpid();
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numeric = false;
        const qint64 pid = it.fileName().toLongLong(&numeric);
        // The test's own command line may hold a mark too, so its process is left out.
        if (!numeric || pid == self) {
            continue;
        }
        QFile file(it.filePath() + u"/cmdline"_s);
        // A process can end between the listing and this open.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The kernel separates arguments with zero bytes. As spaces they let a mark span several
        // arguments.
        const QString command = QString::fromUtf8(file.readAll().replace('\0', ' '));
        if (std::any_of(marks.begin(), marks.end(), [&](const QString& mark) { return command.contains(mark); })) {
            found << pid;
        }
    }
    return found;
}
#endif

QStringList saved_statuses(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {u"<missing>"_s};
    }
    const QByteArray bytes = file.readAll();
    // With exceptions off, malformed text gives a discarded value, which is_object() rejects
    // below.
    const auto saved = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!saved.is_object() || !saved.contains("links") || !saved["links"].is_array()) {
        return {u"<unreadable>"_s};
    }
    QStringList statuses;
    for (const auto& link : saved["links"]) {
        statuses << QString::fromStdString(link.value("status", std::string("?")));
    }
    return statuses;
}
