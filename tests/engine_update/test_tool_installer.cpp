/*
 * Runs tool installs from start to finish against local HTTP servers in a temporary home, and
 * checks how a tool list is read and refused. A small zip and a pin computed from it feed
 * install_tool, either through a JSON list named by an environment variable or as a list built in
 * memory. Afterwards the tests compare the message, the folder contents, the leftovers and,
 * outside Windows, the file modes with what the row expects. A temporary home is made before and
 * dropped after each data row, so no row sees another's files. The environment variable is shared
 * by the whole process, so it is set only through a scoped object.
 */
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine_update/tool_installer.h"
#include "engine_update/tool_list.h"
#include "support/endless_http_server.h"
#include "support/json_compare.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <filesystem>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString FFMPEG = u"ffmpeg"_s + executable_suffix();
const QString FFPROBE = u"ffprobe"_s + executable_suffix();
const QByteArray NEW_FFMPEG = "new ffmpeg program";
const QByteArray NEW_FFPROBE = "new ffprobe program";

// A file that cannot be opened and an empty file both give an empty array, so callers cannot tell
// them apart from the result.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFile does not create folders, so the parents are made first; if that fails, the open fails and
// the result is false. An existing file is replaced.
bool write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The English text of `key` with its placeholders taken as "anything".
QRegularExpression message_pattern(const QString& key) {
    // The text is cut at each placeholder and the pieces are escaped, so that dots and brackets in
    // the wording match only themselves. For example "Got {name}." gives "Got " and ".", which
    // become a pattern for "Got ", anything, then a full stop. A placeholder at either end leaves
    // an empty piece, so the join still puts a wildcard there.
    const QStringList pieces = translate(u"en"_s, key).split(QRegularExpression(u"\\{[a-z]+\\}"_s));
    QStringList escaped;
    for (const QString& piece : pieces) {
        escaped << QRegularExpression::escape(piece);
    }
    // The anchors make the whole message count, not a part of it. The dot option lets a filled-in
    // value, such as an error text, span several lines.
    return QRegularExpression(u"^"_s + escaped.join(u".*"_s) + u"$"_s,
                              QRegularExpression::DotMatchesEverythingOption);
}

// Everything below `root` with what each file holds ("name" for folders), sorted.
QStringList contents(const QString& root) {
    QStringList found;
    // Hidden and system entries are included so that a stray dot file in a tool's folder shows up
    // in the comparison. A root that does not exist gives an empty list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        // Both branches are made QString so that the conditional has one type, even where + yields
        // a string builder expression.
        found << (it.fileInfo().isDir()
                      ? QString(relative + u'/')
                      : QString(relative + u' ' + QString::fromUtf8(read_all(it.filePath()))));
    }
    // The iterator promises no order, so two listings can be compared only once sorted.
    found.sort();
    return found;
}

// The archive of a tool the way FFmpeg's is laid out: the programs in a folder of the
// version's name, documentation beside them.
QByteArray ffmpeg_archive(bool with_ffprobe = true, const QByteArray& ffmpeg = NEW_FFMPEG) {
    // Leaving out ffprobe, or passing a larger ffmpeg, gives an archive that still matches its own
    // hash but breaks a later rule. The readme is named by no pin, so it must not turn up in the
    // installed folder.
    std::vector<ZipEntry> entries;
    const auto add = [&entries](const QByteArray& name, const QByteArray& data) {
        ZipEntry entry;
        entry.name = name;
        entry.data = data;
        entries.push_back(entry);
    };
    add("ffmpeg-1.0/bin/" + FFMPEG.toUtf8(), ffmpeg);
    if (with_ffprobe) {
        add("ffmpeg-1.0/bin/" + FFPROBE.toUtf8(), NEW_FFPROBE);
    }
    add("ffmpeg-1.0/doc/readme.txt", "not taken");
    return build_zip(entries);
}

