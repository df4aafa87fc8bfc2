#pragma once

#include "pictures/preview_image.h"

#include <vips/vips8>

#include <QString>

// Cover-fits `source` to width x height (Lanczos, centred crop) and blends it toward `canvas_bg`
// with weight `dim`.
vips::VImage build_tiled_background(const vips::VImage& source, int width, int height,
                                    const QString& canvas_bg, double dim);

// Cuts (x, y, w, h) out of the composed picture (edges clamped, stretched back to w x h with
// Lanczos when the cut is smaller) and blends it toward `overlay` with weight `tint`.
vips::VImage panel_backdrop(const vips::VImage& full, int x, int y, int w, int h, const QString& overlay,
                            double tint);

// a * (1 - w) + colour * w on every pixel.
vips::VImage blend_toward(const vips::VImage& image, const QString& color, double weight);
