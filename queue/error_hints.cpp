/*
 * Picks the failure text to show: the engine's own, else the exit description.
 */
#include "queue/error_hints.h"

QString error_hint(const QString& engine_text, const QString& language) {
    Q_UNUSED(engine_text);
    Q_UNUSED(language);
    return {};
}

QString user_facing_error(const QString& engine_text, const QString& exit_description) {
    const QString trimmed = engine_text.trimmed();
    // Whitespace alone counts as no text; exit_description comes back untrimmed.
    return trimmed.isEmpty() ? exit_description : trimmed;
}
