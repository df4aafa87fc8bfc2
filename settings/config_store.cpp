#include "settings/config_store.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

const QString INSTALL_LANGUAGE_FILE = u"initial_language.txt"_s;
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

bool is_language_code(const QString& code) { return code == u"en" || code == u"es"; }

bool is_style_name(const nlohmann::ordered_json& value) {
    return value.is_string() && (value == "gamer" || value == "classic" || value == "premium");
}

// The values each choice may take; anything else (a typo, a value from another version, another
// type) starts as the default and is written back corrected at the next save.
struct Choice {
    const char* key;
    const char* fallback;
    std::vector<const char*> values;
};
const Choice CHOICES[] = {
    {"media_mode", "mp4", {"mp4", "mp3", "jpeg"}},
    {"quality_mode",
     "best",
     {"best", "2160p_or_less", "1440p_or_less", "1080p_or_less", "720p_or_less", "480p_or_less", "360p_or_less"}},
    {"cookies_mode", "auto", {"auto", "sin_cookies", "firefox", "chrome", "edge", "brave", "opera"}},
};

constexpr std::int64_t MAX_TIMEOUT_SECONDS = 86'400;

bool is_timeout_value(const nlohmann::ordered_json& value) {
    if (value.is_number_unsigned()) {
        const auto seconds = value.get<std::uint64_t>();
        return seconds >= 1 && seconds <= static_cast<std::uint64_t>(MAX_TIMEOUT_SECONDS);
    }
    if (value.is_number_integer()) {
        const auto seconds = value.get<std::int64_t>();
        return seconds >= 1 && seconds <= MAX_TIMEOUT_SECONDS;
    }
    return false;
}

void normalise_choices(ConfigRecord& merged) {
    for (const Choice& choice : CHOICES) {
        const auto it = merged.find(choice.key);
        bool known = false;
        if (it != merged.end() && it->is_string()) {
            const auto& text = it->get_ref<const std::string&>();
            for (const char* value : choice.values) {
                known = known || text == value;
            }
        }
        if (!known) {
            merged[choice.key] = choice.fallback;
        }
    }
    for (const auto& [key, fallback] : {std::pair{"download_stall_timeout", DEFAULT_DOWNLOAD_STALL_TIMEOUT},
                                        std::pair{"analysis_stall_timeout", DEFAULT_ANALYSIS_STALL_TIMEOUT}}) {
        if (!is_timeout_value(merged[key])) {
            merged[key] = fallback;
        }
    }
    for (const char* key : {"engine_update_check", "notify_when_done", "clipboard_watch"}) {
        if (auto& flag = merged[key]; !flag.is_boolean()) {
            flag = truth_value(flag);
        }
    }
}

// The defaults with every key of the file set over them, in one pass: known keys keep their
// place, the file's other keys follow in the file's order.
ConfigRecord merge_over(const ConfigRecord& defaults, ConfigRecord& parsed) {
    ConfigRecord merged = defaults;
    auto& entries = merged.get_ref<ConfigRecord::object_t&>();
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(entries.size() + parsed.size());
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        index.emplace(entry->first, static_cast<std::size_t>(entry - entries.begin()));
    }
    for (auto& [key, value] : parsed.get_ref<ConfigRecord::object_t&>()) {
        const auto [it, fresh] = index.try_emplace(key, entries.size());
        if (fresh) {
            entries.emplace_back(key, std::move(value));
        } else {
            std::next(entries.begin(), static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
        }
    }
    return merged;
}


QString install_language_file_path() { return QDir(app_base_dir()).filePath(INSTALL_LANGUAGE_FILE); }

// The language the installer left behind, when the file holds exactly "en" or "es" (any case, blanks
// and a byte-order mark around it allowed). Bytes that are not UTF-8 make the file invalid.
std::optional<QString> read_install_language() {
    // Two letters; a file of more than a few blanks around them is no language file.
    constexpr qint64 MAX_BYTES = 4096;
    const RegularFileRead read = read_regular_file(install_language_file_path(), MAX_BYTES);
    if (read.outcome != RegularFileRead::Outcome::Read) {
        return std::nullopt;
    }
    // The decoder's default flags drop one leading byte-order mark.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(read.bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const QString code = text.trimmed().toLower();
    if (!is_language_code(code)) {
        return std::nullopt;
    }
    return code;
}

