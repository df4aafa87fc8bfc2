/*
 * Compares what RoundedFrame paints with a reference picture of the same card drawn in one go by
 * QPainter. Both pictures start from the same background colour, so smoothed edges blend alike and
 * unpainted pixels can be recognised. For each data row the test paints the frame once, changes
 * its border, repaints either the whole card or only the border band, and measures the largest
 * colour difference inside and outside that area.
 */
#include "ui/widgets/rounded_frame.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor UNDER(0x20, 0x40, 0x60);

// The card as one anti-aliased fill and one stroke of its rounded rectangle, the look the frame's
// pieces must add up to.
QImage drawn_whole(QSize size, int radius, const QColor& fill, const QPixmap& backdrop, const QColor& border,
                   int width) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(UNDER);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A pen is centred on its path, so the box shrinks by half the pen width to keep the whole
    // stroke inside the image: 1 pixel for width 2, 1.5 for width 3.
    const qreal inset = width / 2.0;
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(inset, inset, -inset, -inset);
    // Limits the radius to half the shorter side. A 120 x 30 card with width 2 has a 118 x 28 box,
    // so a radius of 18 becomes 14.
    const qreal r = std::min<qreal>(radius, std::min(box.width(), box.height()) / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    painter.fillPath(shape, fill);
    if (!backdrop.isNull()) {
        // The clip must be gone before the stroke is drawn: it follows the stroke's centre line
        // and would cut off the outer half of the border.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setClipPath(shape);
        // The target is the full card, not the inset box, so a picture of the card's size is drawn
        // unscaled and a 1 x 1 picture stretches to a flat colour.
        painter.drawPixmap(QRect(QPoint(0, 0), size), backdrop);
        painter.restore();
    }
    // Width 0 has to be skipped, because QPen treats it as a one-pixel line rather than as no
    // line.
    if (width > 0) {
        painter.setPen(QPen(border, width));
        painter.drawPath(shape);
    }
    return image;
}

// What the frame paints over UNDER when asked to repaint `area` only.
QImage drawn_by_frame(RoundedFrame& frame, const QRegion& area) {
    QImage image(frame.size(), QImage::Format_RGB32);
    image.fill(UNDER);
    // Empty flags leave out the window background and the children, which the default flags would
    // draw, so UNDER stays visible at the corners.
    frame.render(&image, QPoint(), area, QWidget::RenderFlags());
    return image;
}

// A picture with detail everywhere, so a piece taken from the wrong place shows.
QPixmap striped(QSize size) {
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Moving one pixel right changes red by 7 and blue by 3, and one pixel down changes
            // green by 5, apart from wrap-around at 256. Pixel (10, 4) is (70, 20, 42) and (11, 4)
            // is (77, 20, 45), so even a shift of one pixel exceeds the tolerance of 2.
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
        }
    }
    return QPixmap::fromImage(image);
}

// Returns the worst gap in a single colour channel, not a sum, and 0 for an empty region. Both
// images must cover `where`, and the loops include bottom() and right() because QRect counts those
// as its last pixels.
int largest_difference(const QImage& a, const QImage& b, const QRegion& where) {
    int worst = 0;
    for (const QRect& rect : where) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
        }
    }
    return worst;
}

} // namespace

class TestRoundedFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void border_looks_like_one_stroke_data();
    void border_looks_like_one_stroke();
};

void TestRoundedFrame::border_looks_like_one_stroke_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("width");
    // True repaints just the region from border_region(), false the whole card.
    QTest::addColumn<bool>("band_only");
    QTest::addColumn<QString>("backdrop"); // none, picture (the card's size) or plain (1 x 1)
    QTest::newRow("card, plain border") << QSize(300, 200) << 14 << 1 << false << u"none"_s;
    QTest::newRow("glass card, plain border") << QSize(300, 200) << 14 << 1 << false << u"picture"_s;
    QTest::newRow("glass before its picture") << QSize(300, 200) << 14 << 1 << false << u"plain"_s;
    QTest::newRow("LED border, whole card") << QSize(300, 200) << 18 << 2 << false << u"picture"_s;
    QTest::newRow("LED border, band repaint") << QSize(300, 200) << 18 << 2 << true << u"picture"_s;
    QTest::newRow("odd width, band repaint") << QSize(101, 80) << 10 << 3 << true << u"none"_s;
    QTest::newRow("radius above half the height") << QSize(120, 30) << 18 << 2 << true << u"picture"_s;
    QTest::newRow("square corners") << QSize(60, 40) << 0 << 2 << true << u"none"_s;
    QTest::newRow("no border") << QSize(90, 60) << 16 << 0 << false << u"picture"_s;
    // Two corners of radius 14 need 28 pixels, more than the 21 available, so they would overlap.
    QTest::newRow("too small to split") << QSize(21, 21) << 14 << 2 << false << u"picture"_s;
}

void TestRoundedFrame::border_looks_like_one_stroke() {
    QFETCH(QSize, size);
    QFETCH(int, radius);
    QFETCH(int, width);
    QFETCH(bool, band_only);
    QFETCH(QString, backdrop);
    const QColor fill(u"#334455"_s);
    const QColor lit(u"#f0c040"_s);
    QPixmap picture;
    if (backdrop == u"picture") {
        picture = striped(size);
    } else if (backdrop == u"plain") {
        picture = QPixmap(1, 1);
        picture.fill(QColor(u"#5a6b7c"_s));
    }
    // Starts with a red border that differs from `lit`, so any piece still showing the first
    // colour fails the comparison.
    RoundedFrame frame(nullptr, radius, fill.name(), u"#ff0000"_s, width);
    frame.resize(size);
    if (!picture.isNull()) {
        frame.set_backdrop(picture);
    }
    // A first colour is painted and kept; the change must reach every piece of the border.
    (void)drawn_by_frame(frame, QRegion(frame.rect()));
    // Without a border the colour is passed as a null string together with width 0.
    frame.set_border(width > 0 ? lit.name() : QString(), width);
    const QRegion area = band_only ? frame.border_region(width) : QRegion(frame.rect());
    // An empty area would make the comparison below return 0 and pass without checking a pixel.
    QVERIFY(area.rectCount() > 0);
    const QImage expected = drawn_whole(size, radius, fill, picture, lit, width);
    const QImage shown = drawn_by_frame(frame, area);
    // Two steps out of 255 per channel leave room for rounding when the pieces are blended
    // separately.
    QVERIFY2(largest_difference(shown, expected, area) <= 2, "the border differs from one stroke");
    // Outside the repainted area nothing was touched.
    const QRegion outside = QRegion(frame.rect()).subtracted(area);
    QImage untouched(size, QImage::Format_RGB32);
    untouched.fill(UNDER);
    QCOMPARE(largest_difference(shown, untouched, outside), 0);
}

QTEST_MAIN(TestRoundedFrame)
#include "test_rounded_frame.moc"
