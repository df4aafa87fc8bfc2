/*
 * Checks the button, combo and label helpers against the colours, sizes and fonts they are given.
 * One test compares the style structs with fixed palette values; the others build a widget on a
 * grey Host and read it back. Pixels mostly come through seen(), which grabs the parent's picture
 * of the widget, and fonts and palettes are read after polishing. Tests that need hover, a layout
 * or an open list show the host first.
 */
#include "ui/styles/widget_styles.h"

#include <QAbstractItemView>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the user sees of a widget: its parent is drawn first, so transparent corners show the
// parent's grey rather than the widget's own palette.
QImage seen(QWidget* widget) {
    // The widget needs a parent, and its geometry must lie inside it, since geometry() is in the
    // parent's coordinates. The grab renders without a visible window. The result counts device
    // pixels, so the fixed coordinates in the tests match widget coordinates at a device pixel
    // ratio of 1.
    QWidget* host = widget->parentWidget();
    return host->grab(widget->geometry()).toImage();
}

// Grabs afresh on each call, so two calls around a restyle show the state before and after.
QColor pixel(QWidget* widget, int x, int y) { return seen(widget).pixelColor(x, y); }

// Owns the widgets made on it through Qt's parent link, so the raw pointers in the tests are valid
// until the Host leaves scope. Its 400x200 has room for the largest widget grabbed, 300x96. The
// mid grey differs from the fills under test, so a transparent corner cannot pass for one.
struct Host : QWidget {
    Host() {
        setAutoFillBackground(true);
        QPalette grey = palette();
        grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(grey);
        resize(400, 200);
    }
};

bool contains_colour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // rgb() compares eight-bit channels and leaves alpha out, where QColor's == also
            // compares the colour spec and the finer stored components.
            if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

// Leaves font_size and bold at their defaults; a test that needs them sets them on the returned
// look.
ButtonLook look_of(const QString& fill, const QString& hover, const QString& border, int radius,
                   const ButtonTextStyle& text) {
    ButtonLook look;
    look.fill = fill;
    look.hover = hover;
    look.border = border;
    look.radius = radius;
    look.text = text;
    return look;
}

} // namespace

class TestWidgetStyles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settings_take_their_palette_keys_data();
    void settings_take_their_palette_keys();
    void button_draws_fill_border_and_hover_data();
    void button_draws_fill_border_and_hover();
    void button_text_colour_follows_enabled_state();
    void apply_button_look_restyles_an_existing_button();
    void pill_radius_is_clamped_to_half_the_height();
    void button_without_height_keeps_the_usual_height();
    void combo_is_read_only_with_field_arrow_and_list_colours();
    void label_takes_colour_size_and_weight();
};

// The strings must keep the order in which settings_take_their_palette_keys() builds its list,
// because the two are compared index by index.
void TestWidgetStyles::settings_take_their_palette_keys_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("expected"); // filled text, soft text, disabled, then the eight combo colours
    // classic is the style where glass-button text differs from filled-button text.
    QTest::newRow("classic") << u"classic"_s
                             << QStringList{u"#ffffff"_s, u"#102033"_s, u"#536275"_s, u"#eef4fb"_s, u"#4f6680"_s,
                                            u"#465a72"_s, u"#34465c"_s, u"#0f172a"_s, u"#ffffff"_s, u"#0f172a"_s,
                                            u"#eaf1f8"_s};
    QTest::newRow("gamer") << u"gamer"_s
                           << QStringList{u"#ffffff"_s, u"#ffffff"_s, u"#9aa8d6"_s, u"#111528"_s, u"#26316a"_s,
                                          u"#281b54"_s, u"#3a2778"_s, u"#f8fafc"_s, u"#050815"_s, u"#f8fafc"_s,
                                          u"#101326"_s};
}

void TestWidgetStyles::settings_take_their_palette_keys() {
    QFETCH(QString, style);
    QFETCH(QStringList, expected);
    const StylePalette& palette = palette_for(style);
    const ButtonTextStyle filled = filled_button_style(palette);
    const ButtonTextStyle soft = soft_button_style(palette);
    const ComboStyle combo = combo_style(palette);
    const QStringList actual = {filled.text_color,     soft.text_color,        soft.disabled_text_color,
                                combo.fg_color,        combo.border_color,     combo.button_color,
                                combo.button_hover_color, combo.text_color,    combo.dropdown_fg_color,
                                combo.dropdown_text_color, combo.dropdown_hover_color};
    QCOMPARE(actual, expected);
    // The rows list the disabled colour once, taken from the soft style, so the filled style is
    // tied to it here.
    QCOMPARE(filled.disabled_text_color, soft.disabled_text_color);
}

