#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "dictionaries/DictDiscounts.h"
#include "dictionaries/PostRights.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

QVariant scalar(const QString &sql, const DbParams &p = {})
{
    const auto row = Db::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

struct Posts : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TeFibDataSet posts;

    void SetUp() override
    {
        CurrentSession() = TSession();
        CurrentSession().CurrentEmployeeID = 20; // the administrator (post 1)
        CurrentSession().CurrentPermissions = Rights::Bit(Rights::Dictionaries);
        posts.setSelectSQL(QStringLiteral("select * from dict_posts order by id"));
        posts.AutoCommit = true;
    }
    void TearDown() override { CurrentSession() = TSession(); }
    quint64 stored(int id)
    {
        return quint64(
            scalar(QStringLiteral("select access_rights from dict_posts where id=:id"), {{"id", id}})
                .toLongLong());
    }
    // Opens the editor on post id after writing mask into it.
    std::unique_ptr<TPostRightsFrm> open(int id, quint64 mask, const QVariant &rep = QVariant())
    {
        Db::Exec(QStringLiteral("update dict_posts set access_rights=:m, rep_item_id=:r where id=:id"),
                 {{"m", qint64(mask)}, {"r", rep}, {"id", id}});
        posts.Close();
        posts.Open();
        posts.Locate(QStringLiteral("ID"), id);
        return std::make_unique<TPostRightsFrm>(&posts);
    }
};

} // namespace

TEST_F(Posts, RightsRoundTrip)
{
    using namespace Rights;
    // Stage 3 of the split-check right is bit 19.
    auto f = open(3, 0);
    f->stageEditors.value("edDivSch")->setCurrentIndex(3);
    ASSERT_TRUE(f->btSaveClick());
    EXPECT_EQ(stored(3), 524288u);
    // Two bits of one group show the lower stage and a save keeps only that one; unassigned bits drop,
    // the hidden ones stay.
    f = open(3, Bit(4) | Bit(5) | Bit(22) | Bit(40) | Bit(35) | Bit(50) | Bit(24) | Bit(25));
    EXPECT_EQ(f->stageEditors.value("edDoSale")->currentIndex(), 2);
    EXPECT_EQ(f->stageEditors.value("edAccessToAnySch")->currentIndex(), 1);
    EXPECT_TRUE(f->checks.value(35)->isChecked());
    ASSERT_TRUE(f->btSaveClick());
    EXPECT_EQ(stored(3), Bit(4) | Bit(35) | Bit(50) | Bit(24));
    // Saving unchanged rewrites the same value; a report group of 0 becomes NULL.
    const quint64 demo = 4294984265ull;
    Db::Exec(QStringLiteral(
        "update or insert into rep_items (id, name, parentid) values (0, 'нет', 0) matching (id)"));
    f = open(3, demo, 0);
    ASSERT_TRUE(f->btSaveClick());
    EXPECT_EQ(stored(3), demo);
    EXPECT_TRUE(scalar(QStringLiteral("select rep_item_id from dict_posts where id=3")).isNull());
    f = open(3, demo, 4);
    ASSERT_TRUE(f->btSaveClick());
    EXPECT_EQ(scalar(QStringLiteral("select rep_item_id from dict_posts where id=3")).toInt(), 4);
    // Another post's rights do not become the session's; the own post's do.
    EXPECT_EQ(CurrentSession().CurrentPermissions, Bit(Dictionaries));
    f = open(1, Bit(Dictionaries) | Bit(Admin));
    ASSERT_TRUE(f->btSaveClick());
    EXPECT_EQ(CurrentSession().CurrentPermissions, Bit(Dictionaries) | Bit(Admin));
}

TEST_F(Posts, WithoutTheDictionariesRightTheEditorIsReadOnly)
{
    CurrentSession().CurrentPermissions = 0;
    auto f = open(3, 0);
    EXPECT_FALSE(f->btSave->isEnabled());
    EXPECT_FALSE(f->checks.value(Rights::Admin)->isEnabled());
    f->checks.value(Rights::Admin)->setChecked(true);
    EXPECT_FALSE(f->btSaveClick());
    EXPECT_EQ(stored(3), 0u);
    EXPECT_EQ(CurrentSession().CurrentPermissions, 0u);
}

TEST_F(Posts, ScreenshotsOfTheRightsEditorAndTheDiscounts)
{
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "TL_SCREENSHOT_DIR not set";
    auto f = open(3, 4294984265ull, 4);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->grab().save(QDir(shots).filePath(QStringLiteral("post-rights.png")));
    TDictDiscountsFrm d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.rbAll->setChecked(true);
    d.grab().save(QDir(shots).filePath(QStringLiteral("discounts.png")));
}

