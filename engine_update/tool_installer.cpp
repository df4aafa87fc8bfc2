/*
 * Installs a pinned tool into its own folder under the engine folder, and reads back what is
 * installed there. An install holds the engine folder's lock throughout while the archive is
 * downloaded, hashed, unpacked and reduced to the pin's files, all under temporary names. Only
 * then is the finished folder renamed into place, so the order of the steps is what protects an
 * already installed version. The tool.json written with the programs is what installed_tool later
 * reads to report name and version. Each refusal comes back as a translated message, not as an
 * exception.
 */
#include "engine_update/tool_installer.h"

#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "settings/translations.h"
#include "engine_update/engine_folder.h"
#include "engine_update/engine_version.h"
#include "engine_update/update_fetch.h"
#include "engine_update/zip_extract.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

constexpr qint64 RECORD_MAX_BYTES = 64LL * 1024;
constexpr qint64 MB = 1024LL * 1024;
// file_problem in tool_list.cpp refuses this name as an install name, so no program of a tool can
// collide with the record. The two constants must stay equal.
const QString TOOL_RECORD = u"tool.json"_s;

// The texts of one install, in its language, each naming the tool.
class InstallTexts {
public:
    InstallTexts(const ToolPin& pin, QString language)
        : _language(std::move(language)), _tool(tool_display_name(pin.name)) {}

    // `args` is taken by value because the tool's name is added to it; a text can therefore use
    // `name` without the caller passing it.
    [[nodiscard]] QString operator()(const QString& key, TextArgs args = {}) const {
        args.emplace_back(u"name"_s, _tool);
        return translate(_language, key, args);
    }
    [[nodiscard]] ToolInstallResult refuse(const QString& key, TextArgs args = {}) const {
        return {false, (*this)(key, std::move(args))};
    }
    [[nodiscard]] ToolInstallResult failed(const QString& path, const QString& error) const {
        return refuse(u"tool_install_failed"_s,
                      {{u"path"_s, QDir::toNativeSeparators(path)}, {u"error"_s, error}});
    }

private:
    QString _language;
    QString _tool;
};

// tool.json: what is installed and where it came from.
QByteArray tool_record(const ToolPin& pin) {
    // ordered_json keeps the keys in the order they are set here, so equal pins give the same
    // bytes.
    ordered_json record;
    record["name"] = pin.name.toStdString();
    record["version"] = pin.version.toStdString();
    record["url"] = pin.url.toStdString();
    record["sha256"] = pin.sha256.toStdString();
    return QByteArray::fromStdString(record.dump(2) + "\n");
}

// Takes the pin's files out of the unpacked archive into `folder`, under their install names,
// runnable by their owner alone, with tool.json beside them. The file missing from the archive,
// or a reason, when it cannot.
struct Taken {
    // At most one of the two is set, and both are empty on success. They are kept apart because
    // the user gets a different text for a file the archive lacks than for a disk error.
    QString missing;
    QString error;
};
Taken take_files(const ToolPin& pin, const QString& unpacked, const QString& folder) {
    for (const ToolFile& file : pin.files) {
        const QString from = QDir(unpacked).filePath(file.archive_path);
        // isFile() follows links, so a link to a regular file would pass it; the second test
        // refuses that link.
        if (!QFileInfo(from).isFile() || QFileInfo(from).isSymLink()) {
            return {file.archive_path, {}};
        }
        const QString to = QDir(folder).filePath(file.install_name);
        // QFile::rename does not overwrite an existing file. That never comes up between the pin's
        // own files, as tool_pin_problem refuses install names that are equal or differ only in
        // case.
        if (!QFile::rename(from, to)) {
            return {{}, u"rename "_s + file.install_name};
        }
        if (!QFile::setPermissions(to, OWNER_ONLY)) {
            return {{}, u"chmod "_s + file.install_name};
        }
    }
    // The record comes after the programs, so a folder with a tool.json has had all its files
    // moved in first.
    const QString record = QDir(folder).filePath(TOOL_RECORD);
    if (const WriteResult written = write_file_atomically(record, tool_record(pin)); !written.ok) {
        return {{}, written.error};
    }
    if (!QFile::setPermissions(record, OWNER_READ_WRITE)) {
        return {{}, u"chmod "_s + TOOL_RECORD};
    }
    sync_folder(folder);
    return {};
}

