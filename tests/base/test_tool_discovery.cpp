/*
 * Checks which FFmpeg, JavaScript runtime, engine and browsers are found for a given set of files,
 * and in which order the places are tried. Table rows name files in a short notation; a
 * ToolSandbox creates them in a temporary folder, and the same notation is expanded to the full
 * path that the lookup must return. The sandbox redirects state of the whole process (the base
 * folder override, PATH and LOCALAPPDATA), so it has to exist before a lookup runs and puts that
 * state back when it goes. The browser tests use a TempHome and set the variables themselves.
 */
#include "base/app_paths.h"
#include "base/tool_discovery.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

using namespace Qt::Literals::StringLiterals;

namespace {

// A private installation and search path:
//   root/ -> <base>/prefix/bin (the installation root),
//   res/  -> <base>/prefix/share/quillmere (the resource root, when it has assets),
//   p1/, p2/ -> the two folders of PATH, in that order.
class ToolSandbox {
public:
    // The old values are saved in the initialiser list, before the body overwrites the variables.
    // QVERIFY works in a constructor because its bare return is allowed there.
    ToolSandbox() : _saved_path(qgetenv("PATH")), _saved_local(qgetenv("LOCALAPPDATA")) {
        QVERIFY(QDir().mkpath(absolute(u"root/"_s)));
        QVERIFY(QDir().mkpath(absolute(u"p1/"_s)));
        QVERIFY(QDir().mkpath(absolute(u"p2/"_s)));
        // This folder is <base>/prefix/bin, so the share folder sits at ../share/quillmere from
        // it, as in an installed layout.
        set_app_base_dir_override(absolute(u"root"_s));
        // PATH is replaced, not extended: an ffmpeg or node installed on the machine running the
        // tests must not turn up in a result.
        qputenv("PATH", (absolute(u"p1"_s) + QDir::listSeparator() + absolute(u"p2"_s)).toUtf8());
        // The settings folder (and the managed engine in it) lives in the sandbox too.
        qputenv("LOCALAPPDATA", (_base.path() + u"/home"_s).toUtf8());
    }
    // The body runs before the members are destroyed, so the process stops pointing into the
    // temporary folder while that folder still exists.
    ~ToolSandbox() {
        set_app_base_dir_override({});
        qputenv("PATH", _saved_path);
        qputenv("LOCALAPPDATA", _saved_local);
    }
    // A copy would put the old environment back a second time, possibly while another sandbox is
    // in use.
    ToolSandbox(const ToolSandbox&) = delete;
    ToolSandbox& operator=(const ToolSandbox&) = delete;

    // Swaps the first part of a sandbox path for its real folder and keeps the rest:
    // "root/bin/deno" becomes <base>/prefix/bin/bin/deno, with bin twice because the installation
    // root is itself a bin folder. An unknown or empty first part gives an empty string.
    [[nodiscard]] QString absolute(const QString& relative) const {
        static const QList<std::pair<QString, QString>> PREFIXES = {
            {u"root"_s, u"prefix/bin"_s}, {u"res"_s, u"prefix/share/quillmere"_s}, {u"p1"_s, u"p1"_s}, {u"p2"_s, u"p2"_s},
            {u"managed"_s, u"home/Orlume/Quillmere/engine"_s}};
        const qsizetype slash = relative.indexOf(u'/');
        const QString head = slash < 0 ? relative : relative.left(slash);
        // The slash stays with the rest, so "p1" and "p1/node" both join up without a special
        // case.
        const QString rest = slash < 0 ? QString() : relative.mid(slash);
        for (const auto& [name, folder] : PREFIXES) {
            if (head == name) {
                return _base.path() + u'/' + folder + rest;
            }
        }
        // Tests that expect no engine rely on this: an empty expectation expands to an empty
        // string, which is also what describe() gives for nothing found.
        return {};
    }

