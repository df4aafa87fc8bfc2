#pragma once

#include "settings/config_store.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The daily look at the engine's release record: at most once a day, only when the setting
// allows it, never downloading anything.

// The setting `engine_update_check` (true when missing).
bool engine_update_check_enabled(const ConfigRecord& record);

// When the record was last read (a small file beside the managed engine); none when never.
std::optional<QDateTime> last_engine_check(const QString& engine_dir);
void remember_engine_check(const QString& engine_dir, const QDateTime& when);

// True when no check happened in the last 24 hours (or the clock went back past the last one).
bool engine_check_due(const std::optional<QDateTime>& last, const QDateTime& now);
