#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// Reads a picture with the decoder its file name announces. Left to guess, Qt loads every image
// plugin it has to ask each whether it knows the contents; a PNG needs none of them. A file
// that is missing or cannot be read gives a null picture.
QImage read_picture_file(const QString& path);

// The file as a window icon: a PNG through read_picture_file, any other kind as Qt reads it.
// A file that cannot be decoded gives a null icon.
QIcon icon_from_file(const QString& path);