// The edge is read at (0, 21), halfway down the left side of a 92x42 button, and the inside at (4,
// 4), clear of a one-pixel border. Without a border the fill runs to the edge, so both colours are
// equal. Hovering changes the inside and leaves the border alone.
void TestWidgetStyles::button_draws_fill_border_and_hover_data() {
    QTest::addColumn<QString>("border");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("edge_colour");
    QTest::addColumn<QString>("inside_colour");
    QTest::newRow("no border") << QString() << false << u"#1d4ed8"_s << u"#1d4ed8"_s;
    QTest::newRow("one-pixel border") << u"#f1d38a"_s << false << u"#f1d38a"_s << u"#1d4ed8"_s;
    QTest::newRow("hovered") << u"#f1d38a"_s << true << u"#f1d38a"_s << u"#1e40af"_s;
}

void TestWidgetStyles::button_draws_fill_border_and_hover() {
    QFETCH(QString, border);
    QFETCH(bool, hovered);
    QFETCH(QString, edge_colour);
    QFETCH(QString, inside_colour);
    Host host;
    // Square corners so the edge pixel is the border itself, not an antialiased corner.
    QPushButton* button = make_button(&host, u"Go"_s,
                                      look_of(u"#1d4ed8"_s, u"#1e40af"_s, border, 0,
                                              filled_button_style(palette_for(u"classic"_s))),
                                      92, 42);
    QCOMPARE(button->size(), QSize(92, 42));
    if (hovered) {
        // Hover needs a window that is really on screen; the other two rows are grabbed without
        // showing anything.
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        button->clearFocus(); // the focus ring would cover the border
        QTest::mouseMove(button, QPoint(46, 21));
        // The move reaches the button through the event loop, so the state is polled rather than
        // read once.
        QTRY_VERIFY(button->underMouse());
    }
    QCOMPARE(pixel(button, 0, 21).name(), edge_colour);
    QCOMPARE(pixel(button, 4, 4).name(), inside_colour);
}

void TestWidgetStyles::button_text_colour_follows_enabled_state() {
    Host host;
    // Black fill with pure red and pure green text: either colour in the image can come from the
    // text alone. The text pair is the enabled colour followed by the disabled one.
    ButtonLook look = look_of(u"#000000"_s, u"#000000"_s, QString(), 0, {u"#ff0000"_s, u"#00ff00"_s});
    // Large, bold letters give strokes wide enough to hold fully covered pixels. Thin antialiased
    // text might contain blends only, and contains_colour() wants an exact match.
    look.font_size = 24;
    look.bold = true;
    QPushButton* button = make_button(&host, u"WWW"_s, look, 120, 40);
    // Style sheet fonts take effect when a widget is polished, normally at its first show. This
    // button is not shown, so font() could still give the inherited font.
    button->ensurePolished();
    QCOMPARE(button->font().pixelSize(), 24);
    QVERIFY(button->font().bold());
    QImage enabled = seen(button);
    QVERIFY(contains_colour(enabled, QColor(u"#ff0000"_s)));
    QVERIFY(!contains_colour(enabled, QColor(u"#00ff00"_s)));
    button->setEnabled(false);
    QImage disabled = seen(button);
    QVERIFY(contains_colour(disabled, QColor(u"#00ff00"_s)));
    QVERIFY(!contains_colour(disabled, QColor(u"#ff0000"_s)));
    // A disabled button keeps its fill; only the text changes.
    QCOMPARE(disabled.pixelColor(2, 2).name(), u"#000000"_s);
}

void TestWidgetStyles::apply_button_look_restyles_an_existing_button() {
    const StylePalette& palette = palette_for(u"premium"_s);
    Host host;
    QPushButton* big = make_button(&host, u"Add link"_s,
                                   look_of(palette.secondary, palette.secondary_hover, palette.glass_highlight, 16,
                                           filled_button_style(palette)),
                                   0, 96);
    // The width was passed as 0, so the test picks one itself. The probe at (150, 20) is then
    // halfway across, below the rounded top edge and above the text centred near y 48.
    big->resize(300, 96);
    QCOMPARE(pixel(big, 150, 20).name(), palette.secondary);
    apply_button_look(big, look_of(palette.accent, palette.accent_hover, palette.glass_highlight, 16,
                                   {palette.button_text_dark, palette.disabled_text}));
    QCOMPARE(pixel(big, 150, 20).name(), palette.accent);
    // A new look replaces colours and leaves the height from make_button() in place.
    QCOMPARE(big->height(), 96);
}