    // "p1/node": an executable file; "!root/bin/deno": a file nobody may run; "root/bin/deno/": a folder.
    // Tool names get the platform's executable suffix.
    void create(const QString& entry) const {
        const bool runnable = !entry.startsWith(u'!');
        QString relative = runnable ? entry : entry.mid(1);
        const bool folder = relative.endsWith(u'/');
        // The slash has to go before the suffix is added, or the suffix would become a name inside
        // the folder.
        if (folder) {
            relative.chop(1);
        }
        // The share folder becomes the resource root when it has assets, so any entry under res/
        // brings an assets folder along. A row that names no res/ entry keeps the resource root at
        // the installation root.
        if (relative.startsWith(u"res/"_s)) {
            QVERIFY(QDir().mkpath(absolute(u"res/assets"_s)));
        }
        const QString path = absolute(relative) + executable_suffix();
        if (folder) {
            QVERIFY(QDir().mkpath(path));
            return;
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // Set in full rather than left to the umask: the file ends up as 0700, or 0600 with "!".
        // Neither lets the group or others write, so a managed file is accepted unless a row
        // changes its mode afterwards.
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (runnable) {
            permissions |= QFileDevice::ExeOwner;
        }
        QVERIFY(file.setPermissions(permissions));
    }

private:
    QTemporaryDir _base;
    QByteArray _saved_path;
    QByteArray _saved_local;
};

// Nothing found becomes an empty string, to match the empty expectation in the tables.
QString describe(const std::optional<QString>& found) { return found.value_or(QString()); }

// "<sandbox path> <octal mode>" for each, set as given (POSIX).
void set_modes(const ToolSandbox& sandbox, const QStringList& modes) {
    // "managed/yt-dlp 757" is cut at the first space; 757 read in base 8 gives the owner full
    // access, the group read and run, and others full access. The mode replaces the old one, it is
    // not added to it.
    for (const QString& mode : modes) {
        const QString path = sandbox.absolute(mode.section(u' ', 0, 0));
        // Reports a mistyped sandbox path as a failed check, where permissions() would throw.
        QVERIFY(std::filesystem::exists(path.toStdString()));
        std::filesystem::permissions(
            path.toStdString(), static_cast<std::filesystem::perms>(mode.section(u' ', 1).toInt(nullptr, 8)));
    }
}

// Gives "name path" for each runtime, joined by commas. Expectations hold one such pair, so a
// second runtime in the result fails the comparison too.
QString describe(const JsRuntimes& runtimes) {
    QStringList parts;
    for (const auto& [name, path] : runtimes) {
        parts.append(name + u' ' + path);
    }
    return parts.join(u", "_s);
}

} // namespace

class TestToolDiscovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tools_data();
    void tools();
    void looked_up_afresh_each_call();
    void path_search_tries_the_suffixes_windows_runs_data();
    void path_search_tries_the_suffixes_windows_runs();
    void managed_engine_others_may_change_data();
    void managed_engine_others_may_change();
    void managed_tools_others_may_change_data();
    void managed_tools_others_may_change();
    void browsers_data();
    void browsers();
    void browsers_need_the_variables();
};

void TestToolDiscovery::tools_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected"); // a sandbox path, "<runtime> <path>" for js, empty: nothing

    // Both files exist in rows like this one, so the result shows precedence and not mere
    // presence.
    QTest::newRow("ffmpeg: bin under the root beats PATH") << u"ffmpeg"_s
                                                           << QStringList{u"root/bin/ffmpeg"_s, u"p1/ffmpeg"_s}
                                                           << u"root/bin/ffmpeg"_s;
    QTest::newRow("ffmpeg: the root itself next") << u"ffmpeg"_s << QStringList{u"root/ffmpeg"_s, u"p1/ffmpeg"_s}
                                                  << u"root/ffmpeg"_s;
    // Last among the bundled places, yet still ahead of PATH.
    QTest::newRow("ffmpeg: resource root last of the three")
        << u"ffmpeg"_s << QStringList{u"res/bin/ffmpeg"_s, u"p1/ffmpeg"_s} << u"res/bin/ffmpeg"_s;
    // FFmpeg's bundled places are checked for existence alone, so a folder is returned as found.
    // The runtime and engine rows further down expect the opposite for their tools.
    QTest::newRow("ffmpeg: a folder of that name counts") << u"ffmpeg"_s
                                                          << QStringList{u"root/bin/ffmpeg/"_s, u"p1/ffmpeg"_s}
                                                          << u"root/bin/ffmpeg"_s;
    // p2 is filled first on purpose: the order of PATH decides, not the order of creation.
    QTest::newRow("ffmpeg: PATH in order") << u"ffmpeg"_s << QStringList{u"p2/ffmpeg"_s, u"p1/ffmpeg"_s}
                                           << u"p1/ffmpeg"_s;
