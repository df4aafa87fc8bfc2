/*
 * Replaces the managed engine with a newer release in one straight run that returns a refusal at
 * the first step that fails. Each check leans on the one before it: the key vouches for the
 * checksum list, the list for the downloaded bytes, and the program's own --version for the
 * release it belongs to. The engine in use is not moved until all of these hold. The folder lock
 * is taken before the first download into the folder and held until the run returns, so the
 * version compared under it is not changed by another update.
 */
#include "engine_update/engine_updater.h"

#include "base/atomic_file.h"
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine_update/engine_folder.h"
#include "engine_update/engine_release.h"
#include "engine_update/engine_version.h"
#include "engine_update/release_signature.h"
#include "engine_update/update_fetch.h"
#include "engine_update/zip_extract.h"

#include "engine_release_key_data.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

using namespace Qt::Literals::StringLiterals;

namespace {

// The record, the checksum list and the signature are each held whole in memory, so each has a
// small cap of its own. The engine file goes to disk piece by piece under the options' max_bytes
// instead.
constexpr qint64 RECORD_MAX_BYTES = 4LL * 1024 * 1024;
constexpr qint64 SUMS_MAX_BYTES = 1024LL * 1024;
constexpr qint64 SIGNATURE_MAX_BYTES = 64LL * 1024;
const QString SUMS_NAME = u"SHA2-256SUMS"_s;
const QString SIGNATURE_NAME = u"SHA2-256SUMS.sig"_s;

QString what(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Puts `incoming` (a file or a folder build) at `destination`. The engine in use, single file
// or folder build, takes its fallback name first; older fallbacks go. On failure everything is
// put back as it was and the reason is returned; empty when done.
QString put_in_place(const QString& incoming, const QString& destination, const QString& engine_dir) {
    // Both layouts are handled whichever one is coming in, because an update may go from the
    // single file to a folder build or back. Moving only one would leave two engines under their
    // current names.
    const QStringList holders = {managed_engine_folder(engine_dir), managed_engine_file(engine_dir)};
    take_over_old_engine_fallback(engine_dir);
    for (const QString& holder : holders) {
        // The fallback names have to be free before the engine in use can take them, since
        // QDir::rename does not replace an existing target.
        const QString fallback = managed_engine_fallback_holder(holder);
        if (!remove_engine_holder(fallback)) {
            return u"cannot remove "_s + QDir::toNativeSeparators(fallback);
        }
    }
    // Records only the holders that were really renamed, so that put_back undoes those and touches
    // nothing else.
    QStringList moved;
    const auto put_back = [&moved] {
        for (const QString& holder : moved) {
            QDir().rename(managed_engine_fallback_holder(holder), holder);
        }
    };
    for (const QString& holder : holders) {
        const QFileInfo info(holder);
        // exists() follows a symbolic link and is false for a dangling one, although the link
        // still occupies the name. Without isSymLink() it would be skipped here and block the last
        // rename.
        if (!info.exists() && !info.isSymLink()) {
            continue;
        }
        if (!QDir().rename(holder, managed_engine_fallback_holder(holder))) {
            put_back();
            return u"rename"_s;
        }
        moved << holder;
    }
    if (!QDir().rename(incoming, destination)) {
        put_back();
        return u"rename"_s;
    }
    return {};
}

} // namespace

QString engine_release_url() {
    // A variable that is unset, empty or only spaces leaves the default address in force.
    const QString configured = qEnvironmentVariable("QUILLMERE_ENGINE_RELEASE_URL").trimmed();
    return configured.isEmpty() ? QString::fromLatin1(DEFAULT_ENGINE_RELEASE_URL) : configured;
}

QByteArray pinned_engine_release_key() {
    return QByteArray(ENGINE_RELEASE_KEY_ARMORED);
}

std::optional<QByteArray> engine_release_key(QString* error) {
    const QString path = qEnvironmentVariable("QUILLMERE_ENGINE_RELEASE_KEY").trimmed();
    if (path.isEmpty()) {
        return pinned_engine_release_key();
    }
    // A key named but unreadable refuses the update; it never falls back to another key.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The caller gets the bare path that could not be opened, not a sentence ready to show.
        if (error != nullptr) {
            *error = path;
        }
        return std::nullopt;
    }
    // The bytes are returned unchecked. Whether they hold a key shows only when fingerprints are
    // read from them or a signature is checked.
    return file.readAll();
}

