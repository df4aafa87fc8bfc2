#pragma once

#include "engine_update/tool_list.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// No tool's archive may be larger than this (the pins' are about 100 MB).
inline constexpr qint64 TOOL_MAX_BYTES = 500LL * 1024 * 1024;
// How long an install waits for an engine update or another install of the same folder.
inline constexpr std::chrono::minutes TOOL_LOCK_TIMEOUT{10};

// A tool installed in the managed engine folder, as its <engine dir>/<name>/tool.json says.
struct InstalledTool {
    QString name;
    QString version;
    QString folder;
};

// The tool `name` installed in `engine_dir` (managed_engine_dir()); none when its folder holds
// no readable tool.json for that name.
std::optional<InstalledTool> installed_tool(const QString& engine_dir, const QString& name);

struct ToolInstallResult {
    bool ok = false;
    QString message; // in the language given
};

// A step's text and, while the archive comes in, how much of it is here (0..100; none: unknown).
using ToolProgress = std::function<void(const QString& text, std::optional<double> percent)>;

// Installs `pin` into <engine_dir>/<pin.name>/, on the calling thread (never the UI thread):
// takes the engine folder's update lock (an engine update and a tool install never work in one
// folder at once; waits up to TOOL_LOCK_TIMEOUT), fetches the archive over update_fetch (https
// outside this machine; with `loopback_allowed`, see tool_loopback_allowed, this machine too)
// into a temporary file beside the engine, capped at TOOL_MAX_BYTES and hashed as it arrives,
// and refuses it unless its SHA-256 is the pin's. The archive is unpacked by extract_zip, every
// rule of it kept but the per-entry cap (the pin's max_entry_bytes) into a temporary folder;
// exactly the pin's files are taken (one missing refuses), under their install names, with a
// tool.json {name, version, url, sha256} beside them; all of it its owner's alone (programs 0700,
// tool.json 0600, the folder 0700) and on the disk. Only then does the folder take the tool's
// place; the one it replaces is removed once the new one is in place. Any refusal, and a stop
// (`stop` returning true), leaves the engine folder as it was: no temporary file or folder stays.
ToolInstallResult install_tool(const ToolPin& pin, const QString& engine_dir, const QString& language,
                               bool loopback_allowed, const ToolProgress& progress = {},
                               const std::function<bool()>& stop = {});
