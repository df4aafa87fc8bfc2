#include "queue/engine_updater.h"

#include "core/tool_discovery.h"
#include "core/translations.h"
#include "queue/engine_release.h"
#include "queue/engine_version.h"
#include "queue/release_signature.h"
#include "queue/update_fetch.h"

#include "engine_release_key_data.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Fetch limits for an update whose release record is at `release_url`.
FetchLimits limits_for(const QString& release_url, qint64 max_bytes) {
    FetchLimits limits;
    limits.max_bytes = max_bytes;
    limits.loopback_allowed = is_loopback_address(release_url);
    return limits;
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

std::optional<QString> EngineUpdater::newer_release(const std::function<bool()>& stop) {
    const QByteArray record = fetch_bytes(_options.release_url, limits_for(_options.release_url, RECORD_MAX_BYTES), stop);
    const EngineRelease release = parse_release_record(record);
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

    // 1. The release record.
    report(text(u"engine_update_checking"_s), 0.0);
    EngineRelease release;
    try {
        release = parse_release_record(fetch_bytes(_options.release_url, limits_for(_options.release_url, RECORD_MAX_BYTES), stop));
    } catch (const std::exception& error) {
        return refuse(text(u"engine_update_record_failed"_s, {{u"error"_s, what(error)}}));
    }
    if (!is_newer_engine(release.tag, _options.installed_version)) {
        EngineUpdateResult current{
            EngineUpdateResult::Outcome::AlreadyCurrent,
            text(u"engine_update_current"_s, {{u"version"_s, _options.installed_version}}),
            _options.installed_version,
            {}};
        return current;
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
    QByteArray sums;
    QByteArray signature;
    try {
        sums = fetch_bytes(release.assets.at(SUMS_NAME), limits_for(_options.release_url, SUMS_MAX_BYTES), stop);
    } catch (const std::exception& error) {
        return refuse(download_failed(SUMS_NAME, error));
    }
    try {
        signature = fetch_bytes(release.assets.at(SIGNATURE_NAME), limits_for(_options.release_url, SIGNATURE_MAX_BYTES), stop);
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

    // 3. The file itself, into a temporary file beside the engine (same file system: the final
    // rename cannot half-happen), hashed as it arrives.
    if (!QDir().mkpath(_options.engine_dir)) {
        return refuse(
            text(u"engine_update_install_failed"_s,
                 {{u"path"_s, QDir::toNativeSeparators(_options.engine_dir)}, {u"error"_s, u"mkdir"_s}}));
    }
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
    if (!download.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return refuse(text(u"engine_update_install_failed"_s,
                           {{u"path"_s, QDir::toNativeSeparators(_options.engine_dir)},
                            {u"error"_s, download.errorString()}}));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString downloading =
        text(u"engine_update_downloading"_s, {{u"name"_s, asset}, {u"version"_s, release.tag}});
    report(downloading, 0.0);
    try {
        const FetchLimits limits = limits_for(_options.release_url, _options.max_bytes);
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
    if (!download.flush()) {
        return refuse(download_failed(asset, std::runtime_error(download.errorString().toStdString())));
    }
    download.close();
    if (hash.result().toHex() != *expected) {
        return refuse(text(u"engine_update_hash_mismatch"_s, {{u"name"_s, asset}}));
    }

    // 4. It must run here before it replaces anything.
    report(text(u"engine_update_installing"_s), 100.0);
    download.setPermissions(download.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                            QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadOwner);
    const EngineVersionInfo tried = learn_engine_version(download.fileName(), _options.version_timeout);
    if (tried.version.isEmpty()) {
        return refuse(text(u"engine_update_not_runnable"_s, {{u"error"_s, tried.error}}));
    }

    // 5. Into place; the engine it replaces stays as the fallback.
    const QString target = QDir(_options.engine_dir).filePath(u"yt-dlp"_s + executable_suffix());
    const QString fallback = target + u".previous"_s;
    const bool had_engine = QFileInfo::exists(target);
    if (had_engine) {
        QFile::remove(fallback);
        if (!QFile::rename(target, fallback)) {
            return refuse(text(u"engine_update_install_failed"_s,
                               {{u"path"_s, QDir::toNativeSeparators(target)}, {u"error"_s, u"rename"_s}}));
        }
    }
    if (!download.rename(target)) {
        const QString reason = download.errorString();
        if (had_engine) {
            QFile::rename(fallback, target);
        }
        return refuse(text(u"engine_update_install_failed"_s,
                           {{u"path"_s, QDir::toNativeSeparators(target)}, {u"error"_s, reason}}));
    }
    download.keep();
    EngineUpdateResult installed{
        EngineUpdateResult::Outcome::Installed,
        text(u"engine_update_installed"_s,
             {{u"version"_s, tried.version}, {u"path"_s, QDir::toNativeSeparators(target)}}),
        tried.version, target};
    return installed;
}
