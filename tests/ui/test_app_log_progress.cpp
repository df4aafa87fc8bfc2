#include "support/progress_report.h"
#include "support/temp_home.h"

#include "base/activity_log.h"
#include "base/log_file.h"
#include "ui/window/app.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"
#include "ui/dialogs/log_view.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs pump passes until every event is applied and the log box has taken every waiting line.
void pump_until_idle(App& app) {
    for (int pass = 0; pass < 100000; ++pass) {
        app.process_queue();
        if (app.worker_queue->empty()) {
            app.process_queue(); // one more pass for log lines still waiting
            QTextDocument* doc = app.w.log_box->document();
            const QString before = doc->lastBlock().previous().text();
            app.process_queue();
            if (doc->lastBlock().previous().text() == before) {
                return;
            }
        }
    }
}

} // namespace

// The log box, the log file and the progress the window shows while a run downloads.
class TestAppLogProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void log_box_keeps_the_newest_lines_and_the_file_keeps_all();
    void a_run_shows_link_bytes_speed_and_stages();
    void failed_link_does_not_leave_a_full_bar();
    void log_window_opens_the_log_folder();
    void log_window_opens_at_the_newest_line();

private:
    std::unique_ptr<TempHome> _home;
    App* _app = nullptr;
};

void TestAppLogProgress::init() {
    _home = std::make_unique<TempHome>();
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
    dialog_recorder::set_suppress_open_folder(true);
    _app = new App(played_queue::options());
}

void TestAppLogProgress::cleanup() {
    delete _app;
    _app = nullptr;
    _home.reset();
}

void TestAppLogProgress::log_box_keeps_the_newest_lines_and_the_file_keeps_all() {
    // A worker floods the log: far more lines than the box keeps, posted between two passes.
    constexpr int POSTED = 12000;
    for (int i = 1; i <= POSTED; ++i) {
        _app->worker_queue->post(LogEvent{make_log_line(u"line %1"_s.arg(i), QTime(10, 0, 0))});
    }
    _app->worker_queue->post(LogEvent{make_log_line(u"Falló con sin cookies: two\nlines"_s, QTime(10, 0, 1))});
    pump_until_idle(*_app);

    const QStringList shown = _app->w.log_box->toPlainText().split(u'\n');
    const int kept = LogView().max_lines();
    // The notice, the newest lines up to the limit (the last entry spans two), and the final
    // empty piece after the last line break.
    QCOMPARE(shown.size(), 1 + kept + 1);
    QCOMPARE(shown.first(), log_lines_dropped_text(POSTED + 2 - kept, u"es"_s));
    QCOMPARE(shown.at(1), u"[10:00:00] line %1"_s.arg(POSTED - kept + 3));
    QCOMPARE(shown.at(shown.size() - 3), u"[10:00:01] Falló con sin cookies: two"_s);
    QCOMPARE(shown.at(shown.size() - 2), u"lines"_s);
    // Error lines keep their colour in the trimmed box.
    const QTextBlock last_entry = _app->w.log_box->document()->lastBlock().previous().previous();
    QCOMPARE(last_entry.begin().fragment().charFormat().foreground().color(), QColor(u"#ff6b6b"_s));

    delete _app; // closing writes what the file has not taken yet
    _app = nullptr;
    QFile file(QDir(_home->config_dir()).filePath(u"logs/quillmere.log"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), POSTED + 1);
    QVERIFY(lines.first().endsWith(u" 10:00:00] line 1"_s));
    QVERIFY(QRegularExpression(uR"(^\[\d{4}-\d\d-\d\d 10:00:00\] line 1$)"_s).match(lines.first()).hasMatch());
    QVERIFY(lines.last().endsWith(u"10:00:01] Falló con sin cookies: two ⏎ lines"_s));
}

