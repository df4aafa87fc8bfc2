#pragma once

#include "engine/heights.h"
#include "queue/link_item.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The global format and quality that "default" resolves to, plus the language of the labels.
struct GlobalChoice {
    QString media_mode = QStringLiteral("mp4");
    QString quality_mode = QStringLiteral("best");
    QString language = QStringLiteral("es");
};

QString effective_item_media(const LinkItem& item, const GlobalChoice& global);
QString effective_item_quality(const LinkItem& item, const GlobalChoice& global);
// How many of the links the next run takes (pending or failed, lists aside) are to become MP3,
// which only FFmpeg can make.
int mp3_links_to_download(const std::vector<LinkItem>& items, const GlobalChoice& global);
// "Best", "1080p", ...; "default" shows default_quality; unknown values show themselves.
QString quality_display(const QString& quality, const QString& language);
// "MP4 - 1080p", "MP3 - Audio", "JPEG - Thumbnail"; media/quality default to the link's effective ones.
QString item_format_quality_display(const LinkItem& item, const GlobalChoice& global,
                                    const std::optional<QString>& media = std::nullopt,
                                    const std::optional<QString>& quality = std::nullopt);
QStringList item_quality_display_values(const LinkItem& item, const QStringList& qualities,
                                        const GlobalChoice& global);
// (media, quality) to store for a chosen label.
std::pair<QString, QString> display_quality_to_value(const QString& label, const QStringList& qualities,
                                                     const LinkItem& item, const GlobalChoice& global);
// Stores the mapped pair in the item; returns its new label (for the log line).
QString apply_item_quality_choice(LinkItem& item, const QString& label, const GlobalChoice& global);