#ifndef Q_OS_WIN // Windows runs a file by its name alone: there is no permission to take away.
    QTest::newRow("ffmpeg: PATH skips what cannot run") << u"ffmpeg"_s
                                                        << QStringList{u"!p1/ffmpeg"_s, u"p2/ffmpeg"_s}
                                                        << u"p2/ffmpeg"_s;
#endif
    QTest::newRow("ffmpeg: nowhere") << u"ffmpeg"_s << QStringList{u"p1/ffprobe"_s} << QString();
    QTest::newRow("ffmpeg: the managed one before all others")
        << u"ffmpeg"_s << QStringList{u"managed/ffmpeg/ffmpeg"_s, u"root/bin/ffmpeg"_s, u"p1/ffmpeg"_s}
        << u"managed/ffmpeg/ffmpeg"_s;
    // The managed ffmpeg folder exists here but holds just ffprobe, so its presence alone must not
    // end the search.
    QTest::newRow("ffmpeg: a managed folder without the program is passed over")
        << u"ffmpeg"_s << QStringList{u"managed/ffmpeg/ffprobe"_s, u"p1/ffmpeg"_s} << u"p1/ffmpeg"_s;

    // The res/ entry makes the share folder the resource root, and its bin is tried before the
    // installation root's.
    QTest::newRow("js: shipped deno beats everything")
        << u"js"_s << QStringList{u"res/bin/deno"_s, u"root/bin/deno"_s, u"p1/deno"_s} << u"deno res/bin/deno"_s;
    // Without a resource root of its own, "bin/deno" under the root is the first candidate.
    QTest::newRow("js: root's bin is the resource root's bin")
        << u"js"_s << QStringList{u"root/app/vendor/bin/deno"_s, u"root/bin/deno"_s} << u"deno root/bin/deno"_s;
    // "res/assets/" moves the resource root to the share folder, which has no deno. The
    // installation root's bin thereby loses its first place and comes after app/vendor/bin, the
    // reverse of the row above.
    QTest::newRow("js: source-tree tool folder before the root's bin")
        << u"js"_s << QStringList{u"res/assets/"_s, u"root/app/vendor/bin/deno"_s, u"root/bin/deno"_s}
        << u"deno root/app/vendor/bin/deno"_s;
    QTest::newRow("js: source-tree tool folder before the root itself")
        << u"js"_s << QStringList{u"root/app/vendor/bin/deno"_s, u"root/deno"_s} << u"deno root/app/vendor/bin/deno"_s;
    QTest::newRow("js: a folder named deno is skipped")
        << u"js"_s << QStringList{u"root/bin/deno/"_s, u"root/deno"_s} << u"deno root/deno"_s;
    // A skipped folder must not end the search: it goes on to PATH, and there to the next runtime.
    QTest::newRow("js: only a folder named deno, node on PATH")
        << u"js"_s << QStringList{u"root/bin/deno/"_s, u"p1/node"_s} << u"node p1/node"_s;
    // The file has mode 0600 and is still returned. The engine differs: a file that cannot run is
    // passed over there.
    QTest::newRow("js: bundled file need not be runnable") << u"js"_s << QStringList{u"!root/bin/deno"_s}
                                                           << u"deno root/bin/deno"_s;
    // The kind of runtime outranks the order of PATH: deno in the second folder beats node in the
    // first.
    QTest::newRow("js: deno on PATH before node") << u"js"_s << QStringList{u"p2/deno"_s, u"p1/node"_s}
                                                  << u"deno p2/deno"_s;
    QTest::newRow("js: node before qjs") << u"js"_s << QStringList{u"p1/qjs"_s, u"p2/node"_s} << u"node p2/node"_s;
    // The name reported is not the name of the file, so the expectation carries both.
    QTest::newRow("js: qjs is called quickjs") << u"js"_s << QStringList{u"p2/qjs"_s} << u"quickjs p2/qjs"_s;
    QTest::newRow("js: bun before qjs") << u"js"_s << QStringList{u"p1/qjs"_s, u"p2/bun"_s} << u"bun p2/bun"_s;
    // A name that merely begins like a runtime's is no match.
    QTest::newRow("js: nothing") << u"js"_s << QStringList{u"p1/nodejs-not"_s} << QString();
    QTest::newRow("js: the managed deno before the shipped one")
        << u"js"_s << QStringList{u"managed/deno/deno"_s, u"res/bin/deno"_s, u"p1/node"_s}
        << u"deno managed/deno/deno"_s;
    QTest::newRow("js: a managed folder named deno is no runtime")
        << u"js"_s << QStringList{u"managed/deno/deno/"_s, u"p1/node"_s} << u"node p1/node"_s;

    QTest::newRow("engine: bin under the root first") << u"engine"_s
                                                      << QStringList{u"root/bin/yt-dlp"_s, u"p1/yt-dlp"_s}
                                                      << u"root/bin/yt-dlp"_s;
