#pragma once

#include <QString>

// Version shown in the window title and printed by --version.
inline constexpr const char* APP_VERSION = QUILL_VERSION;

// Folder of the running executable (the installation root).
QString app_base_dir();
// Folder that holds assets/ and bin/: the installation root, or <prefix>/share/quillmere when the
// executable sits in <prefix>/bin and has no assets of its own next to it.
QString resource_root();
// The resource root joined with a relative path written with forward slashes. Existence is not tested.
QString runtime_resource_path(const QString& relative);

// Per-user data folder: LOCALAPPDATA (or the home folder), then Orlume/Quillmere. Not created here.
QString user_config_dir();
QString config_path();       // config.json in the user folder
QString preview_cache_dir(); // preview_cache in the user folder
QString crash_log_path();    // crash_log.txt in the user folder
QString queue_path();        // queue.json in the user folder
// Whether `path` is the user folder or lies inside it (as written, cleaned: the program names
// everything there from user_config_dir()). What is kept there (settings, queue, log, previews,
// the managed engine) is the user's alone; see make_folder_path and write_file_atomically.
bool in_user_config_dir(const QString& path);

// Starting style: environment, then config.json, then the executable's name, then premium.
QString detect_edition();
// "gamer" or "classic" when the program file's base name (lower-cased, last extension dropped)
// holds that word, gamer tested first; empty otherwise.
QString edition_from_program_name(const QString& program_path);
// The style in force ("premium", "gamer" or "classic").
QString app_edition();
void set_app_edition(const QString& name);
// assets/<style>/<file> when it exists, else assets/<file> (which may not exist either).
QString edition_asset_path(const QString& file_name);

// Tests point the installation root somewhere else; empty restores the real one.
void set_app_base_dir_override(const QString& dir);
