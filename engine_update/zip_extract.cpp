/*
 * Unpacks a zip archive in two passes over one open file. The first finds the end record at the
 * back, loads the central directory and checks its entries against the name, size and format
 * rules; once the whole list has passed, the second makes folders and writes files in directory
 * order. Sizes, CRC and method come from the central directory, while the local header only tells
 * where the data begins. The passes share the entry list, the offset shift and the end of the data
 * area, which read_directory must set first. The first fault ends the run.
 */
#include "engine_update/zip_extract.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fixed parts of the zip records; names, extra fields and comments of variable length follow
// them. The archive comment's length is a 16-bit field, so the end record starts at most 22 +
// 65535 = 65557 bytes before the end of the file.
constexpr qint64 END_RECORD_BYTES = 22;
constexpr qint64 MAX_COMMENT_BYTES = 0xffff;
constexpr qint64 CENTRAL_HEADER_BYTES = 46;
constexpr qint64 LOCAL_HEADER_BYTES = 30;
// The directory is read into memory in one piece, so its declared size is capped before the read.
constexpr qint64 MAX_DIRECTORY_BYTES = 64LL * 1024 * 1024;
constexpr qint64 CHUNK_BYTES = 64 * 1024;
constexpr quint16 METHOD_STORED = 0;
constexpr quint16 METHOD_DEFLATED = 8;
constexpr quint16 FLAG_ENCRYPTED = 0x0001;
constexpr quint16 FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr int HOST_UNIX = 3;
// File-type bits of a Unix mode, in octal. A symbolic link with mode 0120777 masks to 0120000,
// which is neither of the two accepted types below.
constexpr quint32 UNIX_TYPE_MASK = 0170000;
constexpr quint32 UNIX_REGULAR = 0100000;
constexpr quint32 UNIX_FOLDER = 0040000;

// Zip numbers are little-endian: bytes 34 12 give 0x1234. The cast through quint8 keeps bytes of
// 0x80 and up from turning negative where char is signed. The caller must make sure that both
// bytes exist.
quint16 u16(const QByteArray& bytes, qint64 at) {
    const auto byte = [&bytes](qint64 index) { return static_cast<quint16>(static_cast<quint8>(bytes.at(index))); };
    return static_cast<quint16>(byte(at) | (byte(at + 1) << 8));
}

quint32 u32(const QByteArray& bytes, qint64 at) {
    // The high half is widened to unsigned before the shift; as a promoted int, a value of 0x8000
    // or more would run into the sign bit.
    return static_cast<quint32>(u16(bytes, at)) | (static_cast<quint32>(u16(bytes, at + 2)) << 16);
}

// One central directory record. `name` keeps a folder's trailing '/', `packed` and `size` are the
// declared byte counts, and `local_offset` already includes the shift, so it is a position in the
// real file.
struct Entry {
    QString name;
    bool folder = false;
    quint16 method = 0;
    quint32 crc = 0;
    qint64 packed = 0;
    qint64 size = 0;
    qint64 local_offset = 0;
};

ZipExtractResult fault(ZipFault kind, const QString& error) {
    ZipExtractResult result;
    result.fault = kind;
    result.error = error;
    return result;
}

// A name that stays below the destination and means the same file on every system.
bool safe_name(const QByteArray& raw, QString& name, bool& folder) {
    // These checks work on the raw bytes, before `name` and `folder` are set, so the caller may
    // rely on those two only when the result is true.
    if (raw.isEmpty() || raw.contains('\\') || raw.contains(':') || raw.startsWith('/')) {
        return false;
    }
    if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<quint8>(c) < 0x20 || c == 0x7f; })) {
        return false;
    }
    name = QString::fromUtf8(raw);
    if (name.toUtf8() != raw) {
        return false; // not UTF-8: the name on the disk would not be the one checked here
    }
    folder = name.endsWith(u'/');
    // Windows' device names (with any extension) open a device, not a file in the folder.
    static const QRegularExpression DEVICE(u"^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression REFUSED_BY_WINDOWS(u"[<>\"|?*]"_s);
    // A folder's final '/' is dropped before splitting, since it would leave an empty last part:
    // "a/b/" gives "a" and "b", while "a//b" still fails on its empty middle part. The device test
    // looks at each part, so "aux/x.txt" and "nul.txt" are refused but "console" passes.
    const QStringList parts = (folder ? name.chopped(1) : name).split(u'/');
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        return !part.isEmpty() && part != u"."_s && part != u".."_s && !part.endsWith(u'.') &&
               !part.endsWith(u' ') && !part.contains(REFUSED_BY_WINDOWS) &&
               !DEVICE.match(part).hasMatch();
    });
}