#ifndef Q_OS_WIN
    // The first candidate has mode 0600, so the search moves on to the next bundled place and does
    // not stop with nothing.
    QTest::newRow("engine: a file that cannot run is passed over")
        << u"engine"_s << QStringList{u"!root/bin/yt-dlp"_s, u"root/yt-dlp"_s} << u"root/yt-dlp"_s;
#endif
    QTest::newRow("engine: resource root's bin") << u"engine"_s << QStringList{u"res/bin/yt-dlp"_s, u"p1/yt-dlp"_s}
                                                 << u"res/bin/yt-dlp"_s;
    QTest::newRow("engine: a folder is no engine") << u"engine"_s << QStringList{u"root/bin/yt-dlp/"_s, u"p2/yt-dlp"_s}
                                                   << u"p2/yt-dlp"_s;
    QTest::newRow("engine: nowhere") << u"engine"_s << QStringList{} << QString();
    QTest::newRow("engine: the managed one before all others")
        << u"engine"_s << QStringList{u"managed/yt-dlp"_s, u"root/bin/yt-dlp"_s} << u"managed/yt-dlp"_s;
#ifndef Q_OS_WIN
    QTest::newRow("engine: a managed file that cannot run is passed over")
        << u"engine"_s << QStringList{u"!managed/yt-dlp"_s, u"p1/yt-dlp"_s} << u"p1/yt-dlp"_s;
#endif
}

void TestToolDiscovery::tools() {
    QFETCH(QString, tool);
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);

    // Made before the entries, as create() needs its folders, and kept to the end, as the lookups
    // read the environment it has set.
    const ToolSandbox sandbox;
    for (const QString& entry : entries) {
        sandbox.create(entry);
    }
    QString wanted;
    if (!expected.isEmpty()) {
        // "deno root/bin/deno" has its space at 4: the path is what follows from 5, and "deno " is
        // put back in front once the path is expanded. Without a space indexOf() gives -1, so
        // mid(0) takes the whole text and nothing is prepended.
        const qsizetype space = expected.indexOf(u' ');
        wanted = sandbox.absolute(expected.mid(space + 1)) + executable_suffix();
        if (space >= 0) {
            wanted.prepend(expected.left(space + 1));
        }
    }
    if (tool == u"ffmpeg") {
        QCOMPARE(describe(find_ffmpeg()), wanted);
    } else if (tool == u"js") {
        QCOMPARE(describe(find_js_runtime()), wanted);
    } else {
        QCOMPARE(describe(find_engine()), wanted);
    }
}

// Fails if a lookup remembers its answer. The first calls find nothing, the next must see the
// files made since, and the last must notice that one was removed, all in the same process and
// sandbox.
void TestToolDiscovery::looked_up_afresh_each_call() {
    const ToolSandbox sandbox;
    QVERIFY(!find_ffmpeg());
    QCOMPARE(find_js_runtime().size(), std::size_t(0));

    sandbox.create(u"root/ffmpeg"_s);
    sandbox.create(u"p2/qjs"_s);
    QCOMPARE(describe(find_ffmpeg()), sandbox.absolute(u"root/ffmpeg"_s) + executable_suffix());
    QCOMPARE(describe(find_js_runtime()), u"quickjs "_s + sandbox.absolute(u"p2/qjs"_s) + executable_suffix());

    QVERIFY(QFile::remove(sandbox.absolute(u"root/ffmpeg"_s) + executable_suffix()));
    QVERIFY(!find_ffmpeg());
}

