// The main window driven as a user (and the workers) would: events through the pump, the queue
// operations, the big button, busy mode, keys, and the rebuild on a change of language or style.
#include "support/temp_home.h"

#include "base/activity_log.h"
#include "base/app_paths.h"
#include "settings/config_store.h"
#include "engine/error_hints.h"
#include "looks/window_fit.h"
#include "ui/window/app.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"
#include "ui/widgets/led_borders.h"
#include "ui/window/screen_fit.h"
#include "queue/queue_list_model.h"
#include "ui/queue_list/queue_list_view.h"
#include "ui/queue_list/queue_row_delegate.h"
#include "ui/widgets/style_slider.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A window built with these options gets no analysis results of its own, so the results a test
// sees are the ones it posts to worker_queue itself.
AppOptions no_engine() {
    AppOptions options;
    options.locate_engine = false; // engine unavailable: no analyses, every download attempt fails
    return options;
}

// Lets queued row rebuilds run and the rows they replaced go.
void flush_deletes() {
    // The order matters. The first call runs the queued work that may replace rows and ask for old
    // objects to be deleted. Objects given to deleteLater() are not freed by a plain
    // processEvents() at this level, so the second call delivers those deletions explicitly; its
    // nullptr means for all receivers.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What each row of the list shows, in order.
QList<RowModel> rows(App& app) {
    // Without this the model could still hold the state from before a queued rebuild, and the test
    // would compare outdated rows.
    flush_deletes();
    QList<RowModel> out;
    QAbstractItemModel* model = app.w.queue_scroll->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        // The whole row travels as one value under RowRole. A variant of another type would give a
        // default RowModel here rather than an error, so a mismatch shows up in the comparisons of
        // the caller.
        out.append(model->index(i, 0).data(QueueListModel::RowRole).value<RowModel>());
    }
    return out;
}

// Clicks the middle of a part of the row at `position`, as the user would.
void click_row_part(App& app, int position, QRect QueueRowGeometry::*part) {
    // `part` is a pointer to a member of QueueRowGeometry, such as &QueueRowGeometry::remove, so
    // one helper can reach each rectangle of a row. The parts have no widget to look up; their
    // place is computed by the row delegate from the row's rectangle, its data and the view's
    // font.
    QueueListView* view = app.w.queue_scroll;
    const QModelIndex index = view->model()->index(position, 0);
    // Scroll before measuring: visualRect() is in viewport coordinates, and a row out of view
    // would give a point the click cannot hit.
    view->scrollTo(index);
    const QueueRowGeometry geometry = view->row_delegate()->geometry(
        view->visualRect(index), index.data(QueueListModel::RowRole).value<RowModel>(), view->font());
    // The click goes to the viewport, not to the view, because the rectangles above are relative
    // to the viewport and a scroll area receives its mouse events there.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, (geometry.*part).center());
}

// Reads the settings back from disk instead of asking the running window, so a check on the result
// shows that the change was really written. A missing file gives an empty record.
ConfigRecord saved_config(const TempHome& home) {
    QFile file(home.config_dir() + u"/config.json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ConfigRecord::parse(file.readAll().toStdString());
}

} // namespace

// Each test gets a new window on an empty home. Most window changes are driven by posting events
// to worker_queue and then calling process_queue() directly, so the test decides when they are
// applied. Texts are expected in Spanish until a test changes the language.
class TestAppWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void window_frame_and_named_controls();
    void progress_events_data();
    void progress_events();
    void one_pass_applies_everything_and_updates_rows_in_place();
    void stale_analysis_results_are_dropped();
    void adding_links_data();
    void adding_links();
    void removing_and_clearing();
    void big_button_in_each_state();
    void busy_mode_locks_controls_and_refuses_switches();
    void escape_and_ctrl_v();
    void switches_keep_queue_and_settings();
    void removing_the_last_links_leaves_a_window_that_agrees();
    void led_toggle_saves_and_restyles();
    void failed_links_notice();
    void engine_missing_notice_once();
    void rebuilds_do_not_leak();
    void folder_chooser();
    void global_format_change();

private:
    // The window writes its settings below this folder, so the folder has to be created before the
    // window and outlive it.
    std::unique_ptr<TempHome> _home;
    App* _app = nullptr;
};

// The edition and the dialog recorder are shared by the whole process, so they are set again for
// each test. A test that ends in the classic or another style would otherwise decide how the next
// window looks, and notices recorded earlier would spoil the counts.
void TestAppWindow::init() {
    _home = std::make_unique<TempHome>();
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
    dialog_recorder::set_suppress_open_folder(true);
    _app = new App(no_engine());
}

