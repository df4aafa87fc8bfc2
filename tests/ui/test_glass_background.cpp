#include "looks/style_palette.h"
#include "ui/widgets/background_canvas.h"
#include "ui/widgets/glass_background.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Asks for a composition and waits until it is shown (or found unneeded, or failed).
bool compose_now(GlassBackground& glass) {
    glass.update_background_image();
    return QTest::qWaitFor([&glass] { return !glass.update_pending(); }, 10000);
}

// A window with the full-window canvas and the four panels at fixed places, no layout:
//   header (10, 10, 200 x 40), input (10, 60, 120 x 50), queue (10, 120, 120 x 60),
//   right (140, 60, 100 x 120).
struct Window {
    explicit Window(const QString& background, bool plain_canvas = false, const QString& style = u"premium"_s)
        : palette(palette_for(style)) {
        window = std::make_unique<QWidget>();
        window->resize(256, 200);
        if (plain_canvas) {
            canvas = new QWidget(window.get());
        } else {
            canvas = new BackgroundCanvas(window.get(), palette.canvas_bg);
        }
        canvas->setGeometry(0, 0, 256, 200);
        const std::array<QRect, 4> places = {QRect(10, 10, 200, 40), QRect(10, 60, 120, 50),
                                             QRect(10, 120, 120, 60), QRect(140, 60, 100, 120)};
        for (std::size_t i = 0; i < places.size(); ++i) {
            panels[i] = new RoundedFrame(canvas, 18, palette.panel, palette.border, 1);
            panels[i]->setGeometry(places[i]);
        }
        glass = std::make_unique<GlassBackground>(window.get(), canvas, palette, background);
        glass->setup_panel_backgrounds(panels[0], panels[1], panels[2], panels[3]);
    }
    ~Window() {
        glass.reset();
        window.reset();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool show() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return false;
        }
        // Showing the window moves and sizes it; let that composition pass.
        return compose_now(*glass);
    }

    StylePalette palette;
    std::unique_ptr<QWidget> window;
    QWidget* canvas = nullptr;
    std::array<RoundedFrame*, 4> panels{};
    std::unique_ptr<GlassBackground> glass;
};

// Horizontal ramp: the pixel in column x is (x, 255 - x, 128), 256 wide.
bool write_ramp(const QString& path, int height = 200) {
    QImage image(256, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 256; ++x) {
            image.setPixelColor(x, y, QColor(x, 255 - x, 128));
        }
    }
    return image.save(path, "PNG");
}

bool write_plain(const QString& path, QColor color, int w = 64, int h = 64) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

int blend(int value, int toward, double weight) {
    return static_cast<int>(value * (1.0 - weight) + toward * weight);
}

// The colour of column x of the ramp after dimming toward canvas_bg and tinting toward the overlay.
QColor expected_glass(const StylePalette& p, int x, double tint) {
    const QColor canvas(p.canvas_bg);
    const QColor overlay(p.glass_overlay);
    const int r = blend(blend(x, canvas.red(), p.background_dim), overlay.red(), tint);
    const int g = blend(blend(255 - x, canvas.green(), p.background_dim), overlay.green(), tint);
    const int b = blend(blend(128, canvas.blue(), p.background_dim), overlay.blue(), tint);
    return {r, g, b};
}

// vips blends in single precision; a sum that lands on a whole number may be cut one lower.
bool close(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
}

// The kept picture's colour at `at` (canvas coordinates); invalid where no piece was kept.
QColor picture_at(const GlassBackground& glass, QPoint at) {
    for (const PicturePiece& piece : glass.picture_pieces()) {
        if (piece.place.contains(at)) {
            return piece.picture.toImage().pixelColor(at - piece.place.topLeft());
        }
    }
    return {};
}

bool is_plain_inner(const RoundedFrame* panel, const StylePalette& p) {
    const QImage image = panel->backdrop().toImage();
    return image.size() == QSize(1, 1) && image.pixelColor(0, 0) == QColor(p.inner);
}

} // namespace

