// The dictionary windows built from their descriptors, on the demo venue: what their rows and statements
// write, who may edit them and how they serve as pickers.
#include "tests/dictionaries/DictTestSupport.h"

#include "dictionaries/DictDescriptors.h"
#include "dictionaries/DictionaryService.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbTree.h"

#include <QPushButton>

#include <memory>

namespace
{
struct DictFrameTest : DictFixture {
    std::unique_ptr<TDictFrm> open(const QString &name)
    {
        auto f = std::make_unique<TDictFrm>(DictDescriptor(name));
        f->show();
        settle();
        return f;
    }
    static void append(TDictFrm &f, const QString &name)
    {
        f.DataSet()->Append();
        f.DataSet()->FieldByName("NAME")->setValue(name);
    }
    static QStringList names(TDictFrm &f)
    {
        QStringList out;
        TeFibDataSet *ds = f.DataSet();
        const int col = ds->FieldByName("NAME")->Index();
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << ds->valueAt(r, col).toString();
        return out;
    }
};

// A new reason of reject is stored with use4hotel 0 whatever the row held; hotel reasons are not listed.
TEST_F(DictFrameTest, RejectReasonsAreNeverHotelOnes)
{
    t.exec("insert into dict_reject_types (id, name, use4hotel) values (50, 'Гостиничная', 1);"
           "insert into dict_reject_types (id, name, use4hotel) values (51, 'Ошибка официанта', 0);");
    auto f = open("DictRejectTypesFrm");
    EXPECT_TRUE(names(*f).contains("Ошибка официанта"));
    EXPECT_FALSE(names(*f).contains("Гостиничная"));
    append(*f, "Брак");
    f->DataSet()->FieldByName("USE4HOTEL")->setValue(1);
    f->DataSet()->Post();
    EXPECT_EQ(scalar("select use4hotel from dict_reject_types where name = 'Брак'").toInt(), 0);
}

// Organisations are written with attr_org 1 on insert and update; departments get their type and flag.
TEST_F(DictFrameTest, PartnerDictionariesWriteTheirFlags)
{
    auto orgs = open("DictPartnersFrm");
    append(*orgs, "ЧП Новое");
    orgs->DataSet()->Post();
    EXPECT_EQ(scalar("select attr_org from dict_partners where name = 'ЧП Новое'").toInt(), 1);
    t.exec("update dict_partners set attr_org = 0 where name = 'ЧП Новое';");
    EXPECT_EQ(scalar("select count(*) from dict_partners where name = 'ЧП Новое' and attr_org = 0").toInt(),
              1);

    auto deps = open("DictDepartmentsFrm");
    append(*deps, "Склад");
    deps->DataSet()->Post();
    EXPECT_EQ(scalar("select partner_type || ';' || attr_department from dict_partners where name = 'Склад'"
                     " and id >= 1000")
                  .toString()
                  .toStdString(),
              "1;1");
    deps->DataSet()->Edit();
    deps->DataSet()->FieldByName("NAME")->setValue("Склад 2");
    deps->DataSet()->Post();
    EXPECT_EQ(
        scalar("select count(*) from dict_partners where name = 'Склад 2' and attr_department = 1").toInt(),
        1);
}

// Price types take their ids from the currencies' sequence, so the two never share an id.
TEST_F(DictFrameTest, CurrencyAndPriceTypeNeverShareAnId)
{
    auto cur = open("DictCurrencyFrm");
    append(*cur, "EUR");
    cur->DataSet()->Post();
    auto types = open("DictTypePricesFrm");
    append(*types, "Банкетная");
    types->DataSet()->Post();
    const int c = scalar("select id from dict_currency where name = 'EUR'").toInt();
    const int p = scalar("select id from dict_types_prices where name = 'Банкетная'").toInt();
    EXPECT_GE(c, 100);
    EXPECT_EQ(p, c + 1);
    EXPECT_FALSE(types->Grid()->FindColumn("USE4HOTEL")->Visible);
}

// Without RightDictionaries the dictionaries that test it are read-only; the others stay editable.
TEST_F(DictFrameTest, ReadOnlyWithoutTheRight)
{
    const struct {
        const char *name;
        bool readOnlyWithout;
    } cases[] = {{"DictPartnersFrm", true},    {"DictDepartmentsFrm", true}, {"DictCurrencyFrm", true},
                 {"DictWalletsFrm", true},     {"DictBudgetItemsFrm", true}, {"DictTypePricesFrm", true},
                 {"DictRejectTypesFrm", true}, {"DictModifiersFrm", false},  {"DictHallsFrm", false},
                 {"DictRatesFrm", false},      {"DictTablesFrm", true},      {"DictAssortFrm", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CurrentPermissions = Rights::Bit(Rights::Admin);
        auto f = open(c.name);
        EXPECT_EQ(f->Grid()->ReadOnly, c.readOnlyWithout);
        f->close();
        CurrentPermissions = Rights::Bit(Rights::Dictionaries);
        f->show();
        settle();
        const bool pickerOnly = QString(c.name) == "DictTablesFrm" || QString(c.name) == "DictAssortFrm";
        EXPECT_EQ(f->Grid()->ReadOnly, pickerOnly);
    }
}

// btOk closes a picker with OK on a list with rows and does nothing on an empty one.
TEST_F(DictFrameTest, OkOnAnEmptyListDoesNothing)
{
    t.exec("delete from dict_budget_items;");
    auto f = open("DictBudgetItemsFrm");
    ASSERT_TRUE(f->DataSet()->IsEmpty());
    f->btOkClick();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Rejected);
    EXPECT_FALSE(f->btOk->isVisible()); // not a picker now
    append(*f, "Аренда");
    f->DataSet()->Post();
    f->btOkClick();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Accepted);
}

