/*
 * Runs a table model over an editable query on a temporary database and watches its signals. A
 * single test opens the data set, edits a cell, has an edit refused and deletes a row, each step
 * building on the rows the previous one left. The test supplies only the select text, so the
 * statements that write to the table come from the data set.
 */
#include "core/FibDataSetModel.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace
{

TEST(FibDataSetModel, ShowsRowsAndWritesThroughTheDataSet)
{
    TempDatabase t;
    t.exec("create table goods (id integer not null primary key, name varchar(20) not null unique, "
           "price numeric(15,2));\n"
           "insert into goods values (1, 'Чай', 50);\ninsert into goods values (2, 'Кофе', 120.5);");
    TeFibDataSet ds;
    // TWICE is computed and has no table column behind it, so its cell must not be editable.
    ds.setSelectSQL("select g.id, g.name, g.price, g.price * 2 as twice from goods g order by g.id");
    ds.AutoCommit = true;
    TFibDataSetModel model(&ds);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    ds.Open();
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Кофе");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QLocale().toString(120.5, 'f', 2));
    EXPECT_EQ(model.data(model.index(1, 0), TFibDataSetModel::KeyRole).toString(), "2");
    EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(0, 2), 55));
    EXPECT_EQ(changed.count(), 1);
    // Only PRICE was set, yet TWICE is now 55 * 2 = 110: the row shows what the query yields after
    // the write.
    EXPECT_DOUBLE_EQ(model.data(model.index(0, 3), TFibDataSetModel::ValueRole).toDouble(), 110.0);
    EXPECT_EQ(FibExecQuery("select price from goods where id = 1").toDouble(), 55.0);

    QSignalSpy failed(&model, &TFibDataSetModel::writeFailed);
    // A refused write must leave nothing half done: the data set is back in browse state and the
    // cell shows its old name.
    EXPECT_FALSE(model.setData(model.index(0, 1), "Кофе")); // unique name
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(ds.State(), TeFibDataSet::dsBrowse);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Чай");

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Delete acts on the current row, so the row is chosen first.
    ds.setCurrentRow(0);
    ds.Delete();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
}

} // namespace
