// The whole road of a link through the window with the real engine and FFmpeg, against the local
// media site: analysis fills the row, the big button downloads, a dead link turns red and the run
// goes on.
#include "support/temp_home.h"
#include "support/test_site.h"

#include "base/app_paths.h"
#include "base/tool_discovery.h"
#include "ui/window/app.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "support/ui/dialog_recorder.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// One site serves the whole class; the test itself makes its own home and window.
class TestAppDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void analyse_then_download_queue();

private:
    std::unique_ptr<TestSite> _site;
};

void TestAppDownload::initTestCase() {
    _site = std::make_unique<TestSite>();
    // A failure here makes Qt Test skip the test below, so missing tools are reported once, with
    // their reason.
    QVERIFY2(_site->ready(), qPrintable(_site->error()));
    QVERIFY2(find_engine().has_value(), "yt-dlp is not installed");
}

void TestAppDownload::analyse_then_download_queue() {
    // Declared before the window, so it is destroyed after it: the window lives entirely within
    // the temporary home.
    TempHome home;
    set_app_edition(u"premium"_s);
    dialog_recorder::set_recording(true);
    auto app = std::make_unique<App>();
    QVERIFY(app->engine_available());
    const QString folder = home.path() + u"/downloads"_s;
    app->settings().set_download_dir(folder);

    // One text with two links makes two rows: the good page at position 0 and the dead link at
    // position 1.
    app->set_url_text(_site->page_url() + u" "_s + _site->missing_url());
    app->add_url_from_entry();
    QCOMPARE(app->link_items.size(), 2);

    // The analysis brings title, heights and a cached preview.
    QTRY_VERIFY_WITH_TIMEOUT((app->process_queue(), app->link_items.at(0)->title.has_value()), 60000);
    const LinkItem* page = app->link_items.at(0);
    QCOMPARE(*page->title, TestSite::page_title() + u" (1)"_s);
    QVERIFY(page->qualities.contains(u"1080p_or_less"_s));
    QVERIFY(page->qualities.contains(u"360p_or_less"_s));
    QVERIFY(page->thumbnail_path.has_value());
    QCOMPARE(QImage(*page->thumbnail_path).size(), QSize(74, 56));
    // Workers only post their results; process_queue() applies them, so it is called before each
    // check while waiting. The log counts links from 1, so "enlace 2" is the row at position 1.
    // Waiting for it keeps the dead link's analysis ahead of the download.
    QTRY_VERIFY_WITH_TIMEOUT((app->process_queue(), app->w.log_box->toPlainText().contains(u"enlace 2"_s)), 60000);

    app->set_item_quality(0, u"MP4 - 720p"_s);
    // The label chosen in the window is stored as the key that the analysis listed, not as the
    // label.
    QCOMPARE(page->quality, u"720p_or_less"_s);
    app->w.big_action_button->click();
    QVERIFY(app->is_busy());
    QTRY_VERIFY_WITH_TIMEOUT((app->process_queue(), !app->is_busy()), 180000);

    QCOMPARE(app->link_items.at(0)->status, link_status::completed);
    QCOMPARE(app->link_items.at(1)->status, link_status::error);
    // One failed link is enough for the button to show an error, although the other one completed.
    QCOMPARE(app->action_state(), u"error"_s);
    const QStringList files = QDir(folder).entryList({u"*.mp4"_s}, QDir::Files);
    // Exactly one file: the good link leaves a single merged video, the dead one nothing.
    QCOMPARE(files.size(), 1);
    const QString log = app->w.log_box->toPlainText();
    QVERIFY(log.contains(u"ERROR ENLACE 2: "_s + _site->missing_url() + u" | "_s));
    QVERIFY(log.contains(u"Descarga completada usando sin cookies."_s));

    app->show_failed_links();
    // The list of failures was opened last, so it is the newest record; its text must carry the
    // server's 404.
    QVERIFY(dialog_recorder::opened().back().text.contains(u"404"_s));
    QCOMPARE(app->w.progress->text().endsWith(u'%'), true);
}

QTEST_MAIN(TestAppDownload)
#include "test_app_download.moc"
