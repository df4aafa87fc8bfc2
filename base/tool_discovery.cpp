#include "base/tool_discovery.h"

#include "base/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

QString under_root(const QStringList& parts) {
    QString path = app_base_dir();
    for (const QString& part : parts) {
        path = QDir(path).filePath(part);
    }
    return path;
}

// A profile folder below the folder an environment variable names. An unset or empty variable
// names no folder at all (rather than a path relative to wherever the process happens to run).
bool profile_present(const char* variable, const QStringList& parts) {
    QString path = qEnvironmentVariable(variable);
    if (path.isEmpty()) {
        return false;
    }
    for (const QString& part : parts) {
        path = QDir(path).filePath(part);
    }
    return QFileInfo::exists(path);
}

// True when group or others may write `path` (POSIX; Windows keeps access in ACLs).
bool writable_by_others(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    return QFileInfo(path).permissions().testAnyFlags(QFileDevice::WriteGroup | QFileDevice::WriteOther);
#endif
}

// The managed copy of a helper tool, `file` in its folder; empty when there is none, or when
// anyone but the user could have changed it (the engine runs it as this user).
QString managed_tool(const QString& name, const QString& file) {
    const QString folder = managed_tool_folder(name);
    const QString path = QDir(folder).filePath(file);
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    for (const QString& part : {path, folder, managed_engine_dir()}) {
        if (writable_by_others(part)) {
            return {};
        }
    }
    return path;
}

} // namespace

QString executable_suffix() {
#ifdef Q_OS_WIN
    return u".exe"_s;
#else
    return {};
#endif
}

QString find_on_path(const QString& command) { return QStandardPaths::findExecutable(command); }

