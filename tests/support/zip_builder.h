#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// Zip archives made by hand for tests, good or spoilt on purpose: each entry's method, Unix mode
// and flags, and the CRC-32 and sizes its records declare, may differ from the truth.
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    bool deflate = true;
    // The Unix mode in the high half of the external attributes ("made on Unix"); 0: made on
    // Windows, no mode at all.
    quint32 unix_mode = 0100644;
    std::optional<quint16> method; // instead of stored/deflated
    quint16 flags = 0;
    std::optional<quint32> crc;    // instead of the data's
    std::optional<quint32> size;   // declared uncompressed size, instead of the data's
};

// The archive's bytes, `prefix` before it (a zipapp's "#!" line).
QByteArray build_zip(const std::vector<ZipEntry>& entries, const QByteArray& prefix = {});
// Raw deflate of `data` (no zlib header), as zip entries hold it.
QByteArray raw_deflate(const QByteArray& data);
