/*
 * Checks a detached OpenPGP signature by running gpgv, and reads the fingerprints of the primary
 * keys in an armored key block. Both jobs start by turning the armored text into binary packets.
 * For fingerprints, those bytes are cut into packets and each primary key body is hashed. For a
 * check, the same bytes become a keyring file in a temporary folder, beside the data and the
 * signature, and gpgv's status output is combined with its exit result. The functions share no
 * state, so they can be called in any order.
 */
#include "queue/release_signature.h"

#include "core/app_paths.h"
#include "core/tool_discovery.h"
#include "queue/engine_process.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int GPGV_TIMEOUT_MS = 30000;

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QFile buffers what it is given, so a full disk may show up only at the flush. The file
    // closes when this returns, before gpgv opens it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

struct Packet {
    int tag = 0;
    QByteArray body;
};

// The OpenPGP packets of a binary key block, up to the first one that cannot be read.
std::vector<Packet> read_packets(const QByteArray& bytes) {
    std::vector<Packet> packets;
    qsizetype at = 0;
    // next() checks no bounds itself, so each read must be covered by an earlier has(). The loop's
    // has(2) covers the head byte and the first length byte, and keeps `at` from passing the end.
    const auto has = [&bytes, &at](qsizetype count) { return bytes.size() - at >= count; };
    const auto next = [&bytes, &at] { return static_cast<unsigned char>(bytes.at(at++)); };
    while (has(2)) {
        const unsigned char head = next();
        // Each packet head has its top bit set. Without it the position is no longer at a packet
        // boundary, and nothing after it can be read reliably.
        if ((head & 0x80U) == 0) {
            break;
        }
        Packet packet;
        qint64 length = 0;
        int length_bytes = 0;
        if ((head & 0x40U) != 0) { // new format: tag in six bits, length in one, two or five bytes
            packet.tag = head & 0x3f;
            const unsigned char first = next();
            if (first < 192) {
                length = first;
            } else if (first < 224) {
                if (!has(1)) {
                    break;
                }
                // Two-byte lengths continue where one byte stops, at 192: the bytes 193 and 5 give
                // (1 << 8) + 5 + 192 = 453.
                length = ((first - 192) << 8) + next() + 192;
            } else if (first == 255) {
                length_bytes = 4;
            } else {
                break; // a partial length: no key packet uses one
            }
        } else { // old format: tag in four bits, then a one, two or four byte length
            // A head of 0x99 gives tag 6 and kind 1, so two length bytes follow; if they are 0x01
            // and 0x0D, the body is 269 bytes long.
            packet.tag = (head >> 2) & 0x0f;
            const int kind = head & 0x03;
            if (kind == 3) {
                break; // indeterminate length
            }
            length_bytes = 1 << kind;
        }
        if (!has(length_bytes)) {
            break;
        }
        for (int index = 0; index < length_bytes; ++index) {
            length = (length << 8) | next();
        }
        // A packet cut short is dropped whole, since hashing part of a body would give a
        // fingerprint that belongs to no key. The packets read before it are still returned.
        if (!has(length)) {
            break;
        }
        packet.body = bytes.mid(at, static_cast<qsizetype>(length));
        at += static_cast<qsizetype>(length);
        packets.push_back(std::move(packet));
    }
    return packets;
}

// A SHA-1 digest of 20 bytes becomes 40 digits in 10 groups; a SHA-256 digest becomes 64 digits in
// 16 groups.
QString grouped_hex(const QByteArray& digest) {
    const QString hex = QString::fromLatin1(digest.toHex().toUpper());
    QStringList groups;
    for (qsizetype at = 0; at < hex.size(); at += 4) {
        groups << hex.mid(at, 4);
    }
    return groups.join(u' ');
}

