/*
 * Checks a progress bar widget at three levels: the geometry it computes, the state its setters
 * and timer leave behind, and the pixels it draws. shape_for gets plain numbers and no widget, so
 * sizes and positions are tested without painting. The other tests build a fresh bar of 300 by 18
 * px through make_bar, so no state passes from one to the next, and read it back through getters
 * or an offscreen image. The animation tests depend on order: start takes one step at once, and
 * later steps need a running event loop or a direct call to _animate.
 */
#include "ui/widgets/canvas_progress_bar.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor TRACK(u"#342b27"_s);
const QColor FILL(u"#f1d38a"_s);
const QColor CANVAS(u"#100d0d"_s);

// Counts paint events, to see that something asked for a redraw.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // False passes the event on, so the bar still paints itself while it is being counted.
        return false;
    }
};

QImage render(CanvasProgressBar& bar) {
    QImage image(bar.size(), QImage::Format_RGB32);
    // Magenta is none of the bar's colours, so a pixel the bar leaves unpainted cannot pass for
    // track, fill or canvas.
    image.fill(Qt::magenta);
    bar.render(&image);
    return image;
}

std::unique_ptr<CanvasProgressBar> make_bar(int width = 300) {
    auto bar = std::make_unique<CanvasProgressBar>(nullptr, 18, TRACK.name(), FILL.name(), u"#120d05"_s,
                                                   CANVAS.name());
    bar->resize(width, 18);
    return bar;
}

} // namespace

// Qt Test runs the private slots in turn. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads its columns by name with QFETCH.
class TestCanvasProgressBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shape_data();
    void shape();
    void set_clamps_data();
    void set_clamps();
    void drawn_pixels_data();
    void drawn_pixels();
    void start_twice_runs_one_animation();
    void timer_drives_steps_and_position_wraps();
    void stop_and_configure();
    void a_new_text_redraws_the_bar();
};

void TestCanvasProgressBar::shape_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("pos");
    QTest::addColumn<QRectF>("track");
    QTest::addColumn<QRectF>("fill"); // null: nothing drawn over the track
    QTest::addColumn<double>("fill_radius");
    const QString det = u"determinate"_s;
    const QString ind = u"indeterminate"_s;
    QTest::newRow("zero shows the track alone")
        << 300 << 18 << det << 0.0 << 0.0 << QRectF(0, 0, 300, 18) << QRectF() << 0.0;
    // 1% of 300 px is 3 px, less than the track's height of 18, so the fill is widened to 18 by 18
    // and its two round ends form a disc of radius 9.
    QTest::newRow("1% on 300 px is a full disc")
        << 300 << 18 << det << 0.01 << 0.0 << QRectF(0, 0, 300, 18) << QRectF(0, 0, 18, 18) << 9.0;
    QTest::newRow("half") << 300 << 18 << det << 0.5 << 0.0 << QRectF(0, 0, 300, 18) << QRectF(0, 0, 150, 18)
                          << 9.0;
    QTest::newRow("full") << 300 << 18 << det << 1.0 << 0.0 << QRectF(0, 0, 300, 18) << QRectF(0, 0, 300, 18)
                          << 9.0;
    // Half of 10 px is 5, and the same minimum width lifts the fill to 18.
    QTest::newRow("unsized canvas draws 10 wide, requested height")
        << 1 << 1 << det << 0.5 << 0.0 << QRectF(0, 0, 10, 18) << QRectF(0, 0, 18, 18) << 9.0;
    QTest::newRow("taller canvas uses its height")
        << 300 << 30 << det << 0.5 << 0.0 << QRectF(0, 0, 300, 30) << QRectF(0, 0, 150, 30) << 15.0;
    QTest::newRow("unknown mode draws determinate")
        << 300 << 18 << u"fancy"_s << 0.5 << 0.5 << QRectF(0, 0, 300, 18) << QRectF(0, 0, 150, 18) << 9.0;
    // Block max(0.22 w, 45): 45 up to 204 px, 66 on 300 px.
    QTest::newRow("block at position 0 is outside")
        << 300 << 18 << ind << 0.7 << 0.0 << QRectF(0, 0, 300, 18) << QRectF() << 0.0;
    // The block travels from just outside the left end to just outside the right one, so its left
    // edge is -w + pos * (width + w). Here w is 66: -66 + 0.5 * 366 = 117. At position 0 that
    // gives -66, and the block ends exactly where the track begins.
    QTest::newRow("block midway, 22% of 300")
        << 300 << 18 << ind << 0.0 << 0.5 << QRectF(0, 0, 300, 18) << QRectF(117, 0, 66, 18) << 9.0;
    // 22% of 204 is 44.88, just under the minimum of 45. The left edge is then -45 + 0.5 * 249 =
    // 79.5.
    QTest::newRow("block of 45 on 204 px")
        << 204 << 18 << ind << 0.0 << 0.5 << QRectF(0, 0, 204, 18) << QRectF(79.5, 0, 45, 18) << 9.0;
    // The left edge is -66 + 0.02 * 366 = -58.68, so 7.32 px reach into the track. The radius is
    // half the shorter side, here the width: 3.66.
    QTest::newRow("block entering is cut, radius shrinks")
        << 300 << 18 << ind << 0.0 << 0.02 << QRectF(0, 0, 300, 18) << QRectF(0, 0, 7.32, 18) << 3.66;
    // The left edge is -66 + 0.95 * 366 = 281.7, which leaves 18.3 px before the right end. That
    // is still more than the height of 18, so the radius stays 9.
    QTest::newRow("block leaving is cut at the right end")
        << 300 << 18 << ind << 0.0 << 0.95 << QRectF(0, 0, 300, 18) << QRectF(281.7, 0, 18.3, 18) << 9.0;
}