// Puts the new tool folder `incoming` at `destination`. A folder there already first steps
// aside under a temporary name and is removed only once the new one is in place; when the new
// one cannot take its place, it comes back. The reason, or empty when done.
QString swap_into_place(const QString& incoming, const QString& destination, const QString& engine_dir) {
    // exists() follows a link and is false when its target is gone; isSymLink() catches that case,
    // where the name is still taken.
    const QFileInfo there(destination);
    QString aside;
    if (there.exists() || there.isSymLink()) {
        aside = incoming_name(engine_dir, u".unpack-"_s);
        if (!QDir().rename(destination, aside)) {
            return u"rename "_s + QDir::toNativeSeparators(destination);
        }
    }
    // Between the two renames no folder stands at `destination`. If this one fails, the old folder
    // is renamed back before the error is returned.
    if (!QDir().rename(incoming, destination)) {
        if (!aside.isEmpty()) {
            QDir().rename(aside, destination);
        }
        return u"rename"_s;
    }
    if (!aside.isEmpty()) {
        // A program of the old tool still running (Windows keeps its file) leaves it behind, to
        // go with the other old leftovers (remove_old_incoming).
        remove_engine_holder(aside);
    }
    return {};
}

} // namespace

std::optional<InstalledTool> installed_tool(const QString& engine_dir, const QString& name) {
    // The name is checked before it becomes part of a path, so a text such as "../x" never reaches
    // the disk.
    if (!tool_name_problem(name).isEmpty()) {
        return std::nullopt;
    }
    const QString folder = QDir(engine_dir).filePath(name);
    QFile file(QDir(folder).filePath(TOOL_RECORD));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading one byte past the cap tells a record that is too large from one of exactly
    // RECORD_MAX_BYTES, without loading the rest.
    const QByteArray bytes = file.read(RECORD_MAX_BYTES + 1);
    if (bytes.size() > RECORD_MAX_BYTES) {
        return std::nullopt;
    }
    const OrderedJsonRead read = read_ordered_json(bytes, 4);
    if (!read.value || !read.value->is_object()) {
        return std::nullopt;
    }
    const ordered_json& record = *read.value;
    // A missing key and a value that is not a string both give an empty text, which the checks
    // below refuse.
    const auto text = [&record](const char* key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                     : QString();
    };
    // The recorded name must be the folder's own: a record copied or renamed from another tool's
    // folder does not count as an install.
    if (text("name") != name || text("version").isEmpty()) {
        return std::nullopt;
    }
    return InstalledTool{name, text("version"), folder};
}

