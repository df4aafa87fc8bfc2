#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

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

// The media engine (yt-dlp): the managed engine (below), then ROOT_DIR/bin, ROOT_DIR, the
// resource root's bin, then PATH.
std::optional<QString> find_engine();

// The engine the application installs and updates itself: <settings folder>/engine/yt-dlp.
QString managed_engine_dir();
QString managed_engine_path();
// The managed engine an update replaced, kept until the new one has run once.
QString managed_engine_fallback_path();
