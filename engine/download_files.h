#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// What a download leaves in its folder, and what the run tidies after the engine.

// The parts of a split download ("Title [id].f137.mp4") among the files the engine reported,
// with the partial files beside them, as far as they are still there.
QStringList unmerged_parts(const QStringList& reported);

// The files of the download folder (none for an empty path).
QSet<QString> folder_files(const QString& download_dir);

// After an audio conversion that kept its sources: the sources this run downloaded go (they
// were there only to be converted); files that were in the folder before stay, and so does
// what the conversion made.
void remove_downloaded_sources(const QStringList& reported, const QSet<QString>& before);

// A post-processing stage that did not finish (stopped, stalled, failed) leaves its target half
// written under its final name, which the next run would take for a finished download. It goes
// when it lies in the download folder and was not there before the run; the downloaded source
// stays, so a retry converts again without downloading.
void remove_unfinished_target(const QString& target, const QString& download_dir, const QSet<QString>& before);

// The absolute path of such a target when the run itself begins it (it lies in the download
// folder and was not there before the run); empty otherwise. This file is what a run cut short
// from outside (a crash, a kill, a power cut) leaves half written.
QString begun_target(const QString& target, const QString& download_dir, const QSet<QString>& before);

// The MP3 an audio conversion writes beside its source `source` ("Title [id].webm" gives
// "Title [id].mp3").
QString mp3_beside(const QString& source);

// Removes `path` when it is still a regular file (never a folder or a link): a target an
// earlier session began and never finished. True when it went.
bool remove_left_unfinished(const QString& path);