// The window goes first, then the objects it left for deferred deletion, and the home folder last,
// since closing the window may still write into it.
void TestAppWindow::cleanup() {
    delete _app;
    _app = nullptr;
    flush_deletes();
    _home.reset();
}

void TestAppWindow::window_frame_and_named_controls() {
    QCOMPARE(_app->windowTitle(), u"Orlume Quillmere 0.8.10"_s);
    // 1240 x 880 and at least 1120 x 820, lowered to what the (small) test screen can show.
    const WindowSizes fitted = fit_window_sizes(QSize(1240, 880), QSize(1120, 820), ScreenFit::room_for(_app));
    // The expected sizes come from the same fitting function with the room of the current screen,
    // so the check holds on a large desktop as well as on a small virtual display.
    QCOMPARE(_app->size(), fitted.size);
    QCOMPARE(_app->minimumSize(), fitted.minimum);
    for (const char* name : {"bg_canvas", "header_frame", "subtitle_label", "language_combo", "style_switch", "led_button",
                             "help_button", "input_card", "url_entry", "paste_button", "add_button", "clear_button",
                             "failed_button", "clear_queue_button", "queue_card", "queue_scroll", "details_toggle",
                             "log_toggle", "result_card", "info_box", "right_panel", "big_action_button", "progress",
                             "folder_button", "open_folder_button", "media_combo", "quality_combo", "cookies_combo",
                             "log_card", "log_box"}) {
        // The lookup is by object name, which other code and tests rely on; the third argument
        // prints the name that was not found.
        QVERIFY2(_app->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
    }
    // The result and log cards exist but stay out of sight.
    QVERIFY(_app->w.result_card->isHidden() || _app->w.result_card->parentWidget()->isHidden());
    // isHidden() is the flag set by an explicit hide. The opposite of isVisible() would prove
    // nothing here, because this window is never shown and so none of its widgets is visible. The
    // parent is accepted too, since hiding a container keeps its card out of sight.
    QVERIFY(_app->w.log_card->isHidden() || _app->w.log_card->parentWidget()->isHidden());
    QCOMPARE(_app->w.info_box->toPlainText(), translate(u"es"_s, u"active_result_empty"_s));
    // Settings combos show the stored values themselves.
    QCOMPARE(_app->w.cookies_combo->currentText(), u"auto"_s);
    QCOMPARE(_app->w.big_action_button->text(), u"Añadir enlace"_s);
    // No header picture next to the test program: the "DL" letters stand in.
    auto* dl = _app->findChild<QLabel*>(u"header_dl"_s);
    QVERIFY(dl != nullptr);
    QCOMPARE(dl->text(), u"DL"_s);
}

void TestAppWindow::progress_events_data() {
    // An invalid QVariant stands for a report that carries no percent, which is how a download of
    // unknown size is announced.
    QTest::addColumn<QVariant>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("mode");
    // The text is rounded half to even but the bar keeps the exact value: 48.5 is shown as 48%
    // while the bar stands at 0.485. The next row, 49.5, goes up to 50% by the same rule.
    QTest::newRow("half down to even") << QVariant(48.5) << u"48%"_s << 0.485 << u"determinate"_s;
    QTest::newRow("half up to even") << QVariant(49.5) << u"50%"_s << 0.495 << u"determinate"_s;
    // The clamp applies to both outputs, so 250 gives the text 100% and a bar at 1.0, and -3 gives
    // 0% and 0.0.
    QTest::newRow("above 100 clamps") << QVariant(250.0) << u"100%"_s << 1.0 << u"determinate"_s;
    QTest::newRow("below 0 clamps") << QVariant(-3.0) << u"0%"_s << 0.0 << u"determinate"_s;
    QTest::newRow("unknown size slides") << QVariant() << u"..."_s << 0.0 << u"indeterminate"_s;
}

void TestAppWindow::progress_events() {
    QFETCH(QVariant, percent);
    QFETCH(QString, text);
    QFETCH(double, fraction);
    QFETCH(QString, mode);
    ProgressEvent event;
    // When the row has no percent the field keeps its unset default; writing 0 instead would test
    // a known size at its start.
    if (percent.isValid()) {
        event.percent = percent.toDouble();
    }
    _app->worker_queue->post(event);
    _app->process_queue();
    QCOMPARE(_app->w.progress->text(), text);
    QCOMPARE(_app->w.progress->mode(), mode);
    // The fraction is derived by floating-point arithmetic, so it is compared with a tolerance and
    // not for equality.
    QVERIFY(qAbs(_app->w.progress->value() - fraction) < 1e-9);
    QCOMPARE(_app->w.progress->animating(), mode == u"indeterminate");
    // A numeric report stops the sliding block again.
    _app->worker_queue->post(ProgressEvent{10.0});
    // This matters for the last data row, where the block was sliding; in the other rows the bar
    // was already still.
    _app->process_queue();
    QVERIFY(!_app->w.progress->animating());
}

void TestAppWindow::one_pass_applies_everything_and_updates_rows_in_place() {
    for (int i = 0; i < 3; ++i) {
        _app->add_url(u"https://example.com/v/"_s + QString::number(i));
    }
    _app->process_queue(); // the lines that say so
    _app->refresh_queue_ui();
    // Taken after the refresh, so the rebuilds caused by adding the three links are not counted
    // against the pass under test.
    const int before = _app->queue_rebuilds();
    QAbstractItemModel* model = _app->w.queue_scroll->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    for (int n = 0; n < 300; ++n) {
        // Updates go round the three links, and the status follows the parity of n. The same link
        // comes back at n + 3, which has the other parity, so each update is a real change. Link 0
        // is last touched at n = 297, which is odd, and ends as downloading.
        _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(n % 3)->id, n % 2 ? link_status::downloading : link_status::analyzing, {}, {}, {}});
    }
    _app->worker_queue->post(LogEvent{make_log_line(u"Falló con sin cookies: boom"_s, QTime(1, 2, 3))});
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(1)->id, link_status::error, std::nullopt, std::nullopt, u"boom"_s});
    _app->worker_queue->post(QueueRowUpdate{LinkId{999}, link_status::completed, {}, {}, {}}); // no such link: sets nothing
    _app->process_queue();
    // Each update redraws its own row; nothing rebuilds the list.
    QCOMPARE(_app->queue_rebuilds(), before);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(inserted.size(), 0);
    // 300 updates from the loop plus the one that sets the error make 301. The update for the
    // unknown id adds none, and the updates are not merged into fewer signals.
    QCOMPARE(changed.size(), 301);
    for (const QList<QVariant>& signal : changed) {
        // Equal first and last indexes mean the signal covers a single row, so a change to one
        // link does not repaint its neighbours.
        QCOMPARE(signal[0].toModelIndex(), signal[1].toModelIndex());
    }
    QVERIFY(_app->worker_queue->empty());
    // The error was posted after the loop, whose last update for this link (n = 298) said
    // analyzing. Events are applied in the order they were posted, so the error is what remains.
    QCOMPARE(_app->link_items.at(1)->status, link_status::error);
    QCOMPARE(_app->link_items.at(1)->error, std::optional<QString>(u"boom"_s));
    QCOMPARE(_app->link_items.at(0)->status, link_status::downloading);
    QVERIFY(_app->w.log_box->toPlainText().endsWith(u"\n[01:02:03] Falló con sin cookies: boom\n"_s));
    // The failed row now has its retry button.
    const auto list = rows(*_app);
    QCOMPARE(list.size(), 3);
    QVERIFY(list[1].has_button());
    QVERIFY(!list[0].has_button());
}