TEST(DiscountTimes, OnlyRealTimesOfDay)
{
    for (const char *ok : {"00:00", "09:30", "23:59"})
        EXPECT_TRUE(IsDiscountTime(QLatin1String(ok))) << ok;
    for (const char *bad : {"99:99", "24:00", "9:30", "12:60", "", "ab:cd"})
        EXPECT_FALSE(IsDiscountTime(QLatin1String(bad))) << bad;
}

TEST_F(Posts, DiscountsWindowFilterDaysAndTimes)
{
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    Db::Exec(QStringLiteral(
        "insert into dict_time_discounts (id, date_start, date_stop, time_from, time_to, "
        "days_of_week, discount) values (10, '2026-01-01', '2026-12-15', '10:00', '11:00', 69, 3)"));
    Db::Exec(QStringLiteral(
        "insert into dict_time_discounts (id, date_start, date_stop, time_from, time_to, "
        "days_of_week, discount) values (11, '2026-01-01', '2026-12-16', '10:00', '11:00', 0, 3)"));
    TDictDiscountsFrm d;
    d.FormShow();
    // The demo's two open-ended rules and the one ending today; not the one that ended yesterday.
    EXPECT_EQ(d.qrTimeDiscounts.RecordCount(), 3);
    EXPECT_FALSE(d.qrTimeDiscounts.Locate(QStringLiteral("ID"), 10));
    d.rbAll->setChecked(true);
    EXPECT_EQ(d.qrTimeDiscounts.RecordCount(), 4);
    EXPECT_EQ(d.qrSumDiscounts.RecordCount(), 1);
    // Monday, Wednesday and Sunday are 69, shown by their names.
    ASSERT_TRUE(d.qrTimeDiscounts.Locate(QStringLiteral("ID"), 10));
    TeColumn *days = d.grTimeDiscounts->FindColumn(QStringLiteral("DAYS_OF_WEEK"));
    EXPECT_EQ(d.grTimeDiscounts->GetText(days, d.qrTimeDiscounts.currentRow()), QStringLiteral("Пн,Ср,Вс,"));
    // The grid refuses a time that is not one.
    EXPECT_FALSE(d.grTimeDiscounts->OnTestVal(d.grTimeDiscounts, QStringLiteral("TIME_FROM"),
                                              QStringLiteral("99:99")));
    EXPECT_TRUE(
        d.grTimeDiscounts->OnTestVal(d.grTimeDiscounts, QStringLiteral("TIME_TO"), QStringLiteral("23:59")));
    EXPECT_TRUE(d.grTimeDiscounts->OnTestVal(d.grTimeDiscounts, QStringLiteral("DISCOUNT"), 5));
}

#include "dictionaries/DictFrame.h"
#include "dictionaries/DictionaryService.h"
#include "tests/uikit/TouchTestUtil.h"

// A rule's wallet is chosen in the wallets window; the grid stores its key and shows its name.
TEST_F(Posts, DiscountsWindowChoosesAReferenceInItsDictionaryWindow)
{
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    CurrentSession().CurrentPermissions = 4294984265ull | (1ull << Rights::Dictionaries);
    TDictionaryService service;
    service.createWindows();
    auto *wallets = static_cast<TDictFrm *>(service.window(QStringLiteral("DictWalletsFrm")));
    ASSERT_TRUE(wallets);
    TDictDiscountsFrm d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (const char *f : {"CATEGORY_NAME", "TYPE_PRICE_NAME", "WALLET_NAME", "GRP_NAME"})
        EXPECT_TRUE(d.grTimeDiscounts->FindColumn(QLatin1String(f))->EditAttr & EditAttr::RefWindow) << f;
    EXPECT_EQ(d.grSumDiscounts->FindColumn(QStringLiteral("TYPE_PRICE_NAME"))->RefDescr.RefObjId, 13);
    ASSERT_TRUE(d.qrTimeDiscounts.Locate(QStringLiteral("ID"), 1));
    int col = -1;
    for (int i = 0; i < d.grTimeDiscounts->ColumnCount(); ++i)
        if (d.grTimeDiscounts->Column(i)->FieldName == QLatin1String("WALLET_NAME"))
            col = i;
    ASSERT_GE(col, 0);
    d.grTimeDiscounts->SetSelectedIndex(col);
    d.grTimeDiscounts->setFocus();
    QCoreApplication::processEvents();
    bool shown = false;
    WhenModal([&](QWidget *m) {
        shown = m == wallets;
        ASSERT_TRUE(wallets->DataSet()->Locate(QStringLiteral("ID"), 1));
        QTest::keyClick(wallets->Grid(), Qt::Key_Return);
    });
    QTest::keyClick(d.grTimeDiscounts, Qt::Key_F2);
    // The window may open and hand back its choice through queued calls; wait for the key in the row rather
    // than for a fixed time.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shown && d.qrTimeDiscounts.FieldByName(QStringLiteral("WALLET_ID"))->value().toInt() == 1;
        },
        5000));
    // The grid moves between rows only while it has the focus, which comes back once the window is active
    // again.
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    d.grTimeDiscounts->setFocus();
    QTest::keyClick(d.grTimeDiscounts, Qt::Key_Down); // leaving the row posts it
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select wallet_id from dict_time_discounts where id=1"))
                  ->value("wallet_id")
                  .toInt(),
              1);
}

