#pragma once

#include <QString>

// Unpacking a zip archive that came from outside (the engine's folder build) into a folder of
// its own. Only what such an archive needs is read: stored and deflated files and folders, no
// encryption, no links, no Zip64, one disk. Every name is checked before anything is written:
// relative, '/'-separated, no "." or ".." part, no backslash, colon (drive letters, alternate
// streams), control character, character Windows refuses in names (<>"|?*), device name (CON,
// NUL, COM1...), or part ending in a dot or a space (which Windows drops, so two names could
// meet). Sizes are capped as declared and as inflated; each file's CRC-32 must match.
// Files are created new (never over another) and only below the destination.
struct ZipExtractOptions {
    qint64 max_entry_bytes = 200LL * 1024 * 1024;
    qint64 max_total_bytes = 500LL * 1024 * 1024;
    int max_entries = 20000;
    // Each file is on the disk (fsync) before it counts as written: for a program about to
    // replace another, so that a power cut cannot leave it torn.
    bool sync = false;
};

enum class ZipFault {
    None,
    NotAnArchive, // no readable end record or central directory
    Unsupported,  // encryption, a method other than stored or deflated, Zip64, several disks
    UnsafeName,   // a name that could land outside the destination or collide there
    Link,         // a symbolic link or any other special file
    TooLarge,     // over a cap, as declared or as inflated
    Corrupt,      // a record or the data does not hold together (sizes, offsets, inflating)
    BadChecksum,  // the data does not match its CRC-32
    WriteFailed,  // the destination refused a folder or a file
};

struct ZipExtractResult {
    ZipFault fault = ZipFault::None;
    QString error; // what went wrong, naming the entry when there is one
    qint64 files = 0;
    qint64 bytes = 0;

    [[nodiscard]] bool ok() const { return fault == ZipFault::None; }
};

// Unpacks `archive` into `destination`, an existing folder (normally new and empty). On a fault
// what was written so far stays: the caller unpacks into a temporary folder and removes it.
// Folders are made for their owner alone (0700), files read-write for their owner (0600).
ZipExtractResult extract_zip(const QString& archive, const QString& destination, const ZipExtractOptions& options = {});
