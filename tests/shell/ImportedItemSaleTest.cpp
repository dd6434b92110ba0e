/*
 * Follows one workbook through three stages: the grid import writes the assortment, the item
 * source reads it back by group, and the check operations store the sold lines. The clock stands
 * at noon on 16 December 2026, so the assortment date and the work day agree. Session, settings
 * and rights are process-wide, so the test sets them up first, switches rights between import and
 * sale, and resets the session and settings at its end.
 */
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "dictionaries/DictAssortment.h"
#include "sales/CheckOperations.h"
#include "sales/ItemSources.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"
#include "uikit/eGridImport.h"
#include "uikit/eXlsReader.h"
#include "uikit/eXlsWriter.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
QVariant importedSaleValue(const QString &sql, const DbParams &p = {})
{
    const auto row = Db::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}
} // namespace

// The administrator loads the drinks from a workbook in the assortment window: the new item and the changed
// price reach the waiter's order screen, and the lines go into the check at those prices.
TEST(ImportedAssortment, ANewItemAndAChangedPriceAreSoldAtTheWorkbooksPrices)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    Settings::ResetSettingValues();
    Settings::WorkStationID = 1;
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    TSession &s = CurrentSession();
    s = TSession();
    s.CurrencyID = 1;
    s.TypePriceID = 3;
    s.WalletID = 1;
    const quint64 savedRights = CurrentPermissions;
    CurrentPermissions = Rights::DatabaseAdmin;

    // Declared outside the block because the sale needs the id after the assortment window is
    // gone.
    int newItem = 0;
    {
        TDictAssortmentFrm frm;
        frm.show();
        QCoreApplication::processEvents();
        frm.edDat->setDate(clock.now().date());
        QTemporaryDir dir;
        const QString file = dir.filePath("drinks.xlsx");
        {
            TXlsxWriter w(file);
            const int sh = w.addSheet("Напитки");
            // A heading is a caption, which may be empty, then '#' and the field name. The row
            // with ID 111 changes an item; the one with an empty ID adds an item.
            const QStringList rows[] = {
                {"#ID", "Наименование#NAME", "#GRP_ID", "Ед.#UNIT_NAME", "Цена#PRICE"},
                {"111", "Кофе американо", "3", "шт", "45"},
                {"", "Морс клюквенный", "3", "шт", "30"}};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 5; ++c)
                    w.text(sh, r, c, rows[r][c]);
            ASSERT_TRUE(w.close());
        }
        TGridImport imp(frm.grAssortment, ReadWorkbook(file));
        imp.Check();
        imp.Run();
        // Two data rows, the heading not counted; on a mismatch the errors of both are printed.
        ASSERT_EQ(imp.Loaded(), 2) << imp.RowError(0, 1).toStdString() << imp.RowError(0, 2).toStdString();
        newItem =
            importedSaleValue(QStringLiteral("select id from dict_assortment where name='Морс клюквенный'"))
                .toInt();
        ASSERT_GT(newItem, 0);
    }
    CurrentPermissions = savedRights;

    // the waiter's day
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = 4294984265ull;
    s.ret_serv = 133;
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
             {{"d", QDateTime(QDate(2026, 12, 16), QTime(8, 0))}});
    s.WorkDayID = 7;
    TCheckOperations ops;
    // The TableChoice mode set above needs a table for a new check; the hook answers with table 2.
    ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    ops.DefaultState();
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int doc = ops.currentCheckId();
    TItemSources src{ops};
    src.GroupChosen(QStringLiteral("3"));
    // Group 3 is the one the workbook row named, so the new item has to be found there.
    ASSERT_TRUE(src.qrDictAssort.Locate(QStringLiteral("ID"), newItem));
    EXPECT_DOUBLE_EQ(src.qrDictAssort.FieldByName(QStringLiteral("PRICE"))->value().toDouble(), 30.0);
    for (const auto &[item, price] : {std::pair{newItem, 30.0}, std::pair{111, 45.0}}) {
        EXPECT_EQ(src.ItemClick(item), TItemSources::Outcome::Added);
        // The highest id comes first, so this reads the line just added for the item.
        EXPECT_DOUBLE_EQ(importedSaleValue(QStringLiteral("select first 1 price from jrn_rc_checks where "
                                                          "doc_id=:d and assort_id=:a order by id desc"),
                                           {{"d", doc}, {"a", item}})
                             .toDouble(),
                         price)
            << item;
    }
    CurrentSession() = TSession();
    Settings::ResetSettingValues();
}
