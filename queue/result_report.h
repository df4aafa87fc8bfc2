#pragma once

#include "queue/choices.h"
#include "queue/link_item.h"

#include <QString>

#include <optional>
#include <vector>

// The plain-text report of the active link (position counted from 0).
QString format_info(int position, const MediaInfo& info, const std::optional<QString>& cookies_used,
                    const std::vector<LinkItem>& items, const QString& download_dir, bool ffmpeg_found,
                    const GlobalChoice& global);