// Hash and size come from the archive given, so the pin is true until a test changes it. Both
// programs are named even if the archive lacks ffprobe, which is what the missing file row relies
// on.
ToolPin ffmpeg_pin(const QString& url, const QByteArray& archive) {
    ToolPin pin;
    pin.name = u"ffmpeg"_s;
    pin.version = u"1.0"_s;
    pin.url = url;
    pin.sha256 = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
    pin.download_bytes = archive.size();
    pin.files = {{u"ffmpeg-1.0/bin/"_s + FFMPEG, FFMPEG}, {u"ffmpeg-1.0/bin/"_s + FFPROBE, FFPROBE}};
    return pin;
}

nlohmann::json list_json(const ToolPin& pin) {
    nlohmann::json files = nlohmann::json::array();
    for (const ToolFile& file : pin.files) {
        files.push_back({{"from", file.archive_path.toStdString()}, {"to", file.install_name.toStdString()}});
    }
    nlohmann::json tool = {{"name", pin.name.toStdString()}, {"version", pin.version.toStdString()},
                           {"url", pin.url.toStdString()},   {"sha256", pin.sha256.toStdString()},
                           {"size", pin.download_bytes},     {"files", files}};
    // The key is written only for a real cap. Lists without it are therefore covered too, and
    // list_files expects such a pin to read back as 0.
    if (pin.max_entry_bytes > 0) {
        tool["max_entry_bytes"] = pin.max_entry_bytes;
    }
    // The explicit array() keeps the single tool inside a JSON array instead of leaving the
    // meaning of the braces to the library. The result has the shape {"tools": [{...}]}.
    return {{"tools", nlohmann::json::array({tool})}};
}

// QUILLMERE_TOOLS_LIST for the life of the object.
class ListVariable {
public:
    explicit ListVariable(const QString& path) { qputenv("QUILLMERE_TOOLS_LIST", path.toUtf8()); }
    ~ListVariable() { qunsetenv("QUILLMERE_TOOLS_LIST"); }
    // A copy would unset the variable when it died, while the first object still counted on it.
    ListVariable(const ListVariable&) = delete;
    ListVariable& operator=(const ListVariable&) = delete;
};

// What an install leaves in the engine folder besides the tools: nothing on its way in and no lock.
QStringList incoming_leftovers(const QString& engine_dir) {
    // The names start with a dot, so on Unix they are listed only with the Hidden flag. A missing
    // engine folder gives an empty list, the same as a tidy one.
    return QDir(engine_dir)
        .entryList({u".download-*"_s, u".unpack-*"_s, u".update.lock"_s, u".quillmere-*"_s},
                   QDir::AllEntries | QDir::Hidden | QDir::System);
}

#ifndef Q_OS_WIN
// The mask keeps the set-id and sticky bits as well as the nine permission bits, so a comparison
// with 0700 also requires those to be clear.
int mode_of(const QString& path) {
    return static_cast<int>(std::filesystem::status(path.toStdString()).permissions() &
                            std::filesystem::perms::mask);
}
#endif

} // namespace

// Installing FFmpeg and Deno from their pinned archives into the managed engine folder.
class TestToolInstaller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row, not just once per function.
    void init();
    void cleanup();

    void installs_data();
    void installs();
    void stop_leaves_nothing_behind_data();
    void stop_leaves_nothing_behind();
    void list_files_data();
    void list_files();
    void pinned_list_and_notice();

private:
    // Held by pointer so that init and cleanup decide when the home appears and goes. Tests also
    // keep their tools.json in it.
    std::unique_ptr<TempHome> _home;
};

void TestToolInstaller::init() {
    _home = std::make_unique<TempHome>();
}

void TestToolInstaller::cleanup() {
    _home.reset();
}