// The workstation list is marked in the workstations window and stored as ids each followed by ";"; an empty
// list stays empty.
TEST_F(Posts, WorkstationListIsMarkedInTheWorkstationsWindow)
{
    Db::Exec(QStringLiteral("insert into dict_workstations (id, name, currency_id, wallet_id, type_price_id) "
                            "values (2, 'Бар', 1, 1, 3)"));
    TDictionaryService service;
    service.createWindows();
    auto *stations = static_cast<TDictFrm *>(service.window(QStringLiteral("DictWorkstationsFrm")));
    ASSERT_TRUE(stations);
    Db::Exec(QStringLiteral("update dict_posts set ws_list='' where id=3"));
    auto f = open(3, 4294984265ull);
    EXPECT_TRUE(f->edWSList->text().isEmpty());
    f->btSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select ws_list from dict_posts where id=3")).toString(), QString());

    f = open(3, 4294984265ull);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->edWSList->setFocus();
    QCoreApplication::processEvents();
    bool shown = false;
    WhenModal([&](QWidget *m) {
        shown = m == stations;
        stations->Grid()->MarkAll();
        QTest::keyClick(stations->Grid(), Qt::Key_Return);
    });
    QTest::keyClick(f->edWSList, Qt::Key_F2);
    // The window may open from a queued call; wait for it rather than for a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    EXPECT_TRUE(f->edWSList->text().contains(QStringLiteral("Бар"))) << f->edWSList->text().toStdString();
    f->btSaveClick();
    const QString list = scalar(QStringLiteral("select ws_list from dict_posts where id=3")).toString();
    EXPECT_TRUE(list == QStringLiteral("1;2;") || list == QStringLiteral("2;1;")) << list.toStdString();
    // Shown again by name and saved unchanged.
    f = open(3, 4294984265ull);
    f->btSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select ws_list from dict_posts where id=3")).toString(), list);
}

#include "uikit/eDbTree.h"
#include "uikit/eEdit.h"

// The report group is chosen in the report manager's tree (picker 777), here by keyboard, and shown by name.
TEST_F(Posts, ReportGroupIsChosenInTheReportsTree)
{
    TeFibDataSet reports;
    reports.setSelectSQL(QStringLiteral("select id, parentid, name from rep_items"));
    TeDbTree tree;
    tree.Id = 777;
    tree.DataSet = &reports;
    tree.FieldId = QStringLiteral("ID");
    tree.FieldParentId = QStringLiteral("PARENTID");
    tree.FieldName = QStringLiteral("NAME");
    tree.TableName = QStringLiteral("rep_items");
    auto f = open(3, 4294984265ull, 2);
    EXPECT_EQ(f->edReports->text(), QStringLiteral("Заказ"));
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->edReports->setFocus();
    QCoreApplication::processEvents();
    bool shown = false;
    WhenModal([&](QWidget *m) {
        auto *copy = m->findChild<TeDbTree *>();
        shown = copy != nullptr;
        if (!copy)
            return;
        copy->ExpandItem(QStringLiteral("4"));
        QTest::keyClick(copy, Qt::Key_Return);
    });
    QTest::keyClick(f->edReports, Qt::Key_F2);
    QTest::qWait(50);
    EXPECT_TRUE(shown);
    EXPECT_EQ(f->edReports->text(), QStringLiteral("Счет"));
    ASSERT_TRUE(f->btSaveClick());
    EXPECT_EQ(scalar(QStringLiteral("select rep_item_id from dict_posts where id=3")).toInt(), 4);
}
