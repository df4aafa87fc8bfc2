#pragma once

#include "looks/style_palette.h"
#include "ui/widgets/rounded_frame.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

// The LED colour wave on the four main panels' borders. The phase survives rebuilds: the owner
// keeps this object and hands it the new panels after each build.
class LedBorders : public QObject {
    Q_OBJECT
public:
    // `active` tells whether the effect should run (style known and the switch on).
    explicit LedBorders(std::function<bool()> active, QObject* parent = nullptr);

    void set_panels(const std::vector<QPointer<RoundedFrame>>& panels, const StylePalette& style);
    void start_led_effect();
    void animate_led_borders();
    void reset_led_borders();
    void cancel(); // drops the pending frame
    // The window whose panels glow: while it is hidden or minimised no frame runs, and the wave
    // goes on where it was once it is shown again.
    void set_window(QWidget* window);

    [[nodiscard]] bool frame_pending() const { return _led_job.isActive(); }
    [[nodiscard]] double phase() const { return _led_phase; }
    void set_phase(double phase) { _led_phase = phase; }
    // The palette's LED colours, or its accent alone when it has none.
    [[nodiscard]] QStringList wave_colors() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool window_showing() const;

    QPointer<QWidget> _window;
    std::function<bool()> _active;
    std::vector<QPointer<RoundedFrame>> _panels;
    StylePalette _style;
    QTimer _led_job;
    double _led_phase = 0.0;
};