void TestToolDiscovery::path_search_tries_the_suffixes_windows_runs_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // a sandbox path, empty: nothing
    // Windows' own PATHEXT (read when the program starts) lists .EXE, .BAT and .CMD, not .TXT.
    QTest::newRow("a batch file in the first folder wins") << QStringList{u"p1/tool.cmd"_s, u"p2/tool.exe"_s}
                                                           << u"p1/tool.cmd"_s;
    QTest::newRow("a suffix Windows does not run is passed over")
        << QStringList{u"p1/tool.txt"_s, u"p2/tool.exe"_s} << u"p2/tool.exe"_s;
    // The second file has the right name but no suffix, which is not enough either.
    QTest::newRow("no suffix that runs") << QStringList{u"p1/tool.txt"_s, u"p2/tool"_s} << QString();
}

void TestToolDiscovery::path_search_tries_the_suffixes_windows_runs() {
#ifndef Q_OS_WIN
    QSKIP("PATHEXT is Windows' own.");
#endif
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    const ToolSandbox sandbox;
    for (const QString& name : files) {
        // Opened directly and not through create(), which would add the executable suffix to names
        // that already carry the one being tested.
        QFile file(sandbox.absolute(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The search may return backslashes and a suffix in the capitals of PATHEXT, so separators and
    // case are evened out on both sides.
    QCOMPARE(QDir::fromNativeSeparators(find_on_path(u"tool"_s)).toLower(),
             expected.isEmpty() ? QString() : sandbox.absolute(expected).toLower());
}

void TestToolDiscovery::managed_engine_others_may_change_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("modes");       // "<sandbox path> <octal mode>", set after the entries
    QTest::addColumn<QString>("expected");        // the engine found
    QTest::addColumn<QStringList>("passed_over"); // "<engine> <the part others may write>"
#ifndef Q_OS_WIN
    // In order of preference: the managed engine, the previous one kept as its fallback, and one
    // on PATH. Each row takes some out of the running by mode and expects the next.
    const QStringList engines{u"managed/yt-dlp"_s, u"managed/yt-dlp.previous"_s, u"p1/yt-dlp"_s};
    QTest::newRow("readable and runnable by others is fine")
        << engines << QStringList{u"managed/yt-dlp 755"_s, u"managed 755"_s} << u"managed/yt-dlp"_s
        << QStringList{};
    QTest::newRow("an engine others may write goes to the fallback")
        << engines << QStringList{u"managed/yt-dlp 757"_s} << u"managed/yt-dlp.previous"_s
        << QStringList{u"managed/yt-dlp managed/yt-dlp"_s};
    // 770 gives others nothing; the group's write bit alone rules a file out. Both managed files
    // are listed, in the order they were tried.
    QTest::newRow("group write is enough")
        << engines << QStringList{u"managed/yt-dlp 770"_s, u"managed/yt-dlp.previous 770"_s} << u"p1/yt-dlp"_s
        << QStringList{u"managed/yt-dlp managed/yt-dlp"_s,
                       u"managed/yt-dlp.previous managed/yt-dlp.previous"_s};
    // The files themselves stay at 0700, but write access to a folder allows its files to be
    // replaced. One folder thus rules out both engines, and the part reported is the folder.
    QTest::newRow("a folder others may write")
        << engines << QStringList{u"managed 777"_s} << u"p1/yt-dlp"_s
        << QStringList{u"managed/yt-dlp managed"_s, u"managed/yt-dlp.previous managed"_s};
    const QStringList folder_build{u"managed/yt-dlp-folder/yt-dlp"_s, u"managed/yt-dlp.previous"_s};
    // The fallback lies outside yt-dlp-folder, so the mode of that folder does not touch it.
    QTest::newRow("a folder build's own folder others may write goes to the fallback")
        << folder_build << QStringList{u"managed/yt-dlp-folder 777"_s} << u"managed/yt-dlp.previous"_s
        << QStringList{u"managed/yt-dlp-folder/yt-dlp managed/yt-dlp-folder"_s};
    // The folder above counts as well, not just the one holding the program. This row has no
    // engine on PATH, so nothing is left to find.
    QTest::newRow("a folder build in an engine folder others may write")
        << folder_build << QStringList{u"managed 770"_s} << QString()
        << QStringList{u"managed/yt-dlp-folder/yt-dlp managed"_s, u"managed/yt-dlp.previous managed"_s};
    // Mode 777 is accepted here because the file is on PATH: the check applies to the managed
    // folder.
    QTest::newRow("engines elsewhere are not judged")
        << QStringList{u"p1/yt-dlp"_s} << QStringList{u"p1/yt-dlp 777"_s} << u"p1/yt-dlp"_s << QStringList{};
#endif
}

void TestToolDiscovery::managed_engine_others_may_change() {
#ifdef Q_OS_WIN
    QSKIP("Windows keeps access in ACLs, not in mode bits: the managed engine lives in the user's own profile.");
#endif
    QFETCH(QStringList, entries);
    QFETCH(QStringList, modes);
    QFETCH(QString, expected);
    QFETCH(QStringList, passed_over);
    const ToolSandbox sandbox;
    for (const QString& entry : entries) {
        sandbox.create(entry);
    }
    // Has to follow the last create(), which sets a mode of its own on the file it makes.
    set_modes(sandbox, modes);
    const EngineSearch search = search_engine();
    // No executable suffix is added here, as the test is skipped on Windows, where there would be
    // one.
    QCOMPARE(describe(search.path), sandbox.absolute(expected));
    QStringList found;
    for (const PassedOverEngine& engine : search.passed_over) {
        found << engine.path + u' ' + engine.writable;
    }
    QStringList wanted;
    for (const QString& pair : passed_over) {
        // Both halves are sandbox paths: "managed/yt-dlp managed" expands to the engine's full
        // path, a space, and the full path of the engine folder.
        wanted << sandbox.absolute(pair.section(u' ', 0, 0)) + u' ' + sandbox.absolute(pair.section(u' ', 1));
    }
    // Lists are compared in order, so the engines passed over must be reported in the order they
    // were tried.
    QCOMPARE(found, wanted);
}

void TestToolDiscovery::managed_tools_others_may_change_data() {
    QTest::addColumn<QStringList>("modes"); // "<sandbox path> <octal mode>", set after the tools are made
    QTest::addColumn<QString>("ffmpeg");    // the FFmpeg found
    QTest::addColumn<QString>("js");        // the runtime found
    const QString managed_ffmpeg = u"managed/ffmpeg/ffmpeg"_s;
    const QString managed_deno = u"deno managed/deno/deno"_s;
    QTest::newRow("readable and runnable by others is fine")
        << QStringList{u"managed/ffmpeg/ffmpeg 755"_s, u"managed/ffmpeg 755"_s, u"managed 755"_s} << managed_ffmpeg
        << managed_deno;
    // The tools are judged one by one: a writable ffmpeg leaves the managed deno in use.
    QTest::newRow("a program others may write") << QStringList{u"managed/ffmpeg/ffmpeg 757"_s} << u"p1/ffmpeg"_s
                                                << managed_deno;
    // The deno file keeps its 0700; its folder alone sends the search to PATH, where node is the
    // runtime on offer.
    QTest::newRow("a tool's folder the group may write")
        << QStringList{u"managed/deno 770"_s} << managed_ffmpeg << u"node p1/node"_s;
    // This folder holds both tools' folders, so its mode rules out both at once.
    QTest::newRow("an engine folder others may write")
        << QStringList{u"managed 777"_s} << u"p1/ffmpeg"_s << u"node p1/node"_s;
}

void TestToolDiscovery::managed_tools_others_may_change() {
#ifdef Q_OS_WIN
    QSKIP("Windows keeps access in ACLs, not in mode bits: the managed tools live in the user's own profile.");
#endif
    QFETCH(QStringList, modes);
    QFETCH(QString, ffmpeg);
    QFETCH(QString, js);
    const ToolSandbox sandbox;
    // All four exist in every row, so a tool that is passed over has a substitute on PATH and the
    // result tells the two apart.
    for (const QString& entry :
         {u"managed/ffmpeg/ffmpeg"_s, u"managed/deno/deno"_s, u"p1/ffmpeg"_s, u"p1/node"_s}) {
        sandbox.create(entry);
    }
    set_modes(sandbox, modes);
    QCOMPARE(describe(find_ffmpeg()), sandbox.absolute(ffmpeg));
    QCOMPARE(describe(find_js_runtime()),
             js.section(u' ', 0, 0) + u' ' + sandbox.absolute(js.section(u' ', 1)));
}

void TestToolDiscovery::browsers_data() {
    QTest::addColumn<QStringList>("folders"); // under "A/" (APPDATA) or "L/" (LOCALAPPDATA); a trailing '*' makes a file
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QStringList{} << QStringList{};
    // Created chrome first, expected firefox first: the result follows a fixed order, not the one
    // on disk.
    QTest::newRow("chrome installed before firefox is still listed after it")
        << QStringList{u"L/Google/Chrome/User Data"_s, u"A/Mozilla/Firefox/Profiles"_s}
        << QStringList{u"firefox"_s, u"chrome"_s};
    QTest::newRow("all five in the fixed order")
        << QStringList{u"A/Opera Software/Opera Stable"_s, u"L/BraveSoftware/Brave-Browser/User Data"_s,
                       u"L/Microsoft/Edge/User Data"_s, u"L/Google/Chrome/User Data"_s, u"A/Mozilla/Firefox/Profiles"_s}
        << QStringList{u"firefox"_s, u"chrome"_s, u"edge"_s, u"brave"_s, u"opera"_s};
    QTest::newRow("a file of the profile's name counts") << QStringList{u"A/Opera Software/Opera Stable*"_s}
                                                         << QStringList{u"opera"_s};
    // The profile folder itself must exist; what an installation or removal may leave above it is
    // no sign of a browser.
    QTest::newRow("parent folder alone does not") << QStringList{u"A/Mozilla/Firefox"_s, u"L/Google/Chrome"_s}
                                                  << QStringList{};
    // Firefox is looked for under APPDATA and Edge under LOCALAPPDATA; swapped, neither counts.
    QTest::newRow("right folder under the wrong variable")
        << QStringList{u"L/Mozilla/Firefox/Profiles"_s, u"A/Microsoft/Edge/User Data"_s} << QStringList{};
}

void TestToolDiscovery::browsers() {
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    const TempHome home;
    const QString roaming = home.path() + u"/roaming"_s;
    const QString local = home.path() + u"/local"_s;
    qputenv("APPDATA", roaming.toUtf8());
    qputenv("LOCALAPPDATA", local.toUtf8());
    // Taken by value, since the '*' is cut off the copy below.
    for (QString folder : folders) {
        const QString base = folder.startsWith(u"A/"_s) ? roaming : local;
        const bool as_file = folder.endsWith(u'*');
        if (as_file) {
            folder.chop(1);
        }
        // Drops the letter and keeps the slash: "L/Google/Chrome/User Data" becomes
        // <home>/local/Google/Chrome/User Data.
        const QString path = base + folder.mid(1);
        if (as_file) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(path));
        }
    }
    QCOMPARE(detect_installed_browsers(), expected);
}

void TestToolDiscovery::browsers_need_the_variables() {
    // Unset variables name no folder: profile-like folders under the working folder are ignored.
    const TempHome home;
    QVERIFY(QDir().mkpath(home.path() + u"/Mozilla/Firefox/Profiles"_s));
    QVERIFY(QDir().mkpath(home.path() + u"/Google/Chrome/User Data"_s));
    const QString previous = QDir::currentPath();
    // If a missing variable were treated as an empty prefix, a relative path could reach the
    // folders just made, so the working folder is moved to where they are.
    QVERIFY(QDir::setCurrent(home.path()));
    // One variable is unset and the other set to nothing; both must count as naming no folder.
    qunsetenv("APPDATA");
    qputenv("LOCALAPPDATA", QByteArray());
    const QStringList found = detect_installed_browsers();
    // Comes before the comparison, because a failed QCOMPARE leaves the function at once and the
    // working folder would stay inside a temporary one.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(found, QStringList{});
}

QTEST_GUILESS_MAIN(TestToolDiscovery)
#include "test_tool_discovery.moc"
