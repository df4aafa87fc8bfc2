#include "ui/widgets/picture_file.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

using namespace Qt::Literals::StringLiterals;

QImage read_picture_file(const QString& path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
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
