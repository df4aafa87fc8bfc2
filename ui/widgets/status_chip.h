#pragma once

#include <QLabel>

// The status pill: a label that wraps its text and always gets the height that text needs at
// the width it ends up with. A plain word-wrapped QLabel in nested layouts is given a height
// worked out for a guessed width, and when it ends up narrower its lines are cut at the top and
// bottom; this one sets its minimum height to what its lines need, which every layout above it
// honours. A short text keeps to one line; a long one wraps.
class StatusChip : public QLabel {
    Q_OBJECT
public:
    explicit StatusChip(QWidget* parent = nullptr);

    // Sets the text, and the height it needs at the present width.
    void set_status(const QString& text);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text on one line with the padding and frame around it.
    [[nodiscard]] int one_line_width() const;
    void fit_height(int width);
};
