/*
 * Unwraps armored OpenPGP text, lists the fingerprints of the primary keys in it and, except on
 * Windows, checks a detached signature by running gpgv. Both the listing and the check begin with
 * dearmor_public_key, because the packet reader and gpgv are given binary keys. The check then
 * puts key, data and signature in a temporary folder and combines gpgv's exit with its status
 * lines into one result. find_gpgv looks up a program path of the kind the check takes as an
 * argument.
 */
#include "engine_update/release_signature.h"

#include "engine_update/openpgp_packets.h"

#ifndef Q_OS_WIN
#include "base/app_paths.h"
#include "base/tool_discovery.h"
#include "engine/engine_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// A 20-byte digest has 40 hex digits and gives ten groups of four; a 32-byte one gives sixteen.
QString grouped_hex(const QByteArray& digest) {
    const QString hex = QString::fromLatin1(digest.toHex().toUpper());
    QStringList groups;
    for (qsizetype at = 0; at < hex.size(); at += 4) {
        groups << hex.mid(at, 4);
    }
    return groups.join(u' ');
}

} // namespace

QStringList public_key_fingerprints(const QByteArray& armored) {
    const std::optional<QByteArray> keyring = dearmor_public_key(armored);
    if (!keyring) {
        // An empty list thus stands both for armor that does not decode and for a block without a
        // usable primary key.
        return {};
    }
    QStringList found;
    for (const openpgp::Packet& packet : openpgp::read_packets(*keyring).packets) {
        if (packet.tag == openpgp::PUBLIC_KEY_TAG) { // a primary key, not a subkey
            // Key versions that have no fingerprint here are passed over and the search goes on.
            if (const std::optional<QByteArray> print = openpgp::key_fingerprint(packet.body)) {
                found << grouped_hex(*print);
            }
        }
    }
    return found;
}

std::optional<QByteArray> dearmor_public_key(const QByteArray& armored) {
    return dearmor(armored, "PUBLIC KEY BLOCK");
}

std::optional<QByteArray> dearmor(const QByteArray& armored, QByteArrayView label) {
    const QByteArray begin = "-----BEGIN PGP " + label.toByteArray() + "-----";
    const QByteArray end = "-----END PGP " + label.toByteArray() + "-----";
    const QList<QByteArray> lines = armored.split('\n');
    // Text before the begin line is ignored, and the first block with this label decides the
    // result: its end line returns either the bytes or nothing.
    enum class Stage { Before, Headers, Body } stage = Stage::Before;
    QByteArray base64;
    for (const QByteArray& raw : lines) {
        // Trimming also removes the carriage return of CRLF files, which would otherwise spoil the
        // comparison with the begin line.
        const QByteArray line = raw.trimmed();
        switch (stage) {
        case Stage::Before:
            if (line == begin) {
                stage = Stage::Headers;
            }
            break;
        case Stage::Headers:
            // Armor headers ("Comment: ...") end with an empty line.
            if (line.isEmpty()) {
                stage = Stage::Body;
            } else if (!line.contains(':')) {
                // Base64 has no colon, so a line without one is already data, from a block that
                // lacks the empty line. It must be added here or its bytes would be lost.
                stage = Stage::Body;
                base64 += line;
            }
            break;
        case Stage::Body:
            if (line.startsWith(end)) {
                // Strict decoding: one character outside base64 fails the block instead of being
                // skipped.
                const QByteArray::FromBase64Result decoded =
                    QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
                // A packet stream starts with a tag byte whose top bit is set.
                if (!decoded || decoded.decoded.isEmpty() ||
                    (static_cast<unsigned char>(decoded.decoded.at(0)) & 0x80U) == 0) {
                    return std::nullopt;
                }
                return decoded.decoded;
            }
            if (!line.startsWith('=')) { // the "=XXXX" line is the armor checksum
                base64 += line;
            }
            break;
        }
    }
    // Reached when the begin line or the end line never came, so a truncated block gives nothing.
    return std::nullopt;
}

#ifndef Q_OS_WIN

namespace {

constexpr int GPGV_TIMEOUT_MS = 30000;

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush. The file is closed on
    // return, before gpgv opens it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

QString find_gpgv() {
    const QString file = u"gpgv"_s + executable_suffix();
    // The application's own places come first, in this order; PATH is searched only when none of
    // them holds an executable file.
    for (const QString& candidate :
         {QDir(app_base_dir()).filePath(u"bin/"_s + file), QDir(app_base_dir()).filePath(file),
          runtime_resource_path(u"bin/"_s + file)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return candidate;
        }
    }
    return find_on_path(u"gpgv"_s);
}

SignatureCheck verify_detached_signature(const QByteArray& armored_key, const QByteArray& data,
                                         const QByteArray& signature, const QString& gpgv) {
    // Kept apart from Bad so that a caller can tell a check that could not be made from one that
    // failed.
    if (gpgv.isEmpty()) {
        return {SignatureCheck::Result::NoVerifier, {}};
    }
    const std::optional<QByteArray> keyring = dearmor_public_key(armored_key);
    if (!keyring) {
        return {SignatureCheck::Result::BadKey, {}};
    }
    // The folder and its files are deleted when this goes out of scope, so it has to live until
    // gpgv has finished.
    QTemporaryDir work;
    if (!work.isValid()) {
        return {SignatureCheck::Result::Bad, u"no temporary folder"_s};
    }
    const QString keyring_path = work.filePath(u"release-key.gpg"_s);
    const QString data_path = work.filePath(u"data"_s);
    const QString signature_path = work.filePath(u"data.sig"_s);
    if (!write_file(keyring_path, *keyring) || !write_file(data_path, data) ||
        !write_file(signature_path, signature)) {
        return {SignatureCheck::Result::Bad, u"could not write the files to check"_s};
    }
    // gpgv's status lines (fd 1) and its messages arrive as one stream; only a status line that
    // starts a line counts, so no message text can pass for a verdict.
    bool valid_signature = false;
    QByteArray errors;
    const QDeadlineTimer deadline(GPGV_TIMEOUT_MS);
    // The temporary folder as home keeps the user's own GnuPG files out of the check, and the
    // keyring holds just the key passed in. gpgv expects the signature file before the data file.
    const EngineExit exit = EngineProcess(gpgv, {u"--homedir"_s, work.path(), u"--status-fd"_s, u"1"_s,
                                                 u"--keyring"_s, keyring_path, signature_path, data_path})
                                .run(
                                    [&valid_signature, &errors](QByteArrayView line) {
                                        // The space after VALIDSIG makes the whole keyword match,
                                        // not just the start of a longer one.
                                        if (line.startsWith("[GNUPG:] VALIDSIG ")) {
                                            valid_signature = true;
                                        } else if (!line.startsWith("[GNUPG:] ")) {
                                            errors.append(line).append('\n');
                                        }
                                    },
                                    {}, deadline);
    // gpgv never ran, so nothing was learned about the signature, and the result is the same as
    // for an empty path.
    if (exit.kind == EngineExit::Kind::FailedToStart) {
        return {SignatureCheck::Result::NoVerifier, exit.start_error};
    }
    // Both must hold: gpgv's verdict and a valid signature made by a key of this keyring.
    if (exit.succeeded() && valid_signature) {
        return {SignatureCheck::Result::Good, {}};
    }
    // The detail is what gpgv printed besides status lines, and it may be empty.
    return {SignatureCheck::Result::Bad, QString::fromUtf8(errors.trimmed())};
}

#endif