void TestCanvasProgressBar::shape() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, mode);
    QFETCH(double, value);
    QFETCH(double, pos);
    QFETCH(QRectF, track);
    QFETCH(QRectF, fill);
    QFETCH(double, fill_radius);
    const auto shape = CanvasProgressBar::shape_for(width, height, 18, mode, value, pos);
    QCOMPARE(shape.track, track);
    QCOMPARE(shape.track_radius, std::min(track.width(), track.height()) / 2.0);
    // A null rectangle in the table stands for an absent fill, so both sides must agree before the
    // optional is read.
    QCOMPARE(shape.fill.has_value(), !fill.isNull());
    if (shape.fill) {
        // Left edge and width come from products such as 0.22 * 300 that binary fractions may not
        // hold exactly, so they get a tolerance. Top and height are compared exactly.
        QVERIFY2(qAbs(shape.fill->left() - fill.left()) < 1e-9 &&
                     qAbs(shape.fill->width() - fill.width()) < 1e-9 && shape.fill->top() == fill.top() &&
                     shape.fill->height() == fill.height(),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(shape.fill->x())
                                .arg(shape.fill->y())
                                .arg(shape.fill->width())
                                .arg(shape.fill->height())));
        QVERIFY(qAbs(shape.fill_radius - fill_radius) < 1e-9);
    }
}

void TestCanvasProgressBar::set_clamps_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<double>("expected");
    QTest::newRow("inside") << QVariant(0.42) << 0.42;
    QTest::newRow("above one") << QVariant(1.5) << 1.0;
    QTest::newRow("below zero") << QVariant(-0.2) << 0.0;
    QTest::newRow("numeric text") << QVariant(u"0.25"_s) << 0.25;
    QTest::newRow("text that is not a number") << QVariant(u"abc"_s) << 0.0;
    QTest::newRow("nothing") << QVariant() << 0.0;
    // NaN needs its own row because comparisons with it are false, so an ordinary clamp to 0..1
    // would let it through.
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 0.0;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << 1.0;
}

void TestCanvasProgressBar::set_clamps() {
    QFETCH(QVariant, input);
    QFETCH(double, expected);
    auto bar = make_bar();
    // Starting from 0.9 shows that unusable input resets the value to 0 and does not leave the old
    // one in place.
    bar->set(0.9);
    bar->set(input);
    QCOMPARE(bar->value(), expected);
}

void TestCanvasProgressBar::drawn_pixels_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("fill_x");  // a pixel that must show the fill (-1: none)
    QTest::addColumn<int>("track_x"); // a pixel that must show the track
    // The disc covers x from 0 to 18, so 12 lies inside it and 22 beyond it. A fill of 3 px would
    // leave 12 in the track colour.
    QTest::newRow("1% shows an 18 px disc, not 3 px") << 0.01 << 12 << 22;
    QTest::newRow("half") << 0.5 << 140 << 160;
    QTest::newRow("zero") << 0.0 << -1 << 9;
    QTest::newRow("above one fills everything") << 1.5 << 290 << -1;
}

void TestCanvasProgressBar::drawn_pixels() {
    QFETCH(double, value);
    QFETCH(int, fill_x);
    QFETCH(int, track_x);
    auto bar = make_bar();
    bar->set(value);
    const QImage image = render(*bar);
    if (fill_x >= 0) {
        // Row 9 is the middle of the 18 px height, where the round ends reach furthest out.
        QCOMPARE(image.pixelColor(fill_x, 9), FILL);
    }
    if (track_x >= 0) {
        QCOMPARE(image.pixelColor(track_x, 9), TRACK);
    }
    // The rounded ends leave the canvas colour in the corners.
    QCOMPARE(image.pixelColor(0, 0), CANVAS);
    // The last pixel of the 300 by 18 image, the corner opposite to 0,0.
    QCOMPARE(image.pixelColor(299, 17), CANVAS);
}

