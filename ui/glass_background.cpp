#include "ui/glass_background.h"

#include "core/glass_compose.h"
#include "core/preview_image.h"
#include "ui/background_canvas.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using vips::VImage;

namespace {

constexpr int MIN_COMPOSE_SIZE = 100;
constexpr int MIN_PANEL_SIZE = 10;

// A memory-resident 8-bit RGB picture as a toolkit picture.
QPixmap to_pixmap(const VImage& rgb) {
    const VImage ready = rgb.copy_memory();
    const QImage view(static_cast<const uchar*>(ready.data()), ready.width(), ready.height(),
                      static_cast<qsizetype>(ready.width()) * 3, QImage::Format_RGB888);
    // fromImage copies, so the vips buffer may go once this returns.
    return QPixmap::fromImage(view);
}

// The composed picture as a vips image again (RGB, its rows packed into `storage`, which must
// outlive the image), for cutting the backdrops after a move.
VImage view_of(const QPixmap& picture, QByteArray& storage) {
    const QImage rgb = picture.toImage().convertToFormat(QImage::Format_RGB888);
    const qsizetype row = static_cast<qsizetype>(rgb.width()) * 3;
    storage.resize(row * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(storage.data() + row * y, rgb.constScanLine(y), static_cast<size_t>(row));
    }
    return VImage::new_from_memory(storage.data(), static_cast<size_t>(storage.size()), rgb.width(), rgb.height(), 3,
                                   VIPS_FORMAT_UCHAR);
}

QPixmap plain_pixmap(const QString& color) {
    QPixmap pixmap(1, 1);
    pixmap.fill(QColor(color));
    return pixmap;
}

} // namespace

struct GlassBackground::Source {
    // The file as read once per build. Only its bytes are kept between compositions: decoding
    // again on a new size costs a few milliseconds, keeping the decoded picture megabytes.
    QByteArray bytes;
};

GlassBackground::GlassBackground(QWidget* window, QWidget* canvas, const StylePalette& style,
                                 const QString& background_path)
    : _window(window), _canvas(canvas), _style(style), _background_path(background_path),
      _source(std::make_unique<Source>()) {
    _bg_update_job.setSingleShot(true);
    connect(&_bg_update_job, &QTimer::timeout, this, &GlassBackground::update_background_image);
    if (_window) {
        // Only the window's own events arrive here; resizes of the widgets inside it never do.
        _window->installEventFilter(this);
    }
    if (_canvas && qobject_cast<BackgroundCanvas*>(_canvas.data()) == nullptr) {
        // A plain widget gets the picture painted over its background fill.
        _canvas->installEventFilter(this);
    }
}

GlassBackground::~GlassBackground() = default;

void GlassBackground::setup_panel_backgrounds(RoundedFrame* header, RoundedFrame* input, RoundedFrame* queue,
                                              RoundedFrame* right) {
    _panel_bg_specs.clear();
    const std::array<std::pair<QString, RoundedFrame*>, 4> panels = {{
        {u"header"_s, header},
        {u"input"_s, input},
        {u"queue"_s, queue},
        {u"right"_s, right},
    }};
    const std::array<double, 4> extra_tint = {0.0, 0.04, 0.02, 0.03};
    const QPixmap before_picture = plain_pixmap(_style.inner);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        RoundedFrame* panel = panels[i].second;
        if (panel == nullptr) {
            continue;
        }
        // Until the first composition the glass is the plain inner colour.
        panel->set_backdrop(before_picture);
        _panel_bg_specs.push_back(PanelSpec{panels[i].first, panel, _style.panel_tint + extra_tint[i]});
    }
}

void GlassBackground::schedule_update(int delay_ms) {
    _bg_update_job.start(std::max(delay_ms, 0));
}

