/*
 * Decides which tools can be installed, as a list of pins giving address, hash and the files to
 * take. The list is built in, or read from a JSON file when an environment variable names one. A
 * file's entries are turned into pins one by one, and a single bad entry refuses the whole list,
 * with the error carried in the result. The name and pin checks are shared with the installer, so
 * pins from either source meet the same rules before their texts become paths on the disk.
 */
#include "engine_update/tool_list.h"

#include "base/json_reader.h"
#include "settings/translations.h"
#include "engine_update/engine_release.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

// A list is a few hundred bytes a tool; anything near this is not one.
constexpr qint64 LIST_MAX_BYTES = 1024LL * 1024;
// A valid list nests five levels: the root object, "tools", an entry, its "files" and one file.
constexpr int LIST_MAX_DEPTH = 8;
constexpr qint64 MB = 1024LL * 1024;

// The installer writes its own record under this name beside the programs.
const QString TOOL_RECORD = u"tool.json"_s;

// Windows' device names (with any extension) open a device, not a file in the folder.
bool device_name(const QString& name) {
    // The extension is optional and case is ignored: "NUL.txt" matches, "console" does not.
    static const QRegularExpression DEVICE(u"^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    return DEVICE.match(name).hasMatch();
}

// One part of a path that means the same file on every system and stays where it is put.
bool plain_part(const QString& part) {
    // Windows drops a trailing dot or space, so "a." and "a" would be the same file there; such
    // parts are refused on all systems.
    static const QRegularExpression REFUSED(u"[<>:\"|?*\\\\/\\x00-\\x1f\\x7f]"_s);
    return !part.isEmpty() && part != u"."_s && part != u".."_s && !part.endsWith(u'.') &&
           !part.endsWith(u' ') && !REFUSED.match(part).hasMatch() && !device_name(part);
}

QString file_problem(const ToolFile& file) {
    // Splitting keeps empty parts, so "/bin/x" and "a//b" fail on an empty part and "../x" on its
    // first. A backslash is refused within a part, so it cannot act as a second separator.
    const QStringList parts = file.archive_path.split(u'/');
    if (!std::all_of(parts.begin(), parts.end(), plain_part)) {
        return u"\"%1\" is not a relative path inside the archive"_s.arg(file.archive_path);
    }
    // An install name is a single part, with no folders. The record's name is refused in any case,
    // as "Tool.JSON" would be the same file on Windows.
    if (!plain_part(file.install_name) || file.install_name.compare(TOOL_RECORD, Qt::CaseInsensitive) == 0) {
        return u"\"%1\" is not a plain file name"_s.arg(file.install_name);
    }
    return {};
}

// The text at `key`, or none when it is missing or not a text.
std::optional<QString> text_at(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// A count of bytes at `key`: 0 when missing, none when it is not a whole number of 0 or more.
std::optional<qint64> bytes_at(const ordered_json& object, const char* key) {
    // A missing key gives 0, a valid value meaning "not stated", while an empty optional means the
    // value is wrong. So -1, 1.5 and "10" are all refused.
    const auto it = object.find(key);
    if (it == object.end()) {
        return 0;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // A larger value would turn negative in the cast to qint64.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return static_cast<qint64>(value);
        }
    }
    return std::nullopt;
}

// One entry of "tools"; throws std::runtime_error naming what is wrong.
ToolPin read_pin(const ordered_json& entry) {
    if (!entry.is_object()) {
        throw std::runtime_error("not an object");
    }
    ToolPin pin;
    // Each key is paired with the pin's field it fills, so the three required texts share one
    // check and one error text.
    for (const auto& [key, field] :
         {std::pair{"name", &pin.name}, std::pair{"version", &pin.version}, std::pair{"url", &pin.url}}) {
        const std::optional<QString> value = text_at(entry, key);
        if (!value || value->isEmpty()) {
            throw std::runtime_error(std::string(key) + ": missing or not a text");
        }
        *field = *value;
    }
    const std::optional<QString> sha256 = text_at(entry, "sha256");
    if (!sha256) {
        throw std::runtime_error("sha256: missing or not a text");
    }
    // Upper-case digits are accepted in a list but stored in lower case, the form that
    // tool_pin_problem demands and the installer compares with.
    pin.sha256 = sha256->toLower().toLatin1();
    const std::optional<qint64> size = bytes_at(entry, "size");
    const std::optional<qint64> max_entry = bytes_at(entry, "max_entry_bytes");
    // When both are wrong, only "size" is named.
    if (!size || !max_entry) {
        throw std::runtime_error(std::string(!size ? "size" : "max_entry_bytes") +
                                 ": not a whole number of bytes");
    }
    pin.download_bytes = *size;
    pin.max_entry_bytes = *max_entry;
    const auto files = entry.find("files");
    if (files == entry.end() || !files->is_array()) {
        throw std::runtime_error("files: missing or not a list");
    }
    for (const ordered_json& file : *files) {
        const std::optional<QString> from = file.is_object() ? text_at(file, "from") : std::nullopt;
        const std::optional<QString> to = file.is_object() ? text_at(file, "to") : std::nullopt;
        if (!from || !to) {
            throw std::runtime_error("files: each needs \"from\" and \"to\" texts");
        }
        pin.files.push_back({*from, *to});
    }
    // The loop above checks types only; paths, names and the hash are judged here, by the same
    // function that install_tool calls.
    if (const QString problem = tool_pin_problem(pin); !problem.isEmpty()) {
        throw std::runtime_error(problem.toStdString());
    }
    return pin;
}

// A failed list has no tools, even when entries before the bad one were read.
ToolList failed(const QString& path, const QString& error) {
    ToolList list;
    list.source = path;
    list.error = error;
    return list;
}

} // namespace