QString engine_release_key_notice(const QString& language) {
    const QString path = qEnvironmentVariable("QUILLMERE_ENGINE_RELEASE_KEY").trimmed();
    if (path.isEmpty()) {
        return {};
    }
    const std::optional<QByteArray> key = engine_release_key();
    // An unreadable file and a file without a key both end as an empty list, so neither gets a
    // notice.
    const QStringList fingerprints = key ? public_key_fingerprints(*key) : QStringList();
    if (fingerprints.isEmpty()) {
        return {}; // no key at all: the update refuses and says so
    }
    return translate(
        language, u"engine_update_key_from_env"_s,
        {{u"path"_s, QDir::toNativeSeparators(path)}, {u"fingerprint"_s, fingerprints.join(u", "_s)}});
}

// May start a process: on Linux engine_asset_names() runs python3. A key file that cannot be read
// does not stop this method; the key stays empty and the error path is dropped, leaving the
// refusal to run().
EngineUpdateOptions EngineUpdateOptions::defaults(const QString& installed_version, const QString& language) {
    EngineUpdateOptions options;
    options.release_url = engine_release_url();
    options.trusted_key = engine_release_key().value_or(QByteArray());
    options.engine_dir = managed_engine_dir();
    options.asset_names = engine_asset_names();
    options.installed_version = installed_version;
    options.language = language;
    options.gpgv = find_gpgv();
    return options;
}

EngineUpdater::EngineUpdater(EngineUpdateOptions options) : _options(std::move(options)) {}

// Copies the string pairs into the form translate() takes and adds the options' language, so that
// all messages of one updater come out in the same language.
QString EngineUpdater::text(const QString& key, const std::vector<std::pair<QString, QString>>& args) const {
    TextArgs filled;
    for (const auto& [name, value] : args) {
        filled.emplace_back(name, value);
    }
    return translate(_options.language, key, filled);
}

EngineUpdateResult EngineUpdater::refuse(const QString& message) const {
    return {EngineUpdateResult::Outcome::Refused, message, {}, {}};
}

// The version given is the one already installed, which may be newer than the release just read.
EngineUpdateResult EngineUpdater::already_current(const QString& version) const {
    return {EngineUpdateResult::Outcome::AlreadyCurrent,
            text(u"engine_update_current"_s, {{u"version"_s, version}}),
            version,
            {}};
}

EngineRelease EngineUpdater::read_release(const std::function<bool()>& stop) const {
    FetchLimits limits;
    limits.max_bytes = RECORD_MAX_BYTES;
    // The address asked for decides this, not where it leads: a record on the network cannot
    // redirect the fetch to this machine, while a local one may.
    limits.loopback_allowed = is_loopback_address(_options.release_url);
    return parse_release_record(fetch_bytes(_options.release_url, limits, stop));
}

// An empty result means that the lock is held and the update may go on; a value is the refusal to
// return. The lock belongs to the caller and stays taken for as long as that object lives.
std::optional<EngineUpdateResult> EngineUpdater::take_lock(QLockFile& lock,
                                                           const EngineUpdateProgress& progress,
                                                           const std::function<bool()>& stop) const {
    switch (take_engine_folder_lock(lock, _options.lock_timeout, stop, [this, &progress] {
        if (progress) {
            progress(text(u"engine_update_waiting"_s), std::nullopt);
        }
    })) {
    case EngineFolderLock::Taken:
        return std::nullopt;
    case EngineFolderLock::Busy:
        return refuse(text(u"engine_update_busy"_s));
    case EngineFolderLock::Failed:
        // Leaves the switch for the refusal below, which names the lock file as the path that
        // failed.
        break;
    }
    return refuse(text(u"engine_update_install_failed"_s,
                       {{u"path"_s, QDir::toNativeSeparators(lock.fileName())}, {u"error"_s, u"lock"_s}}));
}