bool GlassBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        schedule_update(80);
    } else if (watched == _canvas && event->type() == QEvent::Paint && !_bg_photo.isNull()) {
        // Rectangle by rectangle: a clip of many rectangles (the LED band) would make the raster
        // engine copy the picture line by line through worker threads.
        QPainter painter(_canvas);
        for (const QRect& area : static_cast<QPaintEvent*>(event)->region()) {
            painter.setClipRect(area);
            painter.drawPixmap(area.topLeft(), _bg_photo, area);
        }
    }
    return QObject::eventFilter(watched, event);
}

void GlassBackground::update_background_image() {
    _bg_update_job.stop();
    if (!_window || !_canvas || _background_path.isEmpty() || !QFileInfo::exists(_background_path)) {
        return;
    }
    const int width = std::max(_window->width(), MIN_COMPOSE_SIZE);
    const int height = std::max(_window->height(), MIN_COMPOSE_SIZE);
    std::optional<VImage> full;
    try {
        ensure_vips_started();
        if (_source->bytes.isEmpty()) {
            // Read through the file's bytes: a decode by file name would come back from the vips
            // cache, showing an older picture after the file was replaced. A failure leaves them
            // unset, so the next composition tries the file again.
            QFile file(_background_path);
            if (!file.open(QIODevice::ReadOnly)) {
                return;
            }
            _source->bytes = file.readAll();
        }
        // A move keeps the size: the picture would come out the same, so only the backdrops are
        // cut again (the panels may sit elsewhere).
        const bool same_size = !_bg_photo.isNull() && _bg_photo.width() == width && _bg_photo.height() == height;
        if (!same_size) {
            const VImage picture = to_rgb8(decode_image_bytes(_source->bytes)).copy_memory();
            full = build_tiled_background(picture, width, height, _style.canvas_bg, _style.background_dim)
                       .copy_memory();
            _bg_photo = to_pixmap(*full);
        }
    } catch (const vips::VError&) {
        // Decoration: whatever was shown before stays; bytes that do not decode are read again
        // next time.
        _source->bytes.clear();
        return;
    }
    ++_compositions;
    if (!full) {
        update_panel_backgrounds();
    } else {
        if (auto* canvas = qobject_cast<BackgroundCanvas*>(_canvas.data())) {
            canvas->set_picture(_bg_photo);
        } else {
            _canvas->update();
        }
        cut_panel_backdrops(*full);
    }
    full.reset();
#if defined(__GLIBC__)
    // Composing frees several window-sized buffers at once; give them back to the system rather
    // than keeping them in the allocator while the window sits idle.
    malloc_trim(0);
#endif
}

void GlassBackground::update_panel_backgrounds() {
    if (_bg_photo.isNull() || !_canvas) {
        return;
    }
    // The composed picture is kept only as shown; the backdrops are cut from a copy of it.
    try {
        QByteArray storage;
        cut_panel_backdrops(view_of(_bg_photo, storage));
    } catch (const vips::VError&) {
        // The panels keep what they had.
    }
}

void GlassBackground::cut_panel_backdrops(const VImage& full) {
    // The picture is painted from the canvas's corner, so panels are measured from there.
    const QPoint origin = _canvas->mapToGlobal(QPoint(0, 0));
    for (const PanelSpec& entry : _panel_bg_specs) {
        RoundedFrame* panel = entry.panel.data();
        if (panel == nullptr || !panel->isVisible()) {
            continue;
        }
        const QPoint at = panel->mapToGlobal(QPoint(0, 0)) - origin;
        const int x = std::max(at.x(), 0);
        const int y = std::max(at.y(), 0);
        const int w = std::max(panel->width(), MIN_PANEL_SIZE);
        const int h = std::max(panel->height(), MIN_PANEL_SIZE);
        try {
            panel->set_backdrop(to_pixmap(panel_backdrop(full, x, y, w, h, _style.glass_overlay, entry.tint)));
        } catch (const vips::VError&) {
            // This panel keeps what it had; the others go on.
        }
    }
}
