#include "ui/widgets/picture_file.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// An 8 x 6 red RGB PNG.
const QByteArray SMALL_PNG = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d4948445200000008000000060802000000716748ac0000001249444154789c63f8cfc080"
    "156117a593040033282fd1ecc105f90000000049454e44ae426082");

// Whether any of Qt's image-format plugins is mapped into this process.
bool image_plugin_loaded() {
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestPictureFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_by_name_data();
    void reads_by_name();
};

void TestPictureFile::reads_by_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // empty: a real 8 x 6 PNG
    QTest::addColumn<bool>("readable");
    QTest::newRow("PNG") << u"icon.png"_s << QByteArray() << true;
    QTest::newRow("PNG, upper-case suffix") << u"ICON.PNG"_s << QByteArray() << true;
    QTest::newRow("not a PNG inside") << u"broken.png"_s << QByteArray("GIF89a not really") << false;
    QTest::newRow("missing file") << u"missing.png"_s << QByteArray("-") << false;
}

void TestPictureFile::reads_by_name() {
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(bool, readable);
    QTest::failOnWarning(QRegularExpression(u"."_s)); // a file that cannot be read is no warning
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (contents.isEmpty()) {
        contents = SMALL_PNG; // written by hand: Qt's own writer would load the plugins itself
    }
    if (contents != "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    const QImage picture = read_picture_file(path);
    QCOMPARE(!picture.isNull(), readable);
    if (readable) {
        QCOMPARE(picture.size(), QSize(8, 6));
    }
    QCOMPARE(!icon_from_file(path).isNull(), readable);
    QVERIFY2(!image_plugin_loaded(), "an image plugin was loaded");
}

QTEST_MAIN(TestPictureFile)
#include "test_picture_file.moc"
