#pragma once

#include "base/mailbox.h"
#include "looks/style_palette.h"
#include "ui/widgets/background_canvas.h"
#include "ui/widgets/rounded_frame.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

struct BackdropCut;

// The frosted-glass background: the style's picture fills the window (dimmed), and each of the
// four main panels shows the part of it that lies beneath, tinted. Recomposed 80 ms after the
// window stops resizing or moving, or a panel stops moving. Of the window's picture only the
// parts that can show are kept: what the panels cover is held by their tinted backdrops alone.
// The picture is read and composed on a worker thread (a full-screen composition takes longer
// than a window may stop answering); one composition runs at a time, and one that no longer fits
// the window when it comes back is not shown but made again. Every failure is silent.
class GlassBackground : public QObject {
    Q_OBJECT
public:
    struct PanelSpec {
        QString name; // header, input, queue, right
        QPointer<RoundedFrame> panel;
        double tint = 0.0;
    };

    // `window` is the main window, `canvas` the full-window widget that shows the picture: a
    // BackgroundCanvas, or any plain widget (the picture is then painted over its background).
    // The owner keeps this object; it has no parent.
    GlassBackground(QWidget* window, QWidget* canvas, const StylePalette& style,
                    const QString& background_path);
    ~GlassBackground() override;

    // Registers the four panels with their tints (header, input, queue, right).
    void setup_panel_backgrounds(RoundedFrame* header, RoundedFrame* input, RoundedFrame* queue,
                                 RoundedFrame* right);
    [[nodiscard]] const std::vector<PanelSpec>& panel_specs() const { return _panel_bg_specs; }

    void schedule_update(int delay_ms = 80); // the debounce: a pending update is replaced
    // Starts a composition unless the one shown still fits (or one is running: it is followed
    // by another once it is back). Its result is shown from the event loop.
    void update_background_image();
    void update_panel_backgrounds();
    // An update is waiting for its moment or a composition is running.
    [[nodiscard]] bool update_pending() const { return _bg_update_job.isActive() || _composing; }
    // Updates that showed a picture. One at an unchanged size (a move) reuses the composed
    // picture and only cuts the backdrops again.
    [[nodiscard]] int compositions() const { return _compositions; }
    // The size of the last composed picture, and its pieces as kept.
    [[nodiscard]] QSize composed_size() const { return _composed_size; }
    [[nodiscard]] const std::vector<PicturePiece>& picture_pieces() const { return _pieces; }
    // The canvas the panels hide, in canvas coordinates: each panel but its rounded corners.
    [[nodiscard]] QRegion hidden_by_panels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // on_window_configure

private:
    // What each panel's backdrop is cut from (an empty cut where a panel has no place).
    [[nodiscard]] std::vector<BackdropCut> backdrop_cuts(const std::vector<QRect>& places) const;
    void show_backdrops(const std::vector<QRect>& places, const std::vector<std::optional<QImage>>& backdrops);
    [[nodiscard]] std::vector<QRect> panel_places() const;
    [[nodiscard]] QSize compose_size() const;
    struct Composition;
    static void compose(Composition& composed); // on a worker
    void show_composition(const Composition& composed);

    struct Source;
    QPointer<QWidget> _window;
    QPointer<QWidget> _canvas;
    StylePalette _style;
    QString _background_path;
    std::unique_ptr<Source> _source; // read once per build
    std::vector<PicturePiece> _pieces;
    QSize _composed_size;
    std::vector<QRect> _composed_places; // where the panels were at the last composition
    QTimer _bg_update_job;
    bool _composing = false;     // a composition is running on a worker
    bool _compose_again = false; // and another update was asked for meanwhile
    std::shared_ptr<Mailbox<GlassBackground>> _mailbox;
    std::vector<PanelSpec> _panel_bg_specs;
    int _compositions = 0;
};