void TestCanvasProgressBar::start_twice_runs_one_animation() {
    auto bar = make_bar();
    bar->start();
    bar->start();
    QCOMPARE(bar->mode(), u"indeterminate"_s);
    QVERIFY(bar->animating());
    // Only the first start ran a step at once.
    QVERIFY(qAbs(bar->indeterminate_pos() - 0.035) < 1e-12);
    // The bar moves by one step per timer tick, not two.
    const double before = bar->indeterminate_pos();
    // The wait runs the event loop, without which the timer could not fire, and ends once the
    // position has moved.
    QTRY_VERIFY(bar->indeterminate_pos() > before);
    QVERIFY(qAbs(bar->indeterminate_pos() - 0.07) < 1e-12);
    QVERIFY(bar->animating());
}

void TestCanvasProgressBar::timer_drives_steps_and_position_wraps() {
    auto bar = make_bar();
    // No events are processed in this loop, so the timer cannot add steps of its own to the 29.
    for (int i = 0; i < 29; ++i) {
        bar->_animate();
    }
    // 29 steps of 0.035 pass 1.0 and wrap.
    QVERIFY(qAbs(bar->indeterminate_pos() - 0.015) < 1e-9);
    QVERIFY(bar->indeterminate_pos() >= 0.0 && bar->indeterminate_pos() < 1.0);
    // Stepping by hand keeps one pending step.
    QVERIFY(bar->animating());
    bar->stop();
    QVERIFY(!bar->animating());
}

void TestCanvasProgressBar::stop_and_configure() {
    auto bar = make_bar();

    // stop on an idle bar only switches the mode.
    bar->configure(u"indeterminate"_s);
    bar->stop();
    QCOMPARE(bar->mode(), u"determinate"_s);
    QVERIFY(!bar->animating());
    QCOMPARE(bar->indeterminate_pos(), 0.0);

    // Position survives stop and start: a restarted animation goes on from where it was.
    bar->start();
    bar->_animate();
    bar->stop();
    QVERIFY(!bar->animating());
    // One step of 0.035 came from start and one from _animate. The next start steps at once too,
    // giving 0.105 and not 0.035.
    QVERIFY(qAbs(bar->indeterminate_pos() - 0.07) < 1e-12);
    bar->start();
    QVERIFY(qAbs(bar->indeterminate_pos() - 0.105) < 1e-12);
    bar->stop();

    // configure with a mode neither starts nor stops the animation: the block stands still.
    bar->configure(u"indeterminate"_s);
    QVERIFY(!bar->animating());
    const auto still = bar->current_shape();
    // At position 0.105 the 66 px block has its left edge at -66 + 0.105 * 366 = -27.57, so 38.43
    // px of it are in view.
    QVERIFY(still.fill.has_value());
    QCOMPARE(bar->current_shape().fill, still.fill);
    bar->start();
    bar->configure(u"determinate"_s);
    QVERIFY(bar->animating());
    bar->stop();

    // A new height is the new requested height.
    bar->configure(std::nullopt, 24);
    QCOMPARE(bar->requested_height(), 24);
    QCOMPARE(bar->sizeHint().height(), 24);
    QCOMPARE(bar->current_shape().track.height(), 24.0);
}

void TestCanvasProgressBar::a_new_text_redraws_the_bar() {
    auto bar = make_bar();
    bar->set_text(u"100%"_s);
    bar->set(1.0);
    bar->show();
    // The first paint belongs to showing the window, so the counter is installed after the window
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    PaintCounter counter;
    bar->installEventFilter(&counter);

    bar->set(0.0);
    QTRY_VERIFY(counter.paints > 0);
    const QImage with_full_text = render(*bar);
    // Rendering into an image also sends the bar a paint event, so the count is reset after the
    // render and before the new text is set.
    counter.paints = 0;
    bar->set_text(u"0%"_s);
    QCOMPARE(bar->text(), u"0%"_s);
    QTRY_VERIFY(counter.paints > 0);
    const QImage with_new_text = render(*bar);
    // Both images are taken at value 0, so the text is what differs between them.
    QVERIFY(with_full_text != with_new_text);
    // Empty track with the label on it: the label's pixels differ from the track somewhere.
    bool label_drawn = false;
    // The scanned area surrounds the bar's centre at 150,9 and keeps clear of its rounded ends.
    for (int x = 130; x < 170 && !label_drawn; ++x) {
        for (int y = 3; y < 15 && !label_drawn; ++y) {
            label_drawn = with_new_text.pixelColor(x, y) != TRACK;
        }
    }
    QVERIFY(label_drawn);
}

QTEST_MAIN(TestCanvasProgressBar)
#include "test_canvas_progress_bar.moc"