std::optional<qint64> modification_time_ns(const QString& path) {
#ifdef Q_OS_WIN
    // The file time itself (100 ns steps since 1601): the C++ library of MinGW gives whole
    // seconds only, and a reinstall within the same second would keep its old signature.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.utf16()), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    constexpr qint64 EPOCH_IN_FILETIME = 116'444'736'000'000'000;
    const qint64 ticks = (static_cast<qint64>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         static_cast<qint64>(data.ftLastWriteTime.dwLowDateTime);
    return (ticks - EPOCH_IN_FILETIME) * 100;
#else
    std::error_code error;
    const auto written = std::filesystem::last_write_time(QFile::encodeName(path).toStdString(), error);
    if (error) {
        return std::nullopt;
    }
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
#endif
}

ConfigRecord defaults_record(const QString& language, const std::optional<QString>& signature) {
    ConfigRecord record = ConfigRecord::object();
    record["download_dir"] = default_download_dir().toStdString();
    record["quality_mode"] = "best";
    record["media_mode"] = "mp4";
    record["cookies_mode"] = "auto";
    record["visual_style"] = app_edition().toStdString();
    record["led_effect"] = true;
    record["language"] = language.toStdString();
    record["install_language_signature"] =
        signature ? ConfigRecord(signature->toStdString()) : ConfigRecord(nullptr);
    record["download_stall_timeout"] = DEFAULT_DOWNLOAD_STALL_TIMEOUT;
    record["analysis_stall_timeout"] = DEFAULT_ANALYSIS_STALL_TIMEOUT;
    record["engine_update_check"] = true;
    record["notify_when_done"] = true;
    record["clipboard_watch"] = false;
    return record;
}

// The parsed object of the settings file, or nothing (and why) when it cannot be used at all.
std::optional<ConfigRecord> read_config_object(const QString& path, QString& problem) {
    // A FIFO by that name would hold the start for good, before any window: only a regular file
    // is read.
    const RegularFileRead file = read_regular_file(path, SETTINGS_MAX_BYTES);
    if (file.outcome == RegularFileRead::Outcome::TooLarge) {
        problem = u"the file is larger than %1 MB"_s.arg(SETTINGS_MAX_BYTES >> 20);
        return std::nullopt;
    }
    if (file.outcome != RegularFileRead::Outcome::Read) {
        problem = file.problem;
        return std::nullopt;
    }
    const QByteArray& bytes = file.bytes;
    if (bytes.isEmpty()) {
        problem = u"the file is empty"_s;
        return std::nullopt;
    }
    // The parser would skip a byte-order mark silently; the file format has none, and a file that
    // starts with one is not taken as JSON.
    if (bytes.startsWith(UTF8_BOM)) {
        problem = u"the file starts with a byte-order mark"_s;
        return std::nullopt;
    }
    // The reader checks that every string is valid UTF-8; outside strings only ASCII is valid JSON.
    OrderedJsonRead read = read_ordered_json(bytes, SETTINGS_MAX_DEPTH);
    if (!read.value) {
        problem = read.error;
        return std::nullopt;
    }
    if (!read.value->is_object()) {
        problem = u"the file holds no JSON object"_s;
        return std::nullopt;
    }
    return std::move(read.value);
}

} // namespace

QString default_language() {
    const QString env = qEnvironmentVariable("ORLUME_DOWNLOADER_LANGUAGE").trimmed().toLower();
    if (is_language_code(env)) {
        return env;
    }
    if (const auto installed = read_install_language()) {
        return *installed;
    }
    return u"es"_s;
}

std::pair<std::optional<QString>, std::optional<QString>> install_language_signature() {
    const auto language = read_install_language();
    if (!language) {
        return {std::nullopt, std::nullopt};
    }
    const auto mtime = modification_time_ns(install_language_file_path());
    if (!mtime) {
        return {std::nullopt, std::nullopt};
    }
    return {*language, *language % u':' % QString::number(*mtime)};
}

QString default_download_dir() {
    const QDir home(QDir::homePath());
    const QString videos = home.filePath(u"Videos"_s);
    const QString base = QFileInfo(videos).isDir() ? videos : home.path();
    return QDir::toNativeSeparators(QDir(base).filePath(u"Orlume Downloads"_s));
}

ConfigRecord load_config() { return load_config_checked().record; }

