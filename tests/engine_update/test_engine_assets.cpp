/*
 * Checks the decisions around an engine update that need no download: reading a Python version,
 * picking a release's file for a platform, finding the managed engine and its fallback, and
 * settling which of the two stays. The tests are driven by tables, a _data() function filling the
 * rows that its partner fetches. The folder tests make a TempHome first, lay files out with put(),
 * call the function under test and then compare paths or a listing of the engine folder. Where
 * relative() is used, the platform's program suffix is taken off again, so one table serves with
 * and without it.
 */
#include "base/tool_discovery.h"
#include "engine_update/engine_release.h"
#include "engine_update/engine_version.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file the managed engine folder holds ("yt-dlp-folder/yt-dlp", "yt-dlp.previous"), runnable
// by its owner alone. The engine's program gets the platform's suffix ("yt-dlp.previous.exe").
QString put(const QString& relative, const QByteArray& content = "#!/bin/sh\nexit 0\n") {
    QStringList parts = relative.split(u'/');
    // A reference into the list, so the suffix appended below is part of what parts.join() puts
    // together.
    QString& name = parts.last();
    // The whole last part has to match. With the suffix ".exe", "yt-dlp-folder/yt-dlp" becomes
    // "yt-dlp-folder/yt-dlp.exe", while "yt-dlp.exe.previous" and "_internal/python3.dll" are
    // written as they stand; the test of the old fallback name needs that.
    if (name == u"yt-dlp"_s || name == u"yt-dlp.previous"_s) {
        name.append(executable_suffix());
    }
    const QString path = QDir(managed_engine_dir()).filePath(parts.join(u'/'));
    const QFileDevice::Permissions owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Comes after mkpath(), as the folder has to exist first. Whatever the umask gave it, group
    // and others lose their access; for a folder the execute bit is the right to enter it.
    QFile::setPermissions(managed_engine_dir(), owner_only);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        file.close();
        // QFile creates a file without the execute bit, so a program has to be given it after
        // writing.
        file.setPermissions(owner_only);
    }
    return path;
}

// The way back from put(): a path below the engine folder, without the suffix, so
// "yt-dlp.previous.exe" reads "yt-dlp.previous" again. An empty path stays empty and is not
// resolved against the folder, so "nothing found" remains distinct from a file.
QString relative(const QString& path) {
    return path.isEmpty() ? QString() : QDir(managed_engine_dir()).relativeFilePath(path).remove(executable_suffix());
}

} // namespace

// Which of a release's files an update takes here, and where the managed engine is found.
class TestEngineAssets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void python_versions_data();
    void python_versions();
    void asset_choice_data();
    void asset_choice();
    void managed_engine_layouts_data();
    void managed_engine_layouts();
    void a_failed_engine_gives_its_place_back_data();
    void a_failed_engine_gives_its_place_back();
    void a_fallback_under_its_old_name_is_taken_over_data();
    void a_fallback_under_its_old_name_is_taken_over();
};

void TestEngineAssets::python_versions_data() {
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("major"); // -1: no version
    QTest::addColumn<int>("minor");
    QTest::newRow("Debian 12") << QByteArray("Python 3.11.2\n") << 3 << 11;
    QTest::newRow("release candidate") << QByteArray("Python 3.13.0rc1") << 3 << 13;
    // The minor version is a number of one or more digits. Reading one digit would make 3.10 into
    // 3.1, which is below the 3.9 the zipapp needs.
    QTest::newRow("two digits of minor") << QByteArray("Python 3.10.12") << 3 << 10;
    QTest::newRow("old") << QByteArray("Python 2.7.18") << 2 << 7;
    // The text holds "python3" and so a digit, but no version; a parser that took the first number
    // it met would fail here.
    QTest::newRow("something else") << QByteArray("pyenv: python3: command not found") << -1 << -1;
    QTest::newRow("nothing") << QByteArray() << -1 << -1;
}

void TestEngineAssets::python_versions() {
    QFETCH(QByteArray, printed);
    QFETCH(int, major);
    QFETCH(int, minor);
    const std::optional<PythonVersion> version = parse_python_version(printed);
    // The -1 of the table becomes "no version expected". A failed QCOMPARE leaves the function, so
    // the optional is read below only when its state was the expected one.
    QCOMPARE(version.has_value(), major >= 0);
    if (version) {
        QCOMPARE(*version, (PythonVersion{major, minor}));
    }
}

