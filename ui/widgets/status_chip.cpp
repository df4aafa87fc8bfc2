#include "ui/widgets/status_chip.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

// Never narrower than this, however long the text: it wraps instead.
constexpr int MIN_WIDTH = 96;

} // namespace

StatusChip::StatusChip(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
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
    const int width = std::min(one_line_width(), MIN_WIDTH);
    // At its present width once it has one: the height its wrapped lines need there.
    const int height = heightForWidth(this->width() > 0 ? std::max(this->width(), width) : one_line_width());
    return {width, height};
}

void StatusChip::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A new width can need another number of lines: the layout asks again.
    const int needed = heightForWidth(event->size().width());
    if (needed != _height_at_width) {
        _height_at_width = needed;
        updateGeometry();
    }
}
