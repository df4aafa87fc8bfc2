#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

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

// The engine's frozen build for a platform: "yt-dlp_linux", "yt-dlp_linux_aarch64", "yt-dlp.exe",
// "yt-dlp_macos"; empty for a platform the project builds nothing for. `os` and `cpu` take the
// values of QSysInfo::productType()/kernelType() and currentCpuArchitecture().
QString engine_asset_name(const QString& os, const QString& cpu);

// A Python interpreter's version.
struct PythonVersion {
    int major = 0;
    int minor = 0;
    friend bool operator==(const PythonVersion&, const PythonVersion&) = default;
};
// The platform-independent engine "yt-dlp" (a zipapp) runs with this Python 3 or a newer one.
inline constexpr PythonVersion ZIPAPP_MIN_PYTHON{3, 9};
// The version that `python3 --version` printed ("Python 3.11.2"); none for anything else.
std::optional<PythonVersion> parse_python_version(const QByteArray& printed);
// The version of the python3 on PATH, read by running it; none when there is none or it fails.
std::optional<PythonVersion> python3_version();

// This platform's engine files, the one an update prefers first. On Linux with `python` at
// ZIPAPP_MIN_PYTHON or newer that is the zipapp "yt-dlp" (the warm engine host serves it; the
// frozen build unpacks itself on every start), then the frozen build; without such a Python,
// the frozen build alone (the zipapp would not run). On Windows the folder build
// "yt-dlp_win.zip" (starts without unpacking itself), then the one-file "yt-dlp.exe".
QStringList engine_asset_names(const QString& os, const QString& cpu, std::optional<PythonVersion> python);
// The files for the platform this program runs on (on Linux, python3 is run to learn its version).
QStringList engine_asset_names();
// The file an update prefers here: engine_asset_names()'s first.
QString engine_asset_name();
// The first of `preferred` that `release` carries; empty when it carries none.
QString pick_engine_asset(const QStringList& preferred, const EngineRelease& release);
// True for a file that holds a folder build (a zip archive) rather than the engine itself.
bool is_folder_build_asset(const QString& name);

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
