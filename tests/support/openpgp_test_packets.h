#pragma once

// Taking apart and putting together the OpenPGP packets gpg writes, so tests can spoil one
// piece of a real signature or key block. Written apart from the application's own reader.

#include <QByteArray>

#include <cstddef>
#include <vector>

namespace openpgp_test {

// Signature subpacket types the tests change.
inline constexpr int CREATION_TIME = 2;
inline constexpr int SIGNATURE_EXPIRATION = 3;
inline constexpr int KEY_EXPIRATION = 9;
inline constexpr int ISSUER_KEY_ID = 16;
inline constexpr int KEY_FLAGS = 27;
inline constexpr int EMBEDDED_SIGNATURE = 32;
inline constexpr int ISSUER_FINGERPRINT = 33;

QByteArray big_endian(quint32 value, int width);
quint32 number_at(const QByteArray& bytes, qsizetype at, int width);

struct TestPacket {
    int tag = 0;
    QByteArray body;
    qsizetype end = 0; // where it ends in the stream it came from
};

// The packets of a stream gpg wrote: old-format headers with one-, two- or four-byte lengths.
// Anything else is a broken test file and ends the test program.
std::vector<TestPacket> split_packets(const QByteArray& bytes);
// The packets again, each with an old-format header and a two-byte length.
QByteArray join_packets(const std::vector<TestPacket>& packets);
// Index of the `nth` packet with `tag` (which must be there).
std::size_t index_of(const std::vector<TestPacket>& packets, int tag, int nth = 0);

enum class Header { Old, New };
// One packet with the header asked for: `width` is the length's size in bytes (old format 1, 2
// or 4; new format 1, 2 or 5).
QByteArray packet(int tag, const QByteArray& body, Header header, int width);

// ASCII armor with its CRC-24 line (RFC 4880 6.1), as gpg writes it; `label` as in
// "PUBLIC KEY BLOCK".
QByteArray armor(const QByteArray& binary, const QByteArray& label);

// A version 4 key packet body's fingerprint.
QByteArray v4_fingerprint(const QByteArray& key_body);

// A subpacket area's entry: the type byte with its critical bit, and the content.
struct Subpacket {
    int type = 0;
    QByteArray content;
};

// A version 4 signature packet body in pieces, to be spoiled and put together again.
struct SignaturePieces {
    QByteArray head;               // version, type, public-key and hash algorithms
    std::vector<Subpacket> hashed; // hashed subpackets
    std::vector<Subpacket> unhashed;
    QByteArray rest; // the digest's first two bytes, then the value

    explicit SignaturePieces(const QByteArray& body);
    [[nodiscard]] QByteArray body() const;
    // The content of the first subpacket of `type`; null when there is none.
    static QByteArray* find(std::vector<Subpacket>& area, int type);
    static void remove(std::vector<Subpacket>& area, int type);
};

} // namespace openpgp_test
