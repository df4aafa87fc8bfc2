/*
 * Exercises StyleSlider through three entrances: a direct call with an x position, set(), and real
 * mouse events. It then checks the labels handed to the callback, the reported state or the
 * rendered pixels. Fixture builds the slider and records each callback in calls. FakeRoot
 * redirects the picture folder, so the drawing tests create it, and any pictures, before the
 * Fixture. Pixel positions rest on the default width of 204, which gives three segments of 68.
 */
#include "base/app_paths.h"
#include "looks/style_palette.h"
#include "ui/widgets/style_slider.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// An installation root with its own assets/theme_selector folder, restored when it goes.
class FakeRoot {
public:
    // The folder has to exist before a test writes into it, since neither QImage::save nor
    // QFile::open creates missing directories.
    FakeRoot() {
        QDir(_dir.path()).mkpath(u"assets/theme_selector"_s);
        set_app_base_dir_override(_dir.path());
    }
    // A destructor body runs before the members go, so the override is dropped while _dir still
    // exists on disk.
    ~FakeRoot() { set_app_base_dir_override(QString()); }
    // A copy going out of scope would drop the process-wide override while the first object still
    // relies on it.
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    [[nodiscard]] QString picture_path(const char* name) const {
        return _dir.path() + u"/assets/theme_selector/"_s + QLatin1String(name);
    }
    // Fills the whole picture with one opaque colour, so a test can find its exact edges by
    // looking for that colour. The result is false when the file could not be written, which
    // callers check with QVERIFY.
    [[nodiscard]] bool add_picture(const char* name, int w, int h, QColor color) const {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(color);
        return image.save(picture_path(name), "PNG");
    }

private:
    QTemporaryDir _dir;
};

// The callback captures this, so a Fixture must stay where it was built; moving one would leave
// the callback pointing at the old object. The default width of 204 is what the pixel arithmetic
// in segment_has_color() expects.
struct Fixture {
    explicit Fixture(const QString& current, int width = 204) {
        slider = std::make_unique<StyleSlider>(
            nullptr, current, [this](const QString& label) { calls << label; }, palette_for(u"gamer"_s),
            width);
    }
    // Declared before slider and so destroyed after it: the list the callback writes to outlives
    // the widget.
    QStringList calls;
    std::unique_ptr<StyleSlider> slider;
};

// Draws the widget into an image of its own size, so image coordinates equal widget coordinates.
// This works without showing the window. Format_RGB32 has no alpha, so each pixel reads back
// opaque and compares directly with an opaque palette colour.
QImage render(StyleSlider& slider) {
    QImage image(slider.size(), QImage::Format_RGB32);
    slider.render(&image);
    return image;
}

// Looks for one exact match in the middle of a segment, where the letter or picture sits. For
// position 1 that is x 88..115 and y 8..35, which stays inside the knob's outline at 73..131 and
// 5..38. Blended pixels at a glyph's edge do not match, so a solid stroke has to be hit.
bool segment_has_color(const QImage& image, int position, const QColor& color) {
    for (int x = position * 68 + 20; x < position * 68 + 48; ++x) {
        for (int y = 8; y < 36; ++y) {
            if (image.pixelColor(x, y) == color) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Qt Test runs each _data slot first and then repeats the slot of the same name once per row.
class TestStyleSlider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choose_from_position_data();
    void choose_from_position();
    void set_normalises_label_data();
    void set_normalises_label();
    void mouse_press_and_drag_choose();
    void pictures_are_fitted_or_replaced_by_letters();
    void letters_and_knob_when_pictures_are_missing();
    void pieces_leave_seams_in_the_outline_colour();
};

// The expected position is x divided by a third of the width, rounded down and held within 0..2.
// At width 204, 67.99 gives 0, 68 gives 1, and 250 would give 3 but is held at 2.
void TestStyleSlider::choose_from_position_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("called"); // empty: no call
    QTest::newRow("classic, x 30") << u"classic"_s << 204 << 30.0 << u"Premium"_s;
    QTest::newRow("premium, x 102") << u"premium"_s << 204 << 102.0 << u"Classic"_s;
    QTest::newRow("premium, x 174") << u"premium"_s << 204 << 174.0 << u"Gamer"_s;
    QTest::newRow("past the right end picks the last") << u"premium"_s << 204 << 250.0 << u"Gamer"_s;
    QTest::newRow("left of the canvas picks the first") << u"gamer"_s << 204 << -5.0 << u"Premium"_s;
    // Dividing -5 by 68 and truncating gives 0 even without a lower bound. -500 gives about -7, so
    // this row fails unless the position is really clamped.
    QTest::newRow("far left, still the first") << u"gamer"_s << 204 << -500.0 << u"Premium"_s;
    QTest::newRow("segment edge belongs to the next") << u"premium"_s << 204 << 68.0 << u"Classic"_s;
    QTest::newRow("just before the edge") << u"classic"_s << 204 << 67.99 << u"Premium"_s;
    QTest::newRow("active position calls nothing") << u"premium"_s << 204 << 30.0 << QString();
    QTest::newRow("active last position calls nothing") << u"gamer"_s << 204 << 136.0 << QString();
    // The constructor keeps a name it does not know, so no position counts as active and a click
    // on the first one still calls. This differs from set(), which turns the same name into
    // premium.
    QTest::newRow("unknown style is not position 0") << u"neon"_s << 204 << 10.0 << u"Premium"_s;
    // Segments are 100 wide here. With a fixed 68, x 150 would land in position 2 and x 99 in
    // position 1, so both rows catch a hard-coded width.
    QTest::newRow("wider selector, wider segments") << u"premium"_s << 300 << 150.0 << u"Classic"_s;
    QTest::newRow("wider selector, first segment") << u"gamer"_s << 300 << 99.0 << u"Premium"_s;
}

void TestStyleSlider::choose_from_position() {
    QFETCH(QString, current);
    QFETCH(int, width);
    QFETCH(double, x);
    QFETCH(QString, called);
    Fixture f(current, width);
    const int knob_before = f.slider->active_position();
    f.slider->_choose_from_event(x);
    // An empty called must become a list with no entries; QStringList{called} would hold one empty
    // string and expect a call.
    QCOMPARE(f.calls, called.isEmpty() ? QStringList{} : QStringList{called});
    // The selector leaves the style and the knob to the command.
    QCOMPARE(f.slider->current(), current);
    QCOMPARE(f.slider->active_position(), knob_before);
}

void TestStyleSlider::set_normalises_label_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("knob");
    QTest::newRow("label") << u"Classic"_s << u"classic"_s << 1;
    QTest::newRow("capitals") << u"GAMER"_s << u"gamer"_s << 2;
    QTest::newRow("value") << u"premium"_s << u"premium"_s << 0;
    QTest::newRow("names no style") << u"neon"_s << u"premium"_s << 0;
    QTest::newRow("empty") << QString() << u"premium"_s << 0;
}

