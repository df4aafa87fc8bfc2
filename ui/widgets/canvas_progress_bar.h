#pragma once


#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <optional>

// The download progress bar: a hand-drawn rounded track with a fill growing from the left
// (determinate) or a block sliding across (indeterminate), and the text centred on top.
class CanvasProgressBar : public QWidget {
    Q_OBJECT
public:
    // What one redraw paints, in widget coordinates: the track, and the fill or sliding block
    // when any of it is visible. Radii are already limited to half the width and height.
    struct Shape {
        QRectF track;
        double track_radius = 0.0;
        std::optional<QRectF> fill;
        double fill_radius = 0.0;
    };
    static Shape shape_for(int width, int height, int requested_height, const QString& mode, double value,
                           double indeterminate_pos);

    CanvasProgressBar(QWidget* parent, int height = 18,
                      const QString& bg_color = QStringLiteral("#4b5563"),
                      const QString& fill_color = QStringLiteral("#1f77b4"),
                      const QString& text_color = QStringLiteral("#ffffff"),
                      const QString& canvas_bg = QStringLiteral("#111827"));

    // A given mode replaces the drawing mode; a given height replaces the requested height.
    void configure(const std::optional<QString>& mode = std::nullopt,
                   std::optional<int> height = std::nullopt);
    void set(double value);
    void set(const QVariant& value); // anything that is not a number gives 0
    // The text drawn on the bar (the percent).
    void set_text(const QString& text);
    void start();
    void stop();
    // The style's other text colour: where the text colour does not read on the track or on the
    // fill, this one (or the text colour darkened or lightened) is used there.
    void set_alternative_text_color(const QString& color);
    [[nodiscard]] QString text_color_on_track() const;
    [[nodiscard]] QString text_color_on_fill() const;

    [[nodiscard]] double value() const { return _value; }
    [[nodiscard]] QString mode() const { return _mode; }
    [[nodiscard]] bool animating() const { return _indeterminate_job.isActive(); }
    [[nodiscard]] double indeterminate_pos() const { return _indeterminate_pos; }
    [[nodiscard]] int requested_height() const { return _height; }
    [[nodiscard]] const QString& text() const { return _text; }
    [[nodiscard]] Shape current_shape() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // One animation step (public so tests can drive it without waiting).
    void _animate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    int _height;
    QString _bg_color, _fill_color, _text_color, _canvas_bg;
    QString _alternative_text_color;
    double _value = 0.0;
    QString _mode = QStringLiteral("determinate");
    QTimer _indeterminate_job;
    double _indeterminate_pos = 0.0;
};