void TestEngineAssets::asset_choice_data() {
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<int>("python_minor"); // of Python 3; -1: no python3
    QTest::addColumn<QStringList>("release");
    QTest::addColumn<QString>("expected"); // empty: nothing to install
    // Holds a file for several platforms at once, so a row using it shows what is preferred, not
    // merely what is left to take.
    const QStringList everything = {u"yt-dlp"_s, u"yt-dlp_linux"_s, u"yt-dlp_linux_aarch64"_s, u"yt-dlp.exe"_s,
                                    u"yt-dlp_win.zip"_s, u"yt-dlp_macos"_s, u"SHA2-256SUMS"_s};
    const QStringList before_folder_builds = {u"yt-dlp"_s, u"yt-dlp_linux"_s, u"yt-dlp.exe"_s};
    QTest::newRow("linux, Python 3.11: the zipapp") << u"linux"_s << u"x86_64"_s << 11 << everything << u"yt-dlp"_s;
    QTest::newRow("linux, Python 3.9: the zipapp") << u"linux"_s << u"x86_64"_s << 9 << everything << u"yt-dlp"_s;
    // One below the limit: minor 9 in the row above still takes the zipapp, minor 8 takes the
    // frozen build from the same release.
    QTest::newRow("linux, Python 3.8: the frozen build")
        << u"linux"_s << u"x86_64"_s << 8 << everything << u"yt-dlp_linux"_s;
    QTest::newRow("linux, no python3: the frozen build")
        << u"linux"_s << u"x86_64"_s << -1 << everything << u"yt-dlp_linux"_s;
    QTest::newRow("linux arm64, no python3") << u"linux"_s << u"aarch64"_s << -1 << everything
                                             << u"yt-dlp_linux_aarch64"_s;
    QTest::newRow("linux arm64, Python 3.12") << u"linux"_s << u"aarch64"_s << 12 << everything << u"yt-dlp"_s;
    // The first choice, the zipapp, is not in this release, so the second one is taken although
    // Python would be new enough.
    QTest::newRow("linux, Python 3.11, release without the zipapp")
        << u"linux"_s << u"x86_64"_s << 11 << QStringList{u"yt-dlp_linux"_s, u"yt-dlp.exe"_s} << u"yt-dlp_linux"_s;
    // Without python3 the zipapp could not start, so it is not offered even as the last file left,
    // and the result is an empty name.
    QTest::newRow("linux, no python3, release with the zipapp alone")
        << u"linux"_s << u"x86_64"_s << -1 << QStringList{u"yt-dlp"_s, u"yt-dlp.exe"_s} << QString();
    QTest::newRow("linux riscv: the zipapp is its only engine")
        << u"linux"_s << u"riscv64"_s << 11 << everything << u"yt-dlp"_s;
    QTest::newRow("linux riscv, no python3") << u"linux"_s << u"riscv64"_s << -1 << everything << QString();
    // Python 3.11 is there too, yet the folder build wins: the zipapp's preference on Linux does
    // not carry over to Windows.
    QTest::newRow("windows: the folder build") << u"windows"_s << u"x86_64"_s << 11 << everything
                                               << u"yt-dlp_win.zip"_s;
    QTest::newRow("windows, release without folder build")
        << u"windows"_s << u"x86_64"_s << -1 << before_folder_builds << u"yt-dlp.exe"_s;
    QTest::newRow("macos") << u"macos"_s << u"arm64"_s << 11 << everything << u"yt-dlp_macos"_s;
}

void TestEngineAssets::asset_choice() {
    QFETCH(QString, os);
    QFETCH(QString, cpu);
    QFETCH(int, python_minor);
    QFETCH(QStringList, release);
    QFETCH(QString, expected);
    EngineRelease record;
    record.tag = u"2099.01.01"_s;
    for (const QString& name : release) {
        record.assets.emplace(name, u"https://example.invalid/"_s + name);
    }
    // Both branches of ?: need one type, and std::nullopt alone has none to offer, hence the
    // optional spelled out on the other side.
    const std::optional<PythonVersion> python =
        python_minor < 0 ? std::nullopt : std::optional<PythonVersion>(PythonVersion{3, python_minor});
    // Two steps: the platform and its Python give a list of names in order of preference, then the
    // first of them that the record carries is picked. For Linux with Python 3.11 and a release
    // without "yt-dlp", that is "yt-dlp_linux".
    QCOMPARE(pick_engine_asset(engine_asset_names(os, cpu, python), record), expected);
}

