/*
 * Runs complete updates against a local release server and checks what ends up in the engine
 * folder, for the zipapp and for the zipped folder build. One signed ReleaseFixture serves the
 * whole run, while init() gives each test a new home with an old single-file engine in it. A test
 * publishes a release, runs EngineUpdater with options(), then compares the result, the files on
 * disk and the versions the engines print. Publishing has to come before the run, as the updater
 * fetches the record, the checksums and the file from that server.
 */
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine/engine_host.h"
#include "engine/engine_process.h"
#include "engine_update/engine_release.h"
#include "engine_update/engine_updater.h"
#include "engine_update/engine_version.h"
#include "engine_update/release_signature.h"
#include "support/release_fixture.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The three are in rising order, so going from the first to the second and on to the third are
// both real updates.
const QString OLD_VERSION = u"2020.01.01"_s;
const QString NEW_VERSION = u"2099.01.01"_s;
const QString NEWER_VERSION = u"2099.02.01"_s;
const QString FOLDER_ASSET = u"yt-dlp_win.zip"_s;

// A file that cannot be opened reads as empty, so comparing with known content also fails when the
// file is missing.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The engine's zipapp in small: an engine package (what the warm host imports, with no
// extractors) and a __main__ that starts it. --version prints `version`.
QByteArray tiny_zipapp(const QString& version) {
    auto file = [](const QByteArray& name, const QByteArray& text) {
        ZipEntry entry;
        entry.name = name;
        entry.data = text;
        return entry;
    };
    // The package is used in two ways: as a program, where argv is None and sys.argv counts, or by
    // a caller that passes a list. Both branches end in sys.exit(), so to a caller in the same
    // interpreter a run ends with SystemExit and not with a return.
    const QByteArray package = "import sys\n"
                               "def main(argv=None):\n"
                               "    args = sys.argv[1:] if argv is None else list(argv)\n"
                               "    if args == ['--version']:\n"
                               "        print('" + version.toUtf8() + "')\n"
                               "        sys.exit(0)\n"
                               "    print('{\"id\": \"zipapp\", \"title\": \"zipapp engine\"}')\n"
                               "    sys.exit(0)\n";
    // Python starts the __main__.py at the top of the archive. A zip is found from its end, so the
    // "#!" line in front does no harm and lets the file be started directly.
    return build_zip({file("__main__.py", "import yt_dlp\nyt_dlp.main()\n"), file("yt_dlp/__init__.py", package),
                      file("yt_dlp/extractor/__init__.py", "def gen_extractor_classes():\n    return []\n")},
                     "#!/usr/bin/env python3\n");
}

// A folder build: the program (the fake engine) and a library beside it, plus `extra`.
QByteArray folder_build(const QString& version, const std::vector<ZipEntry>& extra = {}, int status = 0) {
    ZipEntry program;
    program.name = "yt-dlp" + executable_suffix().toUtf8();
    program.data = ReleaseFixture::engine_script(version, status);
    // A regular file (0100000) with mode 0755. The execute bits have to travel in the archive for
    // the unpacked program to be startable on Unix.
    program.unix_mode = 0100755;
    ZipEntry library;
    library.name = "_internal/python3.dll";
    library.data = QByteArray(70000, 'L');
    std::vector<ZipEntry> entries = {program, library};
    // Extras go last, so a reader taking the entries in order meets the good program and library
    // before a bad one, and a refusal has something to clear away.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return build_zip(entries);
}

// Every file below `root`, relative to it, sorted.
QStringList files_below(const QString& root) {
    QStringList found;
    // Hidden files count too, so a leftover starting with a dot is seen. Folders are not listed,
    // so an empty one would go unnoticed here.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(root).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

// Whether `message` is the English text of `key` with something in its placeholders. The text is
// cut at each {name}, the pieces are escaped and joined by ".*"; a text like "Got {version}."
// becomes "^Got .*\.$". The dot also matches line breaks, as a filled-in detail may have several
// lines.
bool matches(const QString& key, const QString& message) {
    const QStringList pieces = translate(u"en"_s, key).split(QRegularExpression(u"\\{[a-z]+\\}"_s));
    QStringList escaped;
    for (const QString& piece : pieces) {
        escaped << QRegularExpression::escape(piece);
    }
    return QRegularExpression(u"^"_s + escaped.join(u".*"_s) + u"$"_s, QRegularExpression::DotMatchesEverythingOption)
        .match(message)
        .hasMatch();
}

} // namespace