void TestAppWindow::stale_analysis_results_are_dropped() {
    _app->add_url(u"https://a.example/1"_s);
    _app->add_url(u"https://a.example/2"_s);
    _app->add_url(u"https://a.example/3"_s);
    // The ids are taken before the removal, since positions shift afterwards while an id keeps
    // naming the same link.
    const LinkId first = _app->link_items.at(0)->id;
    const LinkId second = _app->link_items.at(1)->id;
    _app->remove_url_at(0);
    // Both results share this title, so the title alone could not tell them apart. The quality
    // lists differ, and the longer one identifies the second link's result.
    auto info = std::make_shared<MediaInfo>(MediaInfo{{"title", "Second"}});
    // The removed link's results touch nothing; the second link's lands on it, now first.
    _app->worker_queue->post(QualitiesReady{first, u"https://a.example/1"_s, info, std::nullopt, {u"default"_s}, std::nullopt, std::nullopt, nullptr, false});
    _app->worker_queue->post(QualitiesError{first, u"https://a.example/1"_s, u"gone"_s, false});
    _app->worker_queue->post(QualitiesReady{second, u"https://a.example/2"_s, info, std::nullopt, {u"default"_s, u"best"_s}, std::nullopt, std::nullopt, nullptr, false});
    _app->process_queue();
    // Position 1 now holds the third link. A result matched by the old position of the second link
    // would have landed here.
    QVERIFY(!_app->link_items.at(1)->title.has_value());
    QCOMPARE(_app->link_items.at(0)->title, std::optional<QString>(u"Second"_s));
    QCOMPARE(_app->link_items.at(0)->qualities, QStringList({u"default"_s, u"best"_s}));
    // The failure of a removed link is not logged either, so the user reads nothing about a link
    // that is no longer in the list.
    QVERIFY(!_app->w.log_box->toPlainText().contains(u"gone"_s));
}