std::optional<QString> find_ffmpeg() {
    const QString file = u"ffmpeg"_s + executable_suffix();
    // The copy the user installed from the program comes first: it was asked for.
    if (const QString managed = managed_tool(u"ffmpeg"_s, file); !managed.isEmpty()) {
        return managed;
    }
    // A folder of that name counts as well: the engine accepts a folder as its FFmpeg location.
    for (const QString& candidate : {under_root({u"bin"_s, file}), under_root({file}),
                                     runtime_resource_path(u"bin/"_s + file)}) {
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    const QString found = find_on_path(u"ffmpeg"_s);
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found;
}

JsRuntimes find_js_runtime() {
    const QString file = u"deno"_s + executable_suffix();
    if (const QString managed = managed_tool(u"deno"_s, file); !managed.isEmpty()) {
        return {{u"deno"_s, managed}};
    }
    for (const QString& candidate :
         {runtime_resource_path(u"bin/"_s + file), under_root({u"app"_s, u"vendor"_s, u"bin"_s, file}),
          under_root({u"bin"_s, file}), under_root({file})}) {
        if (QFileInfo(candidate).isFile()) {
            return {{u"deno"_s, candidate}};
        }
    }
    // Those the engine accepts, in the order it prefers them.
    static const std::array<std::pair<QString, QString>, 4> ON_PATH = {{
        {u"deno"_s, u"deno"_s},
        {u"node"_s, u"node"_s},
        {u"bun"_s, u"bun"_s},
        {u"qjs"_s, u"quickjs"_s},
    }};
    for (const auto& [command, name] : ON_PATH) {
        const QString found = find_on_path(command);
        if (!found.isEmpty()) {
            return {{name, found}};
        }
    }
    return {};
}

QStringList detect_installed_browsers() {
    struct Profile {
        QString name;
        const char* variable;
        QStringList parts;
    };
    static const std::array<Profile, 5> PROFILES = {{
        {u"firefox"_s, "APPDATA", {u"Mozilla"_s, u"Firefox"_s, u"Profiles"_s}},
        {u"chrome"_s, "LOCALAPPDATA", {u"Google"_s, u"Chrome"_s, u"User Data"_s}},
        {u"edge"_s, "LOCALAPPDATA", {u"Microsoft"_s, u"Edge"_s, u"User Data"_s}},
        {u"brave"_s, "LOCALAPPDATA", {u"BraveSoftware"_s, u"Brave-Browser"_s, u"User Data"_s}},
        {u"opera"_s, "APPDATA", {u"Opera Software"_s, u"Opera Stable"_s}},
    }};
    QStringList installed;
    for (const Profile& profile : PROFILES) {
        if (profile_present(profile.variable, profile.parts)) {
            installed.append(profile.name);
        }
    }
    return installed;
}

QString managed_engine_dir() { return QDir(user_config_dir()).filePath(u"engine"_s); }

QString managed_tool_folder(const QString& name) { return QDir(managed_engine_dir()).filePath(name); }

namespace {

const QString FOLDER_BUILD = u"yt-dlp-folder"_s;
const QString PREVIOUS = u".previous"_s;

// The folder build's program when the folder holds one, else the single file.
QString folder_or_file(const QString& folder, const QString& file) {
    const QString program = engine_folder_program(folder);
    return QFileInfo(program).isFile() ? program : file;
}

} // namespace

QString managed_engine_file(const QString& engine_dir) {
    return QDir(engine_dir).filePath(u"yt-dlp"_s + executable_suffix());
}

QString managed_engine_folder(const QString& engine_dir) { return QDir(engine_dir).filePath(FOLDER_BUILD); }

QString engine_folder_program(const QString& folder) {
    return QDir(folder).filePath(u"yt-dlp"_s + executable_suffix());
}

QString managed_engine_path(const QString& engine_dir) {
    return folder_or_file(managed_engine_folder(engine_dir), managed_engine_file(engine_dir));
}

QString managed_engine_fallback_path(const QString& engine_dir) {
    return folder_or_file(managed_engine_fallback_holder(managed_engine_folder(engine_dir)),
                          managed_engine_fallback_holder(managed_engine_file(engine_dir)));
}

QString managed_engine_fallback_holder(const QString& holder) {
    const QFileInfo info(holder);
    if (info.fileName() == FOLDER_BUILD) {
        return holder + PREVIOUS;
    }
    return QDir(info.path()).filePath(u"yt-dlp"_s + PREVIOUS + executable_suffix());
}

QString managed_engine_holder_of_fallback(const QString& fallback_holder) {
    const QFileInfo info(fallback_holder);
    if (info.fileName() == FOLDER_BUILD + PREVIOUS) {
        return fallback_holder.chopped(PREVIOUS.size());
    }
    return managed_engine_file(info.path());
}

void take_over_old_engine_fallback(const QString& engine_dir) {
    const QString old_name = managed_engine_file(engine_dir) + PREVIOUS;
    const QString name = managed_engine_fallback_holder(managed_engine_file(engine_dir));
    if (old_name == name || !QFileInfo(old_name).isFile()) {
        return;
    }
    if (QFileInfo::exists(name)) {
        QFile::remove(old_name); // the fallback in force came later: the old one was left behind
        return;
    }
    QFile::rename(old_name, name);
}

QString managed_engine_path() { return managed_engine_path(managed_engine_dir()); }

QString managed_engine_fallback_path() { return managed_engine_fallback_path(managed_engine_dir()); }

QString managed_engine_holder(const QString& program) {
    const QFileInfo info(program);
    const QString folder = info.dir().dirName();
    if (info.fileName() == u"yt-dlp"_s + executable_suffix() &&
        (folder == FOLDER_BUILD || folder == FOLDER_BUILD + PREVIOUS)) {
        return info.absolutePath();
    }
    return program;
}

QString engine_writable_by_others(const QString& path) {
#ifdef Q_OS_WIN
    // Windows keeps access in ACLs, which the mode bits do not show.
    Q_UNUSED(path);
    return {};
#else
    QStringList parts = {path, QFileInfo(path).absolutePath()};
    if (const QString holder = managed_engine_holder(path); holder != path) {
        parts << QFileInfo(holder).absolutePath(); // a folder build: the engine folder holding it too
    }
    for (const QString& part : parts) {
        if (QFileInfo(part).permissions().testAnyFlags(QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
            return part;
        }
    }
    return {};
#endif
}

EngineSearch search_engine() {
    EngineSearch search;
    const QString file = u"yt-dlp"_s + executable_suffix();
    take_over_old_engine_fallback(managed_engine_dir());
    // Unlike FFmpeg's location, the engine is started itself, so only a runnable file will do.
    // The managed engine comes first: the user asked for it by updating.
    for (const QString& candidate : {managed_engine_path(), managed_engine_fallback_path()}) {
        const QFileInfo info(candidate);
        if (!info.isFile() || !info.isExecutable()) {
            continue;
        }
        // The application put it there; anyone else who could change it could run code as this user.
        if (const QString writable = engine_writable_by_others(candidate); !writable.isEmpty()) {
            search.passed_over.push_back({candidate, writable});
            continue;
        }
        search.path = candidate;
        return search;
    }
    for (const QString& candidate :
         {under_root({u"bin"_s, file}), under_root({file}), runtime_resource_path(u"bin/"_s + file)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            search.path = candidate;
            return search;
        }
    }
    if (const QString found = find_on_path(u"yt-dlp"_s); !found.isEmpty()) {
        search.path = found;
    }
    return search;
}

std::optional<QString> find_engine() {
    return search_engine().path;
}