// Updates that install the engine's zipapp or its folder build, on top of the single-file
// updates the updater's own test covers.
class TestEngineBuilds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void linux_installs_the_preferred_file_the_release_has_data();
    void linux_installs_the_preferred_file_the_release_has();
    void folder_build_installs_with_the_replaced_engine_beside_it();
    void folder_build_refusals_leave_the_engine_untouched_data();
    void folder_build_refusals_leave_the_engine_untouched();

private:
    EngineUpdateOptions options(const QStringList& assets) const;

    // Made once in initTestCase() and shared, so what one test publishes stays until the next
    // publish().
    std::unique_ptr<ReleaseFixture> _release;
    std::unique_ptr<TempHome> _home;
};

// When a check fails here, Qt Test runs none of the test functions. The fixture reports trouble
// through error(), which is therefore asked before its first use.
void TestEngineBuilds::initTestCase() {
    QVERIFY2(!find_gpgv().isEmpty(), "gpgv is needed (Debian package gpgv)");
    _release = std::make_unique<ReleaseFixture>();
    QVERIFY2(_release->error().isEmpty(), qPrintable(_release->error()));
}

// The home comes first, because managed_engine_path() depends on it. The requests are cleared so
// that hits() counts those of the coming test alone.
void TestEngineBuilds::init() {
    _home = std::make_unique<TempHome>();
    _release->server().clear_requests();
    put_engine(managed_engine_path(), ReleaseFixture::engine_script(OLD_VERSION));
}

// Not left to the assignment in init(): that would build the new TempHome before destroying the
// old one, whose end would then undo the environment the new one had set.
void TestEngineBuilds::cleanup() {
    _home.reset();
}

EngineUpdateOptions TestEngineBuilds::options(const QStringList& assets) const {
    EngineUpdateOptions options;
    options.release_url = _release->record_url();
    options.trusted_key = _release->trusted_key();
    options.engine_dir = managed_engine_dir();
    options.asset_names = assets;
    // The version is handed to the updater here as a fixed value. A test that updates twice has to
    // set it again before the second run.
    options.installed_version = OLD_VERSION;
    options.gpgv = find_gpgv();
    options.version_timeout = std::chrono::seconds(20);
    return options;
}

void TestEngineBuilds::linux_installs_the_preferred_file_the_release_has_data() {
    QTest::addColumn<bool>("with_zipapp"); // the release carries the zipapp
    QTest::newRow("the zipapp, which the warm host serves") << true;
    QTest::newRow("the frozen build when the release has no zipapp") << false;
}

