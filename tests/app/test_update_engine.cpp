// `quillmere --update-engine` against a loopback release, without a display.
#include "base/tool_discovery.h"
#include "engine_update/engine_release.h"
#include "support/app_runner.h"
#include "support/release_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// One ReleaseFixture serves the whole class. Each row publishes its release again and starts from
// an empty home folder, so an engine installed by one row is not found by the next.
class TestUpdateEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void exit_status_and_output_data();
    void exit_status_and_output();

private:
    std::unique_ptr<ReleaseFixture> _release;
};

void TestUpdateEngine::initTestCase() {
    // Made here rather than in a constructor so that a fixture that fails to start is reported
    // with its own text. Qt Test then runs none of the rows.
    _release = std::make_unique<ReleaseFixture>();
    QVERIFY2(_release->error().isEmpty(), qPrintable(_release->error()));
}

void TestUpdateEngine::exit_status_and_output_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exit_code");
    // Compared as a prefix, so a row may stop where the text begins to vary, as "(yt-dlp
    // 2099.01.01 (" does in the first row.
    QTest::addColumn<QString>("last_line");
    QTest::addColumn<bool>("installed");
    QTest::newRow("installs the new engine")
        << u"fresh"_s << 0 << u"Engine updated: yt-dlp 2099.01.01 ("_s << true;
    QTest::newRow("already current") << u"current"_s << 0
                                     << u"The engine is already up to date (yt-dlp 2099.01.01)."_s << true;
    QTest::newRow("record missing") << u"404"_s << 1 << u"Could not read the engine's latest release: "_s
                                    << false;
    QTest::newRow("signed by another key")
        << u"other key"_s << 1 << u"The checksum list's signature is not valid"_s << false;
    QTest::newRow("trusted key file unreadable")
        << u"no key"_s << 1 << u"The engine's trusted release key could not be read"_s << false;
}

void TestUpdateEngine::exit_status_and_output() {
    QFETCH(QString, setup);
    QFETCH(int, exit_code);
    QFETCH(QString, last_line);
    QFETCH(bool, installed);

    QTemporaryDir home;
    // Published before the branches below, which alter this release for the row.
    _release->publish(u"2099.01.01"_s, engine_asset_name());
    QProcessEnvironment env = app_environment(home.path());
    // The expected lines are English, so the language must not come from the machine's locale.
    env.insert(u"ORLUME_DOWNLOADER_LANGUAGE"_s, u"en"_s);
    env.insert(u"QUILLMERE_ENGINE_RELEASE_URL"_s, _release->record_url());
    env.insert(u"QUILLMERE_ENGINE_RELEASE_KEY"_s, _release->trusted_key_path());
    // No display of any kind.
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // A platform named by the surrounding environment, such as offscreen, could otherwise let the
    // program start a window system and hide a need for one.
    env.remove(u"QT_QPA_PLATFORM"_s);

    if (setup == u"current") {
        // The first run installs the engine in the same home folder, so the run under test finds
        // it current.
        QCOMPARE(run_app({u"--update-engine"_s}, env).exit_code, 0);
    } else if (setup == u"404") {
        _release->server().add_route(u"/release.json"_s, 404, "gone");
    } else if (setup == u"other key") {
        // The order matters: the changed signature has to exist before the release is served
        // again.
        _release->sign(false);
        _release->serve();
    } else if (setup == u"no key") {
        env.insert(u"QUILLMERE_ENGINE_RELEASE_KEY"_s, home.filePath(u"missing.asc"_s));
    }

    const AppRun run = run_app({u"--update-engine"_s}, env, 120000);
    QVERIFY2(run.finished, qPrintable(run.err));
    // Without trimming, the final line feed would leave an empty last entry. Empty output still
    // splits into one empty string, so first() and last() have something to return.
    const QStringList lines = run.out.trimmed().split(u'\n');
    QVERIFY2(run.exit_code == exit_code, qPrintable(run.out + run.err));
    QVERIFY2(lines.first().startsWith(u"Engine: yt-dlp"_s), qPrintable(run.out));
    QVERIFY2(lines.last().startsWith(last_line), qPrintable(run.out));
    const QString managed = QDir(home.path()).filePath(u"Orlume/Quillmere/engine/yt-dlp"_s);
    // The home folder starts empty, so in the failing rows an executable here would mean that a
    // refused engine was installed.
    QCOMPARE(QFileInfo(managed).isExecutable(), installed);
    if (setup == u"fresh") {
        QVERIFY2(run.out.contains(u"Downloading "_s + engine_asset_name()), qPrintable(run.out));
        QVERIFY2(run.out.contains(u"  100%"_s), qPrintable(run.out));
        // A key from the environment is never trusted silently.
        QVERIFY2(run.out.contains(u"Trusting the engine release key from "_s + _release->trusted_key_path() +
                                  u" (fingerprint "_s),
                 qPrintable(run.out));
    }
}

QTEST_GUILESS_MAIN(TestUpdateEngine)
#include "test_update_engine.moc"