void TestAppWindow::adding_links_data() {
    // The entries are submitted one after another into the same window; the other columns describe
    // the state after the last one.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("left_in_entry");
    QTest::addColumn<QString>("small_status");
    QTest::newRow("trimmed, capital scheme kept")
        << QStringList{u"  HTTPS://Example.com/A  "_s} << QStringList{u"HTTPS://Example.com/A"_s} << QString()
        << u"1 enlace preparado"_s;
    // The refused duplicate still empties the field, unlike the invalid text in the next row,
    // which stays so that it can be corrected.
    QTest::newRow("duplicate refused, entry emptied")
        << QStringList{u"https://x.example/v"_s, u"https://x.example/v"_s} << QStringList{u"https://x.example/v"_s}
        << QString() << u"Ese enlace ya está en cola"_s;
    QTest::newRow("plain words stay") << QStringList{u"hola mundo"_s} << QStringList{} << u"hola mundo"_s
                                      << u"URL no válida"_s;
    // The text holds three links, the first and last being the same: two are queued and the repeat
    // is counted as already queued, which gives the 2 and the 1 in the status.
    QTest::newRow("several links at once, each on its own")
        << QStringList{u"https://a.example/1 https://a.example/2\nhttps://a.example/1"_s}
        << QStringList{u"https://a.example/1"_s, u"https://a.example/2"_s} << QString()
        << u"2 enlaces añadidos, 1 ya en cola"_s;
}

void TestAppWindow::adding_links() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, queued);
    QFETCH(QString, left_in_entry);
    QFETCH(QString, small_status);
    for (const QString& entry : entries) {
        _app->set_url_text(entry);
        // Return in the field is the path under test, so the link passes through the window's own
        // key handling and not through a direct call to add_url().
        QTest::keyClick(_app->w.url_entry, Qt::Key_Return);
    }
    QStringList urls;
    for (const auto& item : _app->link_items.items()) {
        urls << item.url;
    }
    QCOMPARE(urls, queued);
    QCOMPARE(_app->w.url_entry->text(), left_in_entry);
    QCOMPARE(_app->w.small_status_chip->text(), small_status);
    QCOMPARE(_app->action_state(), queued.isEmpty() ? u"idle"_s : u"ready"_s);
}

void TestAppWindow::removing_and_clearing() {
    _app->add_url(u"https://a.example/1"_s);
    _app->add_url(u"https://a.example/2"_s);
    QCOMPARE(_app->w.queue_count_label->text(), u"2 enlaces preparados"_s);
    QCOMPARE(_app->w.big_action_button->text(), u"Descargar 2 enlaces"_s);
    // The click below needs real row rectangles, which exist once the window is laid out and on
    // screen.
    _app->show();
    QVERIFY(QTest::qWaitForWindowExposed(_app));
    QCOMPARE(rows(*_app).size(), 2);
    click_row_part(*_app, 0, &QueueRowGeometry::remove);
    flush_deletes();
    QCOMPARE(_app->link_items.size(), 1);
    QCOMPARE(_app->link_items.at(0)->url, u"https://a.example/2"_s);
    QCOMPARE(_app->action_state(), u"ready"_s);
    QCOMPARE(rows(*_app).size(), 1);
    // The remaining link was number 2 and is renumbered to 1, because the number shown is the
    // position in the list.
    QCOMPARE(rows(*_app)[0].number_text, u"1"_s);
    QVERIFY(!_app->w.queue_scroll->empty_label()->isVisibleTo(_app->w.queue_scroll));
    _app->remove_url_at(5); // stale position: ignored
    QCOMPARE(_app->link_items.size(), 1);
    // Puts the bar at 100% first, so that the 0% after clearing is a reset and not merely the
    // starting value.
    played_queue::report(*_app, ProgressEvent{100.0});
    QCOMPARE(_app->w.progress->text(), u"100%"_s);
    _app->clear_queue();
    QVERIFY(_app->link_items.empty());
    QCOMPARE(_app->action_state(), u"idle"_s);
    QCOMPARE(_app->w.progress->text(), u"0%"_s);
    QCOMPARE(_app->w.small_status_chip->text(), u"Sin enlaces"_s);
    QVERIFY(rows(*_app).isEmpty());
    auto* empty = _app->findChild<QLabel*>(u"queue_empty_label"_s);
    QVERIFY(empty != nullptr);
    // isVisibleTo() asks whether the label would be seen if the list is, which leaves the state of
    // the window itself out of the check.
    QVERIFY(empty->isVisibleTo(_app->w.queue_scroll));
    QCOMPARE(empty->text(), translate(u"es"_s, u"queue_empty"_s));
}