void TestToolInstaller::installs_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("pin_change"); // what differs from the archive's true pin
    QTest::addColumn<QString>("list");       // "file": from QUILLMERE_TOOLS_LIST; "pinned": the built-in list
    QTest::addColumn<bool>("installed");     // an older FFmpeg is installed already
    QTest::addColumn<QString>("outcome");    // the message's key
    const QByteArray archive = ffmpeg_archive();
    QTest::newRow("good install") << archive << QString() << u"file"_s << false << u"tool_install_done"_s;
    QTest::newRow("good install over an older one, whose files all go")
        << archive << QString() << u"file"_s << true << u"tool_install_done"_s;
    QTest::newRow("wrong SHA-256: nothing installed")
        << archive << u"wrong sha256"_s << u"file"_s << false << u"tool_install_hash_mismatch"_s;
    QTest::newRow("wrong SHA-256: the install there stays")
        << archive << u"wrong sha256"_s << u"file"_s << true << u"tool_install_hash_mismatch"_s;
    // The pin is computed from the short archive, so the hash matches and the install gets as far
    // as looking for ffprobe.
    QTest::newRow("a file the pin names is missing from the archive")
        << ffmpeg_archive(false) << QString() << u"file"_s << true << u"tool_install_missing_file"_s;
    // The ffmpeg entry holds 4096 bytes, 96 more than the cap of 4000, while the archive's hash is
    // still right.
    QTest::newRow("an entry over the pin's cap")
        << ffmpeg_archive(true, QByteArray(4096, 'f')) << u"max entry 4000"_s << u"file"_s << true
        << u"tool_install_unpack_failed"_s;
    // The server does offer the archive in this row, so the failure comes from refusing the
    // address and not from a missing route. The hit count in installs() confirms that no request
    // arrived.
    QTest::newRow("the built-in list never fetches from this machine")
        << archive << QString() << u"pinned"_s << false << u"tool_install_download_failed"_s;
}

void TestToolInstaller::installs() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, pin_change);
    QFETCH(QString, list);
    QFETCH(bool, installed);
    QFETCH(QString, outcome);

    LocalHttpServer server;
    server.add_route(u"/ffmpeg.zip"_s, 200, archive);
    ToolPin pin = ffmpeg_pin(server.url(u"/ffmpeg.zip"_s), archive);
    if (pin_change == u"wrong sha256") {
        // 64 hex digits have the right form for a SHA-256, so the list is accepted and only the
        // comparison with the downloaded bytes can fail.
        pin.sha256 = QByteArray(64, 'a');
    } else if (pin_change.startsWith(u"max entry "_s)) {
        // Split at spaces, "max entry 4000" has the fields "max", "entry" and "4000"; section 2
        // onward is the number.
        pin.max_entry_bytes = pin_change.section(u' ', 2).toLongLong();
    }
    const QString engine_dir = managed_engine_dir();
    const QString folder = managed_tool_folder(u"ffmpeg"_s);
    // The old library is in no pin, so it shows whether an install replaces the whole folder or
    // merely writes over files of the same name.
    if (installed) {
        QVERIFY(write(QDir(folder).filePath(FFMPEG), "old ffmpeg"));
        QVERIFY(write(QDir(folder).filePath(u"old-library.dll"_s), "old library"));
        QVERIFY(write(QDir(folder).filePath(u"tool.json"_s), R"({"name": "ffmpeg", "version": "0.9"})"));
    }
    // Taken before the install, so that a failed one can be shown to have changed nothing. It is
    // empty when no older install is there.
    const QStringList before = contents(folder);

    ToolList tools;
    // Declared outside the branch so that the variable stays set until the test ends, also when a
    // failed check returns early.
    std::unique_ptr<ListVariable> variable;
    if (list == u"file") {
        const QString path = QDir(_home->path()).filePath(u"tools.json"_s);
        QVERIFY(write(path, QByteArray::fromStdString(list_json(pin).dump())));
        variable = std::make_unique<ListVariable>(path);
        tools = tool_list();
        QCOMPARE(tools.source, path);
    } else {
        // The source stays empty, which is how the built-in list looks too; tool_loopback_allowed
        // gets this list along with the pin.
        tools.tools = {pin};
    }
    QCOMPARE(tools.error, QString());
    QCOMPARE(tools.tools.size(), std::size_t(1));
    const ToolPin& chosen = tools.tools.front();
    QStringList steps;
    const ToolInstallResult result =
        install_tool(chosen, engine_dir, u"en"_s, tool_loopback_allowed(tools, chosen),
                     [&steps](const QString& step, std::optional<double>) {
                         // Progress may report the same step many times, so only changes are kept:
                         // A, A, B is recorded as A, B.
                         if (steps.isEmpty() || steps.last() != step) {
                             steps << step;
                         }
                     });
    // Checked before the ok flag so that an unexpected outcome prints the actual message.
    QVERIFY2(message_pattern(outcome).match(result.message).hasMatch(), qPrintable(result.message));
    QCOMPARE(result.ok, outcome == u"tool_install_done");
    QCOMPARE(incoming_leftovers(engine_dir), QStringList());
    if (list == u"pinned") {
        QCOMPARE(server.hits(u"/ffmpeg.zip"_s), 0);
    }
    if (!result.ok) {
        QCOMPARE(contents(folder), before);
        // contents() is empty for a missing folder and for an empty one alike, so this separate
        // check catches a failed install that leaves an empty folder behind.
        QCOMPARE(QFileInfo::exists(folder), installed);
        return;
    }
    // The archive is tiny, yet the expected total is 1 and not 0. The name is the display form
    // "FFmpeg", not the pin's "ffmpeg".
    QCOMPARE(steps.first(), translate(u"en"_s, u"tool_install_downloading_size"_s,
                                      {{u"name"_s, u"FFmpeg"_s}, {u"version"_s, u"1.0"_s}, {u"total"_s, 1}}));

    // Exactly the pin's files and the record of what they are.
    QStringList expected{
        FFMPEG + u' ' + QString::fromUtf8(NEW_FFMPEG), FFPROBE + u' ' + QString::fromUtf8(NEW_FFPROBE),
        u"tool.json "_s + QString::fromUtf8(read_all(QDir(folder).filePath(u"tool.json"_s)))};
    expected.sort();
    QCOMPARE(contents(folder), expected);
    // The listing above took the record's text from the disk, so it proved only that the file is
    // there. Comparing parsed JSON checks the exact keys and values without depending on key order
    // or spacing.
    const nlohmann::json record =
        nlohmann::json::parse(read_all(QDir(folder).filePath(u"tool.json"_s)).toStdString());
    QCOMPARE(record, (nlohmann::json{{"name", "ffmpeg"},
                                     {"version", "1.0"},
                                     {"url", pin.url.toStdString()},
                                     {"sha256", pin.sha256.toStdString()}}));
    const std::optional<InstalledTool> found = installed_tool(engine_dir, u"ffmpeg"_s);
    QVERIFY(found);
    QCOMPARE(found->version, u"1.0"_s);
    QCOMPARE(found->folder, folder);
    // Found before any other FFmpeg.
    QCOMPARE(find_ffmpeg().value_or(QString()), QDir(folder).filePath(FFMPEG));
