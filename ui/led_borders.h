#pragma once

#include "core/style_palette.h"
#include "ui/rounded_frame.h"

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

    [[nodiscard]] bool frame_pending() const { return _led_job.isActive(); }
    [[nodiscard]] double phase() const { return _led_phase; }
    void set_phase(double phase) { _led_phase = phase; }
    // The palette's LED colours, or its accent alone when it has none.
    [[nodiscard]] QStringList wave_colors() const;

private:
    std::function<bool()> _active;
    std::vector<QPointer<RoundedFrame>> _panels;
    StylePalette _style;
    QTimer _led_job;
    double _led_phase = 0.0;
};
