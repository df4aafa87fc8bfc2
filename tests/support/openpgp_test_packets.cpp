/*
 * Works on two levels: split_packets() cuts a stream into tagged bodies, and SignaturePieces cuts
 * a signature body into its subpacket areas. A test changes a piece, then body() and packet() or
 * join_packets() put the bytes back with freshly computed lengths, so only the change itself is
 * out of place. Signature values are carried over untouched, never recomputed. armor() and
 * v4_fingerprint() take the finished binary from there.
 */
#include "support/openpgp_test_packets.h"

#include <QCryptographicHash>
#include <QStringBuilder>
#include <QtGlobal>

#include <algorithm>

namespace openpgp_test {

namespace {

// An entry's length counts its type byte, so the content is one byte shorter. For a two-byte
// length `at` moves onto the second length byte, which lets both forms find the type at `at + 1`.
// Bytes 192, 8 give 0 + 8 + 192 = 200: a type and 199 bytes of content.
std::vector<Subpacket> split_area(const QByteArray& area) {
    std::vector<Subpacket> entries;
    qsizetype at = 0;
    while (at < area.size()) {
        const auto first = static_cast<unsigned char>(area.at(at));
        qsizetype length = first;
        if (first >= 192) { // gpg writes two-byte lengths for longer ones
            length = ((first - 192) << 8) + static_cast<unsigned char>(area.at(at + 1)) + 192;
            ++at;
        }
        entries.push_back({static_cast<unsigned char>(area.at(at + 1)), area.mid(at + 2, length - 1)});
        at += 1 + length;
    }
    return entries;
}

QByteArray join_area(const std::vector<Subpacket>& entries) {
    QByteArray area;
    for (const Subpacket& entry : entries) {
        const auto length = static_cast<quint32>(entry.content.size() + 1);
        if (length < 192) {
            area.append(static_cast<char>(length));
        } else {
            // The inverse of split_area(): length 200 leaves 8 after subtracting 192 and is
            // written as 192, 8.
            area.append(static_cast<char>(192 + ((length - 192) >> 8)))
                .append(static_cast<char>((length - 192) & 0xffU));
        }
        area.append(static_cast<char>(entry.type)).append(entry.content);
    }
    return area;
}

} // namespace

QByteArray big_endian(quint32 value, int width) {
    QByteArray bytes;
    // Starts with the highest byte wanted; value bits above `width` bytes are dropped silently.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xffU));
    }
    return bytes;
}

quint32 number_at(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int index = 0; index < width; ++index) {
        // Without the unsigned cast, a byte from 0x80 up could sign-extend and overwrite the
        // higher bytes.
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + index));
    }
    return value;
}

std::vector<TestPacket> split_packets(const QByteArray& bytes) {
    std::vector<TestPacket> packets;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto head = static_cast<unsigned char>(bytes.at(at));
        const int width = 1 << (head & 3U);
        // Old-format headers start with bits 10. Length type 3 has no length field, and the last
        // test keeps number_at() inside the stream.
        if ((head & 0xc0U) != 0x80 || (head & 3U) == 3 || at + 1 + width > bytes.size()) {
            qFatal("not a packet stream as gpg writes it");
        }
        const quint32 length = number_at(bytes, at + 1, width);
        // Steps past the body first, so `at` is the packet's end and `at - length` its body's
        // start. Header 0x88 with length 70 at offset 0 means tag 2, body from 2, end 72.
        at += 1 + width + length;
        packets.push_back({static_cast<int>((head >> 2) & 0x0fU), bytes.mid(at - length, length), at});
    }
    return packets;
}