void TestEngineAssets::managed_engine_layouts_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("engine");   // managed_engine_path()
    QTest::addColumn<QString>("fallback"); // managed_engine_fallback_path()
    QTest::addColumn<QString>("found");    // search_engine()
    QTest::newRow("single file") << QStringList{u"yt-dlp"_s, u"yt-dlp.previous"_s} << u"yt-dlp"_s
                                 << u"yt-dlp.previous"_s << u"yt-dlp"_s;
    QTest::newRow("folder build replacing a single file")
        << QStringList{u"yt-dlp-folder/yt-dlp"_s, u"yt-dlp-folder/_internal/python3.dll"_s, u"yt-dlp.previous"_s}
        << u"yt-dlp-folder/yt-dlp"_s << u"yt-dlp.previous"_s << u"yt-dlp-folder/yt-dlp"_s;
    QTest::newRow("folder build replacing a folder build")
        << QStringList{u"yt-dlp-folder/yt-dlp"_s, u"yt-dlp-folder.previous/yt-dlp"_s} << u"yt-dlp-folder/yt-dlp"_s
        << u"yt-dlp-folder.previous/yt-dlp"_s << u"yt-dlp-folder/yt-dlp"_s;
    QTest::newRow("single file replacing a folder build")
        << QStringList{u"yt-dlp"_s, u"yt-dlp-folder.previous/yt-dlp"_s} << u"yt-dlp"_s
        << u"yt-dlp-folder.previous/yt-dlp"_s << u"yt-dlp"_s;
    // The one row where the three answers differ. The folder exists but its program does not, so
    // managed_engine_path() names the single file, which is not there either, and the search goes
    // on to the older folder build.
    QTest::newRow("folder build without its program: the fallback runs")
        << QStringList{u"yt-dlp-folder/_internal/python3.dll"_s, u"yt-dlp-folder.previous/yt-dlp"_s}
        << u"yt-dlp"_s << u"yt-dlp-folder.previous/yt-dlp"_s << u"yt-dlp-folder.previous/yt-dlp"_s;
}

void TestEngineAssets::managed_engine_layouts() {
    QFETCH(QStringList, files);
    QFETCH(QString, engine);
    QFETCH(QString, fallback);
    QFETCH(QString, found);
    // Made before the first put(), since managed_engine_dir() has to lead into the temporary home
    // by then.
    const TempHome home;
    for (const QString& file : files) {
        put(file);
    }
    QCOMPARE(relative(managed_engine_path()), engine);
    QCOMPARE(relative(managed_engine_fallback_path()), fallback);
    QCOMPARE(relative(search_engine().path.value_or(QString())), found);
}

void TestEngineAssets::a_failed_engine_gives_its_place_back_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("runs");       // the new engine printed its version
    QTest::addColumn<QStringList>("left"); // what the folder holds then
    const QStringList folder_over_file = {u"yt-dlp-folder/yt-dlp"_s, u"yt-dlp-folder/_internal/a.dll"_s,
                                          u"yt-dlp.previous"_s};
    const QStringList folder_over_folder = {u"yt-dlp-folder/yt-dlp"_s, u"yt-dlp-folder.previous/yt-dlp"_s,
                                            u"yt-dlp-folder.previous/_internal/old.dll"_s};
    const QStringList file_over_folder = {u"yt-dlp"_s, u"yt-dlp-folder.previous/yt-dlp"_s};
    // The failed build goes as a whole, its a.dll included, and "yt-dlp.previous" takes the name
    // "yt-dlp", so one file is left of three.
    QTest::newRow("folder build fails, single file back") << folder_over_file << false << QStringList{u"yt-dlp"_s};
    QTest::newRow("folder build runs, single file goes")
        << folder_over_file << true << QStringList{u"yt-dlp-folder/_internal/a.dll"_s, u"yt-dlp-folder/yt-dlp"_s};
    // The older folder comes back whole: old.dll is in the place of the new build again, next to
    // its own program. The lists in this table are sorted, "_internal" coming before "yt-dlp".
    QTest::newRow("folder build fails, older folder build back")
        << folder_over_folder << false
        << QStringList{u"yt-dlp-folder/_internal/old.dll"_s, u"yt-dlp-folder/yt-dlp"_s};
    QTest::newRow("folder build runs, older folder build goes")
        << folder_over_folder << true << QStringList{u"yt-dlp-folder/yt-dlp"_s};
    QTest::newRow("single file fails, folder build back")
        << file_over_folder << false << QStringList{u"yt-dlp-folder/yt-dlp"_s};
}