// The service creates the long-lived windows in their order; picker 13 reaches the price types and each
// id its own window.
TEST_F(DictFrameTest, ServiceCreatesTheWindowsAndPickersFindThem)
{
    TDictionaryService service;
    service.createWindows();
    const struct {
        int id;
        const char *window;
    } grids[] = {{13, "DictTypePricesFrm"}, {10, "DictCurrencyFrm"},    {3, "DictDepartmentsFrm"},
                 {14, "DictWalletsFrm"},    {18, "DictAssortFrm"},      {6, "DictHallsFrm"},
                 {15, "DictTablesFrm"},     {16, "DictBudgetItemsFrm"}, {9, "DictRejectTypesFrm"},
                 {19, "DictPartnersFrm"},   {11, "DictModifiersFrm"}};
    for (const auto &g : grids) {
        SCOPED_TRACE(g.id);
        TeDBGrid *grid = FindGridById(g.id);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->window(), service.window(g.window));
    }
    TeDbTree *categories = TeDbTree::FindTreeById(17);
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->window(), service.window("DictClientCategFrm"));

    service.showWindow("DictCurrencyFrm");
    settle();
    QWidget *w = service.window("DictCurrencyFrm");
    EXPECT_TRUE(w->isVisible());
    w->close();
    EXPECT_EQ(service.window("DictCurrencyFrm"), w); // hidden, not freed
}

// A new client category shows in the tree at once, before any client has it.
TEST_F(DictFrameTest, NewCategoryIsListedAtOnce)
{
    auto f = open("DictClientCategFrm");
    TeDbTree *tree = f->Tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(f->btOk->isVisible());
    const int before = tree->topLevelItemCount();
    tree->setCurrentItem(nullptr);
    tree->InsertItem(QString(), "VIP");
    EXPECT_EQ(scalar("select attr_client || ';' || attributes from dict_partners where name = 'VIP'")
                  .toString()
                  .toStdString(),
              "1;1");
    f->close();
    f->show();
    settle();
    EXPECT_EQ(tree->topLevelItemCount(), before + 1);
}
} // namespace

#include "dictionaries/PartnerCardFrm.h"

#include <QLineEdit>

namespace
{
// The organisation card: typing marks it changed, so leaving asks 1124 (Cancel stays, No drops, Yes saves);
// a new card is appended as an organisation.
TEST_F(DictFrameTest, OrganisationCardAsksBeforeDroppingEdits)
{
    auto orgs = open("DictPartnersFrm");
    ASSERT_TRUE(orgs->btCard->isVisible());
    ASSERT_TRUE(orgs->DataSet()->Locate("ID", 33));
    {
        TPartnerCardFrm card(orgs->DataSet());
        card.show();
        settle();
        EXPECT_EQ(card.edOkpo->text().toStdString(), "12345678");
        EXPECT_FALSE(card.isChanged());
        QTest::keyClicks(card.edAddress, "Kyiv 1");
        EXPECT_TRUE(card.isChanged());
        boxes.answer(QMessageBox::Cancel);
        card.close();
        EXPECT_TRUE(card.isVisible());
        boxes.answer(QMessageBox::Yes);
        card.btNewCardClick();
        EXPECT_TRUE(card.isNewCard());
        EXPECT_EQ(scalar("select address from dict_partners where id = 33").toString().toStdString(),
                  "Kyiv 1");
        QTest::keyClicks(card.edName, "Beta LLC");
        EXPECT_TRUE(card.SaveCard());
        EXPECT_EQ(scalar("select attr_org from dict_partners where name = 'Beta LLC'").toInt(), 1);
        QTest::keyClicks(card.edNotes, "x");
        boxes.answer(QMessageBox::No);
        card.close();
        EXPECT_FALSE(card.isVisible());
    }
    CurrentPermissions = 0;
    orgs->close();
    orgs->show();
    settle();
    EXPECT_FALSE(orgs->btCard->isVisible());
}
} // namespace

#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eEdit.h"

namespace
{
// A lookup naming picker 10 shows the currencies window in its choice state: btOk shows there, Enter takes
// the row, and the window is back to its own state afterwards.
TEST_F(DictFrameTest, LookupPicksInTheDictionaryWindow)
{
    TDictionaryService service;
    service.createWindows();
    auto *currencies = static_cast<TDictFrm *>(service.window("DictCurrencyFrm"));
    QWidget form;
    auto *ed = new TeEdit(&form);
    ed->setGeometry(10, 10, 200, 24);
    ed->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
    ed->Style = TeEdit::esEllipsis;
    ed->RefDescr.TableName = "DICT_CURRENCY";
    ed->RefDescr.KeyFields = "ID";
    ed->RefDescr.ResultField = "NAME";
    ed->RefDescr.RefObjId = 10;
    ed->Loaded();
    form.show();
    ed->setFocus();
    settle();
    bool okShown = false;
    WhenModal([&](QWidget *m) {
        EXPECT_EQ(m, currencies);
        okShown = currencies->btOk->isVisible();
        ASSERT_TRUE(currencies->DataSet()->Locate("NAME", "USD"));
        QTest::keyClick(currencies->Grid(), Qt::Key_Return);
    });
    QTest::keyClick(ed, Qt::Key_F2);
    EXPECT_TRUE(okShown);
    EXPECT_EQ(ed->RefDescr.KeyValue.toStdString(), "2");
    EXPECT_EQ(ed->text().toStdString(), "USD");
    EXPECT_FALSE(currencies->inChoice());
}
} // namespace