// Does one extraction: run() is to be called once per object, because the entry list and the
// counters are not reset. The file is held by reference, so it must stay open and outlive the
// Reader.
class Reader {
public:
    Reader(QFile& file, const QString& destination, const ZipExtractOptions& limits)
        : _file(file), _destination(destination), _limits(limits) {}

    ZipExtractResult run() {
        ZipExtractResult result = read_directory();
        if (!result.ok()) {
            return result;
        }
        // Parent folders are made on demand, so a file may be listed before its folder, or without
        // any folder entry.
        for (const Entry& entry : _entries) {
            result = entry.folder ? make_folder(entry) : write_file(entry);
            if (!result.ok()) {
                return result;
            }
        }
        // The counts are copied only after the last entry, so a result that carries a fault
        // reports zero files and bytes.
        result.files = _files;
        result.bytes = _bytes;
        return result;
    }

private:
    // A range outside the file gives an empty array and a failed read can give a short one, so
    // callers compare the size they got with the size they asked for.
    QByteArray read_at(qint64 offset, qint64 size) {
        if (offset < 0 || size < 0 || offset + size > _file.size() || !_file.seek(offset)) {
            return {};
        }
        return _file.read(size);
    }

    ZipExtractResult read_directory() {
        const qint64 file_size = _file.size();
        const qint64 tail_size = std::min(file_size, END_RECORD_BYTES + MAX_COMMENT_BYTES);
        const QByteArray tail = read_at(file_size - tail_size, tail_size);
        // An empty file passes the first comparison with 0 == 0, so the second is needed to refuse
        // whatever is too short for an end record. A bare 22-byte end record without entries is
        // accepted and unpacks to nothing.
        if (tail.size() != tail_size || tail_size < END_RECORD_BYTES) {
            return fault(ZipFault::NotAnArchive, u"no end record"_s);
        }
        // The last end record whose comment reaches exactly to the end of the file.
        qint64 end = -1;
        // Searches from the back, because the signature may also occur in earlier data. The
        // comment length must fit as well: with a 10-byte comment the record starts 32 bytes
        // before the end, and 22 + 10 reaches it exactly. Starting at tail_size - 22 keeps the
        // fixed fields inside `tail`.
        for (qint64 at = tail_size - END_RECORD_BYTES; at >= 0; --at) {
            if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArrayView("PK\x05\x06", 4) &&
                at + END_RECORD_BYTES + u16(tail, at + 20) == tail_size) {
                end = at;
                break;
            }
        }
        if (end < 0) {
            return fault(ZipFault::NotAnArchive, u"no end record"_s);
        }
        const quint16 disk = u16(tail, end + 4);
        const quint16 directory_disk = u16(tail, end + 6);
        const quint16 entries_here = u16(tail, end + 8);
        const quint16 entries = u16(tail, end + 10);
        const quint32 directory_size = u32(tail, end + 12);
        const quint32 directory_offset = u32(tail, end + 16);
        // These all-ones values are zip's markers for a number kept in a Zip64 record, so they are
        // caught before they can serve as real counts, sizes or offsets.
        if (entries == 0xffff || directory_size == 0xffffffffU || directory_offset == 0xffffffffU) {
            return fault(ZipFault::Unsupported, u"Zip64 archive"_s);
        }
        if (disk != 0 || directory_disk != 0 || entries_here != entries) {
            return fault(ZipFault::Unsupported, u"archive on several disks"_s);
        }
        if (entries > _limits.max_entries) {
            return fault(ZipFault::TooLarge, u"%1 entries"_s.arg(entries));
        }
        // The directory sits right before the end record; whatever comes before the archive (a
        // launcher stub) moves every offset by the same amount.
        const qint64 end_offset = file_size - tail_size + end;
        // With a 1000-byte stub, a directory recorded at 5000 really starts at 6000, which makes
        // _shift 1000. A negative shift means the recorded offset lies beyond the place where the
        // directory sits.
        const qint64 directory_start = end_offset - static_cast<qint64>(directory_size);
        _shift = directory_start - static_cast<qint64>(directory_offset);
        if (directory_start < 0 || _shift < 0 || directory_size > MAX_DIRECTORY_BYTES) {
            return fault(ZipFault::Corrupt, u"central directory out of the file"_s);
        }
        // Entry data has to end where the directory begins. The loop below checks this bound, and
        // write_file checks it again.
        _data_end = directory_start;
        const QByteArray directory = read_at(directory_start, directory_size);
        if (directory.size() != static_cast<qsizetype>(directory_size)) {
            return fault(ZipFault::Corrupt, u"central directory cut short"_s);
        }
        qint64 at = 0;
        qint64 total = 0;
        QSet<QString> seen;
        for (int index = 0; index < entries; ++index) {
            if (at + CENTRAL_HEADER_BYTES > directory.size() || directory.mid(at, 4) != QByteArrayView("PK\x01\x02", 4)) {
                return fault(ZipFault::Corrupt, u"central directory cut short"_s);
            }
            const int host = u16(directory, at + 4) >> 8;
            const quint16 flags = u16(directory, at + 8);
            Entry entry;
            entry.method = u16(directory, at + 10);
            entry.crc = u32(directory, at + 16);
            const quint32 packed = u32(directory, at + 20);
            const quint32 size = u32(directory, at + 24);
            const qint64 name_size = u16(directory, at + 28);
            const qint64 extra_size = u16(directory, at + 30);
            const qint64 comment_size = u16(directory, at + 32);
            const quint16 start_disk = u16(directory, at + 34);
            const quint32 attributes = u32(directory, at + 38);
            const quint32 local_offset = u32(directory, at + 42);
            // The record's end is checked before its name is taken: mid() would quietly return a
            // shorter name if the lengths reached past the directory.
            const qint64 next = at + CENTRAL_HEADER_BYTES + name_size + extra_size + comment_size;
            if (next > directory.size()) {
                return fault(ZipFault::Corrupt, u"central directory cut short"_s);
            }
            const QByteArray raw_name = directory.mid(at + CENTRAL_HEADER_BYTES, name_size);
            at = next;
            const QString shown = QString::fromUtf8(raw_name);
            if (!safe_name(raw_name, entry.name, entry.folder)) {
                return fault(ZipFault::UnsafeName, u"unsafe name \"%1\""_s.arg(shown));
            }
            // Compared in lower case because "A.txt" and "a.txt" are one file on a
            // case-insensitive disk. A file "a" and a folder "a/" are different keys here; that
            // clash ends in WriteFailed when the second of them is created.
            if (seen.contains(entry.name.toLower())) {
                return fault(ZipFault::UnsafeName, u"\"%1\" twice"_s.arg(shown));
            }
            seen.insert(entry.name.toLower());
            if ((flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) {
                return fault(ZipFault::Unsupported, u"\"%1\" is encrypted"_s.arg(shown));
            }
            if (packed == 0xffffffffU || size == 0xffffffffU || local_offset == 0xffffffffU || start_disk != 0) {
                return fault(ZipFault::Unsupported, u"\"%1\" needs Zip64"_s.arg(shown));
            }
            // For entries made on Unix, the upper 16 bits of the attributes hold the file mode. A
            // type of 0 means that none was recorded and is let through. The permission bits are
            // not used.
            if (host == HOST_UNIX) {
                const quint32 type = (attributes >> 16) & UNIX_TYPE_MASK;
                if (type != 0 && type != UNIX_REGULAR && type != UNIX_FOLDER) {
                    return fault(ZipFault::Link, u"\"%1\" is a link or a special file"_s.arg(shown));
                }
                if (type == UNIX_FOLDER && !entry.folder) {
                    return fault(ZipFault::Corrupt, u"\"%1\" is a folder without a folder's name"_s.arg(shown));
                }
            }
            if (entry.method != METHOD_STORED && entry.method != METHOD_DEFLATED) {
                return fault(ZipFault::Unsupported, u"\"%1\" uses method %2"_s.arg(shown).arg(entry.method));
            }
            entry.packed = packed;
            entry.size = size;
            entry.local_offset = static_cast<qint64>(local_offset) + _shift;
            // Two packed bytes are tolerated because even an empty deflate stream takes that many.
            if (entry.folder && (entry.size != 0 || entry.packed > 2)) {
                return fault(ZipFault::Corrupt, u"folder \"%1\" holds data"_s.arg(shown));
            }
            if (entry.method == METHOD_STORED && entry.packed != entry.size) {
                return fault(ZipFault::Corrupt, u"\"%1\" is stored with two sizes"_s.arg(shown));
            }
            // These are declared sizes, so a cap stops the run before anything is written. The sum
            // cannot overflow: fewer than 65535 entries of under 4 GiB each fit easily into 64
            // bits.
            total += entry.size;
            if (entry.size > _limits.max_entry_bytes || total > _limits.max_total_bytes) {
                return fault(ZipFault::TooLarge, u"\"%1\" makes the archive too large"_s.arg(shown));
            }
            // A first bound, without the local name and extra field, whose lengths are known only
            // once write_file has read the local header.
            if (entry.local_offset + LOCAL_HEADER_BYTES + entry.packed > _data_end) {
                return fault(ZipFault::Corrupt, u"\"%1\" lies outside the archive"_s.arg(shown));
            }
            _entries.push_back(entry);
        }
        return {};
    }