void TestAppWindow::big_button_in_each_state() {
    // idle: adds the entry's link.
    _app->set_url_text(u"https://a.example/1"_s);
    _app->w.big_action_button->click();
    QCOMPARE(_app->link_items.size(), 1);
    QCOMPARE(_app->action_state(), u"ready"_s);
    // ready: starts a run; the engine is missing, so the link fails and the run ends in error.
    _app->w.big_action_button->click();
    // The busy state and the new button text are in place as soon as click() returns, before any
    // worker event has been pumped.
    QVERIFY(_app->is_busy());
    QCOMPARE(_app->action_state(), u"downloading"_s);
    QCOMPARE(_app->w.big_action_button->text(), u"Detener"_s);
    // The macro evaluates the whole expression on each try, so the comma makes it pump the waiting
    // events first and then test. Without the pump the event that ends the run might not be
    // applied yet.
    QTRY_VERIFY_WITH_TIMEOUT((_app->process_queue(), !_app->is_busy()), 10000);
    QCOMPARE(_app->action_state(), u"error"_s);
    QCOMPARE(_app->link_items.at(0)->status, link_status::error);
    QVERIFY(_app->w.log_box->toPlainText().contains(u"ERROR ENLACE 1: https://a.example/1 | "_s));
    // downloaded: the button opens the folder.
    played_queue::report_status(*_app, 0, link_status::completed);
    // The state is forced back to ready while the only link is completed. The click then finds
    // nothing to start and settles on downloaded without a run.
    _app->set_action_state(u"ready"_s);
    _app->w.big_action_button->click(); // nothing left to download
    QCOMPARE(_app->action_state(), u"downloaded"_s);
    // Earlier steps may have recorded other dialogs; clearing them ties the entry checked below to
    // this click.
    dialog_recorder::clear_opened();
    _app->w.big_action_button->click();
    QVERIFY(!dialog_recorder::opened().empty());
    QCOMPARE(dialog_recorder::opened().back().kind, u"open_folder"_s);
}

void TestAppWindow::busy_mode_locks_controls_and_refuses_switches() {
    // The window from init() is replaced by one with the options for played runs. It is deleted
    // first, and cleanup() then deletes the new one through the same pointer.
    delete _app;
    _app = new App(played_queue::options());
    _app->add_url(u"https://a.example/1"_s);
    // Set before the run starts, so that the end of the run can be checked against a format whose
    // quality box must stay disabled.
    _app->settings().set_media_mode(u"jpeg"_s);
    played_queue::start_run(*_app);
    for (QWidget* widget : std::initializer_list<QWidget*>{_app->w.paste_button, _app->w.add_button, _app->w.clear_button,
                                                           _app->w.clear_queue_button, _app->w.failed_button,
                                                           _app->w.media_combo, _app->w.quality_combo,
                                                           _app->w.cookies_combo}) {
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    }
    // The folder button and the link field are the exceptions: they stay usable during a run.
    QVERIFY(_app->w.folder_button->isEnabled());
    QVERIFY(_app->w.url_entry->isEnabled());
    const auto list = rows(*_app);
    QVERIFY(!list[0].controls_enabled);
    // The editable flag is what lets a row open its format editor, so the model has to withdraw it
    // as well as the row's look.
    QVERIFY(!(_app->w.queue_scroll->model()->index(0, 0).flags() & Qt::ItemIsEditable));
    _app->remove_url_at(0);
    _app->clear_queue();
    // Both calls above were made directly, past the disabled buttons, so the refusal has to be in
    // the operations themselves.
    QCOMPARE(_app->link_items.size(), 1);

    dialog_recorder::clear_opened();
    _app->change_language(u"English"_s);
    QCOMPARE(_app->settings().language_mode(), u"es"_s);
    // The combo has to show the language still in force, not the one that was refused.
    QCOMPARE(_app->w.language_combo->currentText(), u"Español"_s);
    _app->change_visual_style(u"Gamer"_s);
    QCOMPARE(_app->settings().visual_style_mode(), u"premium"_s);
    // One notice for each refused switch, the language and the style.
    QCOMPARE(int(dialog_recorder::opened().size()), 2);
    QCOMPARE(dialog_recorder::opened().front().text, translate(u"es"_s, u"style_busy"_s));

    played_queue::end_run(*_app);
    // Unlocking does not simply enable everything: with jpeg the quality box stays disabled while
    // the media box comes back.
    QVERIFY(!_app->w.quality_combo->isEnabled()); // jpeg has no quality to choose
    QVERIFY(_app->w.media_combo->isEnabled());
}

