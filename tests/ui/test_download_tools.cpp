// The engine's helper tools as the window offers them: the window that gets the missing ones at
// a start (from a list served on this machine, each archive checked against its SHA-256), the
// warning before a run whose MP3 links would fail without FFmpeg, and the failed links' offer to
// get the tool they failed for.
#include "support/temp_home.h"

#include "base/tool_discovery.h"
#include "engine_update/tool_installer.h"
#include "settings/translations.h"
#include "support/local_http_server.h"
#include "support/ui/dialog_recorder.h"
#include "support/ui/played_queue.h"
#include "support/zip_builder.h"
#include "ui/engine/tools_manager.h"
#include "ui/engine/tools_panel.h"
#include "ui/window/app.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lets queued work run and the windows closed meanwhile go.
void flush_deletes() {
    // The order matters, since the work run here may itself ask for windows to be deleted. The
    // second call is needed because processEvents() outside a running event loop leaves deferred
    // deletions waiting.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Small hexadecimal digits, two for each byte, so 64 characters for any input. This is the form
// the list of tools carries.
QByteArray sha256_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Returns false when the file can't be opened, is written only in part or can't be made
// executable, so callers can put the whole step in one QVERIFY.
bool write_file(const QString& path, const QByteArray& data, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        return false;
    }
    file.close();
    // Adds the right to run to whatever rights the file already has. It matters where a program is
    // only found if it is executable.
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

ZipEntry stored(const QByteArray& name, const QByteArray& data) {
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

// Null means either that the window is gone or that it has no such button, so a missing offer can
// be tested without a separate look at the window.
QPushButton* button_in(const dialogs::PopUp& popup, const QString& name) {
    return popup.window ? popup.window->findChild<QPushButton*>(name) : nullptr;
}

} // namespace

// PATH and the list variable belong to the whole process, so tests set them before making their
// App and cleanup() restores them. Each App is a local of its test and is gone by the time
// cleanup() runs.
class TestDownloadTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void first_start_gets_the_missing_tools_data();
    void first_start_gets_the_missing_tools();
    void mp3_run_without_ffmpeg_is_warned_data();
    void mp3_run_without_ffmpeg_is_warned();
    void failed_links_offer_the_tool_they_need();

private:
    // PATH holds only a folder with the engine (and FFmpeg when asked for).
    void set_search_path(bool with_ffmpeg);

    std::unique_ptr<TempHome> _home;
    std::unique_ptr<QTemporaryDir> _tools_dir;
    QByteArray _saved_path;
};

void TestDownloadTools::init() {
    _home = std::make_unique<TempHome>();
    _tools_dir = std::make_unique<QTemporaryDir>();
    // Taken before any test replaces PATH, so cleanup() has the real value to put back.
    _saved_path = qgetenv("PATH");
    dialog_recorder::set_recording(true);
    dialog_recorder::clear_opened();
}

void TestDownloadTools::cleanup() {
    // Comes first, so that leftover work and closing windows finish while the temporary folders
    // still exist.
    flush_deletes();
    // Put back before the tools folder is removed, so PATH never names a deleted folder.
    qputenv("PATH", _saved_path);
    qunsetenv("QUILLMERE_TOOLS_LIST");
    _tools_dir.reset();
    _home.reset();
}

void TestDownloadTools::set_search_path(bool with_ffmpeg) {
    const QString folder = _tools_dir->path();
    // The contents are plain text. The file can be found by its name and its right to run, which
    // is all these tests ask of it.
    QVERIFY(write_file(QDir(folder).filePath(u"yt-dlp"_s + executable_suffix()), "engine", true));
    if (with_ffmpeg) {
        QVERIFY(write_file(QDir(folder).filePath(u"ffmpeg"_s + executable_suffix()), "ffmpeg", true));
    }
    // Replaces PATH instead of adding to it. An FFmpeg or a script runtime installed on the
    // machine would otherwise be found and change the results.
    qputenv("PATH", search_path_of(folder));
}

// Both rows run the same steps, and only the Deno archive the server sends differs.
void TestDownloadTools::first_start_gets_the_missing_tools_data() {
    QTest::addColumn<bool>("tampered");
    QTest::newRow("archives as pinned: installed and used") << false;
    QTest::newRow("a tampered archive: refused, nothing installed") << true;
}