class TestGlassBackground : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void missing_or_broken_picture_is_silent_data();
    void missing_or_broken_picture_is_silent();
    void broken_picture_is_tried_again();
    void panels_show_their_tinted_part_data();
    void panels_show_their_tinted_part();
    void hidden_panel_is_skipped_and_overflow_is_stretched();
    void source_is_read_once_per_build();
    void small_window_is_composed_at_100_data();
    void small_window_is_composed_at_100();
    void resize_burst_gives_one_composition();
    void moved_panel_is_recomposed_a_moved_window_is_not();
    void plain_canvas_shows_the_picture();
    void a_composition_that_no_longer_fits_is_made_again();
    void a_glass_gone_while_composing_is_left_alone();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString path(const QString& name) const { return _dir->filePath(name); }
};

void TestGlassBackground::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TestGlassBackground::missing_or_broken_picture_is_silent_data() {
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("not a picture") << QByteArray("definitely not a PNG");
    QTest::newRow("truncated PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void TestGlassBackground::missing_or_broken_picture_is_silent() {
    QFETCH(QByteArray, contents);
    const QString file = path(u"background.png"_s);
    if (!contents.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(contents);
    }
    Window w(file);
    QVERIFY(w.show());
    QVERIFY(compose_now(*w.glass));
    QCOMPARE(w.glass->compositions(), 0);
    QVERIFY(w.glass->picture_pieces().empty());
    QVERIFY(static_cast<BackgroundCanvas*>(w.canvas)->pieces().empty());
    for (const RoundedFrame* panel : w.panels) {
        QVERIFY(is_plain_inner(panel, w.palette));
    }
}

void TestGlassBackground::broken_picture_is_tried_again() {
    const QString file = path(u"background.png"_s);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("garbage");
    }
    Window w(file);
    QVERIFY(w.show());
    QCOMPARE(w.glass->compositions(), 0);
    QFile::remove(file);
    QVERIFY(write_ramp(file));
    QVERIFY(compose_now(*w.glass));
    QCOMPARE(w.glass->compositions(), 1);
    QCOMPARE(w.glass->composed_size(), QSize(256, 200));
}

void TestGlassBackground::panels_show_their_tinted_part_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("premium") << u"premium"_s;
    QTest::newRow("gamer") << u"gamer"_s;
    QTest::newRow("classic") << u"classic"_s;
}

void TestGlassBackground::panels_show_their_tinted_part() {
    QFETCH(QString, style);
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    Window w(file, false, style);
    QVERIFY(w.show());
    QCOMPARE(w.window->size(), QSize(256, 200));
    QVERIFY(w.glass->compositions() >= 1);

    const StylePalette& p = w.palette;
    const std::array<double, 4> tints = {p.panel_tint, p.panel_tint + 0.04, p.panel_tint + 0.02,
                                         p.panel_tint + 0.03};
    const auto& panels_in_order = w.glass->panel_specs();
    QCOMPARE(panels_in_order.size(), std::size_t{4});
    const QStringList names = {u"header"_s, u"input"_s, u"queue"_s, u"right"_s};
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(panels_in_order[i].name, names[static_cast<qsizetype>(i)]);
        QVERIFY(qAbs(panels_in_order[i].tint - tints[i]) < 1e-12);
        const RoundedFrame* panel = w.panels[i];
        const QImage backdrop = panel->backdrop().toImage();
        QCOMPARE(backdrop.size(), panel->size());
        // Column c of the backdrop is column (panel x + c) of the window's picture.
        for (int c : {0, 37, backdrop.width() - 1}) {
            const int x = panel->x() + c;
            QVERIFY2(close(backdrop.pixelColor(c, 5), expected_glass(p, x, tints[i])),
                     qPrintable(names[static_cast<qsizetype>(i)] + u" column "_s + QString::number(c)));
        }
    }
    // The window's picture is the dimmed ramp, kept only where the panels leave it visible: in
    // the margins and under their rounded corners, not inside them.
    QVERIFY(close(picture_at(*w.glass, QPoint(200, 190)), expected_glass(p, 200, 0.0)));
    QVERIFY(close(picture_at(*w.glass, QPoint(141, 61)), expected_glass(p, 141, 0.0)));
    QVERIFY(!picture_at(*w.glass, QPoint(190, 120)).isValid());
    const QRegion hidden = w.glass->hidden_by_panels();
    QRegion kept;
    for (const PicturePiece& piece : w.glass->picture_pieces()) {
        QVERIFY(!hidden.intersects(piece.place));
        QCOMPARE(piece.picture.size(), piece.place.size());
        kept += piece.place;
    }
    QCOMPARE(kept + hidden, QRegion(0, 0, 256, 200));
    // The input panel (10, 60, 120 x 50) hides all of itself but its corners.
    QCOMPARE(hidden.intersected(QRect(35, 60, 70, 50)), QRegion(35, 60, 70, 50));
    QCOMPARE(hidden.intersected(QRect(10, 85, 120, 2)), QRegion(10, 85, 120, 2));
    QVERIFY(!hidden.intersects(QRect(10, 60, 5, 5)));
    QCOMPARE(static_cast<BackgroundCanvas*>(w.canvas)->pieces().size(), w.glass->picture_pieces().size());
}

