#include "queue/engine_updater.h"

#include "core/atomic_file.h"
#include "core/tool_discovery.h"
#include "core/translations.h"
#include "queue/engine_release.h"
#include "queue/engine_version.h"
#include "queue/release_signature.h"
#include "queue/update_fetch.h"

#include "engine_release_key_data.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 RECORD_MAX_BYTES = 4LL * 1024 * 1024;
constexpr qint64 SUMS_MAX_BYTES = 1024LL * 1024;
constexpr qint64 SIGNATURE_MAX_BYTES = 64LL * 1024;
const QString SUMS_NAME = u"SHA2-256SUMS"_s;
const QString SIGNATURE_NAME = u"SHA2-256SUMS.sig"_s;

QString what(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A file being downloaded: removed when it goes, unless kept. (Not a QTemporaryFile, which may
// hold the file open, so the kernel would refuse to run it.)
class PartialFile : public QFile {
public:
    using QFile::QFile;
    ~PartialFile() override {
        if (!_kept) {
            close();
            remove();
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void keep() { _kept = true; }

private:
    bool _kept = false;
};

// Read, write and run for the owner alone (0700), set as such whatever the umask.
constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions OTHERS_WRITE = QFileDevice::WriteGroup | QFileDevice::WriteOther;

// The managed engine's folder is its owner's alone: made 0700, or, when it is there already,
// with group and others' write taken away. False when it cannot be made so.
bool prepare_engine_folder(const QString& dir) {
#ifdef Q_OS_WIN
    // Under the user's own profile; Windows keeps access in ACLs, not in these bits.
    return QDir().mkpath(dir);
#else
    if (!QDir().mkpath(QFileInfo(dir).absolutePath())) {
        return false;
    }
    // The mode at creation already leaves others out; the umask can only take more away.
    if (QDir().mkdir(dir, OWNER_ONLY)) {
        return QFile::setPermissions(dir, OWNER_ONLY);
    }
    const QFileInfo info(dir); // there already (or made by another update just now)
    if (!info.isDir()) {
        return false;
    }
    const QFileDevice::Permissions permissions = info.permissions();
    return !permissions.testAnyFlags(OTHERS_WRITE) || QFile::setPermissions(dir, permissions & ~OTHERS_WRITE);
#endif
}

// The download's own file: read and write for its owner alone from the start (POSIX).
bool open_download(QFile& file) {
#ifdef Q_OS_WIN
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser);
#endif
}

} // namespace

QString engine_release_url() {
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
        if (error != nullptr) {
            *error = path;
        }
        return std::nullopt;
    }
    return file.readAll();
}

QString engine_release_key_notice(const QString& language) {
    const QString path = qEnvironmentVariable("QUILLMERE_ENGINE_RELEASE_KEY").trimmed();
    if (path.isEmpty()) {
        return {};
    }
    const std::optional<QByteArray> key = engine_release_key();
    const QStringList fingerprints = key ? public_key_fingerprints(*key) : QStringList();
    if (fingerprints.isEmpty()) {
        return {}; // no key at all: the update refuses and says so
    }
    return translate(
        language, u"engine_update_key_from_env"_s,
        {{u"path"_s, QDir::toNativeSeparators(path)}, {u"fingerprint"_s, fingerprints.join(u", "_s)}});
}

EngineUpdateOptions EngineUpdateOptions::defaults(const QString& installed_version, const QString& language) {
    EngineUpdateOptions options;
    options.release_url = engine_release_url();
    options.trusted_key = engine_release_key().value_or(QByteArray());
    options.engine_dir = managed_engine_dir();
    options.asset_name = engine_asset_name();
    options.installed_version = installed_version;
    options.language = language;
    options.gpgv = find_gpgv();
    return options;
}

EngineUpdater::EngineUpdater(EngineUpdateOptions options) : _options(std::move(options)) {}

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

EngineUpdateResult EngineUpdater::already_current(const QString& version) const {
    return {EngineUpdateResult::Outcome::AlreadyCurrent,
            text(u"engine_update_current"_s, {{u"version"_s, version}}),
            version,
            {}};
}

EngineRelease EngineUpdater::read_release(const std::function<bool()>& stop) const {
    FetchLimits limits;
    limits.max_bytes = RECORD_MAX_BYTES;
    limits.loopback_allowed = is_loopback_address(_options.release_url);
    return parse_release_record(fetch_bytes(_options.release_url, limits, stop));
}

std::optional<EngineUpdateResult> EngineUpdater::take_lock(QLockFile& lock,
                                                           const EngineUpdateProgress& progress,
                                                           const std::function<bool()>& stop) const {
    // An update takes minutes at most, but may take them: only a lock whose process is gone
    // (a crash, a power cut) is stale and taken over, never one that is merely old.
    lock.setStaleLockTime(0);
    const QDeadlineTimer deadline(_options.lock_timeout);
    bool waiting = false;
    while (!lock.tryLock(waiting ? 200 : 0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            return refuse(
                text(u"engine_update_install_failed"_s,
                     {{u"path"_s, QDir::toNativeSeparators(lock.fileName())}, {u"error"_s, u"lock"_s}}));
        }
        if ((stop && stop()) || deadline.hasExpired()) {
            return refuse(text(u"engine_update_busy"_s));
        }
        if (!waiting && progress) {
            progress(text(u"engine_update_waiting"_s), std::nullopt);
        }
        waiting = true;
    }
    return std::nullopt;
}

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

std::optional<QString> EngineUpdater::newer_release(const std::function<bool()>& stop) {
    const EngineRelease release = read_release(stop);
    if (is_newer_engine(release.tag, _options.installed_version)) {
        return release.tag;
    }
    return std::nullopt;
}

EngineUpdateResult EngineUpdater::run(const EngineUpdateProgress& progress,
                                      const std::function<bool()>& stop) {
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
    if (!is_newer_engine(release.tag, _options.installed_version)) {
        return already_current(_options.installed_version);
    }

    // 2. This platform's file and the signed checksum list.
    const QString asset = _options.asset_name;
    if (asset.isEmpty() || !release.assets.contains(asset)) {
        return refuse(text(u"engine_update_no_asset"_s,
                           {{u"version"_s, release.tag}, {u"name"_s, asset.isEmpty() ? u"?"_s : asset}}));
    }
    if (!release.assets.contains(SUMS_NAME) || !release.assets.contains(SIGNATURE_NAME)) {
        return refuse(text(u"engine_update_no_sums"_s, {{u"version"_s, release.tag}}));
    }

    // 3. One update at a time in this folder. Once it is ours, the engine there is looked at
    // again: an update that just finished may have installed this very release.
    if (!prepare_engine_folder(_options.engine_dir)) {
        return refuse(install_failed(_options.engine_dir, u"mkdir"_s));
    }
    const QString target = QDir(_options.engine_dir).filePath(u"yt-dlp"_s + executable_suffix());
    const QString fallback = target + u".previous"_s;
    QLockFile lock(engine_update_lock_path(_options.engine_dir));
    if (std::optional<EngineUpdateResult> refused = take_lock(lock, progress, stop)) {
        return *refused;
    }
    const QString installed = installed_now(target);
    if (!is_newer_engine(release.tag, installed)) {
        return already_current(installed);
    }

    QByteArray sums;
    QByteArray signature;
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
    const SignatureCheck check =
        verify_detached_signature(_options.trusted_key, sums, signature, _options.gpgv);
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
    const std::optional<QByteArray> expected = sha256_for(sums, asset);
    if (!expected) {
        return refuse(text(u"engine_update_no_sum_line"_s, {{u"name"_s, asset}}));
    }

    // 4. The file itself, into a temporary file beside the engine (same file system: the final
    // rename cannot half-happen), hashed as it arrives.
    // A download cut off by the end of the process leaves its file behind; old ones go now.
    const QFileInfoList leftovers =
        QDir(_options.engine_dir).entryInfoList({u".download-*"_s}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& leftover : leftovers) {
        if (leftover.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 60 * 60) {
            QFile::remove(leftover.absoluteFilePath());
        }
    }
    PartialFile download(
        QDir(_options.engine_dir).filePath(u".download-"_s + QUuid::createUuid().toString(QUuid::Id128)));
    if (!open_download(download)) {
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
                hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
                return download.write(data, size) == size;
            },
            [&report, &downloading](qint64 received, std::optional<qint64> total) {
                if (total && *total > 0) {
                    report(downloading, 100.0 * static_cast<double>(received) / static_cast<double>(*total));
                } else {
                    report(downloading, std::nullopt);
                }
            },
            stop);
    } catch (const FetchError& error) {
        if (error.kind() == FetchError::Kind::TooLarge) {
            return refuse(
                text(u"engine_update_too_large"_s,
                     {{u"name"_s, asset}, {u"size"_s, QString::number(_options.max_bytes / (1024 * 1024))}}));
        }
        return refuse(download_failed(asset, error));
    }
    // On the disk before it can take the engine's name: a power cut never leaves a torn engine.
    QString unsynced;
    if (!download.flush()) {
        unsynced = download.errorString();
    } else {
        unsynced = sync_to_disk(download);
    }
    if (!unsynced.isEmpty()) {
        return refuse(download_failed(asset, std::runtime_error(unsynced.toStdString())));
    }
    download.close();
    if (hash.result().toHex() != *expected) {
        return refuse(text(u"engine_update_hash_mismatch"_s, {{u"name"_s, asset}}));
    }

    // 5. It must run here, and be the release its record names, before it replaces anything.
    report(text(u"engine_update_installing"_s), 100.0);
    if (!download.setPermissions(OWNER_ONLY)) {
        return refuse(install_failed(download.fileName(), download.errorString()));
    }
    const EngineVersionInfo tried = learn_engine_version(download.fileName(), _options.version_timeout);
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

    // 6. Into place; the engine it replaces stays as the fallback.
    const bool had_engine = QFileInfo::exists(target);
    if (had_engine) {
        QFile::remove(fallback);
        if (!QFile::rename(target, fallback)) {
            return refuse(install_failed(target, u"rename"_s));
        }
    }
    if (!download.rename(target)) {
        const QString reason = download.errorString();
        if (had_engine) {
            QFile::rename(fallback, target);
        }
        return refuse(install_failed(target, reason));
    }
    download.keep();
    sync_folder(_options.engine_dir);
    EngineUpdateResult installed_result{
        EngineUpdateResult::Outcome::Installed,
        text(u"engine_update_installed"_s,
             {{u"version"_s, tried.version}, {u"path"_s, QDir::toNativeSeparators(target)}}),
        tried.version, target};
    return installed_result;
}