#ifndef Q_OS_WIN
    QCOMPARE(mode_of(folder), 0700);
    // With an older install, write() made the engine folder under the process umask. With umask
    // 002 it starts as 0775, and losing write for group and others gives 0755, whose low bits are
    // 055. The value presumes a umask that leaves read and execute to others, such as 022 or 002.
    QCOMPARE(mode_of(engine_dir) & 077, installed ? 055 : 0); // made 0700, or had others' write taken away
    QCOMPARE(mode_of(QDir(folder).filePath(FFMPEG)), 0700);
    QCOMPARE(mode_of(QDir(folder).filePath(FFPROBE)), 0700);
    QCOMPARE(mode_of(QDir(folder).filePath(u"tool.json"_s)), 0600);
#endif
}

void TestToolInstaller::stop_leaves_nothing_behind_data() {
    QTest::addColumn<QString>("stopped"); // what the install was doing when stopped
    QTest::newRow("during the download") << u"download"_s;
    QTest::newRow("while an engine update holds the engine folder") << u"lock"_s;
}

void TestToolInstaller::stop_leaves_nothing_behind() {
    QFETCH(QString, stopped);
    const QString engine_dir = managed_engine_dir();
    // The lock file in the second row is created inside this folder, so the folder must exist
    // first.
    QVERIFY(QDir().mkpath(engine_dir));
    // A body that never ends: only the stop ends this download.
    EndlessHttpServer server("PK");
    const ToolPin pin = ffmpeg_pin(server.url(u"/ffmpeg.zip"_s), "an archive");
    std::unique_ptr<QLockFile> update;
    bool waiting = false;
    std::function<bool()> stop;
    if (stopped == u"download") {
        // Waiting for more than 256 KiB (262144 bytes) to be sent makes sure that the stop comes
        // in the middle of a running transfer and not before it.
        stop = [&server] { return server.bytes_sent() > 256 * 1024; };
    } else {
        update = std::make_unique<QLockFile>(QDir(engine_dir).filePath(u".update.lock"_s));
        // Taken before install_tool starts, so the install finds the folder held by someone else.
        // A timeout of 0 means no waiting here.
        QVERIFY(update->tryLock(0));
        // The progress callback sets the flag, so the stop is asked for only once the install has
        // said that it is waiting.
        stop = [&waiting] { return waiting; };
    }
    const ToolInstallResult result = install_tool(
        pin, engine_dir, u"en"_s, true,
        [&waiting](const QString& step, std::optional<double>) {
            // Once set, the flag stays set, whatever step is reported later.
            waiting = waiting || step == translate(u"en"_s, u"tool_install_waiting"_s);
        },
        stop);
    // Releasing the lock removes .update.lock, which incoming_leftovers would otherwise report. In
    // the download row the pointer is empty and this does nothing.
    update.reset();
    QVERIFY(!result.ok);
    QVERIFY2(message_pattern(u"tool_install_stopped"_s).match(result.message).hasMatch(),
             qPrintable(result.message));
    QCOMPARE(waiting, stopped == u"lock");
    // Nothing fetched while the folder was another's.
    QCOMPARE(server.bytes_sent() > 0, stopped == u"download");
    QCOMPARE(incoming_leftovers(engine_dir), QStringList());
    QVERIFY(!QFileInfo::exists(managed_tool_folder(u"ffmpeg"_s)));
}

