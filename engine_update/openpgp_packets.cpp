/*
 * Cuts a binary OpenPGP stream into packets and reads the key and signature packets into structs.
 * One bounds-checked reader serves the parsers, so each asks for its next field and gives up when
 * it gets none. For a key block, read_certificates runs read_packets first, then passes the bodies
 * to read_public_key and read_signature and files each signature under the key it follows. For
 * checking, names_key compares a signature's issuers with a key and signature_digest hashes what
 * was signed. Comparing that digest with the RSA value is left to the caller.
 */
#include "engine_update/openpgp_packets.h"

#include <QCryptographicHash>

#include <algorithm>
#include <bit>

using namespace Qt::Literals::StringLiterals;

namespace openpgp {

namespace {

// Reads big-endian numbers and runs of bytes, never past the end.
class ByteReader {
public:
    // Only a view is held, so the bytes must outlive the reader and every piece that take() hands
    // out.
    explicit ByteReader(QByteArrayView bytes) : _bytes(bytes) {}

    [[nodiscard]] bool at_end() const { return _at == _bytes.size(); }
    [[nodiscard]] qsizetype left() const { return _bytes.size() - _at; }
    [[nodiscard]] qsizetype position() const { return _at; }

    // At most four bytes, because the result has 32 bits. A refused read consumes nothing.
    std::optional<quint32> number(int width) {
        if (width < 1 || width > 4 || left() < width) {
            return std::nullopt;
        }
        quint32 value = 0;
        for (int index = 0; index < width; ++index) {
            // The bytes 01 02 give 0x0102, which is 258. The cast stops a byte of 0x80 or more
            // from being sign-extended over the bits already read.
            value = (value << 8) | static_cast<unsigned char>(_bytes[_at++]);
        }
        return value;
    }