void TestStyleSlider::set_normalises_label() {
    QFETCH(QString, label);
    QFETCH(QString, stored);
    QFETCH(int, knob);
    Fixture f(u"classic"_s);
    // Moves away from the starting style first. Otherwise the "Classic" row would pass even if
    // set() did nothing.
    f.slider->set(u"gamer"_s);
    f.slider->set(label);
    QCOMPARE(f.slider->current(), stored);
    QCOMPARE(f.slider->active_position(), knob);
    // set() changes the state silently; a callback here would make a command that calls set()
    // trigger itself.
    QVERIFY(f.calls.isEmpty());
}

// Press at x 30 falls on premium, which is already active, so nothing is called. The drag then
// enters segment 1 at x 100 and segment 2 at x 190. The callback here does not change the style,
// so premium stays active, and the exact list also shows that the release adds no second "Gamer".
void TestStyleSlider::mouse_press_and_drag_choose() {
    Fixture f(u"premium"_s);
    f.slider->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.slider.get()));
    QTest::mousePress(f.slider.get(), Qt::LeftButton, {}, QPoint(30, 20));
    QVERIFY(f.calls.isEmpty());
    QTest::mouseMove(f.slider.get(), QPoint(100, 20));
    QTest::mouseMove(f.slider.get(), QPoint(190, 20));
    QTest::mouseRelease(f.slider.get(), Qt::LeftButton, {}, QPoint(190, 20));
    QCOMPARE(f.calls, (QStringList{u"Classic"_s, u"Gamer"_s}));
    // Moving without the button held chooses nothing; neither does another button.
    QTest::mouseMove(f.slider.get(), QPoint(100, 22));
    // x 170 lies in the gamer segment, which is not active, so a left press here would have added
    // a call.
    QTest::mousePress(f.slider.get(), Qt::RightButton, {}, QPoint(170, 20));
    QTest::mouseRelease(f.slider.get(), Qt::RightButton, {}, QPoint(170, 20));
    QCOMPARE(f.calls.size(), 2);
}

