/*
 * Builds a small signed release and serves it from a local HTTP server. The constructor makes two
 * gpg homes with a key each and exports only the first key as the trusted one. publish() then
 * fills the engine, its checksums, their signature and the JSON record in that order, each step
 * reading members set before it, and serve() registers the results as routes. gpg failures are
 * gathered in `_error`. put_engine() is separate and installs a script on disk.
 */
#include "support/release_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Replaces any earlier content. The file is closed, and so flushed, on return, which lets sign()
// pass the path to gpg straight away.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The release's other files, with stand-in bytes: listed, summed and served beside the engine
// unless the engine is one of them.
const std::vector<std::pair<QString, QByteArray>> OTHER_FILES = {{u"yt-dlp"_s, "zipapp"},
                                                                 {u"yt-dlp.exe"_s, "exe"}};

} // namespace

// Stops at the first key that fails, leaving `_error` set and no trusted key file written.
ReleaseFixture::ReleaseFixture() : _server(std::make_unique<LocalHttpServer>()) {
    _trusted_home = _dir.filePath(u"trusted"_s);
    _other_home = _dir.filePath(u"other"_s);
    if (!make_key(_trusted_home) || !make_key(_other_home)) {
        return;
    }
    _trusted_key = gpg(_trusted_home, {u"--armor"_s, u"--export"_s});
    if (!_trusted_key.contains("BEGIN PGP PUBLIC KEY BLOCK")) {
        _error = u"could not export the test key"_s;
    }
    write(trusted_key_path(), _trusted_key);
}

ReleaseFixture::~ReleaseFixture() {
    _server.reset();
    // Each home started its own agent; end them with their homes.
    for (const QString& home : {_trusted_home, _other_home}) {
        // Members are destroyed after this body, so the homes' paths are still usable here;
        // execute() waits for each command to end.
        QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, home, u"--kill"_s, u"all"_s});
    }
}

// Returns what gpg printed, or nothing after a failure. `_error` tells a failure from empty
// output, and it is not cleared by a later success.
QByteArray ReleaseFixture::gpg(const QString& home, const QStringList& args, const QByteArray& input) {
    QProcess process;
    process.start(u"gpg"_s,
                  QStringList{u"--homedir"_s, home, u"--batch"_s, u"--yes"_s, u"--no-tty"_s} + args);
    process.write(input);
    // Closing the channel gives gpg the end of its input; a command reading standard input would
    // otherwise wait for more.
    process.closeWriteChannel();
    // Failing to start, running past two minutes and a nonzero exit all end up here.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        _error =
            u"gpg %1 failed: %2"_s.arg(args.join(u' '), QString::fromUtf8(process.readAllStandardError()));
        return {};
    }
    return process.readAllStandardOutput();
}

bool ReleaseFixture::make_key(const QString& home) {
    QDir().mkpath(home);
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    gpg(home, {u"--passphrase"_s, QString(), u"--quick-gen-key"_s, u"Quillmere Test <test@example.invalid>"_s,
               u"ed25519"_s, u"sign"_s, u"never"_s});
    // `_error` is shared by all gpg() calls, so an earlier failure makes this false as well.
    return _error.isEmpty();
}

// `status` is the exit code of "--version" alone. The loop shifts one argument at a time, so "$2"
// is the value after each option. An info name of "/tmp/x-%(autonumber)s" becomes
// "/tmp/x-00001.info.json", written as ".part" and then renamed so that a watcher never sees half
// a file. QString::arg() replaces only "%" followed by a digit, which leaves "%()j" and
// "%(autonumber)s" intact; keep new "%" signs in the script clear of digits.
QByteArray ReleaseFixture::engine_script(const QString& printed_version, int status) {
    // Like the engine, the metadata goes to the file of "--print-to-file video:%()j", or to the
    // info file named by "-o infojson:..." when asked.
    return u"#!/bin/sh\n"
           "if [ \"$1\" = \"--version\" ]; then echo %1; exit %2; fi\n"
           "info=\n"
           "printed=\n"
           "while [ $# -gt 0 ]; do\n"
           "  if [ \"$1\" = -o ]; then case \"$2\" in infojson:*) info=\"${2#infojson:}\" ;; esac; fi\n"
           "  if [ \"$1\" = --print-to-file ] && [ \"$2\" = \"video:%()j\" ]; then printed=\"$3\"; fi\n"
           "  shift\n"
           "done\n"
           "body='{\"id\": \"managed\", \"title\": \"managed engine %1\", \"formats\": [{\"height\": 720}]}'\n"
           "if [ -n \"$printed\" ]; then echo \"$body\" >> \"$printed\"; exit 0; fi\n"
           "if [ -z \"$info\" ]; then echo \"$body\"; exit 0; fi\n"
           "file=\"${info%\"%(autonumber)s\"}00001.info.json\"\n"
           "echo \"$body\" > \"$file.part\" && mv \"$file.part\" \"$file\"\n"_s
               .arg(printed_version)
               .arg(status)
               .toUtf8();
}

