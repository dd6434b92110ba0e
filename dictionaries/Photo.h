#pragma once

#include <QByteArray>
#include <QImage>

// Stored pictures of items and partners: a JPEG of exactly 320 by 240 pixels, the source stretched onto it
// (its aspect ratio is not kept).
QByteArray StoredPhotoJpeg(const QImage &source);
// A stored picture for showing: a null image when the blob is empty or not a valid JPEG.
QImage StoredPhotoImage(const QByteArray &blob);
