/*
 * Answers the questions an engine update raises, without fetching anything: what a release offers,
 * which file fits the platform, which checksum belongs to that file, which version is later and
 * whether an address may be used. The functions keep no results between calls, and the version
 * comparisons share one parser, version_key. A release record that cannot be used throws, while
 * the other functions answer unreadable text with an empty value or a plain true or false.
 */
#include "queue/engine_release.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// Date and same-day build number of a version text ("2024.08.06.1" -> 2024-08-06, 1).
struct VersionKey {
    QDate date;
    // Stays 0 for a version without a fourth number, which ranks it below that day's numbered
    // builds.
    int build = 0;
};

std::optional<VersionKey> version_key(const QString& version) {
    // Not anchored, so a leading "v" or other text around the date does no harm.
    static const QRegularExpression PATTERN(u"(\\d{4})\\.(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d+))?"_s);
    const QRegularExpressionMatch match = PATTERN.match(version);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks digits only: "2024.13.01" matches it but is no date.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return VersionKey{date, match.captured(4).toInt()};
}

// A missing field and one of another type both come back empty, so callers need just one check.
QString text_field(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

EngineRelease parse_release_record(const QByteArray& json) {
    const nlohmann::json record = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!record.is_object()) {
        throw std::runtime_error("The release record is not valid JSON.");
    }
    EngineRelease release;
    release.tag = text_field(record, "tag_name").trimmed();
    if (release.tag.isEmpty()) {
        throw std::runtime_error("The release record names no version (tag_name).");
    }
    const auto assets = record.find("assets");
    if (assets == record.end() || !assets->is_array()) {
        throw std::runtime_error("The release record lists no files (assets).");
    }
    for (const nlohmann::json& asset : *assets) {
        // A malformed entry is passed over without failing the record, so the resulting map may be
        // empty.
        if (!asset.is_object()) {
            continue;
        }
        const QString name = text_field(asset, "name");
        const QString address = text_field(asset, "browser_download_url");
        if (!name.isEmpty() && !address.isEmpty()) {
            // If a name appears twice, emplace keeps the first address.
            release.assets.emplace(name, address);
        }
    }
    return release;
}

// The processor matters on Linux alone; the Windows and macOS names are given whatever `cpu` says.
QString engine_asset_name(const QString& os, const QString& cpu) {
    if (os == u"windows") {
        return u"yt-dlp.exe"_s;
    }
    if (os == u"macos" || os == u"osx" || os == u"darwin") {
        return u"yt-dlp_macos"_s;
    }
    if (os == u"linux") {
        if (cpu == u"x86_64") {
            return u"yt-dlp_linux"_s;
        }
        if (cpu == u"arm64" || cpu == u"aarch64") {
            return u"yt-dlp_linux_aarch64"_s;
        }
    }
    return {};
}

QString engine_asset_name() {
    QString os = QSysInfo::productType();
    if (os != u"windows" && os != u"macos" && os != u"osx") {
        os = QSysInfo::kernelType(); // "linux" on every distribution
    }
    return engine_asset_name(os, QSysInfo::currentCpuArchitecture());
}

std::optional<QByteArray> sha256_for(const QByteArray& sums, const QString& file_name) {
    const QByteArray wanted = file_name.toUtf8();
    for (const QByteArray& raw : sums.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype space = line.indexOf(' ');
        // The first space must sit at index 64, which means exactly 64 characters stand before it;
        // headers and hashes of another length drop out here.
        if (space != 64) {
            continue;
        }
        QByteArray name = line.mid(space).trimmed();
        // Only one asterisk is the binary mark; a further one would belong to the name.
        if (name.startsWith('*')) {
            name.remove(0, 1);
        }
        if (name != wanted) {
            continue;
        }
        const QByteArray hash = line.left(64).toLower();
        const bool hex = std::all_of(hash.begin(), hash.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        // A line with the right name but a malformed hash does not end the search, so a later line
        // can still match.
        if (hex) {
            return hash;
        }
    }
    return std::nullopt;
}

std::optional<QDate> engine_version_date(const QString& version) {
    const std::optional<VersionKey> key = version_key(version);
    if (!key) {
        return std::nullopt;
    }
    return key->date;
}

bool is_newer_engine(const QString& candidate, const QString& installed) {
    const std::optional<VersionKey> next = version_key(candidate);
    if (!next) {
        return false;
    }
    const std::optional<VersionKey> current = version_key(installed);
    if (!current) {
        return true;
    }
    // The build number counts only on equal dates: "2024.08.06.1" is newer than "2024.08.06" (1
    // against 0), but older than "2024.08.07". Equal versions give false, so the same release is
    // not offered again.
    if (next->date != current->date) {
        return next->date > current->date;
    }
    return next->build > current->build;
}

bool engine_is_stale(const QString& version, const QDate& today) {
    const std::optional<QDate> date = engine_version_date(version);
    // Exactly ENGINE_STALE_DAYS days is not yet stale, and neither is a version without a readable
    // date.
    return date && date->daysTo(today) > ENGINE_STALE_DAYS;
}

bool is_loopback_host(const QString& host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (host == u"::1" || host == u"0:0:0:0:0:0:0:1") {
        return true;
    }
    static const QRegularExpression IPV4_LOOPBACK(u"^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"_s);
    const QRegularExpressionMatch match = IPV4_LOOPBACK.match(host);
    if (!match.hasMatch()) {
        return false;
    }
    for (int part = 1; part <= 3; ++part) {
        if (match.captured(part).toInt() > 255) {
            return false;
        }
    }
    return true;
}

bool update_address_allowed(const QString& address) {
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") {
        return true;
    }
    // Plain http passes for this machine only, and schemes other than these two are refused.
    return scheme == u"http" && is_loopback_host(url.host());
}