// A radius of 999 asks for a full pill and is cut to half the height: 30 gives 15 for the button,
// 20 gives 10 for the combo.
void TestWidgetStyles::pill_radius_is_clamped_to_half_the_height() {
    Host host;
    QPushButton* pill = make_button(&host, u"X"_s, look_of(u"#ff0000"_s, u"#ff0000"_s, QString(), 999, {}), 120, 30);
    QVERIFY2(pill->styleSheet().contains(u"border-radius: 15px"_s), qPrintable(pill->styleSheet()));
    const QImage image = seen(pill);
    // Round ends: the corner is outside the shape, the middle of the left end inside it.
    QVERIFY(image.pixelColor(0, 0).name() != u"#ff0000"_s);
    // The left end is an arc of radius 15 around (15, 15). This point is 13 from the centre and so
    // inside, while the corner (0, 0) is about 21 away. The next point, (60, 1), lies on the
    // straight top edge.
    QCOMPARE(image.pixelColor(2, 15).name(), u"#ff0000"_s);
    QCOMPARE(image.pixelColor(60, 1).name(), u"#ff0000"_s);

    QComboBox* combo = make_combo(&host, {u"a"_s}, combo_style(palette_for(u"gamer"_s)), 999, 100, 20);
    QVERIFY2(combo->styleSheet().contains(u"border-radius: 10px"_s), qPrintable(combo->styleSheet()));
}

// With no height argument the layout decides it, so the sizes are read after the window is
// exposed. The width stays at 110 although the column is far wider. The height has just a lower
// bound, since the exact value depends on font and platform.
void TestWidgetStyles::button_without_height_keeps_the_usual_height() {
    Host host;
    auto* column = new QVBoxLayout(&host);
    QPushButton* failed =
        make_button(&host, u"Failed links"_s, look_of(u"#dc2626"_s, u"#b91c1c"_s, QString(), 12, {}), 110);
    column->addWidget(failed);
    // Takes up the spare height of the 200-pixel host, so a tall button here would not be the
    // layout's doing.
    column->addStretch(1);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(failed->width(), 110);
    QVERIFY2(failed->height() >= 28, qPrintable(QString::number(failed->height())));
}

// A radius of 0 keeps the corners square, so probes close to the edge hit flat colour. On the
// 160x36 field, (0, 18) is the left border at half height, (3, 3) the field's fill, and (157, 3)
// the arrow button at the right end.
void TestWidgetStyles::combo_is_read_only_with_field_arrow_and_list_colours() {
    const StylePalette& palette = palette_for(u"classic"_s);
    Host host;
    const QStringList values = {u"mp4"_s, u"mp3"_s, u"jpeg"_s};
    QComboBox* combo = make_combo(&host, values, combo_style(palette), 0, 160, 36);
    QVERIFY(!combo->isEditable());
    QCOMPARE(combo->count(), 3);
    // Nothing was selected, so the first value is current; the popup check below relies on that
    // entry being the top row.
    QCOMPARE(combo->currentText(), u"mp4"_s);
    QCOMPARE(combo->size(), QSize(160, 36));

    const QImage field = seen(combo);
    QCOMPARE(field.pixelColor(0, 18).name(), palette.border);
    QCOMPARE(field.pixelColor(3, 3).name(), palette.inner_alt);
    QCOMPARE(field.pixelColor(157, 3).name(), palette.secondary);

    // The open drop-down list: inner fill, entry text, hovered entry in panel_soft.
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // The open list lives in a popup window of its own, so it is grabbed directly and not through
    // the host.
    const QImage popup = list->grab().toImage();
    QVERIFY(!popup.isNull());
    // Three pixels from the right edge is past these short texts, so the row's background is read.
    // The top row is highlighted as the current entry; the bottom of the list shows the plain
    // fill.
    QCOMPARE(popup.pixelColor(popup.width() - 3, 2).name(), palette.panel_soft); // current entry
    QCOMPARE(popup.pixelColor(popup.width() - 3, popup.height() - 2).name(), palette.inner);
    QVERIFY(contains_colour(popup, QColor(palette.entry_text)));
    combo->hidePopup();
}

void TestWidgetStyles::label_takes_colour_size_and_weight() {
    Host host;
    QLabel* plain = make_label(&host, u"Links"_s, u"#c7d2fe"_s);
    QLabel* heading = make_label(&host, u"Prepared links"_s, u"#f8fafc"_s, 18, true);
    // The labels are not shown, so polishing is forced; until then font() and palette() may not
    // reflect a style sheet.
    plain->ensurePolished();
    heading->ensurePolished();
    QCOMPARE(heading->font().pixelSize(), 18);
    QVERIFY(heading->font().bold());
    QVERIFY(!plain->font().bold());
    // With no size or weight given, the label has to keep the host's font unchanged, not a default
    // of its own.
    QCOMPARE(plain->font(), host.font());
    QCOMPARE(plain->palette().color(QPalette::WindowText).name(), u"#c7d2fe"_s);
    QCOMPARE(heading->palette().color(QPalette::WindowText).name(), u"#f8fafc"_s);
}

QTEST_MAIN(TestWidgetStyles)
#include "test_widget_styles.moc"