void TestAppWindow::escape_and_ctrl_v() {
    _app->show();
    _app->activateWindow();
    // Keyboard focus is given to widgets of the active window, so the key events below need it to
    // be active first.
    QVERIFY(QTest::qWaitForWindowActive(_app));
    _app->set_url_text(u"algo"_s);
    // The focus is deliberately away from the link field: Escape has to clear that field from
    // elsewhere in the window too.
    _app->w.cookies_combo->setFocus();
    QTest::keyClick(_app->w.cookies_combo, Qt::Key_Escape);
    QCOMPARE(_app->w.url_entry->text(), QString());
    QCOMPARE(_app->w.small_status_chip->text(), u"Campo URL limpiado"_s);

    QApplication::clipboard()->setText(u"  https://paste.example/v \n"_s);
    _app->w.url_entry->setFocus();
    QTest::keyClick(_app->w.url_entry, Qt::Key_V, Qt::ControlModifier);
    // The link is queued a moment after the paste and not inside the key event, so the check has
    // to wait for it.
    QTRY_COMPARE(_app->link_items.size(), 1);
    QCOMPARE(_app->link_items.at(0)->url, u"https://paste.example/v"_s);
    QCOMPARE(_app->w.url_entry->text(), QString());

    // Text that is not a link stays in the field and nothing is queued.
    QApplication::clipboard()->setText(u"  no es un enlace "_s);
    _app->paste_url();
    // The surrounding spaces are trimmed even though the text is not a link.
    QCOMPARE(_app->w.url_entry->text(), u"no es un enlace"_s);
    _app->add_url_from_entry_if_valid(); // what the paste schedules
    QCOMPARE(_app->w.url_entry->text(), u"no es un enlace"_s);
    QCOMPARE(_app->link_items.size(), 1);
}

void TestAppWindow::switches_keep_queue_and_settings() {
    _app->add_url(u"https://a.example/1"_s);
    _app->add_url(u"https://a.example/2"_s);
    // The choice belongs to this one link; it has to survive both rebuilds below, where it is read
    // back from the row and from the link's media value.
    _app->set_item_quality(1, u"MP3 - Audio"_s);
    played_queue::report_status(*_app, 0, link_status::error);
    _app->log(u"antes del cambio"_s);
    _app->process_queue();
    QVERIFY(!_app->w.log_box->toPlainText().isEmpty());

    _app->change_language(u"English"_s);
    QCOMPARE(_app->settings().language_mode(), u"en"_s);
    QCOMPARE(_app->w.language_combo->currentText(), u"English"_s);
    QCOMPARE(_app->w.language_combo->currentText(), u"English"_s);
    QCOMPARE(_app->w.queue_count_label->text(), u"2 links ready"_s);
    // The rebuilt window says what the queue holds.
    QCOMPARE(_app->w.small_status_chip->text(), u"2 links ready"_s);
    QCOMPARE(_app->w.big_action_button->text(), u"Download 2 links"_s);
    // The log box belongs to the rebuilt window and starts empty; the line logged before the
    // switch is not copied into it.
    QCOMPARE(_app->w.log_box->toPlainText(), QString());
    QCOMPARE(_app->w.info_box->toPlainText(), translate(u"en"_s, u"active_result_empty"_s));
    QCOMPARE(QString::fromStdString(saved_config(*_home)["language"].get<std::string>()), u"en"_s);
    auto list = rows(*_app);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[1].combo_current, u"MP3 - Audio"_s);
    // The failed link keeps its error status through the rebuild, so its retry button is there
    // again.
    QVERIFY(list[0].has_button());

    _app->change_visual_style(u"Classic"_s);
    QCOMPARE(app_edition(), u"classic"_s);
    // Checked besides the stored name, because the window paints from its own copy of the palette,
    // which has to be exchanged too.
    QCOMPARE(_app->style.panel, palette_for(u"classic"_s).panel);
    QCOMPARE(_app->windowTitle(), u"Orlume Quillmere 0.8.10"_s);
    QCOMPARE(QString::fromStdString(saved_config(*_home)["visual_style"].get<std::string>()), u"classic"_s);
    list = rows(*_app);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].chip_text, u"Error"_s);
    QCOMPARE(_app->link_items.at(1)->media, u"mp3"_s);
    // One link has failed, but the other is still waiting, so there is something to download and
    // the state is ready and not error.
    QCOMPARE(_app->action_state(), u"ready"_s);

    // Choosing what is already in force does nothing at all.
    const int rebuilds = _app->queue_rebuilds();
    // The names are matched without regard to case: "classic" equals the style in force, and
    // "english" the language.
    _app->change_visual_style(u"classic"_s);
    _app->change_language(u"english"_s);
    QCOMPARE(_app->queue_rebuilds(), rebuilds);
    // A label that names no style means premium.
    _app->change_visual_style(u"Neon"_s);
    QCOMPARE(_app->settings().visual_style_mode(), u"premium"_s);

    // A finished queue stays finished across a switch: button, chip, percent and bar agree.
    played_queue::report_status(*_app, 0, link_status::completed);
    played_queue::report_status(*_app, 1, link_status::completed);
    for (const auto& [switch_to, chip] : {std::pair{u"Gamer"_s, u"Download complete"_s},
                                          std::pair{u"Español"_s, u"Descarga completada"_s}}) {
        // The order gives the expected chips. The style changes while the language is still
        // English, and the second round then switches to Spanish, so the same finished state is
        // read in both languages.
        if (switch_to == u"Gamer"_s) {
            _app->change_visual_style(switch_to);
        } else {
            _app->change_language(switch_to);
        }
        QCOMPARE(_app->action_state(), u"downloaded"_s);
        QCOMPARE(_app->w.small_status_chip->text(), chip);
        QCOMPARE(_app->w.progress->text(), u"100%"_s);
        // The bar's value is a fraction, so 1.0 goes with the text 100%.
        QCOMPARE(_app->w.progress->value(), 1.0);
    }
}

