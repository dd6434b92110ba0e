// The item photo window: files of any size are stored as a 320 by 240 JPEG, a file that is no picture is
// refused with a message, a damaged stored blob shows no photo, and Clear stores NULL.
#include "tests/dictionaries/DictTestSupport.h"

#include "dictionaries/AssortPhoto.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

struct AssortPhotoTest : DictFixture {
    QTemporaryDir dir;
    ~AssortPhotoTest() override { TAssortPhotoFrm::ChoosePhotoFile = nullptr; }
    QSize storedSize(int id)
    {
        QImage img;
        img.loadFromData(
            scalar("select photo from dict_assortment where id = " + QString::number(id)).toByteArray(),
            "JPG");
        return img.size();
    }
};

TEST_F(AssortPhotoTest, LoadStretchRefuseAndClear)
{
    const int id = scalar("select min(id) from dict_assortment").toInt();
    ASSERT_GT(id, 0);
    TAssortPhotoFrm frm(id);
    EXPECT_TRUE(frm.photo().isNull());
    QString file;
    TAssortPhotoFrm::ChoosePhotoFile = [&] { return file; };
    for (const QSize size : {QSize(640, 480), QSize(100, 100)}) {
        QImage source(size, QImage::Format_RGB32);
        source.fill(Qt::darkRed);
        file = dir.filePath(QString("photo%1.jpg").arg(size.width()));
        ASSERT_TRUE(source.save(file, "JPG"));
        frm.btLoadPhoto->click();
        EXPECT_EQ(storedSize(id), QSize(320, 240)) << size.width();
        EXPECT_EQ(frm.photo().size(), QSize(320, 240));
    }

    file = dir.filePath("broken.jpg");
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\xFF\xD8 not a picture");
    broken.close();
    frm.btLoadPhoto->click();
    EXPECT_FALSE(boxes.lastText().isEmpty());
    EXPECT_EQ(storedSize(id), QSize(320, 240)); // the stored photo stays

    t.exec("update dict_assortment set photo = x'FFD8FFE000' where id = " + QString::number(id) + ";");
    TAssortPhotoFrm damaged(id);
    EXPECT_TRUE(damaged.photo().isNull());
    damaged.btClearPhoto->click();
    EXPECT_TRUE(scalar("select photo from dict_assortment where id = " + QString::number(id)).isNull());
}
