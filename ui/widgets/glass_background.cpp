#include "ui/widgets/glass_background.h"

#include "pictures/pictures.h"
#include "process/background_priority.h"
#include "ui/widgets/background_canvas.h"
#include "ui/window/first_frame.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int MIN_COMPOSE_SIZE = 100;
constexpr int MIN_PANEL_SIZE = 10;
// A panel paints every pixel inside it but its rounded corners; with the LED border's width and
// a pixel of anti-aliasing, a corner square of the radius and this much more stays uncovered.
constexpr int CORNER_SLACK = 3;

// In the format the window's pictures use, so that making a pixmap of it on the window's
// thread converts nothing.
QImage to_image(const RgbPixels& rgb) {
    const QImage view(reinterpret_cast<const uchar*>(rgb.data.constData()), rgb.width, rgb.height,
                      static_cast<qsizetype>(rgb.width) * 3, QImage::Format_RGB888);
    // The conversion copies, so the pixels may go once this returns.
    return view.convertToFormat(QImage::Format_RGB32);
}

// What a worker needs to compose: nothing of it belongs to the window.
struct GlassOrder {
    QString path;
    QByteArray bytes; // the file's bytes when already read
    QSize size;
    QString canvas_bg;
    double dim = 0.0;
    std::vector<QRect> keep;
    std::vector<BackdropCut> cuts;
};

QPixmap plain_pixmap(const QString& color) {
    QPixmap pixmap(1, 1);
    pixmap.fill(QColor(color));
    return pixmap;
}

} // namespace

struct GlassBackground::Composition {
    GlassOrder order;
    std::vector<QRect> places; // where the panels were when it was asked for
    bool ok = false;
    std::vector<QImage> pieces;                   // one per kept place
    std::vector<std::optional<QImage>> backdrops; // one per cut
};

// Runs on a worker: reads the file when its bytes are not known yet, and composes. On failure
// the bytes are dropped, so that the next composition reads the file again.
void GlassBackground::compose(Composition& composed) {
    GlassOrder& order = composed.order;
    if (order.bytes.isEmpty()) {
        // Read through the file's bytes: a decode by file name could come back from the picture
        // library's cache, showing an older picture after the file was replaced.
        QFile file(order.path);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        order.bytes = file.readAll();
    }
    try {
        GlassPictures pictured =
            pictures().compose_glass(order.bytes, order.size, order.canvas_bg, order.dim, order.keep, order.cuts);
        for (const RgbPixels& piece : pictured.pieces) {
            composed.pieces.push_back(to_image(piece));
        }
        for (const std::optional<RgbPixels>& backdrop : pictured.backdrops) {
            composed.backdrops.push_back(backdrop ? std::optional<QImage>(to_image(*backdrop)) : std::nullopt);
        }
        composed.ok = true;
    } catch (const PictureError&) {
        order.bytes.clear();
    }
#if defined(__GLIBC__)
    // Composing frees several window-sized buffers at once; give them back to the system rather
    // than keeping them in the allocator while the window sits idle.
    malloc_trim(0);
#endif
}

struct GlassBackground::Source {
    // The file as read once per build. Only its bytes are kept between compositions: decoding
    // again on a new size costs a few milliseconds, keeping the decoded picture megabytes.
    QByteArray bytes;
};

GlassBackground::GlassBackground(QWidget* window, QWidget* canvas, const StylePalette& style,
                                 const QString& background_path)
    : _window(window), _canvas(canvas), _style(style), _background_path(background_path),
      _source(std::make_unique<Source>()), _mailbox(std::make_shared<Mailbox<GlassBackground>>(this)) {
    _bg_update_job.setSingleShot(true);
    connect(&_bg_update_job, &QTimer::timeout, this, [this] {
        // The window's first frame comes before any picture is composed.
        if (_window && first_frame_pending(_window->window())) {
            schedule_update(80);
            return;
        }
        update_background_image();
    });
    if (_window) {
        // The window's own moves and resizes; the panels are watched once they are known.
        _window->installEventFilter(this);
    }
    if (_canvas && qobject_cast<BackgroundCanvas*>(_canvas.data()) == nullptr) {
        // A plain widget gets the picture painted over its background fill.
        _canvas->installEventFilter(this);
    }
}

// A composition still running finds the box closed and is dropped.
GlassBackground::~GlassBackground() { _mailbox->close(); }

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
        // A panel that moves or changes size inside the window needs its backdrop cut again, and
        // may uncover canvas whose picture was not kept.
        panel->installEventFilter(this);
        _panel_bg_specs.push_back(PanelSpec{panels[i].first, panel, _style.panel_tint + extra_tint[i]});
    }
}

void GlassBackground::schedule_update(int delay_ms) {
    _bg_update_job.start(std::max(delay_ms, 0));
}

bool GlassBackground::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == _window && (type == QEvent::Resize || type == QEvent::Move)) {
        schedule_update(80);
    } else if (watched == _canvas && type == QEvent::Paint && !_pieces.empty()) {
        QPainter painter(_canvas);
        paint_picture_pieces(painter, _pieces, static_cast<QPaintEvent*>(event)->region());
    } else if (watched != _window && watched != _canvas &&
               (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide) &&
               !_composed_size.isEmpty() && panel_places() != _composed_places) {
        schedule_update(80);
    }
    return QObject::eventFilter(watched, event);
}

