#pragma once

#include "support/local_http_server.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A release of a fake engine on a loopback server, signed with a throw-away key made for the
// test (gpg in a temporary home): the record at /release.json, the files under /files/. The
// engine is a shell script that prints its version for --version and, for anything else, one
// metadata line whose title names that version.
class ReleaseFixture {
public:
    ReleaseFixture();
    ~ReleaseFixture();
    ReleaseFixture(const ReleaseFixture&) = delete;
    ReleaseFixture& operator=(const ReleaseFixture&) = delete;

    // Empty when the keys were made; otherwise what went wrong.
    [[nodiscard]] const QString& error() const { return _error; }

    // Builds and serves a well-formed release of `version` for the file `asset_name`: the fake
    // engine, or `file` when given (a zipapp, a folder build's archive). The release's other
    // files ("yt-dlp", "yt-dlp.exe") are stand-ins, listed and summed as well.
    void publish(const QString& version, const QString& asset_name, const std::optional<QByteArray>& file = {});

    // The pieces, to be spoiled by a test before calling serve().
    QString version;
    QString asset_name;
    QByteArray engine;    // the file's bytes
    QByteArray sums;      // SHA2-256SUMS
    QByteArray signature; // SHA2-256SUMS.sig
    QByteArray record;    // the release record (JSON)

    // Serves the pieces as they stand now.
    void serve();
    // Signs `sums` again, with the trusted key or with the other one.
    void sign(bool with_trusted_key = true);
    // Rewrites the record, leaving out `omit` (a file name) when given.
    void write_record(const QString& omit = {});
    // The text of a fake engine printing `printed_version` (exit status `status` for --version).
    static QByteArray engine_script(const QString& printed_version, int status = 0);
    // The sums line of `name` for `bytes`.
    static QByteArray sums_line(const QByteArray& bytes, const QString& name);

    [[nodiscard]] QString record_url() const;
    [[nodiscard]] QString file_url(const QString& name) const;
    [[nodiscard]] const QByteArray& trusted_key() const { return _trusted_key; }
    // The trusted key as a file (for QUILLMERE_ENGINE_RELEASE_KEY).
    [[nodiscard]] QString trusted_key_path() const;
    LocalHttpServer& server() { return *_server; }

private:
    bool make_key(const QString& home);
    QByteArray gpg(const QString& home, const QStringList& args, const QByteArray& input = {});

    QTemporaryDir _dir;
    QString _trusted_home;
    QString _other_home;
    QByteArray _trusted_key;
    QString _error;
    std::unique_ptr<LocalHttpServer> _server;
};

// Only its owner may change it or its folder, whatever the umask: discovery passes over a
// managed engine others may change.
void put_engine(const QString& path, const QByteArray& script);
