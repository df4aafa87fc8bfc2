#include "engine/metadata_files.h"

#include "base/json_reader.h"
#include "engine/media_engine.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

MetadataFiles::MetadataFiles(QString folder) : _folder(std::move(folder)) {}

MediaInfoPtr MetadataFiles::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    // One record per line: an analysis of a page of several media prints each one into the file
    // in turn, and the first is the one wanted.
    QByteArray bytes = file.readLine(MediaEngine::MAX_METADATA_BYTES + 2);
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
    if (bytes.size() > MediaEngine::MAX_METADATA_BYTES) {
        _error = u"The metadata of this link is larger than %1 MB and was not read."_s.arg(
            MediaEngine::MAX_METADATA_BYTES / (1024 * 1024));
        return nullptr;
    }
    // NaN, Infinity or a lone surrogate in one field costs that field, not the whole record.
    auto info = std::make_shared<MediaInfo>(read_engine_json(bytes));
    if (!info->is_object()) {
        _error = u"The metadata of this link could not be read."_s;
        return nullptr;
    }
    return info;
}

MediaInfoPtr MetadataFiles::first_video() {
    if (_first_video || !_error.isEmpty()) {
        return _first_video;
    }
    const QStringList names =
        QDir(_folder).entryList({u"video-*.info.json"_s}, QDir::Files, QDir::Name);
    if (!names.isEmpty()) {
        _first_video = read(QDir(_folder).filePath(names.first()));
    }
    return _first_video;
}

MediaInfoPtr MetadataFiles::analysis_result(bool one_item) {
    const QString playlist = QDir(_folder).filePath(u"playlist.info.json"_s);
    if (!one_item && QFile::exists(playlist)) {
        return read(playlist);
    }
    return first_video();
}
