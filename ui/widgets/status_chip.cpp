#include "ui/widgets/status_chip.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

// A text this wide or less (padding included) never wraps; a longer one may, down to MIN_WIDTH.
constexpr int ONE_LINE_UP_TO = 240;
constexpr int MIN_WIDTH = 96;

} // namespace

StatusChip::StatusChip(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void StatusChip::set_status(const QString& text) {
    setText(text);
    fit_height(width() > 0 ? width() : sizeHint().width());
}

int StatusChip::one_line_width() const {
    const QMargins margins = contentsMargins();
    // One pixel more: the advance is rounded, and a hair too little would wrap the last word.
    return fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * frameWidth() +
           2 * margin() + 1;
}

QSize StatusChip::sizeHint() const {
    const int width = one_line_width();
    return {width, heightForWidth(width)};
}

QSize StatusChip::minimumSizeHint() const {
    const int one_line = one_line_width();
    const int width = one_line <= ONE_LINE_UP_TO ? one_line : MIN_WIDTH;
    return {width, std::max(minimumHeight(), heightForWidth(std::max(this->width(), width)))};
}

void StatusChip::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit_height(event->size().width());
}

void StatusChip::fit_height(int width) {
    // A new width or text can need another number of lines: the layouts above are told.
    const int needed = heightForWidth(width);
    if (needed > 0 && needed != minimumHeight()) {
        setMinimumHeight(needed);
        updateGeometry();
    }
}