QByteArray packet(int tag, const QByteArray& body, Header header, int width) {
    const auto length = static_cast<quint32>(body.size());
    QByteArray bytes;
    if (header == Header::Old) {
        // The old header has four bits for the tag, so `tag` must not exceed 15 here.
        bytes.append(static_cast<char>(0x80 | (tag << 2) | (width == 1 ? 0 : width == 2 ? 1 : 2)));
        bytes.append(big_endian(length, width));
    } else {
        bytes.append(static_cast<char>(0xc0 | tag));
        if (width == 1) {
            bytes.append(static_cast<char>(length));
        } else if (width == 2) {
            // This form covers bodies of 192 to 8383 bytes; 300 becomes 192, 108.
            bytes.append(static_cast<char>(192 + ((length - 192) >> 8)))
                .append(static_cast<char>((length - 192) & 0xffU));
        } else {
            bytes.append('\xff').append(big_endian(length, 4));
        }
    }
    return bytes + body;
}

QByteArray join_packets(const std::vector<TestPacket>& packets) {
    QByteArray bytes;
    for (const TestPacket& one : packets) {
        // Two length bytes limit each body to 65535 bytes. Headers may change size, so the old
        // `end` offsets need not fit the result.
        bytes += packet(one.tag, one.body, Header::Old, 2);
    }
    return bytes;
}

QByteArray armor(const QByteArray& binary, const QByteArray& label) {
    quint32 crc = 0xb704ceU;
    for (const char byte : binary) {
        crc ^= static_cast<quint32>(static_cast<unsigned char>(byte)) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            // The polynomial has bit 24 set too, so the XOR clears the overflow and the CRC stays
            // within 24 bits.
            if ((crc & 0x1000000U) != 0) {
                crc ^= 0x1864cfbU;
            }
        }
    }
    QByteArray text = "-----BEGIN PGP " + label + "-----\n\n";
    const QByteArray base64 = binary.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 64) {
        text += base64.mid(at, 64) + '\n';
    }
    return text + '=' + big_endian(crc & 0xffffffU, 3).toBase64() + "\n-----END PGP " + label + "-----\n";
}

std::size_t index_of(const std::vector<TestPacket>& packets, int tag, int nth) {
    for (std::size_t index = 0; index < packets.size(); ++index) {
        // `nth` counts down only on a matching tag, because && skips the decrement otherwise; 0
        // asks for the first match.
        if (packets[index].tag == tag && nth-- == 0) {
            return index;
        }
    }
    qFatal("no such packet");
}

QByteArray v4_fingerprint(const QByteArray& key_body) {
    // The hash covers 0x99, a two-byte length and the body, not the packet's own header.
    const QByteArray framed = '\x99' + big_endian(static_cast<quint32>(key_body.size()), 2) + key_body;
    return QCryptographicHash::hash(framed, QCryptographicHash::Sha1);
}

SignaturePieces::SignaturePieces(const QByteArray& body) : head(body.first(4)) {
    const auto hashed_length = static_cast<qsizetype>(number_at(body, 4, 2));
    hashed = split_area(body.mid(6, hashed_length));
    // With 29 hashed bytes, the unhashed length is at 35 and its entries start at 37.
    const qsizetype unhashed_at = 6 + hashed_length;
    const auto unhashed_length = static_cast<qsizetype>(number_at(body, unhashed_at, 2));
    unhashed = split_area(body.mid(unhashed_at + 2, unhashed_length));
    rest = body.mid(unhashed_at + 2 + unhashed_length);
}

QByteArray SignaturePieces::body() const {
    const QByteArray first = join_area(hashed);
    const QByteArray second = join_area(unhashed);
    return head + big_endian(static_cast<quint32>(first.size()), 2) + first +
           big_endian(static_cast<quint32>(second.size()), 2) + second + rest;
}

// Compares the whole type byte, so an entry with the critical bit (33 stored as 161) is not found
// under 33. The pointer goes into `area` and is invalid once entries are added or removed.
QByteArray* SignaturePieces::find(std::vector<Subpacket>& area, int type) {
    const auto found =
        std::find_if(area.begin(), area.end(), [type](const Subpacket& entry) { return entry.type == type; });
    return found == area.end() ? nullptr : &found->content;
}

// Drops every entry of the type, whereas find() stops at the first.
void SignaturePieces::remove(std::vector<Subpacket>& area, int type) {
    std::erase_if(area, [type](const Subpacket& entry) { return entry.type == type; });
}

} // namespace openpgp_test