// A public key packet's fingerprint (RFC 4880 12.2 for version 4, RFC 9580 5.5.4 for 5 and 6).
std::optional<QString> fingerprint(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    const auto length = static_cast<quint32>(body.size());
    // The first body byte is the key version. It decides the prefix byte, the width of the length
    // field and the hash; a key of another version yields none, and the caller skips it.
    switch (body.at(0)) {
    case 4: {
        // Version 4 hashes the length in two bytes, so a longer body has no fingerprint of this
        // form.
        if (length > 0xffffU) {
            return std::nullopt;
        }
        QByteArray framed("\x99");
        framed.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xffU)).append(body);
        return grouped_hex(QCryptographicHash::hash(framed, QCryptographicHash::Sha1));
    }
    case 5:
    case 6: {
        QByteArray framed(1, body.at(0) == 5 ? '\x9a' : '\x9b');
        for (const int shift : {24, 16, 8, 0}) {
            framed.append(static_cast<char>((length >> shift) & 0xffU));
        }
        framed.append(body);
        return grouped_hex(QCryptographicHash::hash(framed, QCryptographicHash::Sha256));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QStringList public_key_fingerprints(const QByteArray& armored) {
    const std::optional<QByteArray> keyring = dearmor_public_key(armored);
    if (!keyring) {
        return {};
    }
    constexpr int PUBLIC_KEY_TAG = 6; // a primary key; subkeys have tag 14
    QStringList found;
    for (const Packet& packet : read_packets(*keyring)) {
        if (packet.tag == PUBLIC_KEY_TAG) {
            if (const std::optional<QString> print = fingerprint(packet.body)) {
                found << *print;
            }
        }
    }
    return found;
}

// Walks the text line by line through three stages and returns at the first END line, so only the
// first block is read and text around it is ignored. A block without its END line gives none.
// Lines are trimmed, which also takes care of CRLF endings.
std::optional<QByteArray> dearmor_public_key(const QByteArray& armored) {
    const QList<QByteArray> lines = armored.split('\n');
    enum class Stage { Before, Headers, Body } stage = Stage::Before;
    QByteArray base64;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        switch (stage) {
        case Stage::Before:
            if (line == "-----BEGIN PGP PUBLIC KEY BLOCK-----") {
                stage = Stage::Headers;
            }
            break;
        case Stage::Headers:
            // Armor headers ("Comment: ...") end with an empty line.
            if (line.isEmpty()) {
                stage = Stage::Body;
            } else if (!line.contains(':')) {
                // No colon means this is not a header but already key data, in a block without the
                // empty separator line. It must be kept, or the decoded key would lack its start.
                stage = Stage::Body;
                base64 += line;
            }
            break;
        case Stage::Body:
            if (line.startsWith("-----END PGP PUBLIC KEY BLOCK-----")) {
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
    return std::nullopt;
}

QString find_gpgv() {
    const QString file = u"gpgv"_s + executable_suffix();
    // Copies that belong to the application come before the search path, so an installed gpgv is
    // used only when none of these can be run.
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

// Bad is also the answer when the temporary files cannot be made; the detail text then says so.
// NoVerifier covers both an empty path and a gpgv that would not start.
SignatureCheck verify_detached_signature(const QByteArray& armored_key, const QByteArray& data,
                                         const QByteArray& signature, const QString& gpgv) {
    if (gpgv.isEmpty()) {
        return {SignatureCheck::Result::NoVerifier, {}};
    }
    const std::optional<QByteArray> keyring = dearmor_public_key(armored_key);
    if (!keyring) {
        return {SignatureCheck::Result::BadKey, {}};
    }
    // The folder and its files are deleted when this object goes out of scope, whichever return is
    // taken, so it has to live until gpgv has ended.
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
    const EngineExit exit = EngineProcess(gpgv, {u"--homedir"_s, work.path(), u"--status-fd"_s, u"1"_s,
                                                 u"--keyring"_s, keyring_path, signature_path, data_path})
                                .run(
                                    [&valid_signature, &errors](QByteArrayView line) {
                                        // Other status lines are dropped: they neither count as a
                                        // verdict nor belong in the detail text shown on refusal.
                                        if (line.startsWith("[GNUPG:] VALIDSIG ")) {
                                            valid_signature = true;
                                        } else if (!line.startsWith("[GNUPG:] ")) {
                                            errors.append(line).append('\n');
                                        }
                                    },
                                    [&deadline] { return deadline.hasExpired(); });
    if (exit.kind == EngineExit::Kind::FailedToStart) {
        return {SignatureCheck::Result::NoVerifier, exit.start_error};
    }
    // Both must hold: gpgv's verdict and a valid signature made by a key of this keyring.
    if (exit.succeeded() && valid_signature) {
        return {SignatureCheck::Result::Good, {}};
    }
    return {SignatureCheck::Result::Bad, QString::fromUtf8(errors.trimmed())};
}