ConfigLoad load_config_checked() {
    const QString language = default_language();
    const auto [install_language, install_signature] = install_language_signature();
    ConfigLoad load;
    load.record = defaults_record(language, install_signature);

    QString source = config_path();
    if (!QFileInfo::exists(source)) {
        source = QDir(app_base_dir()).filePath(u"config.json"_s);
        if (!QFileInfo::exists(source)) {
            return load;
        }
    }

    try {
        QString problem;
        auto parsed = read_config_object(source, problem);
        if (!parsed) {
            load.unusable_path = source;
            load.problem = problem;
            return load;
        }
        if (!parsed->contains("media_mode") && parsed->contains("output_mode")) {
            (*parsed)["media_mode"] = (*parsed)["output_mode"];
        }

        ConfigRecord merged = merge_over(load.record, *parsed);

        if (install_signature && merged["install_language_signature"] != ConfigRecord(install_signature->toStdString())) {
            merged["language"] = install_language->toStdString();
            merged["install_language_signature"] = install_signature->toStdString();
        }
        if (!is_style_name(merged["visual_style"])) {
            merged["visual_style"] = app_edition().toStdString();
        }
        const auto& stored_language = merged["language"];
        if (!stored_language.is_string() ||
            !is_language_code(QString::fromStdString(stored_language.get<std::string>()))) {
            merged["language"] = "es";
        }
        normalise_choices(merged);
        load.record = std::move(merged);
    } catch (const std::exception& error) {
        load.unusable_path = source;
        load.problem = QString::fromUtf8(error.what());
    }
    return load;
}

QByteArray serialize_config(const ConfigRecord& record, bool crlf) {
    // Two-space indent, keys in their order, no line break at the end, non-ASCII as itself.
    // Texts come from QString and are valid UTF-8; should one not be, it is not worth losing the
    // file over, so a bad byte becomes U+FFFD.
    QByteArray bytes = QByteArray::fromStdString(
        record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    if (crlf) {
        // Raw line breaks only come from the layout: breaks inside texts are escaped.
        bytes.replace("\n", "\r\n");
    }
    return bytes;
}

WriteResult save_config(const ConfigRecord& record) {
    try {
        const QString path = config_path();
        if (!make_folder_path(QFileInfo(path).absolutePath())) {
            return {false, u"Could not create the folder %1"_s.arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()))};
        }
#ifdef Q_OS_WIN
        const bool crlf = true;
#else
        const bool crlf = false;
#endif
        // Written beside and renamed over, so a full disk cannot leave half a settings file behind.
        return write_file_atomically(path, serialize_config(record, crlf));
    } catch (const std::exception& error) {
        return {false, QString::fromUtf8(error.what())};
    }
}

WriteResult set_aside_config_file(const QString& path, QString* copy_path) {
    const QString target = free_aside_path(path);
    if (copy_path != nullptr) {
        *copy_path = target;
    }
    // Whatever its size: it is the user's file, kept as it was.
    const RegularFileRead read = read_regular_file(path);
    if (read.outcome != RegularFileRead::Outcome::Read) {
        return {false, u"Could not read %1: %2"_s.arg(QDir::toNativeSeparators(path), read.problem)};
    }
    return write_file_atomically(target, read.bytes);
}

int config_seconds(const ConfigRecord& record, const char* key, int fallback) {
    if (!record.is_object()) {
        return fallback;
    }
    const auto it = record.find(key);
    return it != record.end() && is_timeout_value(*it) ? static_cast<int>(it->get<std::int64_t>()) : fallback;
}

bool config_engine_update_check(const ConfigRecord& record) { return config_truth(record, "engine_update_check", true); }

bool truth_value(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        return false;
    case Type::boolean:
        return value.get<bool>();
    case Type::number_integer:
        return value.get<std::int64_t>() != 0;
    case Type::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Type::number_float:
        return value.get<double>() != 0.0; // NaN counts as true
    case Type::string:
        return !value.get_ref<const std::string&>().empty();
    case Type::object:
    case Type::array:
        return !value.empty();
    case Type::binary:
        return !value.get_binary().empty();
    }
    return false;
}

QString config_text(const ConfigRecord& record, const char* key, const QString& fallback) {
    if (!record.is_object()) {
        return fallback;
    }
    const auto it = record.find(key);
    if (it == record.end()) {
        return fallback;
    }
    using Type = nlohmann::ordered_json::value_t;
    switch (it->type()) {
    case Type::string:
        return QString::fromStdString(it->get_ref<const std::string&>());
    case Type::boolean:
    case Type::number_integer:
    case Type::number_unsigned:
    case Type::number_float:
        return QString::fromStdString(it->dump());
    default:
        return fallback;
    }
}

bool config_truth(const ConfigRecord& record, const char* key, bool fallback) {
    if (!record.is_object()) {
        return fallback;
    }
    const auto it = record.find(key);
    return it == record.end() ? fallback : truth_value(*it);
}
