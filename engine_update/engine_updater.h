#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

struct EngineRelease;
class QLockFile;

// The engine project's "latest release" record, used unless QUILLMERE_ENGINE_RELEASE_URL names another.
inline constexpr const char* DEFAULT_ENGINE_RELEASE_URL =
    "https://api.github.com/repos/yt-dlp/yt-dlp/releases/latest";
// No engine file may be larger than this.
inline constexpr qint64 ENGINE_MAX_BYTES = 300LL * 1024 * 1024;

// The release record's address: QUILLMERE_ENGINE_RELEASE_URL, else the project's own.
QString engine_release_url();
// The armored key that must have signed a release: the file QUILLMERE_ENGINE_RELEASE_KEY names,
// else the key pinned into the program. None (with `error` set) when that file cannot be read.
std::optional<QByteArray> engine_release_key(QString* error = nullptr);
// The key pinned into the program.
QByteArray pinned_engine_release_key();
// When QUILLMERE_ENGINE_RELEASE_KEY names a readable key: the line saying that key is trusted,
// with its file and fingerprint, in `language`. Empty for the pinned key (and for a file the
// update refuses anyway).
QString engine_release_key_notice(const QString& language);

struct EngineUpdateOptions {
    QString release_url;
    QByteArray trusted_key;    // armored OpenPGP public key
    QString engine_dir;        // where the managed engine lives
    // This platform's files in the release, the preferred first (engine_asset_names()): an
    // update takes the first the release carries. A folder build (a .zip) is unpacked into
    // the folder's yt-dlp-folder.
    QStringList asset_names;
    QString installed_version; // version of the engine in use; empty: unknown, so any release is newer
    QString language = QStringLiteral("en");
    qint64 max_bytes = ENGINE_MAX_BYTES;
    // The signature checker; empty: none available. Unused on Windows, which checks in-process.
    QString gpgv;
    std::chrono::milliseconds version_timeout = std::chrono::seconds(60);
    // How long to wait for another update of the same folder (another window, --update-engine).
    std::chrono::milliseconds lock_timeout = std::chrono::minutes(10);

    // Everything from the environment and the platform: the release address and key, the
    // managed engine's folder, this platform's files, gpgv.
    static EngineUpdateOptions defaults(const QString& installed_version, const QString& language);
};

struct EngineUpdateResult {
    enum class Outcome { Installed, AlreadyCurrent, Refused };
    Outcome outcome = Outcome::Refused;
    QString message; // what to tell the user, in the options' language
    QString version; // the release's version (installed or current)
    QString path;    // the installed engine (Installed only)

    [[nodiscard]] bool ok() const { return outcome != Outcome::Refused; }
};

// A step's text and, while a file comes in, how much of it is here (0..100; none: size unknown).
using EngineUpdateProgress = std::function<void(const QString& text, std::optional<double> percent)>;

// One whole update of the managed engine: read the release record, pick this platform's file,
// take the engine folder's update lock (one update at a time, across processes) and look at the
// managed engine again (another update may have just installed this release), fetch the checksum
// list and check its signature against the trusted key alone (with gpgv; in-process on Windows),
// fetch the file into a temporary file beside the engine (capped in size), check its SHA-256
// against its signed line, sync it to disk (a folder build: unpack it, in-process, into a
// temporary folder beside the engine, each file synced), make the program executable by its
// owner alone, run its --version, which must name the record's release and be newer than the
// engine in use, then rename it (the file or the folder) into place. The folder is its owner's
// alone (0700). The engine it replaces, single file or folder build, stays beside it as a
// fallback until the new one has run once. Any refusal leaves the installed engine as it was.
// Runs on the calling thread (never the UI thread).
class EngineUpdater {
public:
    explicit EngineUpdater(EngineUpdateOptions options);
    EngineUpdateResult run(const EngineUpdateProgress& progress = {}, const std::function<bool()>& stop = {});

    // Only reads the release record: its version when it is newer than the installed one.
    // Throws std::runtime_error when the record cannot be read.
    std::optional<QString> newer_release(const std::function<bool()>& stop = {});

private:
    [[nodiscard]] QString text(const QString& key,
                               const std::vector<std::pair<QString, QString>>& args = {}) const;
    EngineUpdateResult refuse(const QString& message) const;
    EngineUpdateResult already_current(const QString& version) const;
    // The release record, fetched and read; throws like fetch_bytes and parse_release_record.
    EngineRelease read_release(const std::function<bool()>& stop) const;
    // Waits for the folder's update lock; a refusal when it cannot be had.
    std::optional<EngineUpdateResult> take_lock(QLockFile& lock, const EngineUpdateProgress& progress,
                                                const std::function<bool()>& stop) const;
    // The version in use now: the options' or, when newer, the managed engine's own.
    [[nodiscard]] QString installed_now(const QString& engine_path) const;

    EngineUpdateOptions _options;
};