void TestToolInstaller::list_files_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("error");      // a part of the error, "*" any; empty: the list is good
    const ToolPin pin = ffmpeg_pin(u"https://example.invalid/ffmpeg.zip"_s, "archive");
    const nlohmann::json good = list_json(pin);
    // Each call changes a fresh copy of the good list, so a row differs from it only by its own
    // edit to the first tool.
    const auto changed = [&good](const std::function<void(nlohmann::json & tool)>& change) {
        nlohmann::json list = good;
        change(list["tools"][0]);
        return QByteArray::fromStdString(list.dump());
    };
    QTest::newRow("good") << QByteArray::fromStdString(good.dump()) << QString();
    QTest::newRow("no file") << QByteArray() << u"*"_s;
    QTest::newRow("not JSON") << QByteArray(R"({"tools": [)") << u"JSON"_s;
    QTest::newRow("no tools list") << QByteArray(R"({"tool": []})") << u"no \"tools\" list"_s;
    QTest::newRow("short sha256") << changed([](auto& tool) { tool["sha256"] = "abc123"; }) << u"sha256"_s;
    QTest::newRow("a size that is no number")
        << changed([](auto& tool) { tool["size"] = "100 MB"; }) << u"size"_s;
    QTest::newRow("a name that is a path")
        << changed([](auto& tool) { tool["name"] = "../ffmpeg"; }) << u"not a plain lower-case name"_s;
    // This name has a plain form, so it has to be refused by a different rule than the row above,
    // hence the different error text.
    QTest::newRow("the engine's folder as a name")
        << changed([](auto& tool) { tool["name"] = "yt-dlp-folder"; }) << u"the engine's"_s;
    QTest::newRow("an install name in a folder")
        << changed([](auto& tool) { tool["files"][0]["to"] = "bin/ffmpeg"; }) << u"not a plain file name"_s;
    QTest::newRow("an install name with a backslash")
        << changed([](auto& tool) { tool["files"][0]["to"] = "..\\ffmpeg"; }) << u"not a plain file name"_s;
    // Differs from the record's name tool.json only by case. On a file system that ignores case
    // the two would be one file.
    QTest::newRow("an install name over the record")
        << changed([](auto& tool) { tool["files"][0]["to"] = "Tool.json"; }) << u"not a plain file name"_s;
    QTest::newRow("a path out of the archive")
        << changed([](auto& tool) { tool["files"][0]["from"] = "../bin/ffmpeg"; })
        << u"not a relative path inside the archive"_s;
    // The second file gets the first one's install name in capitals, for example FFMPEG beside
    // ffmpeg.
    QTest::newRow("one install name twice, by case")
        << changed([](auto& tool) { tool["files"][1]["to"] = FFMPEG.toUpper().toStdString(); })
        << u"named twice"_s;
    QTest::newRow("no files") << changed([](auto& tool) { tool["files"] = nlohmann::json::array(); })
                              << u"no files"_s;
    nlohmann::json twice = good;
    twice["tools"].push_back(good["tools"][0]);
    QTest::newRow("a tool listed twice") << QByteArray::fromStdString(twice.dump()) << u"listed twice"_s;
}

