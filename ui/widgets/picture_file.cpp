#include "ui/widgets/picture_file.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

using namespace Qt::Literals::StringLiterals;

QImage read_picture_file(const QString& path) {
    // Opened here: a reader handed a file that is missing still has the decoder look into it, and
    // Qt warns twice for each such look.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon icon_from_file(const QString& path) {
    if (QFileInfo(path).suffix().compare(u"png"_s, Qt::CaseInsensitive) != 0) {
        return QIcon(path);
    }
    const QImage picture = read_picture_file(path);
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
