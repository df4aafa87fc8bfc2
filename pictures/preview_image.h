#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "pictures/pictures.h"

#include <vips/vips8>

// Puts a picture upright (EXIF), drops alpha, shrinks it with Lanczos to fit the box without ever
// enlarging it, and pastes it centred on a box of `background` ("#rrggbb"). Throws vips::VError
// for a picture that cannot be decoded.
vips::VImage fit_preview_image(const vips::VImage& image, int box_width = 74, int box_height = 56,
                               const QString& background = QStringLiteral("#111111"));

// The picture formats this application decodes, told apart by their first bytes.
enum class PictureFormat { None, Jpeg, Png, Gif, Webp, Heif };
PictureFormat sniff_picture_format(QByteArrayView bytes);

// Decodes encoded picture bytes, copying them first (vips keeps pointers into the buffer). Only
// JPEG, PNG, GIF (its first frame), WebP and HEIF/AVIF (when libvips has it) are decoded, each by
// its own loader: SVG, PDF, ImageMagick and every other loader are refused before any decoding.
// Pictures of more than max_pixels fail like undecodable ones, before their pixels are decoded,
// and a picture cut short fails when its pixels are read. Throws vips::VError.
vips::VImage decode_image_bytes(const QByteArray& bytes, qint64 max_pixels = 50'000'000);

// Reads every pixel once, so that a corrupt or cut-off picture fails here. Throws vips::VError.
void check_picture_decodes(const vips::VImage& image);

// Three 8-bit sRGB bands whatever the picture was (grey, 16-bit, CMYK, with alpha); alpha is
// dropped, not blended.
vips::VImage to_rgb8(vips::VImage image);

// Lanczos resize to exactly width x height (a result the resampler rounds a pixel off is cut or
// padded with its edge).
vips::VImage resize_exact(const vips::VImage& image, int width, int height);

RgbPixels to_rgb_pixels(const vips::VImage& image);

// Starts libvips once per process (safe to call from any thread, any number of times).
void ensure_vips_started();
