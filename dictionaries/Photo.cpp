/*
 * Converts pictures to and from their stored JPEG form, giving an empty array or a null image when
 * the input can't be used.
 */
#include "dictionaries/Photo.h"

#include <QBuffer>
#include <QPainter>

QByteArray StoredPhotoJpeg(const QImage &source)
{
    if (source.isNull())
        return {};
    QImage canvas(320, 240, QImage::Format_RGB32);
    // Format_RGB32 starts uninitialised and holds no transparency, so see-through parts of the
    // source come out white.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(canvas.rect(), source);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    canvas.save(&buf, "JPG", 90);
    return out;
}

QImage StoredPhotoImage(const QByteArray &blob)
{
    // a JPEG starts with the SOI marker; anything else is shown empty
    if (blob.size() < 4 || quint8(blob[0]) != 0xFF || quint8(blob[1]) != 0xD8)
        return {};
    QImage img;
    if (!img.loadFromData(blob, "JPG"))
        return {};
    return img;
}