ToolInstallResult install_tool(const ToolPin& pin, const QString& engine_dir, const QString& language,
                               bool loopback_allowed, const ToolProgress& progress,
                               const std::function<bool()>& stop) {
    const InstallTexts text(pin, language);
    const auto report = [&progress](const QString& step, std::optional<double> percent = std::nullopt) {
        if (progress) {
            progress(step, percent);
        }
    };
    // An empty std::function throws when called, so `stop` is tested first; without one the
    // install simply cannot be stopped.
    const auto stopped = [&stop] { return stop && stop(); };
    // The pin's name and file names become paths below, so a bad pin is refused before anything on
    // the disk is touched. Pins that did not come through read_pin are checked here as well.
    if (const QString problem = tool_pin_problem(pin); !problem.isEmpty()) {
        return text.refuse(u"tool_install_bad_pin"_s, {{u"error"_s, problem}});
    }

    // 1. One update or install at a time in the engine folder: the engine updater's own lock.
    if (!prepare_engine_folder(engine_dir)) {
        return text.failed(engine_dir, u"mkdir"_s);
    }
    // The lock is a local object and is released when the function returns, so it also covers the
    // swap at the end.
    QLockFile lock(engine_update_lock_path(engine_dir));
    switch (take_engine_folder_lock(lock, TOOL_LOCK_TIMEOUT, stop,
                                    [&] { report(text(u"tool_install_waiting"_s)); })) {
    case EngineFolderLock::Taken:
        break;
    case EngineFolderLock::Busy:
        // Busy covers both a wait that ran out and one that was stopped; `stop` is asked again to
        // pick the right text.
        return text.refuse(stopped() ? u"tool_install_stopped"_s : u"tool_install_busy"_s);
    case EngineFolderLock::Failed:
        return text.failed(lock.fileName(), u"lock"_s);
    }
    // Must come after the lock is taken: without it, temporary files found here could belong to an
    // install or update still at work.
    remove_old_incoming(engine_dir);

    // 2. The archive, into a temporary file beside the engine, hashed as it arrives.
    PartialFile download(incoming_name(engine_dir, u".download-"_s));
    if (!open_owner_only_file(download)) {
        return text.failed(engine_dir, download.errorString());
    }
    // Rounded to the nearest MB but shown as at least 1. For 300000 bytes, (300000 + 524288) /
    // 1048576 is 0, so the text says 1. A size of 0 means the pin gives none, and the text without
    // a size is used.
    const QString downloading =
        pin.download_bytes > 0
            ? text(u"tool_install_downloading_size"_s,
                   {{u"version"_s, pin.version},
                    {u"total"_s, QString::number(std::max<qint64>(1, (pin.download_bytes + MB / 2) / MB))}})
            : text(u"tool_install_downloading"_s, {{u"version"_s, pin.version}});
    report(downloading, 0.0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    FetchLimits limits;
    limits.max_bytes = TOOL_MAX_BYTES;
    limits.loopback_allowed = loopback_allowed;
    try {
        fetch_to_sink(
            pin.url, limits,
            [&download, &hash](const char* data, qint64 size) {
                // The hash is fed the same bytes that are written, so the file need not be read
                // again. A short write returns false to the fetch.
                hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
                return download.write(data, size) == size;
            },
            [&report, &downloading](qint64 received, std::optional<qint64> total) {
                // With no total, or a total of 0, the percentage is unknown; the test also keeps
                // the division from having a zero divisor.
                if (total && *total > 0) {
                    report(downloading, 100.0 * static_cast<double>(received) / static_cast<double>(*total));
                } else {
                    report(downloading, std::nullopt);
                }
            },
            stop);
    } catch (const HttpError& error) {
        switch (error.kind()) {
        case HttpError::Kind::Stopped:
            return text.refuse(u"tool_install_stopped"_s);
        case HttpError::Kind::TooLarge:
            return text.refuse(u"tool_install_too_large"_s,
                               {{u"total"_s, QString::number(TOOL_MAX_BYTES / MB)}});
        default:
            return text.refuse(u"tool_install_download_failed"_s,
                               {{u"error"_s, QString::fromUtf8(error.what())}});
        }
    }
    // Buffered bytes may reach the disk only now, so a full disk can show up here after each write
    // seemed to succeed.
    if (!download.flush()) {
        return text.refuse(u"tool_install_download_failed"_s, {{u"error"_s, download.errorString()}});
    }
    download.close();
    // toHex() writes lower-case digits and tool_pin_problem insists on them in the pin, so a plain
    // comparison is enough. Nothing from the archive is unpacked before this holds.
    if (hash.result().toHex() != pin.sha256) {
        return text.refuse(u"tool_install_hash_mismatch"_s, {{u"version"_s, pin.version}});
    }
    if (stopped()) {
        return text.refuse(u"tool_install_stopped"_s);
    }

    // 3. Unpacked beside the engine, every file on the disk before it counts as written.
    report(text(u"tool_install_unpacking"_s), 100.0);
    PartialFolder unpacked(incoming_name(engine_dir, u".unpack-"_s));
    if (!make_owner_only_folder(unpacked.path())) {
        return text.failed(unpacked.path(), u"mkdir"_s);
    }
    ZipExtractOptions unpacking;
    // 0 means the pin sets no cap, and the defaults of ZipExtractOptions stay.
    if (pin.max_entry_bytes > 0) {
        unpacking.max_entry_bytes = pin.max_entry_bytes;
        // One entry at its cap must fit in the whole.
        unpacking.max_total_bytes = std::max(unpacking.max_total_bytes, pin.max_entry_bytes);
    }
    unpacking.sync = true;
    const ZipExtractResult extracted = extract_zip(download.fileName(), unpacked.path(), unpacking);
    // The archive is no longer needed whether or not it unpacked, so its space is given back
    // before the remaining steps.
    download.remove();
    if (!extracted.ok()) {
        return text.refuse(u"tool_install_unpack_failed"_s, {{u"error"_s, extracted.error}});
    }

    // 4. Exactly the pin's files, in a folder of their own.
    PartialFolder tool(incoming_name(engine_dir, u".unpack-"_s));
    if (!make_owner_only_folder(tool.path())) {
        return text.failed(tool.path(), u"mkdir"_s);
    }
    // Files the pin does not name stay behind in `unpacked` and never enter the tool's folder.
    if (const Taken taken = take_files(pin, unpacked.path(), tool.path()); !taken.missing.isEmpty()) {
        return text.refuse(u"tool_install_missing_file"_s, {{u"path"_s, taken.missing}});
    } else if (!taken.error.isEmpty()) {
        return text.failed(tool.path(), taken.error);
    }
    // The last point where a stop is heeded; once the swap begins, it runs to its end.
    if (stopped()) {
        return text.refuse(u"tool_install_stopped"_s);
    }

    // 5. Into place.
    const QString destination = QDir(engine_dir).filePath(pin.name);
    if (const QString error = swap_into_place(tool.path(), destination, engine_dir); !error.isEmpty()) {
        return text.failed(destination, error);
    }
    // The folder now lives at `destination`, so its temporary name must no longer be cleaned up.
    tool.keep();
    // The renames changed the entries of the engine folder itself, which is why the parent is
    // synced and not only the tool's folder.
    sync_folder(engine_dir);
    return {true, text(u"tool_install_done"_s,
                       {{u"version"_s, pin.version}, {u"path"_s, QDir::toNativeSeparators(destination)}})};
}
