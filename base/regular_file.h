#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What reading one of the program's own files (settings, kept queue) gave.
struct RegularFileRead {
    enum class Outcome {
        Read,       // `bytes` holds the whole file
        Missing,    // nothing by that name (a link to nothing counts as nothing)
        NotRegular, // a FIFO, a device, a socket or a folder: never read
        TooLarge,   // larger than the limit
        Failed,     // could not be opened or read
    };
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    QString problem; // why it was not read, for the log
};

// Reads `path` whole when it is a regular file (a link to one counts) of at most `max_bytes`
// (none: any size). Anything else is refused without waiting: opening a FIFO for reading waits
// for a writer that never comes, and a device such as /dev/zero has no end. On POSIX systems the
// file is opened without blocking and checked again once open, so nothing swapped in between the
// look and the open is read either.
RegularFileRead read_regular_file(const QString& path, std::optional<qint64> max_bytes = std::nullopt);