void TestAppWindow::removing_the_last_links_leaves_a_window_that_agrees() {
    _app->change_language(u"English"_s);
    _app->add_url(u"https://a.example/1"_s);
    _app->add_url(u"https://a.example/2"_s);
    // The window is never shown in this test. focusWidget() still reports the child that last
    // received setFocus(), which is enough to follow where the keyboard would go.
    _app->w.queue_scroll->setFocus();
    _app->remove_url_at(0);
    QCOMPARE(_app->w.small_status_chip->text(), u"1 link ready"_s);
    QCOMPARE(_app->action_state(), u"ready"_s);
    // The keyboard stays in the list, on the row that took the removed one's place.
    QCOMPARE(_app->focusWidget(), _app->w.queue_scroll.data());
    // The second link slid up into row 0 and is now the current row.
    QCOMPARE(_app->w.queue_scroll->currentIndex().row(), 0);
    _app->remove_url_at(0);
    QCOMPARE(_app->w.small_status_chip->text(), u"No links"_s);
    QCOMPARE(_app->action_state(), u"idle"_s);
    QCOMPARE(_app->w.queue_count_label->text(), translate(u"en"_s, u"queue_zero"_s));
    // Nothing left in the list: the keyboard goes to the link field.
    QCOMPARE(_app->focusWidget(), _app->w.url_entry.data());
}

void TestAppWindow::led_toggle_saves_and_restyles() {
    QVERIFY(_app->settings().led_effect_enabled());
    _app->show(); // the wave runs while the window is on screen
    QVERIFY(QTest::qWaitForWindowExposed(_app));
    // A pending frame means the animation has its next step scheduled; after the button is pressed
    // none may be left.
    QVERIFY(_app->led().frame_pending());
    _app->w.led_button->click();
    QVERIFY(!_app->settings().led_effect_enabled());
    QVERIFY(!_app->led().frame_pending());
    QCOMPARE(saved_config(*_home)["led_effect"].get<bool>(), false);
    // With the effect off the header falls back to a plain border of one pixel in the colour of
    // the current style.
    QCOMPARE(_app->w.header_frame->border_width(), 1);
    QCOMPARE(_app->w.header_frame->border_color(), _app->style.border);
    // Starting from off, three toggles go on, off and on. The effect must end running and be saved
    // as on, so quick changes leave neither a stopped animation nor an outdated file.
    _app->toggle_led_effect();
    _app->toggle_led_effect();
    _app->toggle_led_effect();
    QVERIFY(_app->led().frame_pending());
    QCOMPARE(saved_config(*_home)["led_effect"].get<bool>(), true);
}

void TestAppWindow::failed_links_notice() {
    _app->show_failed_links();
    // With no failed link the user still gets an answer instead of an empty list.
    QCOMPARE(dialog_recorder::opened().back().text, u"No hay enlaces fallidos actualmente."_s);
    _app->add_url(u"https://a.example/1"_s);
    _app->add_url(u"https://a.example/2"_s);
    played_queue::report_status(*_app, 1, link_status::error, u"HTTP Error 404"_s);
    _app->show_failed_links();
    // The leading 2 is the link's position in the queue, not a count of failures: the first link
    // has not failed and is skipped. The hint in the user's language comes before the raw error
    // text.
    QVERIFY(dialog_recorder::opened().back().text.contains(u"2. https://a.example/2\n   "_s +
                                                   error_hint(u"HTTP Error 404"_s, u"es"_s) +
                                                   u"\n   Error: HTTP Error 404\n"_s));
}

