#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The helper tools the engine needs and a Windows machine lacks (FFmpeg to merge and convert,
// Deno for the sites' challenge scripts), as the program knows them: pinned published archives,
// each with its SHA-256. Those publishers sign nothing the program could check, so the hash
// built into the program is what an install trusts (engine_update/tool_installer).

// One file the installer takes out of a tool's archive.
struct ToolFile {
    QString archive_path; // "ffmpeg-9.0.2-essentials_build/bin/ffmpeg.exe"
    QString install_name; // "ffmpeg.exe"
};

// One tool: which archive to fetch, what it must hash to, what to take out of it.
struct ToolPin {
    QString name;               // "ffmpeg" or "deno" (also the folder it goes in: <engine dir>/<name>/)
    QString version;            // "9.0.2"
    QString url;                // the zip
    QByteArray sha256;          // lower-case hex of the zip
    qint64 download_bytes = 0;  // about how big the zip is (for "about N MB"); 0: unknown
    qint64 max_entry_bytes = 0; // the zip reader's per-entry cap for this tool; 0: the reader's own
    std::vector<ToolFile> files;
};

struct ToolList {
    std::vector<ToolPin> tools;
    QString source; // empty: the list built into the program; else the file it was read from
    QString error;  // why the file could not be used (then `tools` is empty); English
};

// The file that QUILLMERE_TOOLS_LIST names (a mirror, a test) holds another list, as JSON:
//
//   {"tools": [{"name": "ffmpeg", "version": "9.0.2", "url": "https://...zip",
//               "sha256": "<64 hex digits>", "size": 104857600, "max_entry_bytes": 314572800,
//               "files": [{"from": "dir/bin/ffmpeg.exe", "to": "ffmpeg.exe"}, ...]}, ...]}
//
// "size" (download_bytes) and "max_entry_bytes" may be left out (0); everything else is required.
// A name is lower-case letters, digits, '-' and '_', starting with a letter, and may not be the
// engine's own ("yt-dlp..."): it becomes a folder beside the engine. "to" is a plain file name
// (no path separator, no "..", nothing Windows refuses, not "tool.json"), each once per tool;
// "from" is a relative '/'-separated path without "." or ".." parts. Names appear once.
// A file that cannot be read or does not hold such a list gives no tools and `error`: it never
// falls back to the pinned list.
ToolList read_tool_list(const QString& path);
// The list named by QUILLMERE_TOOLS_LIST when it is set, else pinned_tool_list().
ToolList tool_list();
// The list built into the program for this platform: on Windows, FFmpeg essentials and Deno;
// elsewhere empty (Debian provides FFmpeg; Deno is optional).
ToolList pinned_tool_list();
// When QUILLMERE_TOOLS_LIST is in force: the log line naming its file (and, when it cannot be
// used, why), in `language`. Empty otherwise.
QString tool_list_notice(const QString& language);

// What is wrong with a pin (the rules above), in English; empty when nothing is.
QString tool_pin_problem(const ToolPin& pin);
// What is wrong with a tool's name (the rules above), in English; empty when nothing is.
QString tool_name_problem(const QString& name);
// Whether `pin`'s addresses may be on this machine: only for a list read from a file
// (QUILLMERE_TOOLS_LIST: a local mirror, the tests' servers) whose own address for the pin is
// loopback; never for the list built into the program. What install_tool's loopback_allowed takes.
bool tool_loopback_allowed(const ToolList& list, const ToolPin& pin);
// The tool's name as people know it ("FFmpeg", "Deno"); other names as they are.
QString tool_display_name(const QString& name);
