#pragma once

#include "engine/worker_event.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Status words, stored and compared as these exact lower-case words in every language.
namespace link_status {
inline const QString pending = QStringLiteral("pendiente");
inline const QString analyzing = QStringLiteral("analizando");
inline const QString downloading = QStringLiteral("descargando");
inline const QString completed = QStringLiteral("completado");
inline const QString error = QStringLiteral("error");
} // namespace link_status

// The quality values a link offers before its first analysis.
inline QStringList default_item_qualities() {
    return {QStringLiteral("default"), QStringLiteral("best"), QStringLiteral("1080p_or_less"),
            QStringLiteral("720p_or_less"), QStringLiteral("480p_or_less")};
}

// One queued link and everything known about it.
struct LinkItem {
    LinkId id = 0; // given by the queue when the link joins it; never stored
    QString url;   // trimmed; no two queued links share it and their item number
    QString status = link_status::pending;
    MediaInfoPtr info;                   // latest metadata, or null
    std::optional<QString> cookies_used; // browser that gave the metadata; none = without cookies
    std::optional<QString> error;        // text of the last failed attempt
    QString media = QStringLiteral("default");
    QString quality = QStringLiteral("default");
    QStringList qualities = default_item_qualities();
    std::optional<QString> title;
    std::optional<QString> thumbnail_path;
    std::optional<QString> thumbnail_error;
    // Background analysis: running now, and the engine's text when the last one failed (the
    // status stays as it is, so the run still tries the link).
    bool analysis_running = false;
    std::optional<QString> analysis_error;
    // When the last analysis gave `info` (the run downloads from it while it is fresh).
    std::optional<std::chrono::steady_clock::time_point> analysed_at;
    // One numbered media of a page of several, reached as the page plus this number (the page's
    // address alone would give them all). Stored with the link.
    std::optional<int> playlist_item;
    // The link is a list page: the entries to choose from (it is not downloaded as it is). Not
    // stored: a kept list is read again at start.
    MediaListPtr list;
    // Given on the command line: a list is queued entry by entry, without asking.
    bool expand_list = false;
    // Read from a kept queue that named it in progress: the session that wrote it ended while
    // working on it. Not stored.
    bool interrupted = false;
    // A file the link's download began to write under its final name (an audio conversion) and
    // has not finished: stored, so that a session that ends without finishing it (a crash, a
    // kill, a power cut) leaves the next start the name of the half-written file to remove.
    std::optional<QString> unfinished_file;
};

// Two queued links are the same when their address and item number are.
inline bool same_link(const LinkItem& item, const QString& url, std::optional<int> playlist_item) {
    return item.url == url && item.playlist_item == playlist_item;
}

// What same_link compares, as one text: for sets of thousands of links.
inline QString link_key(const QString& url, std::optional<int> playlist_item) {
    return url + u'#' + (playlist_item ? QString::number(*playlist_item) : QString());
}
