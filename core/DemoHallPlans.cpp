#include "core/DemoHallPlans.h"

#include <QBuffer>

namespace
{

void planRect(QImage &img, int x, int y, int w, int h, QRgb colour)
{
    const QRect r = QRect(x, y, w, h).intersected(img.rect());
    for (int row = r.top(); row <= r.bottom(); ++row) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(row));
        for (int col = r.left(); col <= r.right(); ++col)
            line[col] = colour;
    }
}

// A square pot with a round-ish crown of leaves.
void planPlant(QImage &img, int x, int y)
{
    planRect(img, x, y, 20, 20, qRgb(120, 72, 40));
    planRect(img, x + 3, y + 3, 14, 14, qRgb(60, 140, 60));
    planRect(img, x + 7, y + 1, 6, 18, qRgb(60, 140, 60));
    planRect(img, x + 1, y + 7, 18, 6, qRgb(60, 140, 60));
    planRect(img, x + 8, y + 8, 4, 4, qRgb(90, 170, 80));
}

QImage mainHall()
{
    QImage img(520, 340, QImage::Format_RGB32);
    // Parquet: rows of planks 20 pixels high with staggered joints.
    img.fill(qRgb(222, 200, 160));
    for (int y = 0; y < img.height(); y += 20) {
        planRect(img, 0, y, img.width(), 1, qRgb(200, 176, 134));
        for (int x = (y / 20 % 2) * 60; x < img.width(); x += 120)
            planRect(img, x, y, 1, 20, qRgb(200, 176, 134));
    }
    const QRgb wall = qRgb(92, 82, 72);
    planRect(img, 0, 0, img.width(), 10, wall);
    planRect(img, 0, img.height() - 10, img.width(), 10, wall);
    planRect(img, 0, 0, 10, img.height(), wall);
    planRect(img, img.width() - 10, 0, 10, img.height(), wall);
    // Windows in the street wall.
    for (int x : {50, 190, 330}) {
        planRect(img, x, 0, 100, 10, qRgb(235, 240, 245));
        planRect(img, x + 4, 3, 92, 4, qRgb(160, 205, 235));
    }
    // The entrance with its mat.
    planRect(img, 180, img.height() - 10, 80, 10, qRgb(222, 200, 160));
    planRect(img, 190, img.height() - 34, 60, 22, qRgb(128, 60, 48));
    // The bar counter along the right wall with its stools.
    planRect(img, 462, 30, 40, 250, qRgb(110, 66, 38));
    planRect(img, 466, 34, 32, 242, qRgb(150, 96, 56));
    for (int y = 46; y < 270; y += 44)
        planRect(img, 446, y, 12, 12, qRgb(60, 60, 64));
    // The kitchen door.
    planRect(img, img.width() - 10, 292, 10, 36, qRgb(200, 200, 200));
    return img;
}

QImage terrace()
{
    QImage img(460, 180, QImage::Format_RGB32);
    // Deck boards running away from the house.
    for (int x = 0; x < img.width(); x += 16) {
        planRect(img, x, 0, 16, img.height(), (x / 16) % 2 ? qRgb(176, 132, 92) : qRgb(166, 122, 84));
        planRect(img, x, 0, 1, img.height(), qRgb(140, 100, 66));
    }
    // The house wall with the door into the hall; the railing on the other three sides.
    planRect(img, 0, 0, img.width(), 12, qRgb(150, 150, 150));
    planRect(img, 200, 0, 60, 12, qRgb(176, 132, 92));
    const QRgb rail = qRgb(96, 64, 36);
    planRect(img, 0, img.height() - 6, img.width(), 6, rail);
    planRect(img, 0, 0, 6, img.height(), rail);
    planRect(img, img.width() - 6, 0, 6, img.height(), rail);
    for (int x = 30; x < img.width() - 20; x += 100)
        planPlant(img, x, img.height() - 34);
    return img;
}

} // namespace

QImage DemoHallPlan(int hallId)
{
    switch (hallId) {
    case 1:
        return mainHall();
    case 2:
        return terrace();
    default:
        return {};
    }
}

QByteArray DemoHallPlanBmp(int hallId)
{
    const QImage img = DemoHallPlan(hallId);
    if (img.isNull())
        return {};
    // A few flat colours: an exact palette of eight bits a pixel keeps the bitmap small.
    const QImage indexed =
        img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    indexed.save(&buffer, "BMP");
    return bytes;
}