void TestEngineBuilds::linux_installs_the_preferred_file_the_release_has() {
    QFETCH(bool, with_zipapp);
    // This machine's own choice: python3 is run to learn its version.
    const std::optional<PythonVersion> python = python3_version();
    // With an older Python the zipapp would not be the first choice, and the checks on the list
    // below would not hold.
    if (!python || python->major != 3 || python->minor < ZIPAPP_MIN_PYTHON.minor) {
        QSKIP("python3 3.9 or newer is needed on PATH");
    }
    const QStringList assets = engine_asset_names();
    // value(0) gives an empty string on an empty list where at(0) would assert; the size check
    // then makes at(1) below valid.
    QCOMPARE(assets.value(0), u"yt-dlp"_s);
    QCOMPARE(assets.size(), 2);
    const QString frozen = assets.at(1);
    if (with_zipapp) {
        _release->publish(NEW_VERSION, u"yt-dlp"_s, tiny_zipapp(NEW_VERSION));
    } else {
        _release->publish(NEW_VERSION, frozen);
        // write_record() leaves the named file out of the record, so this release offers the
        // frozen build alone. serve() has to follow for the server to hand out the changed record.
        _release->write_record(u"yt-dlp"_s);
        _release->serve();
    }

    const EngineUpdateResult result = EngineUpdater(options(assets)).run();
    QVERIFY2(result.outcome == EngineUpdateResult::Outcome::Installed, qPrintable(result.message));
    QCOMPARE(result.path, managed_engine_path());
    QCOMPARE(read_all(managed_engine_path()), _release->engine);
    QCOMPARE(learn_engine_version(managed_engine_path(), std::chrono::seconds(20)).version, NEW_VERSION);
    QCOMPARE(search_engine().path, std::optional<QString>(managed_engine_path()));
    // Without the zipapp in the record its address must not even be tried.
    QCOMPARE(_release->server().hits(u"/files/yt-dlp"_s), with_zipapp ? 1 : 0);
    // The warm host needs a Python to load the engine into, and there is one for the zipapp but
    // not for the frozen build.
    QCOMPARE(EngineHost::python_for(managed_engine_path()).has_value(), with_zipapp);
    if (!with_zipapp) {
        return;
    }
    // The warm host loads the installed zipapp and serves its runs.
    EngineHost host;
    // Waits until the engine is loaded, so that the run below can be hosted; was_hosted() checks
    // that it did not start a process of its own.
    QVERIFY(host.wait_ready(managed_engine_path(), std::chrono::seconds(60)));
    EngineProcess process(managed_engine_path(), {u"--version"_s});
    // A bare pointer is handed over, so the host is declared first and outlives the process
    // object.
    process.set_warm_host(&host);
    QStringList lines;
    // The view does not own its bytes, so the line is turned into a QString of its own within the
    // callback.
    const EngineExit exit = process.run([&lines](QByteArrayView line) { lines << QString::fromUtf8(line); });
    // Stopped before the checks, as a failing one leaves the function at once.
    host.stop();
    QVERIFY(process.was_hosted());
    QVERIFY(exit.succeeded());
    QCOMPARE(lines, QStringList{NEW_VERSION});
}

void TestEngineBuilds::folder_build_installs_with_the_replaced_engine_beside_it() {
    const QStringList assets = {FOLDER_ASSET, u"yt-dlp.exe"_s};
    const QString folder = managed_engine_folder(managed_engine_dir());
    const QString program = engine_folder_program(folder);
    _release->publish(NEW_VERSION, FOLDER_ASSET, folder_build(NEW_VERSION));
    const EngineUpdateResult first = EngineUpdater(options(assets)).run();
    QVERIFY2(first.outcome == EngineUpdateResult::Outcome::Installed, qPrintable(first.message));
    QCOMPARE(first.path, program);
    QCOMPARE(first.version, NEW_VERSION);
    // The second name in the list is for releases without the folder build; here it must not be
    // downloaded.
    QCOMPARE(_release->server().hits(u"/files/yt-dlp.exe"_s), 0);
    // The single file it replaced waits beside it; the engine found is the folder's.
    QCOMPARE(files_below(managed_engine_dir()),
             (QStringList{u"yt-dlp-folder/_internal/python3.dll"_s, u"yt-dlp-folder/yt-dlp"_s + executable_suffix(),
                          u"yt-dlp.previous"_s + executable_suffix()}));
    // Compares all 70000 bytes, so a library that was cut short or mixed up in unpacking shows.
    QCOMPARE(read_all(QDir(folder).filePath(u"_internal/python3.dll"_s)), QByteArray(70000, 'L'));
    QCOMPARE(managed_engine_path(), program);
    QCOMPARE(search_engine().path, std::optional<QString>(program));
    QCOMPARE(learn_engine_version(program, std::chrono::seconds(20)).version, NEW_VERSION);
    // Masks out the write bits of group and others; the result has to be empty, so nobody but the
    // owner can add files beside the program.
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    // The next folder build replaces the folder; the folder it replaced is the fallback now.
    _release->publish(NEWER_VERSION, FOLDER_ASSET, folder_build(NEWER_VERSION, {[] {
                                                                   ZipEntry added;
                                                                   added.name = "_internal/added.pyd";
                                                                   added.data = "new";
                                                                   return added;
                                                               }()}));
    EngineUpdateOptions next = options(assets);
    // options() still says OLD_VERSION, but the first update has put NEW_VERSION in place.
    next.installed_version = NEW_VERSION;
    const EngineUpdateResult second = EngineUpdater(next).run();
    QVERIFY2(second.outcome == EngineUpdateResult::Outcome::Installed, qPrintable(second.message));
    // added.pyd is in the new folder and not in the previous one, so the folders were exchanged
    // and not merged. The single-file fallback of the first update is gone: one fallback is kept.
    // In sorted order "yt-dlp-folder.previous" precedes "yt-dlp-folder/", as "." comes before "/".
    QCOMPARE(files_below(managed_engine_dir()),
             (QStringList{u"yt-dlp-folder.previous/_internal/python3.dll"_s,
                          u"yt-dlp-folder.previous/yt-dlp"_s + executable_suffix(), u"yt-dlp-folder/_internal/added.pyd"_s,
                          u"yt-dlp-folder/_internal/python3.dll"_s, u"yt-dlp-folder/yt-dlp"_s + executable_suffix()}));
    QCOMPARE(learn_engine_version(managed_engine_path(), std::chrono::seconds(20)).version, NEWER_VERSION);
    QCOMPARE(learn_engine_version(managed_engine_fallback_path(), std::chrono::seconds(20)).version, NEW_VERSION);
}