QByteArray ReleaseFixture::sums_line(const QByteArray& bytes, const QString& name) {
    // The layout of sha256sum: 64 hex digits, two spaces, the name.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  " + name.toUtf8() + "\n";
}

// Without the trusted key the signature is still genuine, but made by a key that is absent from
// the exported file. It covers `sums` as they are now, so later edits to them break it.
void ReleaseFixture::sign(bool with_trusted_key) {
    const QString sums_path = _dir.filePath(u"to-sign"_s);
    write(sums_path, sums);
    // Output "-" sends the binary signature to standard output, where gpg() collects it; on
    // failure `signature` is left empty.
    signature = gpg(with_trusted_key ? _trusted_home : _other_home,
                    {u"--detach-sign"_s, u"--output"_s, u"-"_s, sums_path});
}

// `omit` takes a file out of the record only; serve() still offers it.
void ReleaseFixture::write_record(const QString& omit) {
    nlohmann::json assets = nlohmann::json::array();
    QStringList names = {asset_name};
    for (const auto& [name, bytes] : OTHER_FILES) {
        // An engine that goes by one of these names is already in the list and must not appear
        // twice.
        if (name != asset_name) {
            names << name;
        }
    }
    names << u"SHA2-256SUMS"_s << u"SHA2-256SUMS.sig"_s;
    for (const QString& name : names) {
        if (name != omit) {
            // The size is a fixed 1, not the file's real length. Pairs that start with a string
            // make nlohmann build an object here, not an array.
            assets.push_back({{"name", name.toStdString()},
                              {"browser_download_url", file_url(name).toStdString()},
                              {"size", 1}});
        }
    }
    const nlohmann::json document = {
        {"tag_name", version.toStdString()}, {"name", "yt-dlp " + version.toStdString()}, {"assets", assets}};
    record = QByteArray::fromStdString(document.dump(2));
}

void ReleaseFixture::publish(const QString& new_version, const QString& new_asset_name,
                             const std::optional<QByteArray>& file) {
    version = new_version;
    asset_name = new_asset_name;
    // Any given file is used as it is, even an empty one; the script is made only when there is no
    // value.
    engine = file.value_or(engine_script(version));
    sums = sums_line(engine, asset_name);
    for (const auto& [name, bytes] : OTHER_FILES) {
        if (name != asset_name) {
            sums += sums_line(bytes, name);
        }
    }
    // Must follow the last change to `sums`, and serve() must follow both the signature and the
    // record.
    sign();
    write_record();
    serve();
}

void ReleaseFixture::serve() {
    _server->add_route(u"/release.json"_s, 200, record, {{"Content-Type", "application/json"}});
    for (const auto& [name, bytes] : OTHER_FILES) {
        _server->add_route(u"/files/"_s + name, 200, bytes);
    }
    _server->add_route(u"/files/"_s + asset_name, 200, engine);
    _server->add_route(u"/files/SHA2-256SUMS"_s, 200, sums);
    _server->add_route(u"/files/SHA2-256SUMS.sig"_s, 200, signature);
}

QString ReleaseFixture::record_url() const {
    return _server->url(u"/release.json"_s);
}

QString ReleaseFixture::file_url(const QString& name) const {
    return _server->url(u"/files/"_s + name);
}

QString ReleaseFixture::trusted_key_path() const {
    return _dir.filePath(u"trusted-key.asc"_s);
}

// QVERIFY returns from this function alone, so a caller carries on after a failure unless it
// checks for one.
void put_engine(const QString& path, const QByteArray& script) {
    const QFileDevice::Permissions owner_only =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Applies to a directory that already existed, too.
    QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(), owner_only));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    // Flushes the script and ends write access before anyone runs it; Linux refuses to execute a
    // file still open for writing.
    file.close();
    QVERIFY(file.setPermissions(owner_only));
}
