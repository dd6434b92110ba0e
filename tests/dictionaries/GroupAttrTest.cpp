/*
 * Checks how a dish group's parameters are encoded, edited and stored. The first tests exercise
 * the flag codec and the picture decoding with no database. The rest open one dataset on
 * dict_groups and hand it to TGroupAttrService or TGroupAttrFrm, which work on whatever row it
 * stands on, so a test picks the group before creating the form. Results are read back with SQL
 * over a second connection, so they show what was committed and not what the dataset holds in
 * memory.
 */
#include "dictionaries/GroupAttr.h"
#include "core/DateHelpers.h"
#include "core/Messages.h"
#include "tests/dictionaries/DictTestSupport.h"
#include "uikit/eEdit.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>

namespace
{
// Builds the flag array by control name, so the cases don't depend on the order of Flags(). A name
// that matches no entry is skipped silently and leaves its flag false.
std::array<bool, GroupAttribute::FlagCount> ticked(std::initializer_list<const char *> controls)
{
    std::array<bool, GroupAttribute::FlagCount> a{};
    for (int i = 0; i < GroupAttribute::FlagCount; ++i)
        for (const char *c : controls)
            if (QByteArray(GroupAttribute::Flags()[size_t(i)].control) == c)
                a[size_t(i)] = true;
    return a;
}

QByteArray encoded(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}
} // namespace

// Each case is checked in both directions. For example cbWeight (2) and cbNoDiscounts (8) encode
// to 10, and 10 decodes to exactly those two.
TEST(GroupAttribute, CodecStoresOnlyMeaningfulBits)
{
    struct Case {
        std::initializer_list<const char *> controls;
        qint64 stored;
    };
    const Case cases[] = {
        {{"cbWeight", "cbNoDiscounts"}, 10},
        {{}, 0},
        {{"cbServices", "cbCheckEmployeeAssign"}, 64 + 256},
        {{"cbTimeControl"}, 8192},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GroupAttribute::encode(ticked(c.controls)), c.stored);
        EXPECT_EQ(GroupAttribute::decode(c.stored), ticked(c.controls));
    }
    // bit 7 and bits 14 to 63 read from a stored value are written back as 0
    std::array<bool, GroupAttribute::FlagCount> all{};
    all.fill(true);
    // -1 has all 64 bits set, so every flag decodes as true; encoding them again gives 0x3F7F,
    // which is bits 0 to 13 without bit 7.
    EXPECT_EQ(GroupAttribute::decode(-1), all);
    EXPECT_EQ(GroupAttribute::encode(GroupAttribute::decode(-1)), 0x3F7F);
}

TEST(GroupAttribute, PicturesSniffedAndDamagedOnesEmpty)
{
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray bmp = encoded(img, "BMP"), jpeg = encoded(img, "JPEG");
    EXPECT_EQ(SniffPicture(bmp), PictureKind::Bmp);
    EXPECT_EQ(SniffPicture(jpeg), PictureKind::Jpeg);
    EXPECT_EQ(PictureFromBlob(bmp).size(), QSize(8, 6));
    EXPECT_EQ(PictureFromBlob(jpeg).size(), QSize(8, 6));
    const QByteArray png = encoded(img, "PNG");
    EXPECT_EQ(SniffPicture(png), PictureKind::None);
    // In order: a format that is not accepted, no data, a bare BMP signature, a BMP cut off inside
    // its headers, and the JPEG start bytes followed by junk.
    for (const QByteArray &bad :
         {png, QByteArray(), QByteArray("BM"), bmp.left(20), QByteArray("\xFF\xD8junk", 6)})
        EXPECT_TRUE(PictureFromBlob(bad).isNull()) << bad.toHex().left(16).constData();
    // a header declaring a huge bitmap gives nothing rather than a giant allocation
    QByteArray huge = bmp;
    // A BMP keeps its width at byte 18 and its height at byte 22, both as little-endian 32-bit
    // numbers. Only the declared size changes; the pixel data remains that of an 8 by 6 picture.
    qToLittleEndian<qint32>(60000, huge.data() + 18);
    qToLittleEndian<qint32>(60000, huge.data() + 22);
    EXPECT_TRUE(PictureFromBlob(huge).isNull());
}

struct GroupAttrTest : DictFixture {
    TeFibDataSet groups;
    GroupAttrTest()
    {
        groups.setSelectSQL(
            "select id, name, parent_id, currency_id, attributes, max_whole_modif,"
            " max_weight_modif, tax_group, partner_id, uid, icon from dict_groups order by id");
        // The table and key tell the dataset where to write edited rows; AutoCommit makes each
        // post visible to the second connection used by scalar().
        groups.AutoUpdateOptions.UpdateTableName = "DICT_GROUPS";
        groups.AutoUpdateOptions.KeyFields = "ID";
        groups.AutoCommit = true;
        groups.Open();
    }
    // A failed ASSERT leaves only this helper, so the calling test would go on with the dataset on
    // another row.
    void at(int id) { ASSERT_TRUE(groups.Locate("ID", id)); }
    QString row(int id)
    {
        // One string for the whole row: attributes, whole limit, weight limit left out, tax group,
        // department, uid. NULL numbers read as -1 to differ from a stored 0, and the brackets
        // tell an empty tax group, [], from a NULL one.
        return scalar("select attributes || ';' || coalesce(max_whole_modif, -1) || ';' ||"
                      " coalesce('[' || tax_group || ']', 'null') || ';' || coalesce(partner_id, 'null') ||"
                      " ';' || coalesce(uid, -1) from dict_groups where id = " +
                      QString::number(id))
            .toString();
    }
};