// Builds small archives, serves them locally, writes a list that pins them and lets a new App
// offer and fetch them. It then checks what was installed and what the program finds afterwards.
void TestDownloadTools::first_start_gets_the_missing_tools() {
    QFETCH(bool, tampered);
    // Leaves the engine in place but no FFmpeg and no Deno, so exactly those two are missing.
    set_search_path(false);
    const QString sfx = executable_suffix();
    // The README is in the archive but not among the pinned files, as real archives also hold more
    // than the program needs.
    const QByteArray ffmpeg_zip = build_zip({stored("ffmpeg-test/bin/ffmpeg" + sfx.toUtf8(), "an ffmpeg"),
                                             stored("ffmpeg-test/bin/ffprobe" + sfx.toUtf8(), "an ffprobe"),
                                             stored("ffmpeg-test/README.txt", "not taken")});
    const QByteArray deno_zip = build_zip({stored("deno" + sfx.toUtf8(), "a deno")});
    LocalHttpServer server;
    server.add_route(u"/ffmpeg.zip"_s, 200, ffmpeg_zip);
    // The archive that comes is not the one the list pinned.
    server.add_route(u"/deno.zip"_s, 200, tampered ? build_zip({stored("deno" + sfx.toUtf8(), "something else")}) : deno_zip);
    // Hash and size come from the archive passed in. For Deno that is always the genuine one, so
    // in the tampered row the bytes served do not match the pinned SHA-256.
    const auto pin = [&](const QString& name, const QString& path, const QByteArray& zip, const QJsonArray& files) {
        return QJsonObject{{u"name"_s, name},
                           {u"version"_s, u"1.2.3-test"_s},
                           {u"url"_s, server.url(path)},
                           {u"sha256"_s, QString::fromLatin1(sha256_hex(zip))},
                           {u"size"_s, zip.size()},
                           {u"files"_s, files}};
    };
    // Maps a path inside the archive to the name it gets once installed: "ffmpeg-test/bin/ffmpeg"
    // becomes plain "ffmpeg", without the folders.
    const auto file = [](const QString& from, const QString& to) {
        return QJsonObject{{u"from"_s, from}, {u"to"_s, to}};
    };
    const QJsonObject list{
        {u"tools"_s,
         QJsonArray{pin(u"ffmpeg"_s, u"/ffmpeg.zip"_s, ffmpeg_zip,
                        {file(u"ffmpeg-test/bin/ffmpeg"_s + sfx, u"ffmpeg"_s + sfx),
                         file(u"ffmpeg-test/bin/ffprobe"_s + sfx, u"ffprobe"_s + sfx)}),
                    pin(u"deno"_s, u"/deno.zip"_s, deno_zip, {file(u"deno"_s + sfx, u"deno"_s + sfx)})}}};
    const QString list_file = QDir(_tools_dir->path()).filePath(u"tools.json"_s);
    QVERIFY(write_file(list_file, QJsonDocument(list).toJson()));
    // Must be set before the App is made, since the offer is built from this list as the window
    // starts.
    qputenv("QUILLMERE_TOOLS_LIST", QFile::encodeName(list_file));

    AppOptions options = played_queue::options();
    options.offer_missing_tools = true;
    auto app = std::make_unique<App>(options);
    // The engine is found; FFmpeg and Deno are offered, with their size.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_recorder::opened().empty(), 5000);
    // A copy, so it stays usable whatever the recorder does with its own list afterwards.
    const dialogs::PopUp offer = dialog_recorder::opened().back();
    // The archives are far smaller than a megabyte, so the size in the title comes out as 0.
    QCOMPARE(offer.title, translate(u"es"_s, u"tools_offer"_s, {{u"tools"_s, u"FFmpeg, Deno"_s}, {u"mb"_s, u"0"_s}}));
    QPushButton* get = button_in(offer, u"tools_get_button"_s);
    QVERIFY(get != nullptr);
    // Only begins the fetch. The outcome arrives through the event loop, so both branches below
    // wait for a visible sign of it, for up to 60 seconds.
    get->click();

    const QString engine_dir = managed_engine_dir();
    if (!tampered) {
        // Done: the window closes, and from now on the engine is handed the tools fetched.
        QTRY_VERIFY_WITH_TIMEOUT(offer.window.isNull() || !offer.window->isVisible(), 60000);
        QVERIFY(installed_tool(engine_dir, u"ffmpeg"_s).has_value());
        // The version recorded with the installed tool is the one from the list. The archive
        // itself holds no version.
        QCOMPARE(installed_tool(engine_dir, u"deno"_s)->version, u"1.2.3-test"_s);
        // PATH has no FFmpeg in this test, so finding one proves that the search also covers the
        // folder the program manages.
        QCOMPARE(QFileInfo(*find_ffmpeg()).absolutePath(), QFileInfo(managed_tool_folder(u"ffmpeg"_s)).absoluteFilePath());
        QVERIFY(QFile::exists(QDir(managed_tool_folder(u"ffmpeg"_s)).filePath(u"ffprobe"_s + sfx)));
        const JsRuntimes runtimes = find_js_runtime();
        // Exactly one, because the replaced PATH hides any other runtime the machine may have.
        QCOMPARE(runtimes.size(), std::size_t(1));
        QCOMPARE(QFileInfo(runtimes.at(u"deno"_s)).absolutePath(),
                 QFileInfo(managed_tool_folder(u"deno"_s)).absoluteFilePath());
        QVERIFY(app->tools_manager().missing().isEmpty());
    } else {
        // Refused: the window stays, says why and offers to try again; Deno is not installed.
        QPushButton* again = button_in(offer, u"tools_get_button"_s);
        // The same button is reused for the new attempt. Its changed label marks the end of the
        // first one, so the checks below look at a settled state.
        QTRY_COMPARE_WITH_TIMEOUT(again->text(), translate(u"es"_s, u"tools_retry_button"_s), 60000);
        QVERIFY(offer.window->isVisible());
        QVERIFY(!app->tools_manager().message().isEmpty());
        QVERIFY(!installed_tool(engine_dir, u"deno"_s).has_value());
        QVERIFY(find_js_runtime().empty());
        // Still counted as missing, so it can be offered again.
        QVERIFY(app->tools_manager().missing().contains(u"deno"_s));
    }
    // One request in both rows: an archive that was refused is not fetched again unless the user
    // asks.
    QCOMPARE(server.hits(u"/deno.zip"_s), 1);
}

