#pragma once

#include "base/atomic_file.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// The settings record: keys keep the order they were inserted in, unknown keys included.
using ConfigRecord = nlohmann::ordered_json;

// "en" or "es": environment, then the installation's language file, then "es".
QString default_language();

// (language, signature) of a valid installation language file, else (none, none).
std::pair<std::optional<QString>, std::optional<QString>> install_language_signature();

// <home>/Videos/Orlume Downloads, or <home>/Orlume Downloads when there is no Videos folder.
QString default_download_dir();

// Reads config.json (or the legacy file at the installation root) over the defaults.
ConfigRecord load_config();

// What load_config gives, and what it had to say about the file it read.
struct ConfigLoad {
    ConfigRecord record;
    // The file that was there but could not be used (empty when none): not JSON, a byte-order
    // mark, a comment, text after the value, cut short, nested too deep, not an object...
    QString unusable_path;
    QString problem; // why, for the log
};
ConfigLoad load_config_checked();

// Writes the whole record to config.json. Never throws; a failed write leaves the old file as it
// was and says why.
WriteResult save_config(const ConfigRecord& record);

// Keeps a copy of an unusable settings file as "<name>.bad" beside it ("<name>.bad.1", ... when an
// older copy is there, which stays), so that the next save does not destroy what the user had.
// Gives the copy's path in `copy_path`.
WriteResult set_aside_config_file(const QString& path, QString* copy_path = nullptr);

// Seconds an engine may stay silent before it is ended, as stored (whole seconds, 1 to 86400).
inline constexpr int DEFAULT_DOWNLOAD_STALL_TIMEOUT = 120;
inline constexpr int DEFAULT_ANALYSIS_STALL_TIMEOUT = 60;
int config_seconds(const ConfigRecord& record, const char* key, int fallback);

// Whether the engine manager may look for a newer engine (`engine_update_check`, default true).
bool config_engine_update_check(const ConfigRecord& record);

// The exact bytes save_config writes: two-space indent, non-ASCII as itself, no final newline,
// CRLF line ends when `crlf` is set.
QByteArray serialize_config(const ConfigRecord& record, bool crlf);

// false for false, 0, "", [], {} and null; true for everything else.
bool truth_value(const nlohmann::ordered_json& value);

// A text setting read from the record. Texts come back as they are; numbers and booleans as
// their JSON text; null, objects, lists and a missing key give `fallback`.
QString config_text(const ConfigRecord& record, const char* key, const QString& fallback);

// The truth value of a setting, or `fallback` when the key is missing.
bool config_truth(const ConfigRecord& record, const char* key, bool fallback);
