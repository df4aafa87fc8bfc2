#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <map>
#include <optional>

// One release of the engine as its project's release record describes it.
struct EngineRelease {
    QString tag;                       // "2024.08.06"
    std::map<QString, QString> assets; // file name -> download address
};

// Reads a release record (JSON: tag_name, assets[] with name and browser_download_url). Throws
// std::runtime_error with a readable message when the record is not one.
EngineRelease parse_release_record(const QByteArray& json);

// The engine's file name for a platform: "yt-dlp_linux", "yt-dlp_linux_aarch64", "yt-dlp.exe",
// "yt-dlp_macos"; empty for a platform the project builds nothing for. `os` and `cpu` take the
// values of QSysInfo::productType()/kernelType() and currentCpuArchitecture().
QString engine_asset_name(const QString& os, const QString& cpu);
// The file name for the platform this program runs on.
QString engine_asset_name();

// The SHA-256 (lower-case hex) that a SHA2-256SUMS text gives for `file_name`; none when no
// well-formed line names it. Lines read "<64 hex digits>  <name>" ("*<name>" for binary mode).
std::optional<QByteArray> sha256_for(const QByteArray& sums, const QString& file_name);

// The release date an engine version names ("2023.03.04", "2024.08.06.1", "v2024.08.06");
// none when the text holds no date.
std::optional<QDate> engine_version_date(const QString& version);

// True when `candidate` names a later release than `installed` (dates first, then the
// same-day build number). An unreadable installed version counts as older than any release.
bool is_newer_engine(const QString& candidate, const QString& installed);
// True when an engine printing `printed` for --version is the release tagged `tag`: the same
// text, a leading "v" aside.
bool is_engine_release(const QString& printed, const QString& tag);

// Engines older than this many days are called out as old.
inline constexpr int ENGINE_STALE_DAYS = 90;
bool engine_is_stale(const QString& version, const QDate& today);

// Addresses an update may fetch, the first one and every redirect alike: https to a host
// outside this machine and its local network. Literal loopback, private, link-local and
// unique-local addresses are refused (127/8, 10/8, 172.16/12, 192.168/16, 169.254/16, 0/8, ::1,
// ::, fc00::/7, fe80::/10, also IPv4-mapped), and so is "localhost". With `loopback_allowed`
// (given when the release record itself is on this machine, as local mirrors and the tests'
// servers are) http and https to this machine are allowed too. Names are judged as written,
// not resolved: https with certificate checks keeps a name that resolves to a local address
// from reaching anything but a server holding that name's certificate.
bool update_address_allowed(const QString& address, bool loopback_allowed);
// "localhost" (and names under it), 127.0.0.0/8, ::1.
bool is_loopback_host(const QString& host);
// True when the address names this machine (is_loopback_host), whatever its scheme.
bool is_loopback_address(const QString& address);
