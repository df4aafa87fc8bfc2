#include "base/app_paths.h"

#include "base/json_reader.h"
#include "base/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

QMutex& paths_mutex() {
    static QMutex mutex;
    return mutex;
}

QString& base_dir_override() {
    static QString dir;
    return dir;
}

// The executable's folder, learnt once: tool discovery asks from worker threads, and asking Qt
// again each time would race on its own cache of the path.
QString& cached_base_dir() {
    static QString dir;
    return dir;
}

QString& current_edition() {
    static QString edition = u"premium"_s;
    return edition;
}

bool is_style_name(const QString& name) {
    return name == u"premium" || name == u"gamer" || name == u"classic";
}

} // namespace

void set_app_base_dir_override(const QString& dir) {
    QMutexLocker lock(&paths_mutex());
    base_dir_override() = dir;
}

QString app_base_dir() {
    QMutexLocker lock(&paths_mutex());
    if (!base_dir_override().isEmpty()) {
        return base_dir_override();
    }
    if (cached_base_dir().isEmpty() && QCoreApplication::instance() != nullptr) {
        // Resolves links: on Linux the path comes from /proc/self/exe.
        cached_base_dir() = QCoreApplication::applicationDirPath();
    }
    return cached_base_dir().isEmpty() ? QDir::currentPath() : cached_base_dir();
}

QString resource_root() {
    const QString root = app_base_dir();
    if (QFileInfo(root + u"/assets"_s).isDir()) {
        return root;
    }
    // Installed layout: <prefix>/bin/quillmere with the resources in <prefix>/share/quillmere.
    const QString shared = QDir::cleanPath(root + u"/../share/quillmere"_s);
    if (QFileInfo(shared + u"/assets"_s).isDir()) {
        return shared;
    }
    return root;
}

QString runtime_resource_path(const QString& relative) { return resource_root() + u'/' + relative; }

QString user_config_dir() {
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) {
        base = QDir::homePath();
    }
    return QDir(base).filePath(u"Orlume/Quillmere"_s);
}

QString config_path() { return QDir(user_config_dir()).filePath(u"config.json"_s); }
QString preview_cache_dir() { return QDir(user_config_dir()).filePath(u"preview_cache"_s); }
QString crash_log_path() { return QDir(user_config_dir()).filePath(u"crash_log.txt"_s); }
QString queue_path() { return QDir(user_config_dir()).filePath(u"queue.json"_s); }

bool in_user_config_dir(const QString& path) {
    const QString folder = QDir::cleanPath(QDir(user_config_dir()).absolutePath());
    const QString given = QDir::cleanPath(QDir(path).absolutePath());
    return given == folder || given.startsWith(folder + u'/');
}

QString edition_from_program_name(const QString& program_path) {
    const QString program = QFileInfo(program_path).completeBaseName().toLower();
    if (program.contains(u"gamer"_s)) {
        return u"gamer"_s;
    }
    if (program.contains(u"classic"_s)) {
        return u"classic"_s;
    }
    return {};
}

QString detect_edition() {
    const QString env = qEnvironmentVariable("ORLUME_DOWNLOADER_EDITION").trimmed().toLower();
    if (is_style_name(env)) {
        return env;
    }
    // Only a regular file, like the settings themselves: a FIFO by that name would hold the start.
    const RegularFileRead file = read_regular_file(config_path(), SETTINGS_MAX_BYTES);
    if (file.outcome == RegularFileRead::Outcome::Read) {
        const QByteArray& bytes = file.bytes;
        // The parser would skip a byte-order mark; the settings file never has one, and one that
        // does is not read as JSON anywhere.
        if (!bytes.startsWith("\xEF\xBB\xBF")) {
            // Read by the same rules as the settings themselves (nesting limit included).
            const OrderedJsonRead read = read_ordered_json(bytes, SETTINGS_MAX_DEPTH);
            if (read.value && read.value->is_object()) {
                const auto it = read.value->find("visual_style");
                if (it != read.value->end() && it->is_string()) {
                    const QString value = QString::fromStdString(it->get<std::string>());
                    if (is_style_name(value)) {
                        return value;
                    }
                }
            }
        }
    }
    if (QCoreApplication::instance() != nullptr) {
        const QString from_name = edition_from_program_name(QCoreApplication::applicationFilePath());
        if (!from_name.isEmpty()) {
            return from_name;
        }
    }
    return u"premium"_s;
}

QString app_edition() {
    QMutexLocker lock(&paths_mutex());
    return current_edition();
}

void set_app_edition(const QString& name) {
    QMutexLocker lock(&paths_mutex());
    current_edition() = name;
}

QString edition_asset_path(const QString& file_name) {
    const QString candidate = runtime_resource_path(u"assets/"_s + app_edition() + u'/' + file_name);
    if (QFileInfo::exists(candidate)) {
        return candidate;
    }
    return runtime_resource_path(u"assets/"_s + file_name);
}