void TestToolInstaller::list_files() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const QString path = QDir(_home->path()).filePath(u"tools.json"_s);
    // With no content the variable still names the path, but nothing is there to read.
    if (!content.isEmpty()) {
        QVERIFY(write(path, content));
    }
    const ListVariable variable(path);
    // The named file, never the built-in list, even when it cannot be used.
    const ToolList list = tool_list();
    QCOMPARE(list.source, path);
    // An empty expected text is contained in every string, so this line alone proves nothing for
    // the good row; the next check requires its error to be empty, and the error of a "*" row not
    // to be.
    QVERIFY2(error == u"*" || list.error.contains(error, Qt::CaseInsensitive), qPrintable(list.error));
    QCOMPARE(list.error.isEmpty(), error.isEmpty());
    const QString notice = tool_list_notice(u"en"_s);
    QVERIFY(notice.contains(QDir::toNativeSeparators(path)));
    QVERIFY2(message_pattern(error.isEmpty() ? u"tools_list_from_env"_s : u"tools_list_unusable"_s)
                 .match(notice)
                 .hasMatch(),
             qPrintable(notice));
    // One bad entry spoils the whole list: even a tool listed twice leaves no tools at all.
    if (!error.isEmpty()) {
        QCOMPARE(list.tools.size(), std::size_t(0));
        return;
    }
    QCOMPARE(list.tools.size(), std::size_t(1));
    const ToolPin& pin = list.tools.front();
    // Built from the same arguments as in list_files_data, so the hash and size must agree.
    const ToolPin expected = ffmpeg_pin(u"https://example.invalid/ffmpeg.zip"_s, "archive");
    QCOMPARE(pin.name, expected.name);
    QCOMPARE(pin.version, expected.version);
    QCOMPARE(pin.url, expected.url);
    QCOMPARE(pin.sha256, expected.sha256);
    QCOMPARE(pin.download_bytes, expected.download_bytes);
    QCOMPARE(pin.max_entry_bytes, qint64(0));
    // QCOMPARE returns on a mismatch, so the loop below never indexes past the end of either list.
    QCOMPARE(pin.files.size(), expected.files.size());
    for (std::size_t i = 0; i < pin.files.size(); ++i) {
        QCOMPARE(pin.files[i].archive_path, expected.files[i].archive_path);
        QCOMPARE(pin.files[i].install_name, expected.files[i].install_name);
    }
    // An address outside this machine: loopback is never allowed for it.
    QVERIFY(!tool_loopback_allowed(list, pin));
}

// Needs QUILLMERE_TOOLS_LIST to be unset. The other tests clear it when their ListVariable goes
// out of scope.
void TestToolInstaller::pinned_list_and_notice() {
    const ToolList list = tool_list();
    QCOMPARE(list.source, QString());
    QCOMPARE(list.error, QString());
    QCOMPARE(tool_list_notice(u"en"_s), QString());
    QStringList names;
    for (const ToolPin& pin : list.tools) {
        names << pin.name;
        // The built-in pins have to pass the pin check as well; an empty string means that no
        // problem was found.
        QCOMPARE(tool_pin_problem(pin), QString());
        QVERIFY2(pin.url.startsWith(u"https://"_s), qPrintable(pin.url));
        QVERIFY(pin.download_bytes > 0);
        QVERIFY(!tool_loopback_allowed(list, pin));
    }
#ifdef Q_OS_WIN
    QCOMPARE(names, (QStringList{u"ffmpeg"_s, u"deno"_s}));
#else
    // Debian provides FFmpeg; Deno is optional.
    QCOMPARE(names, QStringList());
#endif
}

// Runs the tests with a core application and no GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestToolInstaller)
#include "test_tool_installer.moc"
