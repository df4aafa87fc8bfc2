#pragma once

#include <QByteArrayView>
#include <QString>

// The one way this application writes a file: into a temporary file in the same folder, every
// write checked, flushed to the disk, then renamed over the old file. On any failure the
// temporary file is removed, the old file stays as it was, and the error says what went wrong.
struct WriteResult {
    bool ok = false;
    QString error; // empty when ok
};

WriteResult write_file_atomically(const QString& path, QByteArrayView data);
