#include "queue/restored_links.h"

#include "engine/download_files.h"

LeftUnfinished settle_left_unfinished(std::vector<LinkItem>& items, const QString& interrupted_error) {
    LeftUnfinished left;
    for (LinkItem& item : items) {
        if (item.interrupted) {
            item.interrupted = false;
            item.status = link_status::error;
            item.error = interrupted_error;
            ++left.interrupted;
        }
        // A completed link finished its files, whatever a note says; and only what a conversion
        // writes under its final name is ever noted (the file stays what it is if someone changed
        // the note into another file's name).
        if (item.unfinished_file && item.status != link_status::completed &&
            item.unfinished_file->endsWith(u".mp3", Qt::CaseInsensitive) && remove_left_unfinished(*item.unfinished_file)) {
            left.removed_files << *item.unfinished_file;
        }
        item.unfinished_file.reset();
    }
    return left;
}
