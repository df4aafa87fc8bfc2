#pragma once

#include "engine/worker_event.h"

#include <QString>

// The metadata files one engine operation writes into its own temporary folder: a download's
// one per media ("video-00001.info.json", ...), written under a temporary name and renamed when
// complete, so a file that is there can be read whole; an analysis's printed records, one per
// line ("video-00001.info.json" holds every media of the page, "playlist.info.json" the page),
// read once the engine has ended. Only the first record of a file is read.
class MetadataFiles {
public:
    explicit MetadataFiles(QString folder);

    // The first media's metadata once its file is there; null before (or when unreadable).
    [[nodiscard]] MediaInfoPtr first_video();
    // What an analysis returns: the list's record (its entries included) when the page is a list,
    // else the media's metadata. Asked for one media of a page, that media's.
    [[nodiscard]] MediaInfoPtr analysis_result(bool one_item = false);
    // Why a file that is there could not be used (too large, not a JSON object); empty otherwise.
    [[nodiscard]] QString error() const { return _error; }

private:
    MediaInfoPtr read(const QString& path);

    QString _folder;
    MediaInfoPtr _first_video;
    QString _error;
};
