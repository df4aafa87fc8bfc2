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

// Path of an FFmpeg executable: the managed one (managed_tool_folder("ffmpeg")), else one (or a
// folder of that name) next to the application, else on PATH.
std::optional<QString> find_ffmpeg();

// {"deno"|"node"|"bun"|"quickjs" -> path}; empty when no runtime is found. The managed Deno
// (managed_tool_folder("deno")) comes first.
using JsRuntimes = std::map<QString, QString>;
JsRuntimes find_js_runtime();

// The folder of a helper tool the application installs itself (engine_update/tool_installer):
// <settings folder>/engine/<name>, e.g. engine/ffmpeg holding ffmpeg(.exe) and ffprobe(.exe),
// engine/deno holding deno(.exe). Discovery takes a managed tool before every other place,
// unless group or others may change it, its folder or the engine folder (POSIX).
QString managed_tool_folder(const QString& name);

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
// the libraries it loads. The engine an update replaced waits under its fallback name
// (yt-dlp.previous(.exe), yt-dlp-folder.previous/) until the new one has run once.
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
// The name a holder (managed_engine_file or managed_engine_folder) takes while it waits as the
// fallback: the folder build's with ".previous" added, the single file's "yt-dlp.previous" with
// the executable suffix after it (yt-dlp.previous.exe: Windows runs a program by its suffix).
QString managed_engine_fallback_holder(const QString& holder);
// The holder a fallback (managed_engine_fallback_holder's) takes back when it returns to use.
QString managed_engine_holder_of_fallback(const QString& fallback_holder);
// Windows: a single-file fallback left under the name older versions gave it, yt-dlp.exe.previous
// (which Windows does not run), takes its present name; when a fallback of that name is there
// already, the old one goes. Nothing to do elsewhere, where the two names are one.
void take_over_old_engine_fallback(const QString& engine_dir);
