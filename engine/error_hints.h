#pragma once

#include <QString>

// What a person can do about a failure of the engine. The table behind these maps the engine's
// texts (HTTP 403, sign-in checks, missing FFmpeg, ...) to a short hint in the user's language.

// The hint for an engine failure text, in `language` ("es" or "en"); empty when the failure is
// not one the table knows (the engine's own words are shown then).
QString error_hint(const QString& engine_text, const QString& language);

// The engine's text as a user should see it: lines of advice that do not apply to this
// application removed, and never empty or a bare "ERROR:" (falls back to the last meaningful
// line, then to `exit_description`).
QString user_facing_error(const QString& engine_text, const QString& exit_description = QString());

// The name of the table row that matches the failure ("http_403", "ffmpeg_missing", ...); empty
// when none does. Rows are tried in table order and the first match wins.
QString error_hint_kind(const QString& engine_text);

// The notice shown when the engine cannot be found. On Windows it is the engine_missing text;
// elsewhere its second paragraph names the package to install and the folder the program may be
// put in (`bin_dir`).
QString engine_missing_notice(const QString& language, const QString& bin_dir);
