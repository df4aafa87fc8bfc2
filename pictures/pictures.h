#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

// A tightly packed 8-bit RGB picture, handy for handing pixels to the toolkit.
struct RgbPixels {
    int width = 0;
    int height = 0;
    QByteArray data; // width * height * 3 bytes, rows top to bottom
};

// A picture that could not be decoded, checked, composed or encoded; what() is the reason the
// picture library gave.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One panel's backdrop: the part of the composed picture under `place`, tinted toward `overlay`.
struct BackdropCut {
    QRect place;
    QString overlay;
    double tint = 0.0;
};

// The window's glass picture: the pieces of it that can show, and each panel's backdrop.
struct GlassPictures {
    std::vector<RgbPixels> pieces;                   // one per place asked for, in that order
    std::vector<std::optional<RgbPixels>> backdrops; // one per cut; none where it was empty or failed
};

// Picture work: decoding (JPEG, PNG, GIF, WebP and HEIF/AVIF only, EXIF upright, at most 50
// megapixels), Lanczos fitting, blends and JPEG encoding. It is done by libvips, which with the
// libraries it stands on doubles what the program loads before its window can show; so it lives
// in a module of its own that pictures() loads on first use, off the window's way. Every
// operation throws PictureError, also when the module cannot be loaded (pictures are then
// missing, nothing else is).
class Pictures {
public:
    virtual ~Pictures() = default;

    // False when the module could not be loaded and every operation fails for that alone.
    [[nodiscard]] virtual bool available() const { return true; }

    // Starts the picture library (a no-op once done): for a background thread at start-up.
    virtual void start() = 0;
    // The picture fitted into `box` without enlarging it, centred on `background` ("#rrggbb"),
    // as a JPEG of `quality`, or as pixels.
    virtual QByteArray preview_jpeg(const QByteArray& encoded, QSize box, const QString& background,
                                    int quality) = 0;
    virtual RgbPixels preview_pixels(const QByteArray& encoded, QSize box, const QString& background) = 0;
    // Throws unless the bytes are an accepted picture whose every pixel decodes.
    virtual void check_decodes(const QByteArray& encoded) = 0;
    // A JPEG's bytes as they are; any other picture upright, flattened on white, as an 8-bit
    // sRGB JPEG of `quality`.
    virtual QByteArray as_jpeg(const QByteArray& encoded, int quality) = 0;
    // The picture cover-fitted to `size` and dimmed toward `canvas_bg` by `dim`; of it, the
    // pieces at `keep`, and the tinted backdrops of `cuts`.
    virtual GlassPictures compose_glass(const QByteArray& encoded, QSize size, const QString& canvas_bg,
                                        double dim, const std::vector<QRect>& keep,
                                        const std::vector<BackdropCut>& cuts) = 0;
};

// The version of the interface above: the module's entry point refuses to serve a program built
// against another, so a stale module next to a newer program fails cleanly instead of calling
// the wrong functions. Raise it with every change to Pictures or the types it passes.
inline constexpr int PICTURES_INTERFACE = 1;

// The pictures module, loaded on the first call (from any thread).
Pictures& pictures();
