/*
 * Writes a zip archive byte by byte: for each entry a local header and its data go to one buffer
 * and a matching directory record to another, then the two are joined and closed by the end
 * record. Values given in an entry replace only what the records declare; the packed data stay as
 * they are, which is how a spoilt archive is made.
 */
#include "support/zip_builder.h"

#include <zlib.h>

#include <vector>

namespace {

// Zip numbers are little-endian: 0x1234 is written as the bytes 34 12.
void put16(QByteArray& out, quint32 value) {
    out.append(static_cast<char>(value & 0xffU));
    out.append(static_cast<char>((value >> 8) & 0xffU));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xffffU);
    put16(out, value >> 16);
}

} // namespace

QByteArray raw_deflate(const QByteArray& data) {
    z_stream stream{};
    // Negative window bits ask zlib for a raw stream, with no zlib header or checksum around it.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // deflateBound() gives the worst case, so one deflate() call with Z_FINISH can take all the
    // input.
    std::vector<char> buffer(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int status = deflate(&stream, Z_FINISH);
    const QByteArray packed(buffer.data(), static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? packed : QByteArray();
}

QByteArray build_zip(const std::vector<ZipEntry>& entries, const QByteArray& prefix) {
    QByteArray body;
    QByteArray directory;
    for (const ZipEntry& entry : entries) {
        const QByteArray packed = entry.deflate ? raw_deflate(entry.data) : entry.data;
        // Without an override, 8 means deflated and 0 stored.
        const quint16 method = entry.method.value_or(entry.deflate ? 8 : 0);
        const quint32 crc = entry.crc.value_or(static_cast<quint32>(
            crc32(0L, reinterpret_cast<const Bytef*>(entry.data.constData()), static_cast<uInt>(entry.data.size()))));
        const quint32 size = entry.size.value_or(static_cast<quint32>(entry.data.size()));
        // Taken before the header is appended, so it is where this entry starts; the first entry
        // gets 0.
        const auto offset = static_cast<quint32>(body.size());

        body.append("PK\x03\x04", 4);
        put16(body, 20);
        put16(body, entry.flags);
        put16(body, method);
        put32(body, 0); // time and date
        put32(body, crc);
        put32(body, static_cast<quint32>(packed.size()));
        put32(body, size);
        put16(body, static_cast<quint32>(entry.name.size()));
        put16(body, 0);
        body.append(entry.name);
        body.append(packed);

        directory.append("PK\x01\x02", 4);
        put16(directory, entry.unix_mode != 0 ? (3U << 8) | 20U : 20U);
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<quint32>(packed.size()));
        put32(directory, size);
        put16(directory, static_cast<quint32>(entry.name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The mode fills the upper 16 bits: 0100644 is 0x81A4, so the field becomes 0x81A40000.
        put32(directory, entry.unix_mode << 16);
        put32(directory, offset);
        directory.append(entry.name);
    }
    QByteArray archive = body;
    archive += directory;
    archive.append("PK\x05\x06", 4);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<quint32>(entries.size()));
    put16(archive, static_cast<quint32>(entries.size()));
    put32(archive, static_cast<quint32>(directory.size()));
    // The directory follows the body directly, so the body's length is its offset.
    put32(archive, static_cast<quint32>(body.size()));
    put16(archive, 0);
    // The prefix goes on last and the offsets are not moved: they count from the first entry's
    // header, not from the start of the returned bytes.
    archive.prepend(prefix);
    return archive;
}
