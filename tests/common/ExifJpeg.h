// Camera-like JPEG fixtures: a picture saved as JPEG with an Exif
// orientation recorded in front of its pixels.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace plenvix::test {

// A JPEG of the picture with an Exif orientation (1-8) recorded in front of
// its pixels, as a camera writes it.
inline QByteArray jpegWithOrientation(const QImage& image, int exifOrientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QByteArray exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25);
    exif += char(exifOrientation);
    exif += QByteArray(6, '\0'); // padding of the value, no next directory
    QByteArray segment("\xFF\xE1");
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xFF);
    segment += exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace plenvix::test