void TestAppWindow::engine_missing_notice_once() {
    // The notice opens some time after the constructor has returned, so the test waits for it with
    // a limit of three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_recorder::opened().empty(), 3000);
    QCOMPARE(int(dialog_recorder::opened().size()), 1);
    QCOMPARE(dialog_recorder::opened().front().kind, u"notice"_s);
    QCOMPARE(dialog_recorder::opened().front().text,
             engine_missing_notice(u"es"_s, QDir(app_base_dir()).filePath(u"bin"_s)));
}

void TestAppWindow::rebuilds_do_not_leak() {
    // The engine notice (a child window) opens once, early; let it come before counting.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_recorder::opened().empty(), 3000);
    _app->add_url(u"https://a.example/1"_s);
    // Deletions still pending would be counted as live objects, so they are carried out before
    // counting. findChildren() searches the whole tree below the window, not just its direct
    // children.
    auto count = [this] {
        flush_deletes();
        return _app->findChildren<QObject*>().size();
    };
    // Two switches before the baseline let anything that is created once, on the first change, be
    // part of the count. They end on Premium, the style the loop also ends on.
    _app->change_visual_style(u"Gamer"_s);
    _app->change_visual_style(u"Premium"_s);
    const auto baseline = count();
    // Both calls are real changes in each round: even rounds go to Gamer and English, odd ones to
    // Premium and Español. The last round, i = 19, is odd and so restores the look and language of
    // the baseline, which makes the two counts comparable.
    for (int i = 0; i < 20; ++i) {
        _app->change_visual_style(i % 2 ? u"Premium"_s : u"Gamer"_s);
        _app->change_language(i % 2 ? u"Español"_s : u"English"_s);
    }
    QCOMPARE(count(), baseline);
}

void TestAppWindow::folder_chooser() {
    const QString before = _app->settings().download_dir();
    dialog_recorder::set_next_folder(std::nullopt); // cancelled
    _app->w.folder_button->click();
    QCOMPARE(_app->settings().download_dir(), before);
    // Cancelling must not write anything: the settings file has not been created at all.
    QVERIFY(!QFile::exists(_home->config_dir() + u"/config.json"_s));

    // This folder and its parent do not exist yet, so the check below also covers that the choice
    // creates the whole path.
    const QString chosen = _home->path() + u"/elsewhere/deep"_s;
    dialog_recorder::set_next_folder(chosen);
    _app->w.folder_button->click();
    QCOMPARE(_app->settings().download_dir(), chosen);
    QVERIFY(QDir(chosen).exists());
    QCOMPARE(QString::fromStdString(saved_config(*_home)["download_dir"].get<std::string>()), chosen);
    // The log line reaches the box through the pump, so a pass is needed before reading it.
    _app->process_queue();
    QVERIFY(_app->w.log_box->toPlainText().contains(u"Carpeta de descarga: "_s + chosen));
}

void TestAppWindow::global_format_change() {
    _app->add_url(u"https://a.example/1"_s);
    played_queue::report_status(*_app, 0, link_status::completed);
    // Starts from the finished state, so that the return to ready below is visibly caused by the
    // new format.
    _app->set_action_state(u"downloaded"_s);
    // Setting the text in code does not emit textActivated, which Qt reserves for a choice made by
    // the user, so the next step sends it by hand.
    _app->w.media_combo->setCurrentText(u"mp3"_s);
    Q_EMIT _app->w.media_combo->textActivated(u"mp3"_s); // what choosing it does
    QCOMPARE(_app->settings().media_mode(), u"mp3"_s);
    QVERIFY(!_app->w.quality_combo->isEnabled());
    QCOMPARE(QString::fromStdString(saved_config(*_home)["media_mode"].get<std::string>()), u"mp3"_s);
    QCOMPARE(_app->action_state(), u"ready"_s); // even though the only link is completed
    const auto list = rows(*_app);
    // The row had no format chosen for itself, and it now shows the global one.
    QCOMPARE(list[0].combo_current, u"MP3 - Audio"_s);
    // The raw stored values are what the combos show.
    _app->settings().set_cookies_mode(u"sin_cookies"_s);
    // The setting was changed in code and not through the combo, so this shows that the combo
    // follows the settings as well as the other way round.
    QCOMPARE(_app->w.cookies_combo->currentText(), u"sin_cookies"_s);
}

// Creates the QApplication that the widgets need and runs the slots above. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestAppWindow)
#include "test_app_window.moc"