void TestStyleSlider::pictures_are_fitted_or_replaced_by_letters() {
    FakeRoot root;
    QVERIFY(root.add_picture("premium_diamond.png", 100, 50, Qt::red));
    QVERIFY(root.add_picture("classic_window.png", 20, 20, Qt::blue));
    // The file exists but cannot be decoded, which has to end the same way as a missing one:
    // has_picture() is false and the letter is drawn.
    QFile broken(root.picture_path("gamer_glasses.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing flushes the bytes to disk before the slider looks for the file.
    broken.close();

    Fixture f(u"gamer"_s);
    QVERIFY(f.slider->has_picture(0));
    QVERIFY(f.slider->has_picture(1));
    QVERIFY(!f.slider->has_picture(2));
    // The picture shrinks with its proportions kept: 100x50 times 0.34 is 34x17. The 20x20 one
    // already fits and is not enlarged.
    QCOMPARE(f.slider->picture(0)->size(), QSize(34, 17));
    QCOMPARE(f.slider->picture(1)->size(), QSize(20, 20));
    QVERIFY(f.slider->picture(0)->hasAlphaChannel());

    // Pictures sit centred on their positions: (34, 22) and (102, 22).
    const QImage image = render(*f.slider);
    // 34x17 centred on (34, 22) covers x 17..50 and y 14..30, so the next two points are opposite
    // corners and (34, 12) lies just above. The 20x20 picture covers x 92..111 and y 12..31, with
    // 91 and 112 the first columns outside.
    QCOMPARE(image.pixelColor(34, 22), QColor(Qt::red));
    QCOMPARE(image.pixelColor(17, 14), QColor(Qt::red));
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::red));
    QVERIFY(image.pixelColor(34, 12) != QColor(Qt::red));
    QCOMPARE(image.pixelColor(92, 12), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(111, 31), QColor(Qt::blue));
    QVERIFY(image.pixelColor(91, 22) != QColor(Qt::blue));
    QVERIFY(image.pixelColor(112, 22) != QColor(Qt::blue));
    // The broken picture leaves its letter, in the accent colour since gamer is active.
    QVERIFY(segment_has_color(image, 2, QColor(palette_for(u"gamer"_s).accent)));
}

void TestStyleSlider::letters_and_knob_when_pictures_are_missing() {
    FakeRoot root; // an empty picture folder
    const StylePalette& s = palette_for(u"gamer"_s);
    Fixture f(u"classic"_s);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!f.slider->has_picture(i));
    }
    const QImage image = render(*f.slider);
    QVERIFY(segment_has_color(image, 1, QColor(s.accent)));
    QVERIFY(!segment_has_color(image, 1, QColor(s.muted)));
    for (int position : {0, 2}) {
        QVERIFY(segment_has_color(image, position, QColor(s.muted)));
        QVERIFY(!segment_has_color(image, position, QColor(s.accent)));
    }
    // Knob of position 1: 73..131 across, 5..38 down, outlined in glass_highlight.
    QCOMPARE(image.pixelColor(80, 10), QColor(s.glass_button));
    QCOMPARE(image.pixelColor(100, 5), QColor(s.glass_highlight));
    QCOMPARE(image.pixelColor(100, 38), QColor(s.glass_highlight));
    QCOMPARE(image.pixelColor(100, 3), QColor(s.inner));
    QCOMPARE(image.pixelColor(66, 22), QColor(s.inner));
    // The canvas colour shows outside the track's rounded corners.
    QCOMPARE(image.pixelColor(0, 0), QColor(s.panel));

    // The knob moves one segment to the left, to 5..63. The point (12, 10) is the former (80, 10)
    // less 68, and (80, 10) itself falls back to the track's fill.
    f.slider->set(u"premium"_s);
    const QImage moved = render(*f.slider);
    QCOMPARE(moved.pixelColor(12, 10), QColor(s.glass_button));
    QCOMPARE(moved.pixelColor(80, 10), QColor(s.inner));
    QVERIFY(segment_has_color(moved, 0, QColor(s.accent)));
    QVERIFY(!segment_has_color(moved, 1, QColor(s.accent)));
}

void TestStyleSlider::pieces_leave_seams_in_the_outline_colour() {
    FakeRoot root;
    const StylePalette& s = palette_for(u"gamer"_s);
    // With gamer active the knob spans 141..199, which leaves x 19 and x 80 on bare track. The
    // knob is probed at x 148, which is 80 + 68.
    Fixture f(u"gamer"_s);
    const QImage image = render(*f.slider);
    // Between the first two letters: the track's horizontal band (y 19..24) is outlined across
    // the whole track, inside the shape; the rows around it show the fill.
    QCOMPARE(image.pixelColor(80, 19), QColor(s.border));
    QCOMPARE(image.pixelColor(80, 24), QColor(s.border));
    QCOMPARE(image.pixelColor(80, 22), QColor(s.inner));
    QCOMPARE(image.pixelColor(80, 12), QColor(s.inner));
    // The vertical band's edge at x = 1 + 18 shows above and below the horizontal band.
    QCOMPARE(image.pixelColor(19, 10), QColor(s.border));
    // Same column, but inside the horizontal band, whose fill covers the vertical edge here.
    QCOMPARE(image.pixelColor(19, 22), QColor(s.inner));
    // The knob has its seams too, in its own outline colour.
    QCOMPARE(image.pixelColor(148, 19), QColor(s.glass_highlight));
    QCOMPARE(image.pixelColor(148, 22), QColor(s.glass_button));
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it; without
// that include the program does not link.
QTEST_MAIN(TestStyleSlider)
#include "test_style_slider.moc"
