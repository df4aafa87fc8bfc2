#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// ".exe" on Windows, nothing elsewhere.
QString executable_suffix();

// Searches the executable search path the way the platform does; empty when not found.
QString find_on_path(const QString& command);

// Path of an FFmpeg executable (or a folder of that name) next to the application, else on PATH.
std::optional<QString> find_ffmpeg();

// {"deno"|"node"|"quickjs" -> path}; empty when no runtime is found.
using JsRuntimes = std::map<QString, QString>;
JsRuntimes find_js_runtime();

// Browser names whose profile folders exist, in the order firefox, chrome, edge, brave, opera.
QStringList detect_installed_browsers();

// A managed engine the search passed over, and the file or folder that made it unsafe.
struct PassedOverEngine {
    QString path;
    QString writable; // the engine itself or its folder: group or others may change it
};

struct EngineSearch {
    std::optional<QString> path;
    std::vector<PassedOverEngine> passed_over;
};

// The media engine (yt-dlp): the managed engine (below), then ROOT_DIR/bin, ROOT_DIR, the
// resource root's bin, then PATH. A managed engine (or its fallback) that group or others may
// change, or whose folder they may change, is passed over and named in `passed_over` (for the
// caller to log).
EngineSearch search_engine();
// search_engine()'s engine alone.
std::optional<QString> find_engine();

// The file or folder that makes the engine at `path` unsafe to run: the engine itself or its
// folder when group or others may write it (POSIX only); empty when neither is.
QString engine_writable_by_others(const QString& path);

// The engine the application installs and updates itself, in <settings folder>/engine: a single
// file, engine/yt-dlp(.exe), or a folder build, engine/yt-dlp-folder/ holding yt-dlp(.exe) and
// the libraries it loads. The engine an update replaced keeps its name with ".previous" added
// (yt-dlp.previous, yt-dlp-folder.previous/) until the new one has run once.
QString managed_engine_dir();
// The managed engine's program: the folder build's when it holds one, else the single file.
QString managed_engine_path();
// The managed engine an update replaced, kept until the new one has run once: the previous
// folder build's program when it holds one, else the previous single file.
QString managed_engine_fallback_path();

// The same for the managed engine folder `engine_dir`.
QString managed_engine_path(const QString& engine_dir);
QString managed_engine_fallback_path(const QString& engine_dir);
// Where the single file and the folder build go in `engine_dir`.
QString managed_engine_file(const QString& engine_dir);
QString managed_engine_folder(const QString& engine_dir);
// The program inside a folder build.
QString engine_folder_program(const QString& folder);
// What holds the managed engine whose program is `program`: the folder build's folder when the
// program is one's, else the program itself. What an update moves and a failed engine gives back.
QString managed_engine_holder(const QString& program);
