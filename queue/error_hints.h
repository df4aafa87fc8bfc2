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