// A leaf group saves without a question; its parent asks 1131, where No leaves the sub-groups as they were
// and Yes copies the parameters down.
TEST_F(GroupAttrTest, SaveAndSubGroups)
{
    TGroupAttrService s(&groups);
    at(2);
    TGroupParams p = s.load();
    EXPECT_EQ(p.maxWholeModif, "3");
    EXPECT_EQ(p.maxWeightModif, "0.50");
    EXPECT_EQ(p.taxGroup, "А");
    p.flags = ticked({"cbWeight", "cbNoDiscounts"});
    // Inputs that are converted on saving: a blank tax group is stored empty, department key 0
    // becomes NULL, the sum 2+2 is stored as 4 and an empty uid as 0.
    p.taxGroup = " ";
    p.departmentKey = "0";
    p.maxWholeModif = "2+2";
    p.uid = "";
    s.save(p);
    EXPECT_FALSE(s.hasSubGroups());
    EXPECT_EQ(row(2), "10;4;[];null;0");

    at(1);
    ASSERT_TRUE(s.hasSubGroups());
    TGroupAttrFrm frm(&groups);
    frm.checks[5]->setChecked(true); // cbWholeCnt
    frm.edTaxGroup->setText("В");
    boxes.answer(QMessageBox::No);
    EXPECT_TRUE(frm.SaveGroupAttributes());
    // Exactly one box so far, so the earlier save of leaf group 2 asked nothing.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), GetMessageText(1131));
    EXPECT_EQ(row(1), "32;0;[В];null;0");
    EXPECT_EQ(row(2), "10;4;[];null;0");
    EXPECT_EQ(row(4), "32;-1;[Б];null;-1");

    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(frm.SaveGroupAttributes());
    EXPECT_EQ(row(2), "32;0;[В];null;0");
    // The flags, limit and tax group came down from group 1, but uid is still NULL: it is not
    // copied to sub-groups.
    EXPECT_EQ(row(6), "32;0;[В];null;-1");
    // Copying to the sub-groups must leave the dataset on the group being edited.
    EXPECT_EQ(groups.FieldByName("ID")->value().toInt(), 1);
}

// A fractional whole-modifier limit is refused: nothing is posted, and the edit is cancelled so that a
// later icon load (which posts the row) does not post the refused flags either.
TEST_F(GroupAttrTest, RefusedSavePostsNothingEvenWithALaterIcon)
{
    at(3);
    TGroupAttrFrm frm(&groups);
    frm.checks[1]->click(); // cbWeight
    frm.edMaxWholeModif->setText("1.5");
    EXPECT_FALSE(frm.SaveGroupAttributes());
    EXPECT_FALSE(frm.changed());
    EXPECT_EQ(groups.State(), TeFibDataSet::dsBrowse);
    // Had the refused cbWeight been posted, the flags would read 34 (32 + 2).
    EXPECT_EQ(row(3), "32;-1;[Б];null;-1");

    QTemporaryDir dir;
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString file = dir.filePath("icon.jpg");
    ASSERT_TRUE(img.save(file, "JPEG"));
    // The hook stands in for the file dialog. It is static and the lambda refers to a local
    // variable, so it has to be reset before that variable goes away.
    TGroupAttrFrm::ChooseIconFile = [&] { return file; };
    frm.btLoadClick();
    TGroupAttrFrm::ChooseIconFile = nullptr;
    EXPECT_EQ(row(3), "32;-1;[Б];null;-1");
    EXPECT_EQ(frm.icon().size(), QSize(20, 10));
    EXPECT_EQ(PictureFromBlob(scalar("select icon from dict_groups where id = 3").toByteArray()).size(),
              QSize(20, 10));
}

// Only the flags ask 1124 on closing; an icon is committed on loading, so closing with No keeps it, and
// a file that is no picture is refused with a message and stores nothing.
TEST_F(GroupAttrTest, ClosingAndIcon)
{
    at(4);
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.jpg"), good = dir.filePath("good.bmp");
    {
        // The inner scope closes the file, so its bytes are on disk before the form reads it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content begins with the JPEG start bytes, so neither the extension nor the first two
        // bytes give the file away.
        f.write("\xFF\xD8 not a picture");
    }
    QImage img(30, 30, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(good, "BMP"));

    {
        TGroupAttrFrm frm(&groups);
        // Edits to the limit and uid alone are dropped without a question.
        frm.edMaxWholeModif->setText("7");
        frm.edUID->setText("12");
        frm.reject();
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(frm.result(), QDialog::Rejected);
    }
    {
        TGroupAttrFrm frm(&groups);
        TGroupAttrFrm::ChooseIconFile = [&] { return junk; };
        frm.btLoadClick();
        EXPECT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(scalar("select icon from dict_groups where id = 4").isNull());
        TGroupAttrFrm::ChooseIconFile = [&] { return good; };
        frm.btLoadClick();
        TGroupAttrFrm::ChooseIconFile = nullptr;
        frm.checks[0]->click();
        // Forgets the message about the junk file, so the count below covers only the closing
        // question.
        boxes.clear();
        boxes.answer(QMessageBox::No);
        frm.reject();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.lastText(), GetMessageText(1124));
    }
    EXPECT_EQ(row(4), "32;-1;[Б];null;-1");
    EXPECT_EQ(PictureFromBlob(scalar("select icon from dict_groups where id = 4").toByteArray()).size(),
              QSize(30, 30));
    {
        TGroupAttrFrm frm(&groups);
        EXPECT_EQ(frm.icon().size(), QSize(30, 30));
        frm.btClearClick();
        EXPECT_TRUE(frm.icon().isNull());
    }
    // Clearing is committed at once, like loading, and stores NULL.
    EXPECT_TRUE(scalar("select icon from dict_groups where id = 4").isNull());
}