void TestGlassBackground::hidden_panel_is_skipped_and_overflow_is_stretched() {
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    Window w(file);
    w.panels[1]->hide();
    // The action panel runs 100 px past the window's right edge: only 16 columns of picture
    // lie under it, stretched over its 116.
    w.panels[3]->setGeometry(240, 60, 116, 120);
    QVERIFY(w.show());
    QVERIFY(is_plain_inner(w.panels[1], w.palette));
    const QImage stretched = w.panels[3]->backdrop().toImage();
    QCOMPARE(stretched.size(), QSize(116, 120));
    const double tint = w.palette.panel_tint + 0.03;
    const QColor first = expected_glass(w.palette, 240, tint);
    const QColor last = expected_glass(w.palette, 255, tint);
    QVERIFY(qAbs(stretched.pixelColor(0, 50).red() - first.red()) <= 2);
    QVERIFY(qAbs(stretched.pixelColor(115, 50).red() - last.red()) <= 2);
    QVERIFY(qAbs(stretched.pixelColor(58, 50).red() - (first.red() + last.red()) / 2) <= 2);

    // Shown again, the next composition gives it its glass.
    w.panels[1]->show();
    QVERIFY(compose_now(*w.glass));
    QVERIFY(!is_plain_inner(w.panels[1], w.palette));
}

void TestGlassBackground::source_is_read_once_per_build() {
    const QString file = path(u"background.png"_s);
    QVERIFY(write_plain(file, QColor(200, 0, 0)));
    auto w = std::make_unique<Window>(file);
    QVERIFY(w->show());
    QCOMPARE(picture_at(*w->glass, QPoint(5, 5)).red(), blend(200, 5, 0.16));

    // Another picture in the file is not seen by this build, even at a new size.
    QFile::remove(file);
    QVERIFY(write_plain(file, QColor(0, 0, 200)));
    w->window->resize(300, 220);
    QVERIFY(compose_now(*w->glass));
    QCOMPARE(w->glass->composed_size(), QSize(300, 220));
    QCOMPARE(picture_at(*w->glass, QPoint(5, 5)).red(), blend(200, 5, 0.16));

    // The next build decodes it again.
    w = std::make_unique<Window>(file);
    QVERIFY(w->show());
    QCOMPARE(picture_at(*w->glass, QPoint(5, 5)).blue(), blend(200, 4, 0.16));
}

void TestGlassBackground::small_window_is_composed_at_100_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("composed");
    QTest::newRow("both small") << QSize(50, 60) << QSize(100, 100);
    QTest::newRow("low") << QSize(300, 40) << QSize(300, 100);
    QTest::newRow("narrow") << QSize(1, 120) << QSize(100, 120);
}

void TestGlassBackground::small_window_is_composed_at_100() {
    QFETCH(QSize, window);
    QFETCH(QSize, composed);
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    Window w(file);
    w.window->setMinimumSize(1, 1);
    w.window->resize(window);
    QVERIFY(compose_now(*w.glass));
    QCOMPARE(w.glass->composed_size(), composed);
}

