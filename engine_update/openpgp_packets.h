#pragma once

// The OpenPGP wire format as far as release signatures need it (RFC 4880, RFC 9580): packets,
// version 4 public keys and signatures, and the digests signatures are made over. Plain code
// with no cryptography of its own but hashing; every read is bounds-checked and anything that
// does not read cleanly is refused, never guessed at.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace openpgp {

// Packet tags.
inline constexpr int SIGNATURE_TAG = 2;
inline constexpr int PUBLIC_KEY_TAG = 6;
inline constexpr int PUBLIC_SUBKEY_TAG = 14;
// Public-key algorithm: RSA (encrypt or sign).
inline constexpr int RSA = 1;
// Hash algorithms a signature may use here.
inline constexpr int SHA256 = 8;
inline constexpr int SHA512 = 10;
// Signature types.
inline constexpr int BINARY_DOCUMENT = 0x00;
inline constexpr int SUBKEY_BINDING = 0x18;
inline constexpr int PRIMARY_KEY_BINDING = 0x19;
inline constexpr int KEY_REVOCATION = 0x20;
inline constexpr int SUBKEY_REVOCATION = 0x28;
// Key flag: the key may sign data.
inline constexpr int KEY_FLAG_SIGN = 0x02;

struct Packet {
    int tag = 0;
    QByteArray body;
};

// The packets of a binary stream, in order. `complete` is false when reading stopped before the
// end: a header or length that runs past the bytes, a partial or indeterminate length (no key
// or signature packet has one), a reserved tag, a body longer than what is left.
struct PacketStream {
    std::vector<Packet> packets;
    bool complete = false;
};
PacketStream read_packets(QByteArrayView bytes);

// A public key or subkey packet's fingerprint: SHA-1 for version 4 (20 bytes), SHA-256 for
// versions 5 and 6 (32 bytes). None for other versions.
std::optional<QByteArray> key_fingerprint(const QByteArray& body);

// A version 4 public key (or subkey) packet. For RSA keys, the modulus and the exponent.
struct PublicKey {
    QByteArray body;        // the packet body, as fingerprints and key signatures hash it
    QByteArray fingerprint; // 20 bytes
    quint32 created = 0;
    int algorithm = 0;
    QByteArray modulus;  // RSA n, big-endian, no leading zero byte
    QByteArray exponent; // RSA e, the same

    [[nodiscard]] QByteArray key_id() const { return fingerprint.right(8); }
    [[nodiscard]] int modulus_bits() const;
};
// None when the body is not a well-formed version 4 key; the key material is read for RSA
// only (other algorithms keep empty fields).
std::optional<PublicKey> read_public_key(const QByteArray& body);

// A version 4 RSA signature packet, as far as checking it needs.
struct Signature {
    int type = -1;
    int key_algorithm = 0;
    int hash_algorithm = 0;
    QByteArray hashed_part;                // version up to the end of the hashed subpackets: what is signed
    std::optional<quint32> created;        // hashed only
    std::optional<quint32> expires_in;     // seconds after `created`; 0: never (hashed only)
    std::optional<quint32> key_expires_in; // of the key it binds, after its creation (hashed only)
    std::optional<int> key_flags;          // hashed only
    QList<QByteArray> issuer_fingerprints; // from either area; a non-v4 one is kept as it came
    QList<QByteArray> issuer_key_ids;      // from either area
    QList<QByteArray> embedded;            // bodies of embedded signatures, from either area
    bool unknown_critical = false;         // a subpacket marked critical that is not understood here
    QByteArray digest_start;               // the two bytes the digest must start with
    QByteArray value;                      // the RSA signature, big-endian, no leading zero byte
};
// None, with `error` set, when the body is not a well-formed version 4 RSA signature.
std::optional<Signature> read_signature(const QByteArray& body, QString* error = nullptr);

// The digest a version 4 signature is made over: `signed_data` (the document itself, or the
// framed keys a key signature covers), the signature's hashed part, then its trailer. Empty for
// a hash algorithm other than SHA-256 and SHA-512.
QByteArray signature_digest(const Signature& signature, QByteArrayView signed_data);

// A key packet body framed as key signatures hash it: 0x99, two-byte length, body.
QByteArray framed_key(const QByteArray& body);

// Whether the signature names `key` as its maker: it names an issuer at all, and every issuer
// it names (fingerprint or key id) is this key.
bool names_key(const Signature& signature, const PublicKey& key);

// A certificate as a key block carries it: the primary key, then its subkeys, each with the
// signatures that follow it.
struct Subkey {
    PublicKey key;
    std::vector<Signature> bindings; // readable subkey binding signatures
    bool revoked = false;            // a subkey revocation signature follows it
};
struct Certificate {
    PublicKey primary;
    bool revoked = false; // a key revocation signature follows it
    std::vector<Subkey> subkeys;
};
// The version 4 certificates of a binary key block, in order. None when the block does not read
// to its end; certificates of other versions are left out, as are the subkeys of other versions.
std::optional<std::vector<Certificate>> read_certificates(const QByteArray& keyring);

} // namespace openpgp