QString tool_name_problem(const QString& name) {
    // The name becomes a folder beside the engine: no dots (so never a hidden, ".previous" or
    // temporary name of the engine folder), and never the engine's own.
    static const QRegularExpression NAME(u"^[a-z][a-z0-9_-]{0,31}$"_s);
    // The pattern allows one letter and up to 31 more characters. It would also let "con" or "nul"
    // through, hence the second test.
    if (!NAME.match(name).hasMatch() || device_name(name)) {
        return u"name \"%1\" is not a plain lower-case name"_s.arg(name);
    }
    // A test of the prefix, so names that merely begin like the engine's, such as "yt-dlp-extra",
    // are refused too.
    if (name.startsWith(u"yt-dlp"_s)) {
        return u"name \"%1\" is the engine's"_s.arg(name);
    }
    return {};
}

QString tool_pin_problem(const ToolPin& pin) {
    // The name comes first because the later messages start with it to say which pin is wrong.
    if (const QString problem = tool_name_problem(pin.name); !problem.isEmpty()) {
        return problem;
    }
    static const QRegularExpression SHA256(u"^[0-9a-f]{64}$"_s);
    if (!SHA256.match(QString::fromLatin1(pin.sha256)).hasMatch()) {
        return u"%1: sha256 is not 64 lower-case hex digits"_s.arg(pin.name);
    }
    if (pin.version.isEmpty() || pin.url.isEmpty()) {
        return u"%1: no version or no address"_s.arg(pin.name);
    }
    // 0 passes in both fields: it stands for a size not stated, and for no cap of the pin's own.
    if (pin.download_bytes < 0 || pin.max_entry_bytes < 0) {
        return u"%1: a negative size"_s.arg(pin.name);
    }
    if (pin.files.empty()) {
        return u"%1: no files to take"_s.arg(pin.name);
    }
    QSet<QString> names;
    for (const ToolFile& file : pin.files) {
        if (const QString problem = file_problem(file); !problem.isEmpty()) {
            return pin.name + u": "_s + problem;
        }
        // Two names that differ in case are one file on Windows.
        const QString folded = file.install_name.toLower();
        if (names.contains(folded)) {
            return u"%1: \"%2\" named twice"_s.arg(pin.name, file.install_name);
        }
        names.insert(folded);
    }
    return {};
}

