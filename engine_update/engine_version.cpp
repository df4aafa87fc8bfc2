/*
 * Learns an engine's version by running it, settles what becomes of the engine that an update
 * replaced, and words the status lines shown to the user. The result of learn_engine_version()
 * drives the rest: a version means that the engine runs here, an empty one comes with the reason
 * in its error. settle_managed_engine() uses it to drop the fallback or bring it back, under the
 * same lock file that an update takes.
 */
#include "engine_update/engine_version.h"

#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine/engine_process.h"
#include "engine_update/engine_release.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

using namespace Qt::Literals::StringLiterals;

EngineVersionInfo learn_engine_version(const std::optional<QString>& path,
                                       std::chrono::milliseconds timeout) {
    EngineVersionInfo info;
    info.path = path;
    if (!path) {
        return info;
    }
    // The first line that is not blank is taken as the version, the last one as the reason for a
    // failure, because a Python traceback ends with the actual error.
    QString first_line;
    QString last_line;
    const QDeadlineTimer deadline(timeout);
    const EngineExit exit = EngineProcess(*path, {u"--version"_s})
                                .run(
                                    [&first_line, &last_line](QByteArrayView line) {
                                        const QString text = QString::fromUtf8(line).trimmed();
                                        if (text.isEmpty()) {
                                            return;
                                        }
                                        if (first_line.isEmpty()) {
                                            first_line = text;
                                        }
                                        last_line = text;
                                    },
                                    {}, deadline);
    // Success without any output is not a version; it goes on to the Finished case and ends as
    // "printed no version".
    if (exit.succeeded() && !first_line.isEmpty()) {
        info.version = first_line;
        return info;
    }
    switch (exit.kind) {
    case EngineExit::Kind::FailedToStart:
        info.error = exit.start_error;
        break;
    case EngineExit::Kind::Stopped:
    case EngineExit::Kind::Stalled:
        info.error = u"no answer within %1 s"_s.arg(timeout.count() / 1000);
        break;
    case EngineExit::Kind::Crashed:
        info.error = u"crashed"_s;
        break;
    case EngineExit::Kind::Finished:
        info.error = !last_line.isEmpty() ? last_line
                     : exit.code != 0      ? u"exit status %1"_s.arg(exit.code)
                                           : u"printed no version"_s;
        break;
    }
    return info;
}

QString engine_update_lock_path(const QString& engine_dir) {
    return QDir(engine_dir).filePath(u".update.lock"_s);
}

// True only when the fallback was put back, so that the engine at the managed path is no longer
// the one `info` describes.
bool settle_managed_engine(const EngineVersionInfo& info) {
    take_over_old_engine_fallback(managed_engine_dir());
    const QString current = managed_engine_path();
    const QString fallback = managed_engine_fallback_path();
    // Acts only on a result for the managed engine itself; one learnt from an engine elsewhere
    // says nothing about whether the new one runs.
    if (!info.path || QFileInfo(*info.path).absoluteFilePath() != QFileInfo(current).absoluteFilePath() ||
        !QFileInfo::exists(fallback)) {
        return false;
    }
    // An update under way is moving these very files; the next look settles them.
    QLockFile lock(engine_update_lock_path(managed_engine_dir()));
    // Zero turns off expiry by age. By default QLockFile treats a lock as stale after 30 seconds,
    // and a download can easily take longer.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return false;
    }
    const QString fallback_holder = managed_engine_holder(fallback);
    // The new engine has answered once, so its predecessor is no longer needed.
    if (!info.version.isEmpty()) {
        remove_engine_holder(fallback_holder);
        return false;
    }
    // The new engine does not run here: the one it replaced takes its own name back (a folder
    // build's or the single file's, whichever it was).
    remove_engine_holder(managed_engine_holder(current));
    // Works only because the failed engine was removed first: the rename does not replace an
    // existing target.
    return QDir().rename(fallback_holder, managed_engine_holder_of_fallback(fallback_holder));
}

bool remove_engine_holder(const QString& holder) {
    const QFileInfo info(holder);
    // isDir() follows links, so a link to a folder is sorted out here and only the link is
    // removed, not the contents of the folder it points to.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(holder).removeRecursively();
    }
    // Nothing there counts as removed, so callers need not look first.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(holder);
}

QString engine_status_line(const QString& language, const EngineVersionInfo& info) {
    if (!info.path) {
        return translate(language, u"engine_line_missing"_s);
    }
    const QString path = QDir::toNativeSeparators(*info.path);
    if (info.version.isEmpty()) {
        return translate(language, u"engine_line_unknown"_s, {{u"path"_s, path}, {u"error"_s, info.error}});
    }
    return translate(language, u"engine_line"_s, {{u"version"_s, info.version}, {u"path"_s, path}});
}

QStringList engine_passed_over_lines(const QString& language, const EngineSearch& search) {
    QStringList lines;
    for (const PassedOverEngine& engine : search.passed_over) {
        lines << translate(language, u"engine_passed_over"_s,
                           {{u"path"_s, QDir::toNativeSeparators(engine.path)},
                            {u"writable"_s, QDir::toNativeSeparators(engine.writable)}});
    }
    return lines;
}

QString engine_age_note(const QString& language, const EngineVersionInfo& info, const QDate& today) {
    // An unknown version gets no note about its age, since there is no date to judge it by.
    if (info.version.isEmpty() || !engine_is_stale(info.version, today)) {
        return {};
    }
    return translate(language, u"engine_stale"_s, {{u"days"_s, ENGINE_STALE_DAYS}});
}
