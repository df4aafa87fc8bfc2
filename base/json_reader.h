#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// JSON read from files and programs we do not control. Both readers build the value in one pass
// without recursion, refuse nesting deeper than `max_depth` before any of it is built, and insert
// object keys in constant time (the ordered record's own insertion searches every key).

// The settings file allows no nesting deeper than this.
inline constexpr int SETTINGS_MAX_DEPTH = 64;
// A settings file larger than this is no settings file: it is not read at all.
inline constexpr qint64 SETTINGS_MAX_BYTES = qint64{32} << 20;
// The engine's metadata nests a handful of levels; this leaves plenty of room.
inline constexpr int ENGINE_JSON_MAX_DEPTH = 256;

struct OrderedJsonRead {
    std::optional<nlohmann::ordered_json> value; // none when the text is not usable
    QString error;                               // why, when it is not
};

// Strict JSON (no comments, nothing after the value, no byte-order mark handling), keys in file
// order; a key given twice keeps its first place and its last value.
OrderedJsonRead read_ordered_json(QByteArrayView text, int max_depth);

// The JSON the engine prints. Python's writer may put NaN, Infinity and -Infinity in place of
// numbers and lone surrogate escapes in texts, which JSON does not allow: each such value becomes
// null (a missing field to every reader) instead of failing the whole document. Gives a discarded
// value when the text is still not usable.
nlohmann::json read_engine_json(QByteArrayView text, int max_depth = ENGINE_JSON_MAX_DEPTH);

// The text read_engine_json parses: NaN and infinities outside texts, and texts that are not valid
// UTF-8 or hold a lone surrogate escape, become null; such a key keeps its place with U+FFFD for
// each bad part.
QByteArray tolerate_python_json(QByteArrayView text);
