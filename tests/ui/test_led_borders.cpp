/*
 * Runs LedBorders on four parentless RoundedFrame panels and checks the border colours, the border
 * width, the phase and whether a frame is pending. Fixture holds the panels and the on/off switch
 * that LedBorders asks through a callback, so a test flips a field and then starts the effect or
 * draws a frame. A frame paints each panel at the current phase plus the panel's own offset and
 * then moves the phase on by one step. Checks made after a frame therefore take the step off again
 * to find the phase that was drawn.
 */
#include "looks/color_math.h"
#include "looks/style_palette.h"
#include "ui/widgets/led_borders.h"

#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The wave's step per frame: one colour a second at 66 ms a frame.
constexpr double STEP = 0.066;

// Four panels in the order of the glass backdrops: header, input, queue, right.
struct Fixture {
    // The switch callback captures this and reads active at each call, so a test can flip the
    // field after construction. The captured pointer also means a Fixture must stay where it was
    // built. led is declared last and so is destroyed first, while the frames still exist.
    explicit Fixture(const StylePalette& palette) : style(palette), led([this] { return active; }) {
        for (int i = 0; i < 4; ++i) {
            // No Qt parent, so the unique_ptr is the sole owner and a test can destroy one panel
            // by resetting it. The last argument is the plain border width, seen later as "/1".
            frames.push_back(std::make_unique<RoundedFrame>(nullptr, 18, style.panel, style.border, 1));
            panels.emplace_back(frames.back().get());
        }
        led.set_panels(panels, style);
    }
    // Gives one "colour/width" string per panel, such as "#6f5422/2", so one comparison covers all
    // four. A frame that a test has reset reads "gone".
    [[nodiscard]] QStringList borders() const {
        QStringList out;
        for (const auto& frame : frames) {
            out << (frame ? frame->border_color() + u'/' + QString::number(frame->border_width())
                          : u"gone"_s);
        }
        return out;
    }
    StylePalette style;
    bool active = true;
    std::vector<std::unique_ptr<RoundedFrame>> frames;
    std::vector<QPointer<RoundedFrame>> panels;
    LedBorders led;
};

// Only the wave's colours are replaced; the accent stays the gamer one, which the test with an
// empty colour list relies on.
StylePalette with_led_colors(QStringList colors) {
    StylePalette p = palette_for(u"gamer"_s);
    p.led_colors = std::move(colors);
    return p;
}

} // namespace

class TestLedBorders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first_frame_is_drawn_at_once();
    void frames_follow_the_wave_and_the_timer();
    void start_while_off_resets_at_once();
    void switching_off_stops_after_the_running_frame();
    void restarting_keeps_one_pending_frame_and_the_phase();
    void one_colour_palettes_data();
    void one_colour_palettes();
    void phase_wraps_by_colour_count_data();
    void phase_wraps_by_colour_count();
    void destroyed_panel_does_not_stop_the_others();
};

void TestLedBorders::first_frame_is_drawn_at_once() {
    Fixture f(palette_for(u"premium"_s));
    f.led.start_led_effect();
    const StylePalette& p = f.style;
    // Panels 0.55 of a colour step apart, the header exactly on the first colour.
    QCOMPARE(f.borders(),
             (QStringList{u"#6f5422/2"_s, u"#a38142/2"_s, led_wave_color(p.led_colors, 0.0, 1.10) + u"/2"_s,
                          led_wave_color(p.led_colors, 0.0, 1.65) + u"/2"_s}));
    QVERIFY(f.led.frame_pending());
    // The frame was drawn at phase 0 and the phase moved on afterwards, so it already stands at
    // 0.066.
    QVERIFY(qAbs(f.led.phase() - STEP) < 1e-12);
}

void TestLedBorders::frames_follow_the_wave_and_the_timer() {
    Fixture f(palette_for(u"gamer"_s));
    f.led.start_led_effect();
    const QStringList first = f.borders();
    // The 66 ms timer draws the next frame by itself.
    QTRY_VERIFY(f.led.phase() > STEP + 0.001);
    QVERIFY(f.borders() != first);
    // The borders show the phase before the last step.
    const double drawn = f.led.phase() - STEP;
    // Taking one step off the current phase works however many frames ran during the wait. The
    // queue panel is the third, so its offset is 2 x 0.55 = 1.10.
    QCOMPARE(f.frames[2]->border_color(), led_wave_color(f.style.led_colors, drawn, 1.10));
    QVERIFY(f.led.frame_pending());
    f.led.cancel();
}

void TestLedBorders::start_while_off_resets_at_once() {
    Fixture f(palette_for(u"classic"_s));
    for (auto& frame : f.frames) {
        // Borders that differ from the plain ones in both colour and width, so the check below
        // passes only if the reset really writes them.
        frame->set_border(u"#ff0000"_s, 2);
    }
    f.active = false;
    f.led.start_led_effect();
    const QString plain = f.style.border + u"/1"_s;
    QCOMPARE(f.borders(), (QStringList{plain, plain, plain, plain}));
    QVERIFY(!f.led.frame_pending());
    QCOMPARE(f.led.phase(), 0.0);
}

