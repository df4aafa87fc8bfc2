#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for.
struct CommandLine {
    bool show_help = false;
    bool show_version = false;
    bool auto_download = false;
    bool update_engine = false; // update the managed engine and exit, without a window
    bool close_running = false; // ask the running window to close, wait for it and exit
    QStringList links;         // queued at start, as if pasted
    QStringList not_links;     // positional texts that are not links (reported, then ignored)
    QString unknown_option;    // the first option nobody knows; empty when all are known
};

// Parses the arguments after the program name. Self-check switches are accepted here and read
// again by the self-check code.
CommandLine parse_command_line(const QStringList& args);

QString usage_text();

// The self-check mode: ORLUME_SMOKE_TEST, replaced by the first of the four switches present.
QString select_smoke_mode(const QStringList& args, const QString& env_value);

// The marker folder: --smoke-marker-dir=..., else ORLUME_SMOKE_MARKER_DIR, else the user folder;
// empty means the current working folder.
QString smoke_marker_dir(const QStringList& args);
