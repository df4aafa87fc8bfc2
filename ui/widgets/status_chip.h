#pragma once

#include <QLabel>

// The status pill: a label that wraps its text and always gets the height that text needs at
// the width it ends up with. A plain word-wrapped QLabel in a layout is given a height worked out
// for a guessed width, and when it ends up narrower its lines are cut at the top and bottom. It
// prefers the whole text on one line, and wraps only when the row is too narrow for that.
class StatusChip : public QLabel {
    Q_OBJECT
public:
    explicit StatusChip(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text on one line with the padding and frame around it.
    [[nodiscard]] int one_line_width() const;

    int _height_at_width = -1;
};