void TestLedBorders::switching_off_stops_after_the_running_frame() {
    Fixture f(palette_for(u"premium"_s));
    f.led.start_led_effect();
    QVERIFY(f.led.frame_pending());
    // The switch goes off between frames: the next frame only resets and schedules nothing.
    f.active = false;
    // Called directly while the frame scheduled by start is still waiting; afterwards that one
    // must be gone too, not just left unrenewed.
    f.led.animate_led_borders();
    const QString plain = f.style.border + u"/1"_s;
    QCOMPARE(f.borders(), (QStringList{plain, plain, plain, plain}));
    QVERIFY(!f.led.frame_pending());

    // Turning off through start cancels the pending frame at once.
    f.active = true;
    f.led.start_led_effect();
    f.active = false;
    f.led.start_led_effect();
    QVERIFY(!f.led.frame_pending());
    QCOMPARE(f.borders(), (QStringList{plain, plain, plain, plain}));
}

void TestLedBorders::restarting_keeps_one_pending_frame_and_the_phase() {
    Fixture f(palette_for(u"premium"_s));
    f.led.start_led_effect();
    f.led.start_led_effect();
    // Each start drew one frame at once; one frame is pending, not two.
    QVERIFY(qAbs(f.led.phase() - 2 * STEP) < 1e-12);
    QVERIFY(f.led.frame_pending());
    // A third step can only come from the timer, so the second start left a live one behind.
    QTRY_VERIFY(f.led.phase() > 2 * STEP + 0.001);

    // New panels after a rebuild: the wave goes on where it was.
    Fixture rebuilt(palette_for(u"premium"_s));
    const double phase = f.led.phase();
    f.led.cancel();
    rebuilt.led.set_phase(phase);
    rebuilt.led.start_led_effect();
    // The first frame shows the phase as it was set, before any step, and the header's offset is
    // 0.
    QCOMPARE(rebuilt.frames[0]->border_color(), led_wave_color(rebuilt.style.led_colors, phase, 0.0));
    rebuilt.led.cancel();
}

void TestLedBorders::one_colour_palettes_data() {
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single colour") << QStringList{u"#123456"_s} << u"#123456"_s;
    QTest::newRow("no colours: accent") << QStringList{} << palette_for(u"gamer"_s).accent;
}

void TestLedBorders::one_colour_palettes() {
    QFETCH(QStringList, colors);
    QFETCH(QString, expected);
    Fixture f(with_led_colors(colors));
    const QString lit = expected + u"/2"_s;
    // Thirty steps of 0.066 make 1.98, so the phase passes 1 once, at the sixteenth frame (1.056
    // becomes 0.056).
    for (int frame = 0; frame < 30; ++frame) {
        f.led.animate_led_borders();
        QCOMPARE(f.borders(), (QStringList{lit, lit, lit, lit}));
        // Phase runs modulo one colour: always below 1.
        QVERIFY(f.led.phase() >= 0.0 && f.led.phase() < 1.0);
    }
    f.led.cancel();
}

void TestLedBorders::phase_wraps_by_colour_count_data() {
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected");
    // 3.98 + 0.066 = 4.046, less the four colours gives 0.046. With two colours, 1.97 + 0.066 =
    // 2.036 wraps to 0.036.
    QTest::newRow("four colours") << palette_for(u"premium"_s).led_colors << 3.98 << 0.046;
    QTest::newRow("two colours") << QStringList{u"#000000"_s, u"#ffffff"_s} << 1.97 << 0.036;
    QTest::newRow("no wrap yet") << palette_for(u"premium"_s).led_colors << 1.0 << 1.066;
}

void TestLedBorders::phase_wraps_by_colour_count() {
    QFETCH(QStringList, colors);
    QFETCH(double, start);
    QFETCH(double, expected);
    Fixture f(with_led_colors(colors));
    f.led.set_phase(start);
    f.led.animate_led_borders();
    QVERIFY2(qAbs(f.led.phase() - expected) < 1e-9, qPrintable(QString::number(f.led.phase())));
    f.led.cancel();
}

void TestLedBorders::destroyed_panel_does_not_stop_the_others() {
    Fixture f(palette_for(u"premium"_s));
    // The QPointer in the panel list turns null but keeps its slot, so the right panel still has
    // offset 1.65 instead of moving up to 1.10.
    f.frames[1].reset();
    f.led.start_led_effect();
    QCOMPARE(f.borders().at(0), u"#6f5422/2"_s);
    QCOMPARE(f.borders().at(1), u"gone"_s);
    QCOMPARE(f.borders().at(3), led_wave_color(f.style.led_colors, 0.0, 1.65) + u"/2"_s);
    f.active = false;
    f.led.start_led_effect();
    // The reset to plain borders has to pass over the missing panel as well.
    QCOMPARE(f.borders().at(3), f.style.border + u"/1"_s);
}

QTEST_MAIN(TestLedBorders)
#include "test_led_borders.moc"