ToolList read_tool_list(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failed(path, file.errorString());
    }
    // One byte more than allowed is asked for, so a file of exactly the limit passes and a longer
    // one is noticed without reading it whole.
    const QByteArray bytes = file.read(LIST_MAX_BYTES + 1);
    // A read that fails part of the way can still return bytes, so the error is checked before
    // they are measured or parsed.
    if (file.error() != QFileDevice::NoError) {
        return failed(path, file.errorString());
    }
    if (bytes.size() > LIST_MAX_BYTES) {
        return failed(path, u"larger than %1 MB"_s.arg(LIST_MAX_BYTES / MB));
    }
    const OrderedJsonRead read = read_ordered_json(bytes, LIST_MAX_DEPTH);
    if (!read.value) {
        return failed(path, read.error);
    }
    const ordered_json& root = *read.value;
    const auto tools = root.is_object() ? root.find("tools") : root.end();
    // The tests run in this order so that `tools` is only dereferenced once it is known to point
    // at an entry.
    if (!root.is_object() || tools == root.end() || !tools->is_array()) {
        return failed(path, u"no \"tools\" list"_s);
    }
    ToolList list;
    list.source = path;
    QSet<QString> names;
    for (std::size_t index = 0; index < tools->size(); ++index) {
        try {
            ToolPin pin = read_pin(tools->at(index));
            // The name is the install folder, so two entries with one name would replace each
            // other. Valid names are all lower case, so no folding is needed.
            if (names.contains(pin.name)) {
                throw std::runtime_error(pin.name.toStdString() + " is listed twice");
            }
            names.insert(pin.name);
            list.tools.push_back(std::move(pin));
        } catch (const std::exception& error) {
            // The index counts from 0: a fault in the third entry reads "tools[2]: ...". Catching
            // std::exception takes in errors of the JSON library as well as those of read_pin.
            return failed(path, u"tools[%1]: %2"_s.arg(index).arg(QString::fromUtf8(error.what())));
        }
    }
    return list;
}

// `source` stays empty, which marks the list as built in for tool_loopback_allowed. On systems
// other than Windows the list has no tools.
ToolList pinned_tool_list() {
    ToolList list;
#ifdef Q_OS_WIN
    // download_bytes are approximations, for the size shown before the download; the hash is
    // what must match. Each archive holds single programs of about 100 MB (Deno's 97 MB).
    list.tools.push_back(
        {u"ffmpeg"_s,
         u"9.0.2"_s,
         u"https://github.com/GyanD/codexffmpeg/releases/download/9.0.2/ffmpeg-9.0.2-essentials_build.zip"_s,
         QByteArrayLiteral("60f467265b1e312373dbcd92200c2618a74850f98d3d078e94296bb3fa2047ba"),
         100 * MB,
         300 * MB,
         {{u"ffmpeg-9.0.2-essentials_build/bin/ffmpeg.exe"_s, u"ffmpeg.exe"_s},
          {u"ffmpeg-9.0.2-essentials_build/bin/ffprobe.exe"_s, u"ffprobe.exe"_s}}});
    list.tools.push_back(
        {u"deno"_s,
         u"2.9.5"_s,
         u"https://github.com/denoland/deno/releases/download/v2.9.5/deno-x86_64-pc-windows-msvc.zip"_s,
         QByteArrayLiteral("171efab55ac6b9881fd53ee4c20f8bf3bb1340ffc618483746909014db12216a"),
         45 * MB,
         300 * MB,
         {{u"deno.exe"_s, u"deno.exe"_s}}});
#endif
    return list;
}

ToolList tool_list() {
    // A variable holding only spaces counts as not set. When it names a file that cannot be used,
    // the failed list is returned; there is no fall back to the built-in pins.
    const QString path = qEnvironmentVariable("QUILLMERE_TOOLS_LIST").trimmed();
    return path.isEmpty() ? pinned_tool_list() : read_tool_list(path);
}

QString tool_list_notice(const QString& language) {
    const QString path = qEnvironmentVariable("QUILLMERE_TOOLS_LIST").trimmed();
    if (path.isEmpty()) {
        return {};
    }
    // The file is read anew, so the notice tells its state now, which can differ from a list read
    // earlier. With the variable set there is a notice even when the list is fine.
    const ToolList list = read_tool_list(path);
    if (!list.error.isEmpty()) {
        return translate(language, u"tools_list_unusable"_s,
                         {{u"path"_s, QDir::toNativeSeparators(path)}, {u"error"_s, list.error}});
    }
    return translate(language, u"tools_list_from_env"_s, {{u"path"_s, QDir::toNativeSeparators(path)}});
}

bool tool_loopback_allowed(const ToolList& list, const ToolPin& pin) {
    // Only a list read from a file has a source, so a built-in pin can never lead to this machine,
    // whatever its address.
    return !list.source.isEmpty() && is_loopback_address(pin.url);
}

QString tool_display_name(const QString& name) {
    if (name == u"ffmpeg"_s) {
        return u"FFmpeg"_s;
    }
    if (name == u"deno"_s) {
        return u"Deno"_s;
    }
    // A tool that only a list file names has no special spelling and is shown by its plain name.
    return name;
}