// Gives the newer of two versions. With 2024.07.01 in the options and 2024.08.06 in the folder the
// answer is 2024.08.06; the other way round the options' version stands. The program in the folder
// is run to learn this, so the call can take up to version_timeout.
QString EngineUpdater::installed_now(const QString& engine_path) const {
    // Another update may have put a newer engine here since the version in use was learnt. One
    // that others may change is not run (discovery passes over it too).
    if (!QFileInfo(engine_path).isFile() || !engine_writable_by_others(engine_path).isEmpty()) {
        return _options.installed_version;
    }
    const EngineVersionInfo managed = learn_engine_version(engine_path, _options.version_timeout);
    return is_newer_engine(managed.version, _options.installed_version) ? managed.version
                                                                        : _options.installed_version;
}

// Compares with the options' version alone, without the lock or a look at the managed engine. A
// later run() may therefore still answer AlreadyCurrent for a release named here.
std::optional<QString> EngineUpdater::newer_release(const std::function<bool()>& stop) {
    const EngineRelease release = read_release(stop);
    if (is_newer_engine(release.tag, _options.installed_version)) {
        return release.tag;
    }
    return std::nullopt;
}

EngineUpdateResult EngineUpdater::run(const EngineUpdateProgress& progress,
                                      const std::function<bool()>& stop) {
    // Calling an empty std::function throws, so every report of a step goes through this test.
    const auto report = [&progress](const QString& step, std::optional<double> percent = std::nullopt) {
        if (progress) {
            progress(step, percent);
        }
    };
    const auto download_failed = [this](const QString& name, const std::exception& error) {
        return text(u"engine_update_download_failed"_s, {{u"name"_s, name}, {u"error"_s, what(error)}});
    };
    const auto install_failed = [this](const QString& path, const QString& error) {
        return text(u"engine_update_install_failed"_s,
                    {{u"path"_s, QDir::toNativeSeparators(path)}, {u"error"_s, error}});
    };
    // One set of limits serves all the downloads below; only max_bytes changes from one to the
    // next. Whether loopback is allowed is settled by the record's address and applies to every
    // address the record lists.
    FetchLimits limits;
    limits.loopback_allowed = is_loopback_address(_options.release_url);

    // 1. The release record.
    report(text(u"engine_update_checking"_s), 0.0);
    EngineRelease release;
    try {
        release = read_release(stop);
    } catch (const std::exception& error) {
        return refuse(text(u"engine_update_record_failed"_s, {{u"error"_s, what(error)}}));
    }
    // A first comparison before anything is locked or written, which ends the common case after
    // one small fetch. It is repeated under the lock.
    if (!is_newer_engine(release.tag, _options.installed_version)) {
        return already_current(_options.installed_version);
    }

    // 2. This platform's file (the preferred one the release carries) and the signed checksum list.
    const QString asset = pick_engine_asset(_options.asset_names, release);
    // Empty both when the platform has no file at all and when this release carries none of them.
    // In the first case there is no name to show, hence the question mark.
    if (asset.isEmpty()) {
        const QString wanted = _options.asset_names.join(u", "_s);
        return refuse(text(u"engine_update_no_asset"_s,
                           {{u"version"_s, release.tag}, {u"name"_s, wanted.isEmpty() ? u"?"_s : wanted}}));
    }
    const bool folder_build = is_folder_build_asset(asset);
    // Tested before the folder is touched. The at() calls below rely on it, since std::map::at
    // throws for a missing name.
    if (!release.assets.contains(SUMS_NAME) || !release.assets.contains(SIGNATURE_NAME)) {
        return refuse(text(u"engine_update_no_sums"_s, {{u"version"_s, release.tag}}));
    }

    // 3. One update at a time in this folder. Once it is ours, the engine there is looked at
    // again: an update that just finished may have installed this very release.
    if (!prepare_engine_folder(_options.engine_dir)) {
        return refuse(install_failed(_options.engine_dir, u"mkdir"_s));
    }
    // Declared before the temporary file and folder, so it is destroyed after them: the lock is
    // let go only once their clean-up is done.
    QLockFile lock(engine_update_lock_path(_options.engine_dir));
    if (std::optional<EngineUpdateResult> refused = take_lock(lock, progress, stop)) {
        return *refused;
    }
    // Kept for step 6, where the downloaded program's own version must beat it too.
    const QString installed = installed_now(managed_engine_path(_options.engine_dir));
    if (!is_newer_engine(release.tag, installed)) {
        return already_current(installed);
    }

    QByteArray sums;
    QByteArray signature;
    // Each fetch has its own try block so that the refusal can name the file that failed.
    try {
        limits.max_bytes = SUMS_MAX_BYTES;
        sums = fetch_bytes(release.assets.at(SUMS_NAME), limits, stop);
    } catch (const std::exception& error) {
        return refuse(download_failed(SUMS_NAME, error));
    }
    try {
        limits.max_bytes = SIGNATURE_MAX_BYTES;
        signature = fetch_bytes(release.assets.at(SIGNATURE_NAME), limits, stop);
    } catch (const std::exception& error) {
        return refuse(download_failed(SIGNATURE_NAME, error));
    }

    report(text(u"engine_update_verifying"_s));
    // The signature covers the exact bytes of the list, so they are passed on as fetched and no
    // line is read from them until the check has succeeded.
    const SignatureCheck check =
        verify_detached_signature(_options.trusted_key, sums, signature, _options.gpgv);
    // Leaving this switch means going on with the update, so any result added later needs a case
    // here that refuses.
    switch (check.result) {
    case SignatureCheck::Result::Good:
        break;
    case SignatureCheck::Result::NoVerifier:
        return refuse(text(u"engine_update_no_gpgv"_s));
    case SignatureCheck::Result::BadKey:
        return refuse(text(u"engine_update_bad_key"_s));
    case SignatureCheck::Result::Bad:
        return refuse(text(u"engine_update_bad_signature"_s));
    }
    // Looked up by the name of the chosen file, so the checksum of another file in the same list
    // does not count.
    const std::optional<QByteArray> expected = sha256_for(sums, asset);
    if (!expected) {
        return refuse(text(u"engine_update_no_sum_line"_s, {{u"name"_s, asset}}));
    }

    // 4. The file itself, into a temporary file beside the engine (same file system: the final
    // rename cannot half-happen), hashed as it arrives.
    // A download or unpacking cut off by the end of the process leaves its file or folder
    // behind; old ones go now.
    remove_old_incoming(_options.engine_dir);
    PartialFile download(incoming_name(_options.engine_dir, u".download-"_s));
    if (!open_owner_only_file(download)) {
        return refuse(install_failed(_options.engine_dir, download.errorString()));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString downloading =
        text(u"engine_update_downloading"_s, {{u"name"_s, asset}, {u"version"_s, release.tag}});
    report(downloading, 0.0);
    try {
        limits.max_bytes = _options.max_bytes;
        fetch_to_sink(
            release.assets.at(asset), limits,
            [&download, &hash](const char* data, qint64 size) {
                // Hashing the bytes as they pass saves reading the file again. A short write, as
                // on a full disk, makes the sink return false.
                hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
                return download.write(data, size) == size;
            },
            [&report, &downloading](qint64 received, std::optional<qint64> total) {
                // 50 MiB received of 200 MiB reports 25.0. A missing or zero total reports no
                // percentage, which also avoids dividing by zero.
                if (total && *total > 0) {
                    report(downloading, 100.0 * static_cast<double>(received) / static_cast<double>(*total));
                } else {
                    report(downloading, std::nullopt);
                }
            },
            stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::TooLarge) {
            // The cap is shown in whole MiB: 314572800 bytes appear as 300.
            return refuse(
                text(u"engine_update_too_large"_s,
                     {{u"name"_s, asset}, {u"size"_s, QString::number(_options.max_bytes / (1024 * 1024))}}));
        }
        return refuse(download_failed(asset, error));
    }
    // On the disk before it can take the engine's name: a power cut never leaves a torn engine.
    QString unsynced;
    // flush() hands Qt's own buffer to the system and sync_to_disk() takes it on to the disk. In
    // the other order the last buffered bytes could be missed.
    if (!download.flush()) {
        unsynced = download.errorString();
    } else {
        unsynced = sync_to_disk(download);
    }
    if (!unsynced.isEmpty()) {
        return refuse(download_failed(asset, std::runtime_error(unsynced.toStdString())));
    }
    // Closed before the program is tried, because Linux does not execute a file that is still open
    // for writing.
    download.close();
    // Both sides are lower-case hex, so a plain comparison of the bytes is enough.
    if (hash.result().toHex() != *expected) {
        return refuse(text(u"engine_update_hash_mismatch"_s, {{u"name"_s, asset}}));
    }

    // 5. A folder build is unpacked beside the engine, under a temporary name.
    report(text(u"engine_update_installing"_s), 100.0);
    // Only a name for now; the folder is made below, and just for a folder build.
    PartialFolder unpacked(incoming_name(_options.engine_dir, u".unpack-"_s));
    // The file that steps 6 and 7 try out: the download itself or, for a folder build, the program
    // inside the unpacked folder.
    QString program = download.fileName();
    if (folder_build) {
        if (!make_owner_only_folder(unpacked.path())) {
            return refuse(install_failed(unpacked.path(), u"mkdir"_s));
        }
        ZipExtractOptions unpacking;
        unpacking.sync = true;
        const ZipExtractResult result = extract_zip(download.fileName(), unpacked.path(), unpacking);
        // The archive has served its purpose whether or not unpacking worked, so it goes before
        // the result is looked at.
        download.close();
        download.remove();
        if (!result.ok()) {
            return refuse(text(u"engine_update_unpack_failed"_s, {{u"name"_s, asset}, {u"error"_s, result.error}}));
        }
        program = engine_folder_program(unpacked.path());
        // An archive can unpack without error and still not hold the program under the expected
        // name.
        if (!QFileInfo(program).isFile()) {
            return refuse(text(u"engine_update_unpack_failed"_s,
                               {{u"name"_s, asset}, {u"error"_s, u"no "_s + QFileInfo(program).fileName()}}));
        }
    }

    // 6. It must run here, and be the release its record names, before it replaces anything.
    if (!QFile::setPermissions(program, OWNER_ONLY)) {
        return refuse(install_failed(program, u"chmod"_s));
    }
    // This is the first time the new code runs, and it comes after the checksum test on purpose:
    // bytes that do not match the signed line never get this far.
    const EngineVersionInfo tried = learn_engine_version(program, _options.version_timeout);
    if (tried.version.isEmpty()) {
        return refuse(text(u"engine_update_not_runnable"_s, {{u"error"_s, tried.error}}));
    }
    // The tag is not signed; the signed file's own word on its version is what counts.
    if (!is_engine_release(tried.version, release.tag)) {
        return refuse(text(u"engine_update_version_mismatch"_s,
                           {{u"found"_s, tried.version}, {u"version"_s, release.tag}}));
    }
    if (!is_newer_engine(tried.version, installed)) {
        return refuse(
            text(u"engine_update_not_newer"_s, {{u"found"_s, tried.version}, {u"current"_s, installed}}));
    }

    // 7. Into place; the engine it replaces stays as the fallback.
    const QString holder =
        folder_build ? managed_engine_folder(_options.engine_dir) : managed_engine_file(_options.engine_dir);
    // The path of the program to run, which is what the message and the result give. For a folder
    // build it lies inside the holder that gets renamed.
    const QString target = folder_build ? engine_folder_program(holder) : holder;
    if (const QString error = put_in_place(folder_build ? unpacked.path() : download.fileName(), holder,
                                           _options.engine_dir);
        !error.isEmpty()) {
        return refuse(install_failed(holder, error));
    }
    // The temporary names are given up only after the rename; until then each refusal leaves the
    // file and folder to be cleaned up.
    unpacked.keep();
    download.keep();
    if (folder_build) {
        sync_folder(holder);
    }
    // The renames are entries in this folder, so it is this sync that makes them last through a
    // power cut.
    sync_folder(_options.engine_dir);
    EngineUpdateResult installed_result{
        EngineUpdateResult::Outcome::Installed,
        text(u"engine_update_installed"_s,
             {{u"version"_s, tried.version}, {u"path"_s, QDir::toNativeSeparators(target)}}),
        tried.version, target};
    return installed_result;
}