    // The count is 64 bits wide so that a four-byte length from the stream cannot turn negative.
    // It is compared with what is left, not added to the position, so the test cannot overflow.
    std::optional<QByteArrayView> take(qint64 count) {
        if (count < 0 || count > left()) {
            return std::nullopt;
        }
        const QByteArrayView piece = _bytes.sliced(_at, static_cast<qsizetype>(count));
        _at += static_cast<qsizetype>(count);
        return piece;
    }

private:
    QByteArrayView _bytes;
    qsizetype _at = 0;
};

// A multiprecision integer: a two-byte bit count, then the bytes. Only the normal form is taken:
// at least one bit, no leading zero byte, and the count naming the top bit.
std::optional<QByteArray> read_mpi(ByteReader& reader) {
    const std::optional<quint32> bits = reader.number(2);
    if (!bits || *bits == 0) {
        return std::nullopt;
    }
    // Rounds up to whole bytes: 17 bits take (17 + 7) / 8 = 3. The count is at least one here, so
    // front() below has a byte to read.
    const std::optional<QByteArrayView> bytes = reader.take((*bits + 7) / 8);
    if (!bytes) {
        return std::nullopt;
    }
    const auto top = static_cast<unsigned char>(bytes->front());
    // With 17 bits the top byte may use only (17 - 1) % 8 + 1 = 1 bit, so it must be 0x01; with 16
    // bits it must use all eight. A zero top byte has width 0 and never matches, as the right side
    // runs from 1 to 8.
    if (static_cast<quint32>(std::bit_width(static_cast<unsigned>(top))) != (*bits - 1) % 8 + 1) {
        return std::nullopt;
    }
    return bytes->toByteArray();
}

// A subpacket's length (RFC 4880 5.2.3.1): one, two or five bytes.
std::optional<quint32> subpacket_length(ByteReader& reader) {
    const std::optional<quint32> first = reader.number(1);
    if (!first) {
        return std::nullopt;
    }
    if (*first < 192) {
        return first;
    }
    // Here the two-byte form covers first bytes 192 to 254, unlike packet lengths, where it ends
    // at 223. The bytes 193 and 5 give (1 << 8) + 5 + 192 = 453.
    if (*first < 255) {
        const std::optional<quint32> second = reader.number(1);
        return second ? std::optional<quint32>(((*first - 192) << 8) + *second + 192) : std::nullopt;
    }
    return reader.number(4);
}

// Types such as PREFERRED_HASH are known but have no case in read_subpackets, so their content is
// dropped. A new type must also be added to understood(), or its critical form still sets
// unknown_critical.
enum Subpacket {
    CREATION_TIME = 2,
    SIGNATURE_EXPIRATION = 3,
    KEY_EXPIRATION = 9,
    PREFERRED_SYMMETRIC = 11,
    ISSUER_KEY_ID = 16,
    PREFERRED_HASH = 21,
    PREFERRED_COMPRESSION = 22,
    KEYSERVER_PREFERENCES = 23,
    PRIMARY_USER_ID = 25,
    KEY_FLAGS = 27,
    FEATURES = 30,
    EMBEDDED_SIGNATURE = 32,
    ISSUER_FINGERPRINT = 33,
};

// Decides only whether a critical mark is acceptable, not whether the content is kept.
bool understood(int type) {
    switch (type) {
    case CREATION_TIME:
    case SIGNATURE_EXPIRATION:
    case KEY_EXPIRATION:
    case PREFERRED_SYMMETRIC:
    case ISSUER_KEY_ID:
    case PREFERRED_HASH:
    case PREFERRED_COMPRESSION:
    case KEYSERVER_PREFERENCES:
    case PRIMARY_USER_ID:
    case KEY_FLAGS:
    case FEATURES:
    case EMBEDDED_SIGNATURE:
    case ISSUER_FINGERPRINT:
        return true;
    default:
        return false;
    }
}

// Exactly four bytes: a longer content is refused as well as a shorter one.
std::optional<quint32> four_byte_number(QByteArrayView content) {
    ByteReader reader(content);
    const std::optional<quint32> value = reader.number(4);
    return value && reader.at_end() ? value : std::nullopt;
}

// Reads one subpacket area into `signature`; an empty string when it reads cleanly.
QString read_subpackets(QByteArrayView area, bool hashed, Signature& signature) {
    // Called once for each area with the same signature: the lists gather entries from both, while
    // times and flags come from the hashed area, the one the digest covers. When such a subpacket
    // is repeated there, the last one wins.
    ByteReader reader(area);
    while (!reader.at_end()) {
        const std::optional<quint32> length = subpacket_length(reader);
        // The length counts the type byte too, so zero is malformed, and front() below relies on
        // at least one byte.
        if (!length || *length == 0) {
            return u"a subpacket length runs past its area"_s;
        }
        const std::optional<QByteArrayView> whole = reader.take(*length);
        if (!whole) {
            return u"a subpacket runs past its area"_s;
        }
        const auto head = static_cast<unsigned char>(whole->front());
        // The top bit is the critical mark and the other seven are the type: 0x90 is a critical
        // subpacket of type 16, an issuer key id.
        const int type = head & 0x7f;
        const QByteArrayView content = whole->sliced(1);
        // Reading goes on, so the signature is still returned; whoever judges it has to look at
        // the flag.
        if ((head & 0x80U) != 0 && !understood(type)) {
            signature.unknown_critical = true;
        }
        switch (type) {
        case CREATION_TIME:
        case SIGNATURE_EXPIRATION:
        case KEY_EXPIRATION: {
            // The size is checked in both areas, so a malformed time in the unhashed area still
            // refuses the whole signature, though a good one there is ignored.
            const std::optional<quint32> value = four_byte_number(content);
            if (!value) {
                return u"a time subpacket is not four bytes"_s;
            }
            if (hashed) {
                (type == CREATION_TIME          ? signature.created
                 : type == SIGNATURE_EXPIRATION ? signature.expires_in
                                                : signature.key_expires_in) = value;
            }
            break;
        }
        case KEY_FLAGS:
            if (content.isEmpty()) {
                return u"an empty key flags subpacket"_s;
            }
            if (hashed) {
                // Flags may span several bytes; only the first is kept, and it holds
                // KEY_FLAG_SIGN.
                signature.key_flags = static_cast<unsigned char>(content.front());
            }
            break;
        case ISSUER_KEY_ID:
            if (content.size() != 8) {
                return u"an issuer key id is not eight bytes"_s;
            }
            signature.issuer_key_ids << content.toByteArray();
            break;
        case ISSUER_FINGERPRINT:
            // The first byte is the key version and the fingerprint follows. The version stays in
            // the stored bytes because names_key compares it too.
            if (content.size() < 2) {
                return u"an issuer fingerprint is empty"_s;
            }
            signature.issuer_fingerprints << content.toByteArray();
            break;
        case EMBEDDED_SIGNATURE:
            // Stored unread; the bytes are a signature packet body in the form read_signature
            // takes.
            signature.embedded << content.toByteArray();
            break;
        default:
            break;
        }
    }
    return {};
}

// Whether a signature packet body is one of type `type` (read from its first bytes alone, so a
// revocation counts whatever else it holds).
bool is_signature_of_type(const QByteArray& body, int type) {
    return body.size() >= 2 && body.at(0) == 4 && static_cast<unsigned char>(body.at(1)) == type;
}

} // namespace

// Packets read before a stop stay in the result, so a caller that needs the whole stream must test
// `complete`. Empty input is complete, with no packets.
PacketStream read_packets(QByteArrayView bytes) {
    PacketStream stream;
    ByteReader reader(bytes);
    while (!reader.at_end()) {
        // Needs no check: the loop condition guarantees one more byte.
        const quint32 head = *reader.number(1);
        if ((head & 0x80U) == 0) {
            return stream;
        }
        Packet packet;
        std::optional<quint32> length;
        if ((head & 0x40U) != 0) { // new format: tag in six bits, length in one, two or five bytes
            packet.tag = static_cast<int>(head & 0x3fU);
            const std::optional<quint32> first = reader.number(1);
            if (!first) {
                return stream;
            }
            // 224 to 254 would be a partial length, which no key or signature packet has.
            if (*first < 192) {
                length = first;
            } else if (*first < 224) {
                const std::optional<quint32> second = reader.number(1);
                if (second) {
                    // The bytes 200 and 10 give (8 << 8) + 10 + 192 = 2250.
                    length = ((*first - 192) << 8) + *second + 192;
                }
            } else if (*first == 255) {
                length = reader.number(4);
            }
        } else { // old format: tag in four bits, then a one, two or four byte length
            // 0x99, for example, has tag bits 0110, so tag 6 (a public key), and low bits 01, so a
            // two-byte length.
            packet.tag = static_cast<int>((head >> 2) & 0x0fU);
            const int kind = static_cast<int>(head & 0x03U);
            if (kind != 3) { // 3: indeterminate length
                // Kinds 0, 1 and 2 become widths of 1, 2 and 4 bytes.
                length = reader.number(1 << kind);
            }
        }
        // Partial and indeterminate lengths arrive here with `length` unset, since the branches
        // above assign nothing for them.
        if (!length || packet.tag == 0) {
            return stream;
        }
        const std::optional<QByteArrayView> body = reader.take(*length);
        if (!body) {
            return stream;
        }
        packet.body = body->toByteArray();
        stream.packets.push_back(std::move(packet));
    }
    stream.complete = true;
    return stream;
}

std::optional<QByteArray> key_fingerprint(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    const auto length = static_cast<quint64>(body.size());
    switch (body.at(0)) {
    case 4: {
        // The version 4 frame has a two-byte length, and framed_key would keep only the low 16
        // bits of a larger one.
        if (length > 0xffffU) {
            return std::nullopt;
        }
        return QCryptographicHash::hash(framed_key(body), QCryptographicHash::Sha1);
    }
    case 5:
    case 6: {
        if (length > 0xffffffffU) {
            return std::nullopt;
        }
        // Versions 5 and 6 differ from version 4 in their lead byte and in a four-byte length,
        // written top byte first: 0x0120 becomes 00 00 01 20.
        QByteArray framed(1, body.at(0) == 5 ? '\x9a' : '\x9b');
        for (const int shift : {24, 16, 8, 0}) {
            framed.append(static_cast<char>((length >> shift) & 0xffU));
        }
        framed.append(body);
        return QCryptographicHash::hash(framed, QCryptographicHash::Sha256);
    }
    default:
        return std::nullopt;
    }
}

// Relies on read_mpi having refused leading zero bytes. 256 bytes with a top byte of 0x80 or more
// give 255 * 8 + 8 = 2048; a top byte of 0x01 gives 2041. A key that is not RSA gives 0.
int PublicKey::modulus_bits() const {
    if (modulus.isEmpty()) {
        return 0;
    }
    const auto top = static_cast<unsigned char>(modulus.front());
    return static_cast<int>((modulus.size() - 1) * 8) +
           static_cast<int>(std::bit_width(static_cast<unsigned>(top)));
}

std::optional<PublicKey> read_public_key(const QByteArray& body) {
    ByteReader reader(body);
    // An empty body gives no number, which also compares unequal to 4.
    if (reader.number(1) != 4U) {
        return std::nullopt;
    }
    PublicKey key;
    const std::optional<quint32> created = reader.number(4);
    const std::optional<quint32> algorithm = reader.number(1);
    const std::optional<QByteArray> fingerprint = key_fingerprint(body);
    if (!created || !algorithm || !fingerprint) {
        return std::nullopt;
    }
    key.body = body;
    key.fingerprint = *fingerprint;
    key.created = *created;
    key.algorithm = static_cast<int>(*algorithm);
    // A key of another algorithm is still returned with its fingerprint, so it keeps its place in
    // a certificate and the signatures after it find their owner.
    if (key.algorithm == RSA) {
        const std::optional<QByteArray> modulus = read_mpi(reader);
        const std::optional<QByteArray> exponent = modulus ? read_mpi(reader) : std::nullopt;
        // Nothing may follow the exponent; extra bytes make the key malformed.
        if (!exponent || !reader.at_end()) {
            return std::nullopt;
        }
        key.modulus = *modulus;
        key.exponent = *exponent;
    }
    return key;
}

std::optional<Signature> read_signature(const QByteArray& body, QString* error) {
    // `error` may be null, as it is when read_certificates reads bindings. It is written only on
    // refusal, so success leaves the caller's string alone.
    const auto refuse = [error](const QString& why) -> std::optional<Signature> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    ByteReader reader(body);
    const std::optional<quint32> version = reader.number(1);
    if (!version) {
        return refuse(u"an empty signature packet"_s);
    }
    if (*version != 4) {
        return refuse(u"a version %1 signature (only version 4 is read)"_s.arg(*version));
    }
    Signature signature;
    const std::optional<quint32> type = reader.number(1);
    const std::optional<quint32> key_algorithm = reader.number(1);
    const std::optional<quint32> hash_algorithm = reader.number(1);
    const std::optional<quint32> hashed_length = reader.number(2);
    const std::optional<QByteArrayView> hashed = hashed_length ? reader.take(*hashed_length) : std::nullopt;
    // Testing the last read is enough: had a one-byte field been missing, nothing would be left
    // for the two-byte length. The three fields can therefore be dereferenced below.
    if (!hashed) {
        return refuse(u"the signature packet ends inside its hashed part"_s);
    }
    signature.type = static_cast<int>(*type);
    signature.key_algorithm = static_cast<int>(*key_algorithm);
    signature.hash_algorithm = static_cast<int>(*hash_algorithm);
    // The reader now stands just after the hashed subpackets, so this takes the six fixed bytes
    // and that area; 29 bytes of subpackets give 35. The bytes are kept as received because
    // signature_digest must hash exactly them.
    signature.hashed_part = QByteArrayView(body).first(reader.position()).toByteArray();
    // Must come before the value is read, since the code below expects a single number, the RSA
    // form.
    if (signature.key_algorithm != RSA) {
        return refuse(u"public-key algorithm %1 (only RSA is checked)"_s.arg(signature.key_algorithm));
    }
    QString problem = read_subpackets(*hashed, true, signature);
    if (!problem.isEmpty()) {
        return refuse(problem);
    }
    const std::optional<quint32> unhashed_length = reader.number(2);
    const std::optional<QByteArrayView> unhashed =
        unhashed_length ? reader.take(*unhashed_length) : std::nullopt;
    if (!unhashed) {
        return refuse(u"the signature packet ends inside its unhashed part"_s);
    }
    problem = read_subpackets(*unhashed, false, signature);
    if (!problem.isEmpty()) {
        return refuse(problem);
    }
    const std::optional<QByteArrayView> digest_start = reader.take(2);
    if (!digest_start) {
        return refuse(u"the signature packet ends before its digest"_s);
    }
    signature.digest_start = digest_start->toByteArray();
    const std::optional<QByteArray> value = read_mpi(reader);
    if (!value) {
        return refuse(u"the signature value is not a well-formed number"_s);
    }
    if (!reader.at_end()) {
        return refuse(u"bytes after the signature value"_s);
    }
    signature.value = *value;
    return signature;
}

QByteArray signature_digest(const Signature& signature, QByteArrayView signed_data) {
    if (signature.hash_algorithm != SHA256 && signature.hash_algorithm != SHA512) {
        return {};
    }
    QCryptographicHash hash(signature.hash_algorithm == SHA512 ? QCryptographicHash::Sha512
                                                               : QCryptographicHash::Sha256);
    // The order is fixed by the format: signed data, hashed part, trailer. Any other order gives a
    // different digest.
    hash.addData(signed_data);
    hash.addData(signature.hashed_part);
    const auto length = static_cast<quint32>(signature.hashed_part.size());
    // The length is that of the hashed part alone, without these six bytes: 35 gives 04 ff 00 00
    // 00 23.
    const char trailer[] = {'\x04',
                            '\xff',
                            static_cast<char>(length >> 24),
                            static_cast<char>((length >> 16) & 0xffU),
                            static_cast<char>((length >> 8) & 0xffU),
                            static_cast<char>(length & 0xffU)};
    // The explicit size matters because the length usually contains zero bytes, which would end a
    // C string early.
    hash.addData(QByteArrayView(trailer, sizeof trailer));
    return hash.result();
}

// The body must fit a two-byte length; key_fingerprint checks this, so the body of a PublicKey
// from read_public_key does. A body of 269 bytes is framed as 99 01 0d and then the body.
QByteArray framed_key(const QByteArray& body) {
    const auto length = static_cast<quint32>(body.size());
    QByteArray framed("\x99");
    framed.append(static_cast<char>((length >> 8) & 0xffU)).append(static_cast<char>(length & 0xffU));
    return framed.append(body);
}

bool names_key(const Signature& signature, const PublicKey& key) {
    // all_of is true for an empty list, so without this test a signature that names nobody would
    // match every key.
    if (signature.issuer_fingerprints.isEmpty() && signature.issuer_key_ids.isEmpty()) {
        return false;
    }
    // Issuer fingerprints are stored with their version byte, so the key's needs a 4 in front: 21
    // bytes in all.
    const QByteArray versioned = '\x04' + key.fingerprint;
    const auto is_key = [&versioned](const QByteArray& named) { return named == versioned; };
    const auto is_key_id = [&key](const QByteArray& named) { return named == key.key_id(); };
    return std::all_of(signature.issuer_fingerprints.cbegin(), signature.issuer_fingerprints.cend(),
                       is_key) &&
           std::all_of(signature.issuer_key_ids.cbegin(), signature.issuer_key_ids.cend(), is_key_id);
}

std::optional<std::vector<Certificate>> read_certificates(const QByteArray& keyring) {
    const PacketStream stream = read_packets(keyring);
    // A block cut short is refused whole, since a revocation could stand in the part that was not
    // read.
    if (!stream.complete) {
        return std::nullopt;
    }
    std::vector<Certificate> certificates;
    bool in_certificate = false; // the last primary key read is the last certificate's
    // What the signatures that follow are about: the primary key itself (directly after it),
    // the last subkey, or something else (a user id, a key of another version).
    enum class Owner { Other, Primary, Subkey } owner = Owner::Other;
    for (const Packet& packet : stream.packets) {
        if (packet.tag == PUBLIC_KEY_TAG) {
            const std::optional<PublicKey> key = read_public_key(packet.body);
            // A primary key that cannot be read clears this, so that its subkeys are not added to
            // the certificate before it.
            in_certificate = key.has_value();
            if (key) {
                certificates.push_back({*key, false, {}});
            }
            owner = in_certificate ? Owner::Primary : Owner::Other;
        } else if (packet.tag == PUBLIC_SUBKEY_TAG) {
            const std::optional<PublicKey> key = read_public_key(packet.body);
            if (in_certificate && key) {
                certificates.back().subkeys.push_back({*key, {}, false});
            }
            // After a subkey that was left out, its signatures must not fall to the previous
            // subkey, so they get no owner.
            owner = in_certificate && key ? Owner::Subkey : Owner::Other;
        } else if (packet.tag != SIGNATURE_TAG) {
            // Signatures after a user id concern that id and are skipped, even though the primary
            // key came earlier.
            owner = Owner::Other;
        } else if (owner == Owner::Primary) {
            // Or-ing keeps a revocation already seen when signatures of other types follow.
            certificates.back().revoked |= is_signature_of_type(packet.body, KEY_REVOCATION);
        } else if (owner == Owner::Subkey) {
            // Both back() calls have an element: the owner is Subkey only once a subkey has been
            // added.
            Subkey& subkey = certificates.back().subkeys.back();
            subkey.revoked |= is_signature_of_type(packet.body, SUBKEY_REVOCATION);
            if (is_signature_of_type(packet.body, SUBKEY_BINDING)) {
                // A binding that cannot be read is left out without failing the block, so a subkey
                // may end up with no bindings.
                if (std::optional<Signature> binding = read_signature(packet.body)) {
                    subkey.bindings.push_back(std::move(*binding));
                }
            }
        }
    }
    return certificates;
}

} // namespace openpgp