// The warning needs both conditions, MP3 and no FFmpeg. The other two rows each take one of them
// away.
void TestDownloadTools::mp3_run_without_ffmpeg_is_warned_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("ffmpeg_found");
    QTest::addColumn<bool>("warned");
    QTest::newRow("MP3 without FFmpeg: warned") << u"mp3"_s << false << true;
    QTest::newRow("MP3 with FFmpeg") << u"mp3"_s << true << false;
    QTest::newRow("MP4 without FFmpeg") << u"mp4"_s << false << false;
}

void TestDownloadTools::mp3_run_without_ffmpeg_is_warned() {
    QFETCH(QString, media);
    QFETCH(bool, ffmpeg_found);
    QFETCH(bool, warned);
    // Set before the App exists, so whatever it looks for at its start already sees the right
    // PATH.
    set_search_path(ffmpeg_found);
    auto app = std::make_unique<App>(played_queue::options());
    app->settings().set_media_mode(media);
    app->add_url(u"https://a.example/1"_s);
    app->add_url(u"https://a.example/2"_s);
    // Drops anything the window opened while starting, so that the counts below concern the run
    // alone.
    dialog_recorder::clear_opened();

    app->primary_action();
    // A warned run has not begun yet: it waits for the user's choice in the notice.
    QCOMPARE(app->is_busy(), !warned);
    if (!warned) {
        QVERIFY(dialog_recorder::opened().empty());
        return;
    }
    QCOMPARE(int(dialog_recorder::opened().size()), 1);
    const dialogs::PopUp notice = dialog_recorder::opened().back();
    // Both links were added in MP3 mode and both would fail, so the text speaks of 2.
    QCOMPARE(notice.text, translate(u"es"_s, u"mp3_without_ffmpeg"_s, {{u"n"_s, 2}}));
    // Where the program can get FFmpeg itself, the notice offers to.
    QCOMPARE(button_in(notice, u"get_ffmpeg"_s) != nullptr, app->tools_manager().offered().contains(u"ffmpeg"_s));
    QPushButton* anyway = button_in(notice, u"download_anyway"_s);
    QVERIFY(anyway != nullptr);
    // Choosing to go on starts the run although FFmpeg is still missing.
    anyway->click();
    QVERIFY(app->is_busy());
}

// No run is started. The two failures are reported straight to the window, one naming the missing
// FFmpeg tools and one with a cause that no tool would cure.
void TestDownloadTools::failed_links_offer_the_tool_they_need() {
    auto app = std::make_unique<App>(played_queue::options());
    app->add_url(u"https://a.example/1"_s);
    app->add_url(u"https://a.example/2"_s);
    played_queue::report_status(*app, 0, link_status::error,
                                u"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the "
                                u"path using --ffmpeg-location"_s);
    played_queue::report_status(*app, 1, link_status::error, u"HTTP Error 404"_s);
    dialog_recorder::clear_opened();
    app->show_failed_links();
    QCOMPARE(int(dialog_recorder::opened().size()), 1);
    const dialogs::PopUp notice = dialog_recorder::opened().back();
    // Links are numbered from 1 for the user, so the one reported at index 0 appears as "1.".
    QVERIFY(notice.text.contains(u"1. https://a.example/1"_s));
    QPushButton* get = button_in(notice, u"get_missing_tools"_s);
    // Only where the program gets FFmpeg itself (Windows); elsewhere the hint says how to add it.
    QCOMPARE(get != nullptr, app->tools_manager().offered().contains(u"ffmpeg"_s));
    if (get != nullptr) {
        get->click();
        // The click opened a further pop-up, which is now the last one recorded. Its title names
        // FFmpeg alone, the one tool the failed link needs.
        QCOMPARE(dialog_recorder::opened().back().title,
                 tools_offer_text(app->tools_manager(), {u"ffmpeg"_s}, u"es"_s));
    }
}

QTEST_MAIN(TestDownloadTools)
#include "test_download_tools.moc"