void TestEngineBuilds::folder_build_refusals_leave_the_engine_untouched_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message_key");
    ZipEntry climbing;
    // Leads two levels up from wherever it is unpacked, which is why the test lists the whole home
    // and not the engine folder alone.
    climbing.name = "../../escaped.dll";
    climbing.data = "outside";
    ZipEntry lying;
    lying.name = "_internal/lying.dll";
    lying.data = "checked";
    // Put in place of the real checksum of the data, so the entry can be unpacked but must not
    // pass its check.
    lying.crc = 1;
    ZipEntry other;
    other.name = "other.exe";
    other.data = "not the engine";
    QTest::newRow("a name climbing out") << folder_build(NEW_VERSION, {climbing}) << u"engine_update_unpack_failed"_s;
    QTest::newRow("a file failing its CRC-32") << folder_build(NEW_VERSION, {lying}) << u"engine_update_unpack_failed"_s;
    QTest::newRow("no program in it") << build_zip({other}) << u"engine_update_unpack_failed"_s;
    QTest::newRow("not an archive") << QByteArray("MZ one-file build") << u"engine_update_unpack_failed"_s;
    // Unpacks without trouble and exits with status 3, so the refusal can come only from running
    // the program.
    QTest::newRow("the program fails --version") << folder_build(NEW_VERSION, {}, 3) << u"engine_update_not_runnable"_s;
    // The archive is sound and its engine runs, and 2098.01.01 is even newer than the installed
    // 2020.01.01. It is refused because the record's tag says 2099.01.01.
    QTest::newRow("the program is another release") << folder_build(u"2098.01.01"_s)
                                                    << u"engine_update_version_mismatch"_s;
}

void TestEngineBuilds::folder_build_refusals_leave_the_engine_untouched() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, message_key);
    // The archive is published with matching checksums and signature, so those checks pass and the
    // refusal comes from the archive or the program in it.
    _release->publish(NEW_VERSION, FOLDER_ASSET, archive);
    const QString home_before = files_below(_home->path()).join(u'\n');
    const QByteArray engine_before = read_all(managed_engine_path());

    // One asset name only, so the updater has no other file to turn to after the refusal.
    const EngineUpdateResult result = EngineUpdater(options({FOLDER_ASSET})).run();
    QCOMPARE(result.outcome, EngineUpdateResult::Outcome::Refused);
    QVERIFY2(matches(message_key, result.message), qPrintable(result.message));
    // Nothing added anywhere in the home, no unpacked folder left behind, the engine as it was.
    QCOMPARE(files_below(_home->path()).join(u'\n'), home_before);
    // files_below() shows files alone, so an empty folder left in the engine's place has to be
    // looked for separately.
    QVERIFY(!QFileInfo::exists(managed_engine_folder(managed_engine_dir())));
    // Folders and hidden entries are listed as well. A single entry means that no half-unpacked
    // folder, lock or fallback stayed behind.
    QCOMPARE(QDir(managed_engine_dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"yt-dlp"_s + executable_suffix()});
    QCOMPARE(read_all(managed_engine_path()), engine_before);
}

QTEST_GUILESS_MAIN(TestEngineBuilds)
#include "test_engine_builds.moc"