void TestEngineAssets::a_failed_engine_gives_its_place_back() {
    QFETCH(QStringList, files);
    QFETCH(bool, runs);
    QFETCH(QStringList, left);
    const TempHome home;
    for (const QString& file : files) {
        // Each file says its own first name, so after the renaming its content still tells where
        // it came from.
        put(file, file.toUtf8());
    }
    // Taken before settling, which may change the answer: with a folder build over a single file
    // it names the folder's program first and "yt-dlp" after a failure.
    const QString engine = managed_engine_path();
    EngineVersionInfo info;
    info.path = engine;
    // An empty version stands for an engine that did not run. settle_managed_engine() then puts
    // the fallback back and returns true; with a version it drops the fallback and returns false.
    info.version = runs ? u"2099.01.01"_s : QString();
    QCOMPARE(settle_managed_engine(info), !runs);

    QStringList found;
    QDirIterator it(managed_engine_dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << relative(it.next());
    }
    // The lock file is not part of an engine, so its presence makes no difference to the
    // comparison.
    found.removeAll(u".update.lock"_s);
    // QDirIterator promises no order, and the expected lists are sorted.
    found.sort();
    QCOMPARE(found, left);
    if (!runs) {
        // The engine back in place is the one that was replaced.
        static const QRegularExpression PREVIOUS_PROGRAM(u"^(yt-dlp\\.previous|yt-dlp-folder\\.previous/yt-dlp)$"_s);
        // Keeps the replaced program's name alone: of folder_over_folder that is
        // "yt-dlp-folder.previous/yt-dlp", not old.dll beside it. The size check guards first().
        const QStringList replaced = files.filter(PREVIOUS_PROGRAM);
        QCOMPARE(replaced.size(), 1);
        const QString back = replaced.first();
        // Asked anew, because the engine now in place may lie under another path than the failed
        // one.
        QFile file(managed_engine_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), back.toUtf8());
    }
}

void TestEngineAssets::a_fallback_under_its_old_name_is_taken_over_data() {
    QTest::addColumn<QStringList>("files"); // "yt-dlp.exe.previous" is the old name, as it is
    QTest::addColumn<QString>("then");      // "search" or the new engine's "fails" or "runs"
    QTest::addColumn<QStringList>("left");  // what the folder holds then, and what each file says
    const QStringList single_file = {u"yt-dlp"_s, u"yt-dlp.exe.previous"_s};
    // An entry is the file's name, a space and its content. Here the file first written as
    // "yt-dlp.exe.previous" is found as "yt-dlp.previous.exe" and still says its old name.
    QTest::newRow("found: it takes the name that runs")
        << single_file << u"search"_s << QStringList{u"yt-dlp.exe yt-dlp"_s, u"yt-dlp.previous.exe yt-dlp.exe.previous"_s};
    // The content "yt-dlp.previous" shows that the fallback already under the present name was
    // kept and not overwritten by the older one.
    QTest::newRow("beside a fallback of the present name: it goes")
        << QStringList{u"yt-dlp"_s, u"yt-dlp.previous"_s, u"yt-dlp.exe.previous"_s} << u"search"_s
        << QStringList{u"yt-dlp.exe yt-dlp"_s, u"yt-dlp.previous.exe yt-dlp.previous"_s};
    QTest::newRow("the new engine fails: it comes back")
        << single_file << u"fails"_s << QStringList{u"yt-dlp.exe yt-dlp.exe.previous"_s};
    QTest::newRow("the new engine runs: it goes")
        << single_file << u"runs"_s << QStringList{u"yt-dlp.exe yt-dlp"_s};
}

void TestEngineAssets::a_fallback_under_its_old_name_is_taken_over() {
#ifndef Q_OS_WIN
    // QSKIP returns from the function, so nothing below it runs outside Windows.
    QSKIP("Outside Windows the old and the present fallback names are one: yt-dlp.previous.");
#endif
    QFETCH(QStringList, files);
    QFETCH(QString, then);
    QFETCH(QStringList, left);
    const TempHome home;
    for (const QString& file : files) {
        put(file, file.toUtf8());
    }
    // The search is expected to return the engine in place and, on the way, to rename the old
    // fallback; the listing below checks the second part.
    if (then == u"search") {
        QCOMPARE(search_engine().path.value_or(QString()), managed_engine_path());
    } else {
        EngineVersionInfo info;
        info.path = managed_engine_path();
        info.version = then == u"runs" ? u"2099.01.01"_s : QString();
        QCOMPARE(settle_managed_engine(info), then == u"fails");
    }
    QStringList found;
    QDirIterator it(managed_engine_dir(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        found << it.fileName() + u' ' + QString::fromUtf8(file.readAll());
    }
    found.sort();
    QCOMPARE(found, left);
}

// A QCoreApplication is enough here, so no display is needed. The .moc file is included because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestEngineAssets)
#include "test_engine_assets.moc"
