#pragma once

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

// Writes the whole record to config.json; never fails towards the caller.
void save_config(const ConfigRecord& record);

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