    // Resolves the entry's name below the destination and returns an empty string when the result
    // falls outside, which callers treat as a failed write. The '/' at the end of `root` matters:
    // without it "/tmp/out2/x" would count as inside "/tmp/out".
    [[nodiscard]] QString target_of(const Entry& entry) const {
        const QString path = QDir::cleanPath(QDir(_destination).filePath(entry.name));
        const QString root = QDir::cleanPath(QFileInfo(_destination).absoluteFilePath()) + u'/';
        return QFileInfo(path).absoluteFilePath().startsWith(root) ? path : QString();
    }

    // Climbs to the destination by recursion and creates missing levels on the way back: for "a/b"
    // it reaches the root, makes "a", then "b". The destination itself is not created here. An
    // existing level must be a real folder, since a symbolic link could lead later writes
    // elsewhere.
    bool make_folders(const QString& folder) {
        const QString root = QDir::cleanPath(QFileInfo(_destination).absoluteFilePath());
        const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (absolute == root) {
            return true;
        }
        if (!absolute.startsWith(root + u'/')) {
            return false;
        }
        if (!make_folders(QFileInfo(absolute).path())) {
            return false;
        }
        const QFileInfo info(absolute);
        if (info.isSymLink()) {
            return false;
        }
        if (info.isDir()) {
            return true;
        }
#ifdef Q_OS_WIN
        return QDir().mkdir(absolute); // under the user's own profile; access is kept in ACLs
#else
        return QDir().mkdir(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
    }

    ZipExtractResult make_folder(const Entry& entry) {
        const QString path = target_of(entry);
        if (path.isEmpty() || !make_folders(path)) {
            return fault(ZipFault::WriteFailed, u"cannot make folder \"%1\""_s.arg(entry.name));
        }
        return {};
    }

    ZipExtractResult write_file(const Entry& entry) {
        const QString path = target_of(entry);
        if (path.isEmpty() || !make_folders(QFileInfo(path).path())) {
            return fault(ZipFault::WriteFailed, u"cannot make the folder of \"%1\""_s.arg(entry.name));
        }
        const QByteArray local = read_at(entry.local_offset, LOCAL_HEADER_BYTES);
        if (local.size() != LOCAL_HEADER_BYTES || local.left(4) != QByteArrayView("PK\x03\x04", 4)) {
            return fault(ZipFault::Corrupt, u"\"%1\" has no local header"_s.arg(entry.name));
        }
        // The local header has its own name and extra lengths, and its extra field may differ in
        // length from the one in the central directory, so the data position must come from these.
        // A 5-byte name and no extra field put the data 35 bytes after the local offset.
        const qint64 data_start = entry.local_offset + LOCAL_HEADER_BYTES + u16(local, 26) + u16(local, 28);
        if (data_start + entry.packed > _data_end) {
            return fault(ZipFault::Corrupt, u"\"%1\" lies outside the archive"_s.arg(entry.name));
        }
        QFile out(path);
#ifdef Q_OS_WIN
        const bool opened = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
        const bool opened =
            out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
        if (!opened) {
            return fault(ZipFault::WriteFailed, u"cannot write \"%1\": %2"_s.arg(entry.name, out.errorString()));
        }
        ZipExtractResult result = copy_data(entry, data_start, out);
        if (result.ok()) {
            // The flush comes first: bytes still in QFile's buffer would be missed by the sync,
            // and a write error may show up only at this point.
            const QString unsynced = !out.flush() ? out.errorString() : _limits.sync ? sync_to_disk(out) : QString();
            if (!unsynced.isEmpty()) {
                result = fault(ZipFault::WriteFailed, u"cannot write \"%1\": %2"_s.arg(entry.name, unsynced));
            }
        }
        ++_files;
        return result;
    }

    // The entry's data, inflated when deflated, into `out`: never more than its declared size,
    // and exactly that size with the declared CRC-32 in the end.
    ZipExtractResult copy_data(const Entry& entry, qint64 data_start, QFile& out) {
        uLong crc = crc32(0L, Z_NULL, 0);
        qint64 written = 0;
        // Counts a block before writing it, so one that passes the declared size is dropped whole:
        // with 10 bytes declared, a 64 KiB block raises `written` to 65536 and none of it reaches
        // the file. too_much() reads that count to tell an oversized entry from a failed write.
        const auto emit_bytes = [&](const char* data, qint64 size) {
            written += size;
            if (written > entry.size) {
                return false;
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
            return out.write(data, size) == size;
        };
        const auto too_much = [&] {
            return written > entry.size ? fault(ZipFault::TooLarge, u"\"%1\" is larger than it says"_s.arg(entry.name))
                                        : fault(ZipFault::WriteFailed, u"cannot write \"%1\""_s.arg(entry.name));
        };
        if (!_file.seek(data_start)) {
            return fault(ZipFault::Corrupt, u"\"%1\" cannot be read"_s.arg(entry.name));
        }
        qint64 left = entry.packed;
        if (entry.method == METHOD_STORED) {
            while (left > 0) {
                // Asking for at most `left` bytes keeps the copy from running into the next entry.
                // An empty read has to end the loop, because `left` would no longer shrink.
                const QByteArray chunk = _file.read(std::min(left, CHUNK_BYTES));
                if (chunk.isEmpty()) {
                    return fault(ZipFault::Corrupt, u"\"%1\" is cut short"_s.arg(entry.name));
                }
                left -= chunk.size();
                if (!emit_bytes(chunk.constData(), chunk.size())) {
                    return too_much();
                }
            }
        } else {
            z_stream stream{};
            // Negative window bits select raw deflate: zip entries carry no zlib header or
            // trailer, and their check value is the CRC computed above.
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
                return fault(ZipFault::Corrupt, u"cannot inflate \"%1\""_s.arg(entry.name));
            }
            std::vector<char> buffer(static_cast<std::size_t>(CHUNK_BYTES));
            int status = Z_OK;
            // Declared outside the loop because stream.next_in points into its bytes until zlib
            // has consumed them, which can take several rounds.
            QByteArray chunk;
            while (status != Z_STREAM_END) {
                if (stream.avail_in == 0) {
                    if (left == 0) {
                        break; // the data ended before the deflate stream did
                    }
                    chunk = _file.read(std::min(left, CHUNK_BYTES));
                    if (chunk.isEmpty()) {
                        break;
                    }
                    left -= chunk.size();
                    stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
                    stream.avail_in = static_cast<uInt>(chunk.size());
                }
                stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
                stream.avail_out = static_cast<uInt>(buffer.size());
                status = inflate(&stream, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END) {
                    break;
                }
                // avail_out is the part of the buffer left unused: 65536 - 60000 means 5536 bytes
                // were produced.
                const qint64 produced = static_cast<qint64>(buffer.size()) - stream.avail_out;
                if (produced > 0 && !emit_bytes(buffer.data(), produced)) {
                    // This early return needs its own inflateEnd, or zlib's internal state would
                    // leak.
                    inflateEnd(&stream);
                    return too_much();
                }
            }
            inflateEnd(&stream);
            if (status != Z_STREAM_END) {
                return fault(ZipFault::Corrupt, u"\"%1\" does not inflate"_s.arg(entry.name));
            }
        }
        // Only a shortfall can remain here, since any excess is caught while writing. An empty
        // entry passes with 0 bytes, and its CRC-32 stays at the starting value 0.
        if (written != entry.size) {
            return fault(ZipFault::Corrupt, u"\"%1\" is smaller than it says"_s.arg(entry.name));
        }
        if (crc != entry.crc) {
            return fault(ZipFault::BadChecksum, u"\"%1\" fails its CRC-32"_s.arg(entry.name));
        }
        _bytes += written;
        return {};
    }

    QFile& _file;
    QString _destination;
    ZipExtractOptions _limits;
    std::vector<Entry> _entries;
    qint64 _shift = 0;
    qint64 _data_end = 0;
    qint64 _files = 0;
    qint64 _bytes = 0;
};

} // namespace

// An archive that cannot be opened is reported as NotAnArchive with the system's reason, a missing
// destination as WriteFailed. `file` lives until run() returns, as the Reader's reference
// requires.
ZipExtractResult extract_zip(const QString& archive, const QString& destination, const ZipExtractOptions& options) {
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        return fault(ZipFault::NotAnArchive, file.errorString());
    }
    if (!QFileInfo(destination).isDir()) {
        return fault(ZipFault::WriteFailed, u"no folder %1"_s.arg(destination));
    }
    return Reader(file, destination, options).run();
}
