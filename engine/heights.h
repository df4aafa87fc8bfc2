#pragma once

#include "engine/media_info.h"

#include <QString>
#include <QStringList>

#include <optional>

// The height caps a link can be downloaded at ("1080p_or_less", ...) and what they ask of the
// engine.

// The height a cap value stands for; none for "best", "default" and unknown values.
std::optional<int> cap_height(const QString& quality);
// "default", "best", then every cap at or below the tallest format the metadata lists, plus the
// usual caps a list always offers.
QStringList qualities_from_info(const MediaInfo& info);
// Engine format selector for the override (or the global quality when none / "default").
QString quality_format(const std::optional<QString>& quality_override, const QString& quality_mode);
