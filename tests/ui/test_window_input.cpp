// What reaches the window from outside: pasted and dropped text, the keyboard, and the idle
// window's cost (the LED repaints only borders and sleeps while hidden; no timer spins idly).
#include "support/temp_home.h"

#include "base/app_paths.h"
#include "settings/translations.h"
#include "ui/window/app.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"
#include "ui/widgets/led_borders.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/style_slider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <map>
#include <memory>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

AppOptions no_engine() {
    AppOptions options;
    options.locate_engine = false;
    return options;
}

QStringList queued(const App& app) {
    QStringList urls;
    for (const LinkItem& item : app.link_items.items()) {
        urls.append(item.url);
    }
    return urls;
}

// Counts paint events per widget, and keeps the regions painted on the watched frames.
class PaintCounter : public QObject {
public:
    std::map<QObject*, int> paints;
    std::map<QObject*, QRegion> regions;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints[watched];
            regions[watched] += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

} // namespace

class TestWindowInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pasted_text_data();
    void pasted_text();
    void dropped_links_data();
    void dropped_links();
    void keyboard();
    void led_repaints_only_the_borders();
    void led_sleeps_while_hidden_or_minimised();
    void idle_window_arms_no_timer();

private:
    void show_window();
    std::unique_ptr<TempHome> _home;
    App* _app = nullptr;
};

void TestWindowInput::init() {
    _home = std::make_unique<TempHome>();
    dialog_recorder::set_recording(true); // notices are recorded, not shown modally
    set_app_edition(u"premium"_s);
    _app = new App(no_engine());
    _app->change_language(u"English"_s);
}

void TestWindowInput::cleanup() {
    delete _app;
    _app = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _home.reset();
}

void TestWindowInput::show_window() {
    _app->show();
    _app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_app));
}

void TestWindowInput::pasted_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("field"); // what the URL field holds afterwards

    const QString one = u"https://example.com/clip.html"_s;
    QTest::newRow("one link") << one << QStringList{one} << u"2 links ready"_s << QString();
    QTest::newRow("one link in a sentence") << u"Look at "_s + one + u", really"_s << QStringList{one}
                                            << u"1 link added, 3 not links"_s << QString();
    QTest::newRow("already queued")
        << u"https://a.io/queued"_s << QStringList{u"https://a.io/queued"_s} << u"That link is already queued"_s
        << QString();
    QTest::newRow("mixed list")
        << u"https://a.io/1, www.a.io/2; https://a.io/queued and https://a.io/1."_s
        << QStringList{u"https://a.io/queued"_s, u"https://a.io/1"_s, u"https://www.a.io/2"_s}
        << u"2 links added, 2 already queued, 1 not a link"_s << QString();
    // A long paste (a thousand links and more is past a line field's usual length limit) keeps
    // every link: none is cut off or lost.
    QStringList many;
    for (int i = 0; i < 1500; ++i) {
        many << u"https://media.example/watch?v="_s + QString::number(i);
    }
    QTest::newRow("a long paste keeps every link")
        << many.join(u'\n') << QStringList{u"https://a.io/queued"_s} + many << u"1500 links added"_s
        << QString();
    QTest::newRow("no link stays in the field") << u"just words"_s << QStringList{u"https://a.io/queued"_s}
                                                << u"No links"_s << u"just words"_s;
}

void TestWindowInput::pasted_text() {
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QFETCH(QString, status);
    QFETCH(QString, field);
    _app->add_url(u"https://a.io/queued"_s);
    _app->set_small_status(u"No links"_s);
    QStringList expected = links;
    if (!expected.contains(u"https://a.io/queued"_s)) {
        expected.prepend(u"https://a.io/queued"_s);
    }
    _app->set_url_text(text);
    _app->add_url_from_entry_if_valid();
    QCOMPARE(queued(*_app), expected);
    QCOMPARE(_app->w.small_status_chip->text(), status);
    QCOMPARE(_app->url_text(), field);
}

void TestWindowInput::dropped_links_data() {
    QTest::addColumn<bool>("as_urls");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("status");
    QTest::newRow("text") << false << QStringList{u"https://a.io/1"_s, u"https://www.a.io/2"_s}
                          << u"2 links added, 1 not a link"_s;
    QTest::newRow("url list") << true << QStringList{u"https://a.io/1"_s, u"https://a.io/2"_s}
                              << u"2 links added, 1 not a link"_s;
}