std::vector<QRect> GlassBackground::panel_places() const {
    std::vector<QRect> places;
    for (const PanelSpec& entry : _panel_bg_specs) {
        const RoundedFrame* panel = entry.panel.data();
        if (panel == nullptr || !panel->isVisible() || !_canvas) {
            places.emplace_back();
            continue;
        }
        // The picture is painted from the canvas's corner, so panels are measured from there.
        places.emplace_back(panel->mapToGlobal(QPoint(0, 0)) - _canvas->mapToGlobal(QPoint(0, 0)), panel->size());
    }
    return places;
}

QRegion GlassBackground::hidden_by_panels() const {
    QRegion hidden;
    const std::vector<QRect> places = panel_places();
    for (std::size_t i = 0; i < places.size(); ++i) {
        const QRect& place = places[i];
        const RoundedFrame* panel = _panel_bg_specs[i].panel.data();
        if (place.isEmpty() || panel == nullptr) {
            continue;
        }
        const int corner = panel->radius() + CORNER_SLACK;
        if (2 * corner >= place.width() || 2 * corner >= place.height()) {
            continue;
        }
        hidden += place.adjusted(corner, 0, -corner, 0);
        hidden += place.adjusted(0, corner, 0, -corner);
    }
    return hidden;
}

QSize GlassBackground::compose_size() const {
    return {std::max(_window->width(), MIN_COMPOSE_SIZE), std::max(_window->height(), MIN_COMPOSE_SIZE)};
}

void GlassBackground::update_background_image() {
    _bg_update_job.stop();
    if (!_window || !_canvas || _background_path.isEmpty() || !QFileInfo::exists(_background_path)) {
        return;
    }
    if (_composing) {
        _compose_again = true;
        return;
    }
    const QSize size = compose_size();
    // A move of the window with the panels in place changes nothing.
    std::vector<QRect> places = panel_places();
    if (_composed_size == size && places == _composed_places) {
        return;
    }
    // Only the parts of the picture that can show are kept, and the panels' backdrops.
    const QRegion shown = QRegion(QRect(QPoint(0, 0), size)).subtracted(hidden_by_panels());
    auto composed = std::make_shared<Composition>();
    composed->order = GlassOrder{_background_path, _source->bytes, size, _style.canvas_bg, _style.background_dim,
                                 std::vector<QRect>(shown.begin(), shown.end()), backdrop_cuts(places)};
    composed->places = std::move(places);
    _composing = true;
    QThreadPool::globalInstance()->start([composed, mailbox = _mailbox] {
        // Decoration gives way to the window (once per pooled thread: the call is relative).
        thread_local const bool lowered = [] {
            lower_thread_priority();
            return true;
        }();
        Q_UNUSED(lowered);
        compose(*composed);
        mailbox->post([composed](GlassBackground& glass) { glass.show_composition(*composed); });
    });
}

void GlassBackground::show_composition(const Composition& composed) {
    _composing = false;
    _source->bytes = composed.order.bytes;
    if (!_window || !_canvas) {
        return;
    }
    if (composed.ok && composed.order.size == compose_size() && composed.places == panel_places()) {
        std::vector<PicturePiece> pieces;
        pieces.reserve(composed.pieces.size());
        for (std::size_t i = 0; i < composed.order.keep.size() && i < composed.pieces.size(); ++i) {
            pieces.push_back(PicturePiece{composed.order.keep[i], QPixmap::fromImage(composed.pieces[i])});
        }
        _pieces = std::move(pieces);
        _composed_size = composed.order.size;
        _composed_places = composed.places;
        ++_compositions;
        if (auto* canvas = qobject_cast<BackgroundCanvas*>(_canvas.data())) {
            canvas->set_pieces(_pieces);
        } else if (_canvas) {
            _canvas->update();
        }
        show_backdrops(composed.places, composed.backdrops);
    } else if (composed.ok) {
        // The window or a panel changed while it was composed: what was made no longer fits.
        _compose_again = true;
    }
    // A failure leaves whatever was shown before.
    if (_compose_again) {
        _compose_again = false;
        update_background_image();
    }
}

void GlassBackground::update_panel_backgrounds() {
    // The picture under the panels is not kept: cutting their backdrops again means composing.
    _composed_places.clear();
    update_background_image();
}

std::vector<BackdropCut> GlassBackground::backdrop_cuts(const std::vector<QRect>& places) const {
    std::vector<BackdropCut> cuts;
    cuts.reserve(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const PanelSpec& entry = _panel_bg_specs[i];
        const RoundedFrame* panel = entry.panel.data();
        if (panel == nullptr || places[i].isEmpty()) {
            cuts.emplace_back(); // nothing to cut
            continue;
        }
        const QPoint at = places[i].topLeft();
        cuts.push_back(BackdropCut{QRect(std::max(at.x(), 0), std::max(at.y(), 0), std::max(panel->width(), MIN_PANEL_SIZE),
                                         std::max(panel->height(), MIN_PANEL_SIZE)),
                                   _style.glass_overlay, entry.tint});
    }
    return cuts;
}

void GlassBackground::show_backdrops(const std::vector<QRect>& places,
                                     const std::vector<std::optional<QImage>>& backdrops) {
    for (std::size_t i = 0; i < places.size() && i < backdrops.size(); ++i) {
        RoundedFrame* panel = _panel_bg_specs[i].panel.data();
        // A panel without a place, or whose backdrop failed, keeps what it had.
        if (panel != nullptr && !places[i].isEmpty() && backdrops[i]) {
            panel->set_backdrop(QPixmap::fromImage(*backdrops[i]));
        }
    }
}