void TestAppLogProgress::a_run_shows_link_bytes_speed_and_stages() {
    _app->settings().set_language_mode(u"en"_s);
    for (int i = 1; i <= 3; ++i) {
        _app->add_url(u"https://a.example/"_s + QString::number(i));
    }
    played_queue::start_run(*_app);
    QVERIFY(_app->is_busy());
    // One link: its analysis, then its bytes.
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(0)->id, link_status::analyzing, {}, {}, {}});
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(0)->id, link_status::downloading, {}, {}, {}});
    _app->worker_queue->post(progress_report(1048576.0, 4194304.0, 524288.0, 6.0));
    _app->process_queue();
    QCOMPARE(_app->w.status_label->text(), u"Link 1 of 3 · 1.0 MB of 4.0 MB · 512.0 KB/s · 00:06 left"_s);
    QCOMPARE(_app->w.progress->text(), u"25%"_s);

    // After the last bytes the engine merges: the bar slides and the line says so.
    ProgressEvent merging{100.0};
    merging.stage = u"merging"_s;
    _app->worker_queue->post(ProgressEvent{100.0});
    _app->worker_queue->post(merging);
    _app->process_queue();
    CanvasProgressBar* bar = _app->w.progress;
    QCOMPARE(bar->mode(), u"indeterminate"_s);
    QVERIFY(bar->animating());
    QCOMPARE(_app->w.progress->text(), u"..."_s);
    QCOMPARE(_app->w.status_label->text(), u"Link 1 of 3 · Merging video and audio…"_s);

    // The next link counts on, and its first report replaces the bar's slide.
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(1)->id, link_status::analyzing, {}, {}, {}});
    _app->worker_queue->post(ProgressEvent{0.0});
    _app->process_queue();
    QVERIFY(!bar->animating());
    QCOMPARE(_app->w.status_label->text(), u"Link 2 of 3"_s);
}

void TestAppLogProgress::failed_link_does_not_leave_a_full_bar() {
    _app->add_url(u"https://a.example/1"_s);
    played_queue::start_run(*_app);
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(0)->id, link_status::analyzing, {}, {}, {}});
    _app->worker_queue->post(ProgressEvent{100.0});
    _app->worker_queue->post(QueueRowUpdate{_app->link_items.at(0)->id, link_status::error, std::nullopt, std::nullopt, u"x"_s});
    _app->worker_queue->post(QueueErrorDone{});
    _app->process_queue();
    QCOMPARE(_app->w.progress->text(), u"0%"_s);
    QCOMPARE(_app->w.progress->value(), 0.0);
    QVERIFY(!_app->w.progress->animating());
}

void TestAppLogProgress::log_window_opens_the_log_folder() {
    _app->settings().set_language_mode(u"en"_s);
    _app->toggle_log();
    QWidget* window = dialog_recorder::opened().back().window;
    QVERIFY(window != nullptr);
    auto* button = window->findChild<QPushButton*>(u"extra_button"_s);
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), u"Open log folder"_s);
    button->click();
    QCOMPARE(dialog_recorder::opened().back().kind, u"open_folder"_s);
    const QString folder = QDir(_home->config_dir()).filePath(u"logs"_s);
    QCOMPARE(QDir::cleanPath(dialog_recorder::opened().back().text), QDir::cleanPath(folder));
    QVERIFY(QFileInfo(folder).isDir());
    window->close();
}

void TestAppLogProgress::log_window_opens_at_the_newest_line() {
    for (int n = 1; n <= 300; ++n) {
        _app->log(u"line %1"_s.arg(n));
    }
    QTRY_VERIFY((_app->process_queue(), _app->w.log_box->toPlainText().contains(u"line 300"_s)));
    _app->toggle_log();
    QWidget* window = dialog_recorder::opened().back().window;
    QVERIFY(window != nullptr);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* box = window->findChild<QPlainTextEdit*>(u"text_box"_s);
    QVERIFY(box != nullptr);
    QScrollBar* bar = box->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The last line is in sight, the first is not.
    const QRect cursor = box->cursorRect();
    QVERIFY(box->viewport()->rect().contains(cursor.center()));
    QCOMPARE(box->textCursor().block().text(), box->document()->lastBlock().text());
    QVERIFY(box->document()->lastBlock().text().contains(u"line 300"_s));
    window->close();
}

QTEST_MAIN(TestAppLogProgress)
#include "test_app_log_progress.moc"