void TestWindowInput::dropped_links() {
    QFETCH(bool, as_urls);
    QFETCH(QStringList, links);
    QFETCH(QString, status);
    show_window();
    QMimeData data;
    if (as_urls) {
        data.setUrls({QUrl(u"https://a.io/1"_s), QUrl(u"https://a.io/2"_s), QUrl::fromLocalFile(u"/tmp/x.mp4"_s)});
    } else {
        data.setText(u"https://a.io/1 and www.a.io/2"_s);
    }
    // Dropped over the URL field, which leaves drops to the window.
    const QPoint at = _app->w.url_entry->mapTo(_app, _app->w.url_entry->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(_app, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(_app, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(queued(*_app), links);
    QCOMPARE(_app->w.small_status_chip->text(), status);
    QVERIFY(!_app->w.url_entry->acceptDrops());
}

void TestWindowInput::keyboard() {
    show_window();
    const MainWidgets& w = _app->w;
    // Tab walks the header first, then the input card, in reading order.
    QWidget* expected[] = {w.language_combo, w.style_switch, w.led_button, w.help_button, w.url_entry, w.paste_button,
                           w.add_button};
    w.language_combo->setFocus();
    for (QWidget* next : expected) {
        QTRY_COMPARE(QApplication::focusWidget(), next);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Combos and buttons take the focus from Tab only, and show it.
    QCOMPARE(w.media_combo->focusPolicy(), Qt::TabFocus);
    QVERIFY(w.media_combo->styleSheet().contains(u"QComboBox:focus"_s));
    QVERIFY(w.add_button->styleSheet().contains(u"QPushButton:focus"_s));

    // Return presses the focused button.
    _app->set_url_text(u"https://a.io/1"_s);
    w.add_button->setFocus();
    QTest::keyClick(w.add_button, Qt::Key_Return);
    QCOMPARE(queued(*_app), QStringList{u"https://a.io/1"_s});

    // Ctrl+Enter presses the big button from anywhere: a link still in the field joins first,
    // and the run starts (without an engine the links fail, and the run ends in the error state).
    _app->set_url_text(u"https://a.io/2"_s);
    w.media_combo->setFocus();
    QTest::keyClick(w.media_combo, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(queued(*_app), (QStringList{u"https://a.io/1"_s, u"https://a.io/2"_s}));
    QVERIFY(_app->is_busy());
    QTRY_COMPARE_WITH_TIMEOUT(_app->action_state(), u"error"_s, 10000);
}

void TestWindowInput::led_repaints_only_the_borders() {
    QVERIFY(_app->settings().led_effect_enabled());
    show_window();
    _app->add_url(u"https://a.io/1"_s);
    QTest::qWait(200);
    const MainWidgets& w = _app->w;
    const QList<RoundedFrame*> panels = {w.header_frame, w.input_card, w.queue_card, w.right_panel};
    PaintCounter counter;
    QList<QWidget*> leaves;
    for (RoundedFrame* panel : panels) {
        panel->installEventFilter(&counter);
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            // The controls and boxes inside the cards; layout holders are not drawn.
            if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child) ||
                qobject_cast<QComboBox*>(child) || qobject_cast<QLineEdit*>(child) ||
                qobject_cast<CanvasProgressBar*>(child) || qobject_cast<StyleSlider*>(child) ||
                qobject_cast<RoundedFrame*>(child)) {
                child->installEventFilter(&counter);
                leaves.append(child);
            }
        }
    }
    QVERIFY(leaves.size() > 20);
    // Whatever the start still had to paint (the engine notice, focus) is over by now.
    QTest::qWait(300);
    counter.paints.clear();
    counter.regions.clear();
    for (int frame = 0; frame < 5; ++frame) {
        _app->led().animate_led_borders();
        QCoreApplication::processEvents();
    }
    for (QWidget* leaf : leaves) {
        QVERIFY2(counter.paints[leaf] == 0, qPrintable(leaf->objectName() + u" repainted"_s));
    }
    for (RoundedFrame* panel : panels) {
        QVERIFY2(counter.paints[panel] > 0, qPrintable(panel->objectName()));
        QVERIFY2(counter.regions[panel].subtracted(panel->border_region(2)).isEmpty(),
                 qPrintable(panel->objectName() + u" painted inside its border"_s));
    }
    QVERIFY(_app->led().frame_pending());
}

void TestWindowInput::led_sleeps_while_hidden_or_minimised() {
    QVERIFY(!_app->led().frame_pending()); // built, not yet shown
    show_window();
    QVERIFY(_app->led().frame_pending());
    _app->showMinimized();
    QTRY_VERIFY(!_app->led().frame_pending());
    _app->showNormal();
    QTRY_VERIFY(_app->led().frame_pending());
    _app->hide();
    QVERIFY(!_app->led().frame_pending());
    const double phase = _app->led().phase();
    QTest::qWait(120);
    QCOMPARE(_app->led().phase(), phase); // no frame ran while hidden
}

void TestWindowInput::idle_window_arms_no_timer() {
    _app->toggle_led_effect(); // LED off
    QVERIFY(!_app->led().frame_pending());
    show_window();
    // Nothing is scheduled while nothing arrives.
    QTRY_VERIFY_WITH_TIMEOUT(!_app->delivery_timer_armed(), 1000);
    // A timer that re-armed itself would be armed nearly all the time.
    QTest::qWait(600);
    QVERIFY(!_app->delivery_timer_armed());
    QVERIFY(!_app->w.progress->animating());
    // A post from a worker thread wakes it, and the event is applied.
    std::thread([queue = _app->worker_queue] { queue->post(SmallStatusEvent{u"from a worker"_s}); }).join();
    QTRY_COMPARE(_app->w.small_status_chip->text(), u"from a worker"_s);
    QTRY_VERIFY(!_app->delivery_timer_armed());
}

QTEST_MAIN(TestWindowInput)
#include "test_window_input.moc"
