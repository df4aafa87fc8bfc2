#pragma once

#include "base/tool_discovery.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What is known of the engine in use: where it is and what version it says it is.
struct EngineVersionInfo {
    std::optional<QString> path; // none: no engine was found
    QString version;             // empty when `--version` failed
    QString error;               // why it failed
};

// Runs `<path> --version` once (on the calling thread, which must not be the UI thread); the
// version is the first non-empty line it prints.
EngineVersionInfo learn_engine_version(const std::optional<QString>& path,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The lock file that keeps two updates of the engine folder `engine_dir` from running at once.
QString engine_update_lock_path(const QString& engine_dir);

// After the managed engine has run: a good run drops the engine it replaced; a failed run puts
// the replaced engine back in its place. Engines elsewhere are left alone, and so is the folder
// while an update holds its lock. True when the managed engine changed (so the engine should be
// looked up again).
bool settle_managed_engine(const EngineVersionInfo& info);
// Removes a managed engine's file, or its folder with all it holds (a folder build). True when
// nothing is left of it.
bool remove_engine_holder(const QString& holder);

// "Engine: yt-dlp 2023.03.04 (/usr/bin/yt-dlp)" in `language`, or the line saying that no engine
// was found or that its version is unknown.
QString engine_status_line(const QString& language, const EngineVersionInfo& info);
// One line for each managed engine the search passed over (others may change it), in `language`.
QStringList engine_passed_over_lines(const QString& language, const EngineSearch& search);
// The note that the engine is older than ENGINE_STALE_DAYS and how to update it; empty otherwise.
QString engine_age_note(const QString& language, const EngineVersionInfo& info, const QDate& today);
