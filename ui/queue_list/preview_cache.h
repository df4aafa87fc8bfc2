#pragma once

#include "looks/style_palette.h"

#include <QHash>
#include <QImage>
#include <QString>

// The 74 x 56 row pictures, decoded once per cached preview file and style and kept: rows are
// painted again and again, the file is read only the first time. A link without a preview file
// shares one drawn placeholder per style.
class PreviewCache {
public:
    QImage get(const QString& preview_path, const StylePalette& palette, const QString& style_name);
    [[nodiscard]] int decoded() const { return _decoded; }
    [[nodiscard]] qsizetype size() const { return _images.size(); }

private:
    QHash<QString, QImage> _images; // by style, then path
    int _decoded = 0;
};
