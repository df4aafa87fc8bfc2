/*
 * Works out which files a run added to the download folder, so that leftovers can go while older
 * files stay. The snapshot from folder_files has to be taken before the engine starts, since the
 * functions with a `before` parameter treat whatever is missing from it as new. Paths are compared
 * as cleaned text, so both sides need the same form of folder path.
 */
#include "engine/download_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

QStringList unmerged_parts(const QStringList& reported) {
    // The format part and a single extension must close the name: "Title [id].f137.mp4" matches,
    // the merged "Title [id].mp4" does not.
    static const QRegularExpression format_part(u"\\.f[0-9A-Za-z_-]+\\.[0-9A-Za-z]+$"_s);
    QStringList parts;
    for (const QString& file : reported) {
        if (!format_part.match(file).hasMatch()) {
            continue;
        }
        for (const QString& candidate : QStringList{file, file + u".part"_s, file + u".ytdl"_s}) {
            if (QFileInfo::exists(candidate) && !parts.contains(candidate)) {
                parts << candidate;
            }
        }
    }
    return parts;
}

QSet<QString> folder_files(const QString& download_dir) {
    if (download_dir.isEmpty()) {
        return {};
    }
    const QDir folder(download_dir);
    QSet<QString> files;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        files.insert(QDir::cleanPath(folder.filePath(name)));
    }
    return files;
}

void remove_downloaded_sources(const QStringList& reported, const QSet<QString>& before) {
    for (const QString& file : reported) {
        const QString path = QDir::cleanPath(QDir::fromNativeSeparators(file));
        if (!before.contains(path) && !path.endsWith(u".mp3"_s, Qt::CaseInsensitive) && QFileInfo(path).isFile()) {
            QFile::remove(path);
        }
    }
}

QString begun_target(const QString& target, const QString& download_dir, const QSet<QString>& before) {
    if (target.isEmpty() || download_dir.isEmpty()) {
        return {};
    }
    const QDir folder(download_dir);
    // A relative target is resolved against the folder while an absolute one keeps its own path,
    // so the dir() test below has to judge both.
    const QFileInfo file(folder, QDir::fromNativeSeparators(target));
    const QString path = QDir::cleanPath(file.absoluteFilePath());
    return file.dir() == folder && !before.contains(path) ? path : QString();
}

void remove_unfinished_target(const QString& target, const QString& download_dir, const QSet<QString>& before) {
    const QString path = begun_target(target, download_dir, before);
    if (!path.isEmpty()) {
        remove_left_unfinished(path);
    }
}

QString mp3_beside(const QString& source) {
    const QFileInfo file(QDir::fromNativeSeparators(source));
    // completeBaseName drops just the last extension, so "a.b.webm" gives "a.b.mp3".
    return QDir::toNativeSeparators(file.dir().filePath(file.completeBaseName() + u".mp3"_s));
}

bool remove_left_unfinished(const QString& path) {
    const QFileInfo file(path);
    return !path.isEmpty() && file.isAbsolute() && file.isFile() && !file.isSymLink() && QFile::remove(path);
}
