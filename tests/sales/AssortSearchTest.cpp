/*
 * Drives the item search window through its own widgets, without showing it: text set in the name
 * field filters the list, and the buttons end the dialog. The fixture hands the window its list
 * and sale settings and then calls FormShow, which has to come after them. The results are read
 * from the dialog's result, assort_id and assort_cnt.
 */
#include "sales/AssortSearch.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

// The item search window over a list shaped like the order screen's, on the demo venue (workstation 1).

namespace
{

struct SearchWindow : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    TeFibDataSet list;
    TAssortSearchFrm f;

    void SetUp() override
    {
        list.setSelectSQL(QStringLiteral("select t.id, t.name, t.article, t.unit_name, g.name as grp_name, "
                                         "0 as price from dict_assortment t "
                                         "left join dict_groups g on g.id = t.grp_id order by t.name"));
        list.Conditions.Add(QStringLiteral("on_grp_id"), QStringLiteral("t.grp_id=:grp"), true);
        f.list = &list;
        f.typePrice = 3;
        f.currency = 1;
        f.wsId = 1;
        f.FormShow();
    }
};

} // namespace

TEST_F(SearchWindow, TypedNamePicksTheItemWithItsQuantity)
{
    f.edName->setText(QStringLiteral("КАПУЧ"));
    // Setting the text is enough to run the search; no button is pressed.
    ASSERT_EQ(list.rowCount(), 1);
    // "Фото товара" opens the photo window of the item found.
    struct PhotoWindow : IDictionaryService {
        int shown = 0;
        void showAssortPhoto(int assortId, QWidget *) override { shown = assortId; }
    } photos;
    RegisterShellServices({nullptr, nullptr, &photos, nullptr, nullptr});
    f.btPhoto->click();
    // The service is a local object, so it is unregistered before it goes out of scope.
    RegisterShellServices({});
    EXPECT_EQ(photos.shown, 112);
    f.edCnt->setText(QStringLiteral("2"));
    // Set after the field, so the 2 expected below can only come from OK reading the field.
    f.assort_cnt = 1;
    f.btOk->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.assort_id, 112);
    EXPECT_DOUBLE_EQ(f.assort_cnt, 2.0);
    // Closing restored the list: no search condition is left on.
    EXPECT_FALSE(list.Conditions.ByName("on_name").Enabled);
    EXPECT_FALSE(list.Conditions.ByName("on_ws_id").Enabled);
}

TEST_F(SearchWindow, OkOnAnEmptyListAndCloseGiveCancel)
{
    // A marker value: closing must leave the caller's id untouched.
    f.assort_id = 55;
    f.btClose->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_EQ(f.assort_id, 55);
    f.FormShow();
    f.edName->setText(QStringLiteral("нет такого"));
    EXPECT_EQ(list.rowCount(), 0);
    // With no row to take, OK ends as a cancel and, unlike Close, resets the id to 0.
    f.btOk->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_EQ(f.assort_id, 0);
}
