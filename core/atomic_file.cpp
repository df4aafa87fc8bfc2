/*
 * Every step that can fail returns its own error text, and only commit() touches the target.
 */
#include "core/atomic_file.h"

#include <QSaveFile>

WriteResult write_file_atomically(const QString& path, QByteArrayView data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {false, file.errorString()};
    }
    if (file.write(data.data(), data.size()) != data.size()) {
        // Read first, because cancelWriting() replaces the error text.
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit()) {
        return {false, file.errorString()};
    }
    return {true, {}};
}