void TestGlassBackground::resize_burst_gives_one_composition() {
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    Window w(file);
    QVERIFY(w.show());
    QVERIFY(!w.glass->update_pending());
    const int before = w.glass->compositions();

    // Other widgets inside the window change size: nothing to do.
    w.canvas->resize(250, 190);
    QCoreApplication::processEvents();
    QVERIFY(!w.glass->update_pending());
    w.canvas->resize(256, 200);

    for (int step = 1; step <= 10; ++step) {
        w.window->resize(256 + step * 7, 200 + step * 3);
        QVERIFY(w.glass->update_pending());
    }
    QCOMPARE(w.glass->compositions(), before);
    QTRY_COMPARE(w.glass->compositions(), before + 1);
    QVERIFY(!w.glass->update_pending());
    QCOMPARE(w.glass->composed_size(), QSize(326, 230));
}

void TestGlassBackground::moved_panel_is_recomposed_a_moved_window_is_not() {
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    Window w(file);
    QVERIFY(w.show());
    const int before = w.glass->compositions();
    // The window moved, the panels stayed where they were in it: nothing to compose.
    w.window->move(w.window->pos() + QPoint(30, 20));
    QVERIFY(compose_now(*w.glass));
    QCOMPARE(w.glass->compositions(), before);
    // A panel that moved inside the window asks for its backdrop, and gets the part now under it;
    // the canvas it uncovered shows the picture.
    w.panels[1]->move(60, 60);
    QVERIFY(w.glass->update_pending());
    QVERIFY(compose_now(*w.glass));
    QCOMPARE(w.glass->compositions(), before + 1);
    const double tint = w.palette.panel_tint + 0.04;
    QVERIFY(close(w.panels[1]->backdrop().toImage().pixelColor(0, 5), expected_glass(w.palette, 60, tint)));
    QVERIFY(close(picture_at(*w.glass, QPoint(40, 80)), expected_glass(w.palette, 40, 0.0)));
    // A new size is composed afresh.
    w.window->resize(250, 200);
    QVERIFY(compose_now(*w.glass));
    QCOMPARE(w.glass->compositions(), before + 2);
    QCOMPARE(w.glass->composed_size(), QSize(250, 200));
}

void TestGlassBackground::plain_canvas_shows_the_picture() {
    const QString file = path(u"background.png"_s);
    QVERIFY(write_plain(file, QColor(0, 220, 0)));
    Window w(file, true);
    QVERIFY(w.show());
    const QImage shown = w.canvas->grab(QRect(0, 0, 5, 5)).toImage();
    QVERIFY(close(shown.pixelColor(2, 2), QColor(blend(0, 5, 0.16), blend(220, 4, 0.16), blend(0, 4, 0.16))));
}

void TestGlassBackground::a_composition_that_no_longer_fits_is_made_again() {
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    Window w(file);
    QVERIFY(w.show());
    const int before = w.glass->compositions();
    // The input panel moves, and moves again while its first backdrop is being composed (the
    // result comes back through the event loop, which has not run yet).
    w.panels[1]->move(60, 60);
    w.glass->update_background_image();
    QVERIFY(w.glass->update_pending());
    w.panels[1]->move(20, 60);
    w.glass->update_background_image();
    QCOMPARE(w.glass->compositions(), before);
    // The first result is not shown: only the one cut where the panel is now.
    QVERIFY(QTest::qWaitFor([&w] { return !w.glass->update_pending(); }, 10000));
    QCOMPARE(w.glass->compositions(), before + 1);
    const double tint = w.palette.panel_tint + 0.04;
    QVERIFY(close(w.panels[1]->backdrop().toImage().pixelColor(0, 5), expected_glass(w.palette, 20, tint)));
    QVERIFY(close(picture_at(*w.glass, QPoint(12, 85)), expected_glass(w.palette, 12, 0.0))); // uncovered by the move
}

void TestGlassBackground::a_glass_gone_while_composing_is_left_alone() {
    const QString file = path(u"ramp.png"_s);
    QVERIFY(write_ramp(file));
    auto w = std::make_unique<Window>(file);
    QVERIFY(w->show());
    w->window->resize(300, 220);
    w->glass->update_background_image();
    QVERIFY(w->glass->update_pending());
    w.reset();
    // The composition ends on its worker with no one left to show it to.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestGlassBackground)
#include "test_glass_background.moc"
