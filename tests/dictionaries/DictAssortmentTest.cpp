#include "dictionaries/DictAssortment.h"
#include "core/Messages.h"
#include "dictionaries/DictAssortmentPanels.h"
#include "dictionaries/DictionaryService.h"
#include "dictionaries/GroupAttr.h"
#include "uikit/ReadCodeBar.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbTree.h"
#include "uikit/eGrFilter.h"
#include "uikit/eGridImport.h"
#include "uikit/eReports.h"
#include "uikit/eXlsReader.h"
#include "uikit/eXlsWriter.h"

#include "tests/dictionaries/DictTestSupport.h"
#include "tests/support/QtPrinters.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

TEST(AssortmentPrices, PortionLink)
{
    struct Case {
        const char *field;
        QVariant price, portion;
        double size;
        QVariant wantPrice, wantPortion;
    };
    const Case cases[] = {
        {"PRICE", 100.0, QVariant(), 0.5, 100.0, 50.0},
        {"PORTION_PRICE", 100.0, 80.0, 0.5, 160.0, 80.0},
        {"portion_sz", 30.0, 1.0, 2.0, 30.0, 60.0},
        {"PRICE", 100.0, 80.0, 0.0, 100.0, 80.0},           // no portion size: independent
        {"PORTION_PRICE", 100.0, 7.0, -1.0, 100.0, 7.0},    // nor a negative one
        {"NAME", 100.0, 80.0, 0.5, 100.0, 80.0},            // other columns change nothing
        {"PRICE", QVariant(), 80.0, 0.5, QVariant(), 80.0}, // an emptied price leaves the portion price
        // a row typed whole: the empty price follows the typed one, two typed prices stay
        {"ALL", 65.0, 0.0, 1.0, 65.0, 65.0},
        {"ALL", 65.0, QVariant(), 0.5, 65.0, 32.5},
        {"ALL", QVariant(), 40.0, 0.5, 80.0, 40.0},
        {"ALL", 100.0, 60.0, 0.5, 100.0, 60.0},
        {"ALL", 100.0, QVariant(), 0.0, 100.0, QVariant()},
    };
    for (const Case &c : cases) {
        const TItemPrices r = LinkPortionPrice(c.field, c.price, c.portion, c.size);
        EXPECT_EQ(r.price, c.wantPrice) << c.field << " " << c.size;
        EXPECT_EQ(r.portionPrice, c.wantPortion) << c.field << " " << c.size;
    }
}

TEST(AssortmentAttributes, MacroAndColumnNames)
{
    EXPECT_EQ(TAssortmentService::attributesMacro({}), "");
    EXPECT_EQ(
        TAssortmentService::attributesMacro({{7, "Цвет", 5}, {12, "Вес", 2}}),
        ", (select attr_value from dict_assort_attr where assort_id=a.id and attribute_id=7) as attr_7"
        ", (select attr_value from dict_assort_attr where assort_id=a.id and attribute_id=12) as attr_12");
    EXPECT_EQ(TAssortmentService::attributeIdOf("ATTR_12"), 12);
    EXPECT_EQ(TAssortmentService::attributeIdOf("attr_3"), 3);
    for (const char *other : {"PRICE", "ATTR_", "ATTR_x", "ATTR_-4", "ATTR_1;drop"})
        EXPECT_EQ(TAssortmentService::attributeIdOf(other), 0) << other;
}

struct AssortmentTest : DictFixture {
    TAssortmentService s;
    AssortmentTest() { s.initPriceKeys(3, 1); }
    int priceRows(int assortId)
    {
        return scalar("select count(*) from dict_price_list where assort_id = " + QString::number(assortId))
            .toInt();
    }
};

// A price on a past date inserts that date's row, twice leaves one row, and the lists see it only from
// that date on; the pending price is written once, for the item that posted, and a drop forgets it.
TEST_F(AssortmentTest, PriceRowsAndPendingPrice)
{
    ASSERT_EQ(s.typePriceId, 3);
    ASSERT_EQ(s.currencyId, 1);
    const int before = priceRows(101);
    s.priceDate = QDate(2025, 3, 1);
    s.writePrice(101, 90.1234567, 45.0000049);
    s.writePrice(101, 91, 45.5);
    EXPECT_EQ(priceRows(101), before + 1);
    auto p = s.currentPrice(101);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->price.toDouble(), 91);
    s.writePrice(101, 90.1234567, 45.0000049);
    p = s.currentPrice(101);
    EXPECT_DOUBLE_EQ(p->price.toDouble(), 90.12346);
    EXPECT_DOUBLE_EQ(p->portionPrice.toDouble(), 45.0);
    s.priceDate = QDate(2025, 2, 28);
    EXPECT_DOUBLE_EQ(s.currentPrice(101)->price.toDouble(), 85);
    s.priceDate = QDate(2023, 12, 31);
    EXPECT_FALSE(s.currentPrice(101));

    s.priceDate = QDate(2026, 1, 1);
    EXPECT_FALSE(s.writePendingPrice(102));
    s.rememberPrice(100.0, 50.0);
    s.dropPendingPrice(); // the edit was cancelled or its post failed
    EXPECT_FALSE(s.writePendingPrice(103));
    EXPECT_DOUBLE_EQ(s.currentPrice(103)->price.toDouble(), 150);
    s.rememberPrice(100.0, 50.0);
    EXPECT_TRUE(s.writePendingPrice(102));
    EXPECT_FALSE(s.writePendingPrice(103));
    EXPECT_DOUBLE_EQ(s.currentPrice(102)->price.toDouble(), 100);
    EXPECT_DOUBLE_EQ(s.currentPrice(103)->price.toDouble(), 150);
}

// An item deleted takes its price rows with it; another item's prices stay.
TEST_F(AssortmentTest, ADeletedItemTakesItsPricesWithIt)
{
    t.exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (150, 'Квас', 3, "
           "'шт', 1);\n"
           "commit;");
    s.priceDate = QDate(2025, 3, 1);
    s.writePrice(150, 30, 30);
    const int others = priceRows(101);
    ASSERT_EQ(priceRows(150), 1);
    t.exec("delete from dict_assortment where id = 150;\ncommit;");
    EXPECT_EQ(priceRows(150), 0);
    EXPECT_EQ(priceRows(101), others);
}

TEST_F(AssortmentTest, LeafGroupsAttributesAndBarcodes)
{
    EXPECT_FALSE(TAssortmentService::isLeafGroup(1));
    EXPECT_TRUE(TAssortmentService::isLeafGroup(2));
    EXPECT_FALSE(TAssortmentService::isLeafGroup(0));

    t.exec("insert into dict_attributes (id, name, attrib_type) values (7, 'Цвет', 5);"
           "insert into dict_attrib_values (attribute_id, attr_value) values (7, 'красный');"
           "insert into dict_attrib_values (attribute_id, attr_value) values (7, 'зелёный');");
    const auto attrs = TAssortmentService::attributes();
    ASSERT_EQ(attrs.size(), 1);
    EXPECT_EQ(attrs[0].column(), "ATTR_7");
    EXPECT_EQ(attrs[0].type, 5);
    EXPECT_EQ(TAssortmentService::attributeValues(7), QStringList({"красный", "зелёный"}));
    TAssortmentService::writeAttribute(7, 101, "красный");
    TAssortmentService::writeAttribute(7, 101, "O'Neil; --");
    EXPECT_EQ(scalar("select count(*) || attr_value from dict_assort_attr where assort_id = 101 group by "
                     "attr_value")
                  .toString(),
              "1O'Neil; --");
    EXPECT_EQ(scalar("select attr_7 from (select a.id" + TAssortmentService::attributesMacro(attrs) +
                     " from dict_assortment a) where id = 101")
                  .toString(),
              "O'Neil; --");

    TReadCodeBar reader;
    EXPECT_TRUE(reader.Decode("1' or '1'='1"));
    EXPECT_FALSE(reader.CodeExist);
    TAssortmentService::assignBarcode(102, " 4820000009999 ");
    reader.Decode("4820000009999");
    EXPECT_TRUE(reader.CodeExist);
    EXPECT_EQ(reader.CodeTov, 102);
}

struct AssortmentWindowTest : DictFixture {
    int savedTp = CurrentSession().TypePriceID, savedCur = CurrentSession().CurrencyID;
    AssortmentWindowTest()
    {
        CurrentSession().TypePriceID = 3;
        CurrentSession().CurrencyID = 1;
    }
    ~AssortmentWindowTest() override
    {
        CurrentSession().TypePriceID = savedTp;
        CurrentSession().CurrencyID = savedCur;
    }
    static QTreeWidgetItem *node(TeDbTree *tree, int id)
    {
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == QString::number(id) ||
                (*it)->text(1) == QString::number(id))
                return *it;
        return nullptr;
    }
};

// The service makes the window in its slot with pickers 4 and 23; the lists show the newest price of the
// window's keys; a group with sub-groups refuses items (1160); a price typed in the grid is written after
// the item posts, and a cancelled edit writes none.
TEST_F(AssortmentWindowTest, PickersPricesAndPendingPrice)
{
    t.exec("insert into dict_attributes (id, name, attrib_type) values (7, 'Цвет', 5);"
           "insert into dict_attrib_values (attribute_id, attr_value) values (7, 'красный');"
           "insert into dict_assort_attr (attribute_id, assort_id, attr_value) values (7, 101, 'зелёный');");
    TDictionaryService service;
    EXPECT_TRUE(service.provides("DictAssortmentFrm"));
    service.createWindows();
    auto *frm = qobject_cast<TDictAssortmentFrm *>(service.window("DictAssortmentFrm"));
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(TeDbTree::FindTreeById(4), frm->trGroups);
    EXPECT_EQ(FindGridById(23), frm->grDictAssort);
    frm->show();
    settle();
    ASSERT_TRUE(frm->qrAssortment->Locate("ID", 101));
    EXPECT_DOUBLE_EQ(frm->qrAssortment->FieldByName("PRICE")->value().toDouble(), 85);
    EXPECT_EQ(frm->qrAssortment->FieldByName("ATTR_7")->value().toString(), "зелёный");
    for (TeDBGrid *g : {frm->grDictAssort, frm->grAssortment}) {
        ASSERT_NE(g->FindColumn("ATTR_7"), nullptr);
        EXPECT_EQ(g->FindColumn("ATTR_7")->PickList, QStringList{"красный"});
    }

    frm->trGroups->ExpandItem("1");
    frm->trGroups->setCurrentItem(node(frm->trGroups, 1));
    settle();
    ASSERT_TRUE(frm->grDictAssort->OnBegEdit);
    EXPECT_FALSE(frm->grDictAssort->OnBegEdit(frm->grDictAssort, "NAME"));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1160));

    // a cancelled price edit leaves nothing pending for the next item
    TeFibDataSet *all = frm->qrAssortment;
    ASSERT_TRUE(all->Locate("ID", 102));
    all->Edit();
    all->FieldByName("PRICE")->setValue(999.0);
    bool modify = true;
    frm->grAssortment->OnEndEdit(frm->grAssortment, "PRICE", modify);
    all->Cancel();
    ASSERT_TRUE(all->Locate("ID", 103));
    all->Edit();
    all->FieldByName("NAME")->setValue("Салат 2");
    all->Post();
    EXPECT_EQ(scalar("select count(*) from dict_price_list where price = 999").toInt(), 0);

    // portion 0.5: a price of 100 gives 50 a portion, stored after the post
    ASSERT_TRUE(all->Locate("ID", 103));
    all->Edit();
    all->FieldByName("PORTION_SZ")->setValue(0.5);
    all->FieldByName("PRICE")->setValue(100.0);
    frm->grAssortment->OnEndEdit(frm->grAssortment, "PRICE", modify);
    EXPECT_DOUBLE_EQ(all->FieldByName("PORTION_PRICE")->value().toDouble(), 50);
    all->Post();
    EXPECT_EQ(scalar("select cast(price as integer) || ';' || cast(portion_price as integer) from "
                     "dict_price_list where assort_id = 103 and dat = "
                     "current_date and type_price_id = 3 and currency_id = 1")
                  .toString(),
              "100;50");
    ASSERT_TRUE(all->Locate("ID", 103));
    EXPECT_DOUBLE_EQ(all->FieldByName("PRICE")->value().toDouble(), 100);

    // a known barcode jumps to its item; a new one asks 1138 and Yes stores it for the current item
    frm->pc1->setCurrentIndex(0);
    EXPECT_TRUE(service.AssortmentBarcodeHandle("4820000000011"));
    EXPECT_EQ(frm->pc1->currentIndex(), 1);
    EXPECT_EQ(all->FieldByName("ID")->value().toInt(), 111);
    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(service.AssortmentBarcodeHandle("2000000000001"));
    EXPECT_TRUE(boxes.lastText().startsWith("Присвоить шрих-код товару"));
    EXPECT_EQ(scalar("select assort_id from dict_articles where article = '2000000000001'").toInt(), 111);

    // a code two items share offers their names by name; the choice jumps, none does nothing
    TAssortmentService::assignBarcode(102, "4820000000011");
    QStringList offered;
    int answer = 1;
    TDictAssortmentFrm::ChooseItem = [&](const QStringList &names, QPoint) {
        offered = names;
        return answer;
    };
    EXPECT_TRUE(service.AssortmentBarcodeHandle("4820000000011"));
    EXPECT_EQ(offered, (QStringList{"Вареники с картофелем", "Кофе американо"}));
    EXPECT_EQ(all->FieldByName("ID")->value().toInt(), 102);
    answer = 0;
    const QString asked = boxes.lastText();
    EXPECT_FALSE(service.AssortmentBarcodeHandle("4820000000011"));
    EXPECT_EQ(boxes.lastText(), asked);
    TDictAssortmentFrm::ChooseItem = nullptr;
}

namespace
{
struct RecordingReports : ICalcCardReports {
    int known = 0; // the id of the report named "Калькуляционная карта"; 0: none
    QStringList calls;
    int ReportByName(const QString &name) override
    {
        calls << "ReportByName " + name;
        return known;
    }
    TfrxReport *Prepare(int repId) override
    {
        calls << "Prepare " + QString::number(repId);
        return reinterpret_cast<TfrxReport *>(this);
    }
    void InitParamByName(TfrxReport *, const QString &name, const QVariant &value) override
    {
        calls << name + "=" + value.toString();
    }
    bool MakeReport(TfrxReport *, int toDo, bool ask) override
    {
        calls << QString("MakeReport %1 %2").arg(toDo).arg(ask);
        return true;
    }
};
} // namespace

// Three marked items give "id;id;id;", none marked the current item, neither nothing; a missing report shows
// nothing.
TEST(CalcCards, ListAndReportCalls)
{
    EXPECT_EQ(CalcCards::assortList({101, 7, 35}, 12), "\"101;7;35;\"");
    EXPECT_EQ(CalcCards::assortList({}, 12), "\"12;\"");
    EXPECT_EQ(CalcCards::assortList({}, 0), "");

    RecordingReports none;
    EXPECT_FALSE(CalcCards::print(none, "grp_id", 2));
    EXPECT_EQ(none.calls, QStringList{"ReportByName Калькуляционная карта"});
    RecordingReports reports;
    reports.known = 41;
    EXPECT_FALSE(CalcCards::print(reports, "assort_list", CalcCards::assortList({}, 0)));
    EXPECT_TRUE(reports.calls.isEmpty());
    EXPECT_TRUE(CalcCards::print(reports, "assort_list", CalcCards::assortList({101, 7, 35}, 12)));
    EXPECT_EQ(reports.calls, (QStringList{"ReportByName Калькуляционная карта", "Prepare 41",
                                          "assort_list=\"101;7;35;\"", "MakeReport 1 1"}));
}

// The window's buttons: the chosen group's id, then the current item of the full list.
TEST_F(AssortmentWindowTest, CalcCardButtons)
{
    TDictAssortmentFrm frm;
    RecordingReports reports;
    reports.known = 41;
    frm.reports = &reports;
    frm.show();
    settle();
    frm.trGroups->setCurrentItem(node(frm.trGroups, 2));
    settle();
    EXPECT_TRUE(frm.btCalcByGroupClick());
    EXPECT_TRUE(reports.calls.contains("grp_id=2"));
    // the by-group list opened on another group's items (as a picker may): the tree follows the item
    frm.qrDictAssort->Close();
    frm.qrDictAssort->ParamByName("grp")->setValue(3);
    frm.qrDictAssort->Open();
    settle();
    EXPECT_EQ(frm.trGroups->GetIntId(), 3);
    EXPECT_EQ(frm.qrDictAssort->FieldByName("GRP_ID")->value().toInt(), 3);
    frm.pc1->setCurrentIndex(1);
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 101));
    EXPECT_TRUE(frm.btCalcByAssortClick());
    EXPECT_TRUE(reports.calls.contains("assort_list=\"101;\"")) << reports.calls.join(" | ").toStdString();
}

// The detail panel follows the current item and every row posted there belongs to it; the composition panel
// forces its keys, refuses lines until the item has a calculation and takes pasted lines into the current
// calculation as new rows.
TEST_F(AssortmentWindowTest, DetailAndCompositionPanels)
{
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.pc1->setCurrentIndex(1);
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 111));
    TAssortDetailPanel *h = frm.pnHistory;
    EXPECT_EQ(h->qrArticles->RecordCount(), 1); // the barcodes follow even while the panel is hidden
    EXPECT_FALSE(h->qrAssortPrices->Active());
    frm.btHistory->click();
    ASSERT_TRUE(h->qrAssortPrices->Active());
    EXPECT_EQ(h->qrAssortPrices->RecordCount(),
              scalar("select count(*) from dict_price_list where assort_id = 111").toInt());
    ASSERT_FALSE(h->qrAssortPrices->IsEmpty());
    const int priceId = h->qrAssortPrices->FieldByName("ID")->value().toInt();
    h->qrAssortPrices->Edit();
    h->qrAssortPrices->FieldByName("UNUSED")->setValue(1);
    h->qrAssortPrices->FieldByName("PRICE")->setValue(41.5);
    h->qrAssortPrices->Post();
    EXPECT_EQ(scalar("select unused || ';' || cast(price as numeric(9, 2)) from dict_price_list where id = " +
                     QString::number(priceId))
                  .toString(),
              "1;41.50");
    h->qrDictUnits->Append();
    h->qrDictUnits->FieldByName("NAME")->setValue("Ящик");
    h->qrDictUnits->FieldByName("KOEFF")->setValue(12);
    h->qrDictUnits->FieldByName("ASSORT_ID")->setValue(999);
    h->qrDictUnits->Post();
    EXPECT_EQ(scalar("select assort_id from dict_units where name = 'Ящик'").toInt(), 111);
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 101));
    EXPECT_EQ(h->qrDictUnits->RecordCount(), 0);
    EXPECT_EQ(h->qrArticles->RecordCount(), 0);

    frm.btCalc->click();
    TAssortCompositionPanel *c = frm.pnCalc;
    ASSERT_TRUE(c->qrHdCalc->Active());
    EXPECT_TRUE(c->qrHdCalc->IsEmpty());
    EXPECT_FALSE(c->grRcCalc->OnBegEdit(c->grRcCalc, "NORM")); // no calculation: no lines
    EXPECT_TRUE(c->grHdCalc->OnBegEdit(c->grHdCalc, "DAT"));
    auto addCalc = [&](const QDate &d) {
        c->qrHdCalc->Append();
        c->qrHdCalc->FieldByName("DAT")->setValue(d);
        c->qrHdCalc->FieldByName("ASSORT_ID")->setValue(999);
        c->qrHdCalc->Post();
        return c->currentCalc();
    };
    const int first = addCalc(QDate(2026, 1, 1));
    ASSERT_GT(first, 0);
    EXPECT_EQ(scalar("select assort_id from jrn_hd_calc where id = " + QString::number(first)).toInt(), 101);
    ASSERT_TRUE(c->qrRcCalc->Active());
    EXPECT_TRUE(c->grRcCalc->OnBegEdit(c->grRcCalc, "NORM"));
    c->qrRcCalc->Append();
    c->qrRcCalc->FieldByName("ASSORT_ID")->setValue(104);
    c->qrRcCalc->FieldByName("NORM")->setValue(0.05);
    c->qrRcCalc->FieldByName("DOC_ID")->setValue(first + 100);
    bool modify = true;
    c->grRcCalc->OnEndEdit(c->grRcCalc, "ASSORT_NAME", modify);
    EXPECT_EQ(c->qrRcCalc->FieldByName("UNIT_NAME")->value().toString(), "порц"); // the ingredient's unit
    c->qrRcCalc->Post();
    EXPECT_EQ(scalar("select doc_id from jrn_rc_calc where assort_id = 104").toInt(), first);
    c->qrSeasonNormDiff->Append();
    c->qrSeasonNormDiff->FieldByName("DATE_START")->setValue(QDate(2026, 6, 1));
    c->qrSeasonNormDiff->FieldByName("DIFF")->setValue(-10);
    c->qrSeasonNormDiff->Post();
    EXPECT_EQ(scalar("select ingr_id from dict_season_norm_diff").toInt(), 101);

    // a line copied from one calculation and pasted while another is current joins that one as a new row
    ASSERT_TRUE(c->qrRcCalc->Locate("ASSORT_ID", 104));
    const QString copied = "<grid name=\"grRcCalc\">\r\n" + c->grRcCalc->GetRowXml() + "</grid>";
    const int second = addCalc(QDate(2026, 3, 1));
    ASSERT_NE(second, first);
    EXPECT_TRUE(c->qrRcCalc->IsEmpty());
    EXPECT_EQ(c->grRcCalc->OnGetFixedClmValue(c->grRcCalc, "DOC_ID", first).toInt(), second);
    EXPECT_FALSE(c->grRcCalc->OnGetFixedClmValue(c->grRcCalc, "ID", 5).isValid());
    EXPECT_EQ(c->grRcCalc->OnGetFixedClmValue(c->grRcCalc, "NORM", 0.05), QVariant(0.05));
    EXPECT_TRUE(c->grRcCalc->PasteRowsXml(copied));
    EXPECT_EQ(
        scalar("select list(doc_id, ';') from (select doc_id from jrn_rc_calc order by doc_id)").toString(),
        QString::number(first) + ";" + QString::number(second));

    // another item shows its own (no) calculations, and refuses lines again
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 102));
    EXPECT_TRUE(c->qrHdCalc->IsEmpty());
    EXPECT_TRUE(c->qrRcCalc->IsEmpty());
    EXPECT_FALSE(c->grRcCalc->OnBegEdit(c->grRcCalc, "NORM"));

    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 101));
    frm.resize(1100, 820);
    settle();
    const QImage shot = frm.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR"); !out.isEmpty())
        shot.save(out + "/assortment.png");
}

namespace
{
// The program's report manager, exporting the card to a text file in place of the preview.
struct TextCalcCards : ICalcCardReports {
    TReportsFrm manager;
    QString file;
    int ReportByName(const QString &name) override { return manager.ReportByName(name); }
    TfrxReport *Prepare(int repId) override { return manager.Prepare(nullptr, repId); }
    void InitParamByName(TfrxReport *rep, const QString &name, const QVariant &value) override
    {
        manager.InitParamByName(rep, name, value);
    }
    bool MakeReport(TfrxReport *rep, int, bool) override
    {
        manager.FileName = file;
        return manager.MakeReport(rep, 3, false);
    }
    QString print(const QString &param, const QVariant &value)
    {
        QFile::remove(file);
        if (!CalcCards::print(*this, param, value))
            return "-";
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};
} // namespace

// The demo venue's calculation card prints the cards of a group or of a list of items with their lines.
TEST_F(AssortmentWindowTest, CalcCardTemplate)
{
    t.exec("insert into jrn_hd_calc (id, dat, assort_id) values (1, '2026-01-01', 101);"
           "insert into jrn_rc_calc (doc_id, assort_id, norm) values (1, 104, 0.05);"
           "insert into jrn_hd_calc (id, dat, assort_id) values (2, '2026-01-01', 111);"
           "insert into jrn_rc_calc (doc_id, assort_id, norm) values (2, 113, 0.2);");
    QTemporaryDir dir;
    TextCalcCards cards;
    cards.file = dir.filePath("cards.txt");
    const QString group = cards.print("grp_id", 2);
    EXPECT_TRUE(group.contains("Борщ") && group.contains("Сметана") && group.contains("0,050"))
        << group.toStdString();
    EXPECT_FALSE(group.contains("Кофе американо"));
    const QString list = cards.print("assort_list", CalcCards::assortList({111}, 0));
    EXPECT_TRUE(list.contains("Кофе американо") && list.contains("Чай черный")) << list.toStdString();
    EXPECT_FALSE(list.contains("Борщ"));
}

// The full list's filter through its dialog: a price above 50 (a column computed by a sub-select), then the
// group as well, then cancelled; each statement is built from the grid's own columns and from scratch, and
// closing the dialog with Escape ends nothing.
TEST_F(AssortmentWindowTest, FilterOnPriceThenGroupThenCancel)
{
    TDictAssortmentFrm frm;
    TGrFilterFrm *dlg = nullptr;
    TGrFilterFrm::ExecHook = [&dlg](TGrFilterFrm *f) {
        dlg = f;
        f->show();
    };
    frm.show();
    settle();
    frm.pc1->setCurrentIndex(1);
    settle();
    TeDBGrid *grid = frm.grAssortment;
    const int all = frm.qrAssortment->RecordCount();
    auto ids = [&] {
        QList<int> v;
        for (int r = 0; r < grid->DataSet()->rowCount(); ++r)
            v << grid->DataSet()->value(r, grid->DataSet()->fieldIndex("ID")).toInt();
        std::sort(v.begin(), v.end());
        return v;
    };
    TeDBGrid::PopupExecHook = [](QMenu *menu, const QPoint &) {
        for (QAction *a : menu->actions())
            if (a->text().remove('&') == "Фильтр")
                a->menu()->actions().value(0)->trigger(); // "Отфильтровать данные"
    };
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    TeDBGrid::PopupExecHook = nullptr;
    ASSERT_NE(dlg, nullptr);
    auto set = [&](const char *field, const QString &op, const QString &value, bool use) {
        const int r = dlg->FindRow(field);
        ASSERT_GE(r, 0) << field;
        dlg->SetCell(r, TGrFilterFrm::ClmOper, op);
        dlg->SetCell(r, TGrFilterFrm::ClmValue, value);
        QCheckBox *box = dlg->RowData(r).use;
        if (box->isChecked() != use)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        ASSERT_EQ(box->isChecked(), use);
    };
    set("PRICE", ">", "50", true);
    QTest::mouseClick(dlg->btOk, Qt::LeftButton);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(ids(), (QList<int>{101, 102, 103, 112, 121, 122}));

    set("GRP_NAME", "=", "Горячие блюда", true);
    QTest::mouseClick(dlg->btOk, Qt::LeftButton);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(ids(), (QList<int>{101, 102, 103}));
    if (const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR"); !dir.isEmpty()) {
        frm.grab().save(QDir(dir).filePath("assortment-filtered.png"));
        dlg->grab().save(QDir(dir).filePath("grid-filter.png"));
    }
    set("PRICE", ">", "50", false);
    QTest::mouseClick(dlg->btOk, Qt::LeftButton);
    EXPECT_EQ(ids(), (QList<int>{101, 102, 103, 104}));
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();

    QTest::mouseClick(dlg->btCancel, Qt::LeftButton);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(frm.qrAssortment->RecordCount(), all);
    QPointer<TGrFilterFrm> guard = dlg;
    QTest::keyClick(dlg, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_EQ(frm.qrAssortment->RecordCount(), all);
    TGrFilterFrm::ExecHook = nullptr;
}

// An item posted in a group no workstation sells gets a hint where to link the group, once per group; a
// linked group's item none.
TEST_F(AssortmentWindowTest, ItemOfAGroupOnNoWorkstationGetsAHint)
{
    t.exec("insert into dict_groups (id, name, parent_id, attributes, tax_group) values (7, 'Десерты', 1, 0, 'А');");
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    auto post = [&](int grp, const char *name) {
        frm.qrAssortment->Append();
        frm.qrAssortment->FieldByName("NAME")->setValue(QString::fromUtf8(name));
        frm.qrAssortment->FieldByName("GRP_ID")->setValue(grp);
        frm.qrAssortment->FieldByName("UNIT_NAME")->setValue("шт");
        frm.qrAssortment->Post();
    };
    // Posted without a price, each item is also named as missing from the menu; only the hints count here.
    const auto hints = [&] {
        QStringList out;
        for (const auto &b : boxes.shown())
            if (!b.text.contains(QStringLiteral("не будет в меню днем")))
                out << b.text;
        return out;
    };
    post(2, "Солянка");
    EXPECT_TRUE(hints().isEmpty()) << hints().join(" | ").toStdString();
    EXPECT_EQ(boxes.lastText().toStdString(), "«Солянка» не будет в меню днем: нет цены «Основная».");
    post(7, "Штрудель");
    ASSERT_EQ(hints().size(), 1);
    EXPECT_TRUE(hints().last().contains("Десерты")) << hints().last().toStdString();
    EXPECT_TRUE(hints().last().contains("Настройка групп"));
    post(7, "Чизкейк");
    EXPECT_EQ(hints().size(), 1);
}

// "Заполнить группы" links a new group with no departments: the assortment names it under the tree until it
// has a print department (or a write-off one, which then gets the tickets); a group with sub-groups, which
// holds no items, is never named.
TEST_F(AssortmentWindowTest, GroupsWhoseOrdersReachNoPrinterAreNamed)
{
    t.exec("insert into dict_groups (id, name, parent_id, attributes, tax_group) values (7, 'Десерты', 1, 0, "
           "'А');\n"
           "insert into dict_ws_groups (id, ws_id, grp_id) values (50, 1, 7);\n"
           // the group of cash operations, linked by an earlier fill, prints nothing and is never named
           "insert into dict_ws_groups (id, ws_id, grp_id) values (51, 1, 50);");
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    EXPECT_TRUE(frm.lbNoPrint->isVisible());
    EXPECT_TRUE(frm.lbNoPrint->text().contains("«Десерты» (Касса 1)")) << frm.lbNoPrint->text().toStdString();
    EXPECT_FALSE(frm.lbNoPrint->text().contains("Меню"));
    EXPECT_FALSE(frm.lbNoPrint->text().contains("Кассовые операции")) << frm.lbNoPrint->text().toStdString();
    t.exec("update dict_ws_groups set department_id = 10 where id = 50;");
    frm.hide();
    frm.show();
    settle();
    EXPECT_FALSE(frm.lbNoPrint->isVisible()) << frm.lbNoPrint->text().toStdString();
}

// Every group's items reach the fiscal receipt: a new group starts with the venue's tax group; an item of
// a group without one (made before, or imported) asks to give it the venue's, once; partners' groups,
// whose goods are printed on a slip of their own, are left as they are.
TEST_F(AssortmentWindowTest, GroupsGetTheVenuesTaxGroup)
{
    t.exec("insert into dict_partners (id, name) values (900, 'Кондитер');\n"
           "insert into dict_groups (id, name, parent_id, attributes, tax_group) values (8, 'Выпечка', 1, 0, "
           "'');\n"
           "insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
           "values (9, 'Торты партнера', 1, 0, '', 900);\n"
           "insert into dict_ws_groups (ws_id, grp_id) values (1, 8);\n"
           "insert into dict_ws_groups (ws_id, grp_id) values (1, 9);");
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.qrDictGroups->Append();
    frm.qrDictGroups->FieldByName("NAME")->setValue("Десерты");
    frm.qrDictGroups->FieldByName("PARENT_ID")->setValue(1);
    frm.qrDictGroups->Post();
    EXPECT_EQ(scalar("select tax_group from dict_groups where name = 'Десерты'").toString(), "А");

    auto post = [&](int grp, const char *name) {
        frm.qrAssortment->Append();
        frm.qrAssortment->FieldByName("NAME")->setValue(QString::fromUtf8(name));
        frm.qrAssortment->FieldByName("GRP_ID")->setValue(grp);
        frm.qrAssortment->FieldByName("UNIT_NAME")->setValue("шт");
        frm.qrAssortment->Post();
    };
    // Posted without a price, each item is also named as missing from the menu; only the questions count.
    const auto asked = [&] {
        QStringList out;
        for (const auto &b : boxes.shown())
            if (!b.text.contains(QStringLiteral("не будет в меню днем")))
                out << b.text;
        return out;
    };
    post(9, "Наполеон");
    EXPECT_TRUE(asked().isEmpty()) << asked().join(" | ").toStdString();
    boxes.answer(QMessageBox::Yes);
    post(8, "Круассан");
    ASSERT_EQ(asked().size(), 1);
    EXPECT_TRUE(asked().last().contains("\"Выпечка\" не указана налоговая группа"))
        << asked().last().toStdString();
    EXPECT_TRUE(asked().last().contains("Указать налоговую группу \"А\"?"));
    EXPECT_EQ(scalar("select tax_group from dict_groups where id = 8").toString(), "А");
    // The group parameters window shows the tax group just set.
    frm.trGroups->ExpandItem("1");
    frm.trGroups->setCurrentItem(node(frm.trGroups, 8));
    settle();
    TGroupAttrFrm *shown = nullptr;
    QString tax;
    TDictAssortmentFrm::ExecHook = [&](QDialog *d) {
        shown = qobject_cast<TGroupAttrFrm *>(d);
        if (shown) {
            shown->ShowGroupAttributes();
            tax = shown->edTaxGroup->text();
        }
        return 0;
    };
    frm.btGrpParamsClick();
    TDictAssortmentFrm::ExecHook = nullptr;
    ASSERT_TRUE(shown);
    EXPECT_EQ(tax, "А");
}

// An item typed whole in the record card with a price and a portion size gets the portion price the
// order screen's buttons show, not 0.
TEST_F(AssortmentWindowTest, RecordCardPriceGivesThePortionPrice)
{
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.pc1->setCurrentIndex(0);
    frm.trGroups->ExpandItem("1");
    frm.trGroups->setCurrentItem(node(frm.trGroups, 2));
    settle();
    TeDBGrid *grid = frm.grDictAssort;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->FindColumn("NAME")->eEditor->setText("Чизкейк");
        grid->FindColumn("UNIT_NAME")->eEditor->setText("шт");
        grid->FindColumn("PRICE")->eEditor->setText("65");
        grid->FindColumn("PORTION_SZ")->eEditor->setText("1");
        card->ClickOk();
    };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(scalar("select cast(p.price as integer) || ';' || cast(p.portion_price as integer) from "
                     "dict_price_list p join dict_assortment a on a.id = p.assort_id where a.name = 'Чизкейк'")
                  .toString(),
              "65;65");
}

// An item's row and its price go in together: a price the database refuses leaves no new item and no
// changed name, says why and keeps the card open; a corrected price then writes the item with it.
TEST_F(AssortmentWindowTest, RefusedPriceLeavesTheItemRowUnwritten)
{
    t.exec(QStringLiteral("create exception e_bad_price 'цена не принята';\nset term ^ ;\n"
                          "create trigger t_bad_price for dict_price_list before insert or update as begin "
                          "if (new.price >= 1000) then exception e_bad_price; end^\nset term ; ^\n"));
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.pc1->setCurrentIndex(0);
    frm.trGroups->ExpandItem("1");
    frm.trGroups->setCurrentItem(node(frm.trGroups, 2));
    settle();
    TeDBGrid *grid = frm.grDictAssort;
    const auto items = [&](const char *name) {
        return scalar(QStringLiteral("select count(*) from dict_assortment where name = '%1'")
                          .arg(QString::fromUtf8(name)))
            .toInt();
    };

    // a new item typed in the record card
    bool refusedShown = false, rowLeft = true;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->FindColumn("NAME")->eEditor->setText("Штрудель");
        grid->FindColumn("UNIT_NAME")->eEditor->setText("шт");
        grid->FindColumn("PRICE")->eEditor->setText("5000");
        card->ClickOk();
        refusedShown = !boxes.shown().empty() && boxes.lastText().contains("цена не принята");
        rowLeft = items("Штрудель") > 0;
        boxes.clear();
        grid->FindColumn("PRICE")->eEditor->setText("70");
        card->ClickOk();
    };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_TRUE(refusedShown) << boxes.lastText().toStdString();
    EXPECT_FALSE(rowLeft);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(scalar("select cast(p.price as integer) from dict_price_list p join dict_assortment a on "
                     "a.id = p.assort_id where a.name = 'Штрудель'")
                  .toInt(),
              70);
    EXPECT_EQ(items("Штрудель"), 1);

    // an existing item's name and price changed in the card: the refused price keeps the old name too
    ASSERT_TRUE(frm.qrDictAssort->Locate("NAME", "Штрудель"));
    const int id = frm.qrDictAssort->FieldByName("ID")->value().toInt();
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->FindColumn("NAME")->eEditor->setText("Штрудель венский");
        grid->FindColumn("PRICE")->eEditor->setText("7000");
        card->ClickOk();
        card->ClickCancel();
    };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_TRUE(boxes.lastText().contains("цена не принята")) << boxes.lastText().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select name from dict_assortment where id = %1").arg(id)).toString(),
              "Штрудель");
    EXPECT_EQ(scalar(QStringLiteral("select cast(max(price) as integer) from dict_price_list where assort_id = %1")
                         .arg(id))
                  .toInt(),
              70);
    ASSERT_TRUE(frm.qrDictAssort->Locate("ID", id));
    EXPECT_EQ(frm.qrDictAssort->FieldByName("NAME")->value().toString(), "Штрудель");
    EXPECT_EQ(frm.qrDictAssort->State(), TeFibDataSet::dsBrowse);
}

// An item every tap on which the till would refuse (a portion of 0,25 in a group sold in whole quantities) is
// not saved: the record card says why and stays open; a whole portion saves it.
TEST_F(AssortmentWindowTest, AFractionalPortionInAWholeQuantityGroupIsRefusedAtSave)
{
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.pc1->setCurrentIndex(0);
    frm.trGroups->ExpandItem("1");
    frm.trGroups->setCurrentItem(node(frm.trGroups, 3)); // "Напитки": sold in whole quantities
    settle();
    TeDBGrid *grid = frm.grDictAssort;
    QString refusal;
    bool storedRefused = true;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->FindColumn("NAME")->eEditor->setText("Пиво разливное");
        grid->FindColumn("UNIT_NAME")->eEditor->setText("л");
        grid->FindColumn("PRICE")->eEditor->setText("100");
        grid->FindColumn("PORTION_SZ")->eEditor->setText("0,25");
        card->ClickOk();
        refusal = boxes.lastText();
        storedRefused =
            scalar("select count(*) from dict_assortment where name = 'Пиво разливное'").toInt() > 0;
        boxes.clear();
        grid->FindColumn("PORTION_SZ")->eEditor->setText("1");
        card->ClickOk();
    };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(
        refusal.toStdString(),
        "Товар «Пиво разливное» нельзя будет продать: группа «Напитки» продается целым количеством, а "
        "каждое нажатие на товар заказывает размер порции 0,25. Укажите целый размер порции или снимите у "
        "группы «Продажа целым количеством».");
    EXPECT_FALSE(storedRefused);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(scalar("select portion_sz from dict_assortment where name = 'Пиво разливное'").toDouble(), 1.0);

    // A stored item's portion typed over in its cell: refused the same way, the item keeps its portion.
    ASSERT_TRUE(frm.qrDictAssort->Locate("ID", 112));
    grid->SetSelectedIndex(grid->IndexOf(grid->FindColumn("PORTION_SZ")));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    TeEdit *ed = grid->FindColumn("PORTION_SZ")->eEditor;
    ASSERT_TRUE(ed->isVisible());
    ed->selectAll();
    QTest::keyClicks(ed, "0,5");
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_TRUE(boxes.lastText().startsWith("Товар «Капучино» нельзя будет продать"))
        << boxes.lastText().toStdString();
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_EQ(scalar("select portion_sz from dict_assortment where id = 112").toDouble(), 1.0);
}

// Items given prices while the window shows the evening price type have none of the tills' own price type:
// a paste names them in one note, a save at once; a price below zero (a deposit given back) is a price.
TEST_F(AssortmentWindowTest, ItemsWithoutTheTillsPriceAreNamedAndANegativePriceIsAPrice)
{
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.edTypePrice->RefDescr.KeyValue = "4"; // "Вечерняя"
    frm.edTypePrice->Refresh();
    emit frm.edTypePrice->editingFinished();
    const QString group = scalar("select name from dict_groups where id=5").toString().trimmed();
    auto row = [&](const char *name, const char *price) {
        return QStringLiteral("<row>\r\n<col name=\"NAME\" value=\"%1\"></col>\r\n"
                              "<col name=\"GRP_NAME\" value=\"%2\"></col>\r\n"
                              "<col name=\"UNIT_NAME\" value=\"-\"></col>\r\n"
                              "<col name=\"PRICE\" value=\"%3\"></col>\r\n</row>\r\n")
            .arg(QString::fromUtf8(name), group, QString::fromUtf8(price));
    };
    QApplication::clipboard()->setText("<grid name=\"" + frm.grAssortment->objectName() + "\">\r\n" +
                                       row("Возврат залога", "-1,00") + row("Залог", "1") + "</grid>");
    frm.pc1->setCurrentWidget(frm.grAssortment);
    frm.grAssortment->setFocus();
    QTest::keyClick(frm.grAssortment, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(scalar("select cast(p.price as numeric(18,2)) || ';' || p.type_price_id from dict_price_list p "
                     "join dict_assortment a on a.id=p.assort_id where a.name='Возврат залога'")
                  .toString(),
              "-1.00;4");
    ASSERT_EQ(boxes.shown().size(), 1u) << boxes.lastText().toStdString();
    EXPECT_EQ(boxes.lastText().toStdString(), "Проверьте цены:\n"
                                              "- «Возврат залога» не будет в меню днем: нет цены «Основная»\n"
                                              "- «Залог» не будет в меню днем: нет цены «Основная»");

    // An item saved in the record card with only the evening price: named at once.
    boxes.clear();
    TeDBGrid *grid = frm.grAssortment;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->FindColumn("NAME")->eEditor->setText("Глинтвейн");
        grid->FindColumn("GRP_NAME")->eEditor->RefDescr.KeyValue = "4";
        grid->FindColumn("GRP_NAME")->eEditor->setText("Бар");
        grid->FindColumn("UNIT_NAME")->eEditor->setText("шт");
        grid->FindColumn("PRICE")->eEditor->setText("90");
        card->ClickOk();
    };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(boxes.lastText().toStdString(), "«Глинтвейн» не будет в меню днем: нет цены «Основная».");
    // An item that has the tills' price: nothing said.
    boxes.clear();
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 101));
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->FindColumn("PRICE")->eEditor->setText("99");
        card->ClickOk();
    };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
}

// Items pasted into the full list: one with an article another item holds and one with no price are
// refused, each named by its row; the good one is added with its price and portion price on the window's
// date, price type and currency.
TEST_F(AssortmentWindowTest, PasteRefusesADuplicateArticleAndAnItemWithoutPrice)
{
    t.exec("update dict_assortment set article='A-101' where id=101;");
    const QString group = scalar("select name from dict_groups where id=2").toString().trimmed();
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.edDat->setDate(QDate(2026, 3, 1));
    auto row = [&](const char *name, const char *article, const char *price, const char *portion = "") {
        return QStringLiteral("<row>\r\n<col name=\"NAME\" value=\"%1\"></col>\r\n"
                              "<col name=\"GRP_NAME\" value=\"%2\"></col>\r\n"
                              "<col name=\"UNIT_NAME\" value=\"шт\"></col>\r\n"
                              "<col name=\"ARTICLE\" value=\"%3\"></col>\r\n"
                              "<col name=\"PRICE\" value=\"%4\"></col>\r\n"
                              "<col name=\"PORTION_PRICE\" value=\"%5\"></col>\r\n</row>\r\n")
            .arg(QString::fromUtf8(name), group, QString::fromUtf8(article), QString::fromUtf8(price),
                 QString::fromUtf8(portion));
    };
    QApplication::clipboard()->setText("<grid name=\"" + frm.grAssortment->objectName() + "\">\r\n" +
                                       row("Морс", "A-101", "20") + row("Квас", "K-2", "") +
                                       row("Компот", "K-1", "15", "8") + "</grid>");
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::Yes);
    frm.pc1->setCurrentWidget(frm.grAssortment);
    frm.grAssortment->setFocus();
    QTest::keyClick(frm.grAssortment, Qt::Key_V, Qt::ControlModifier);
    settle();
    QStringList texts;
    for (const auto &b : boxes.shown())
        texts << b.text;
    ASSERT_GE(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Строка 1: артикул \"A-101\" уже есть у товара")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith("Строка 2: у товара \"Квас\" нет цены")) << texts[1].toStdString();
    EXPECT_EQ(scalar("select count(*) from dict_assortment where name in ('Морс', 'Квас')").toInt(), 0);
    EXPECT_EQ(scalar("select cast(p.price as numeric(18,2)) || ';' || cast(p.portion_price as numeric(18,2)) "
                     "|| ';' || p.dat || ';' || p.type_price_id || ';' || p.currency_id from dict_price_list p "
                     "join dict_assortment a on a.id=p.assort_id where a.name='Компот'")
                  .toString(),
              "15.00;8.00;2026-03-01;3;1");
}

// A workbook imported into the full list through a column mapping, in one batch: a new item arrives with
// its price on the window's date, price type and currency (the portion price following the portion size as
// an edit of the price would) and its attribute, a row with an article another item holds and a new item
// without a price are marked with their reason and row and add nothing, and the rows around them stay.
TEST_F(AssortmentWindowTest, ImportAddsItemsWithTheirPricesAndRefusesDuplicatesAndUnpricedItems)
{
    t.exec("update dict_assortment set article='A-101' where id=101;"
           "insert into dict_attributes (id, name, attrib_type) values (7, 'Цвет', 1);");
    const QString group = scalar("select name from dict_groups where id=2").toString().trimmed();
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.edDat->setDate(QDate(2026, 3, 1));
    QTemporaryDir dir;
    const QString file = dir.filePath("items.xlsx");
    {
        TXlsxWriter w(file);
        const int s = w.addSheet("Items");
        const char *rows[5][6] = {{"Название", "Группа", "Артикул", "Цена", "Порция", "Цвет"},
                                  {"Морс", "", "A-101", "20", "", "синий"},
                                  {"Квас", "", "K-2", "", "", "синий"},
                                  {"Компот", "", "K-1", "15", "0.5", "красный"},
                                  {"Кисель", "", "K-3", "12,5", "", ""}};
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 6; ++c)
                w.text(s, r, c, c == 1 && r > 0 ? group : QString::fromUtf8(rows[r][c]));
        ASSERT_TRUE(w.close());
    }
    TGridImport imp(frm.grAssortment, ReadWorkbook(file),
                    {{"NAME", "A", "", 0},
                     {"GRP_NAME", "B", "", 0},
                     {"ARTICLE", "C", "", 0},
                     {"PRICE", "D", "", 0},
                     {"PORTION_SZ", "E", "", 0},
                     {"ATTR_7", "F", "", 0},
                     {"UNIT_NAME", "", "шт", 0}});
    imp.CommitAfter = 10;
    imp.Check();
    imp.Run();
    EXPECT_TRUE(imp.RowError(0, 1).startsWith("Строка 2: артикул \"A-101\" уже есть у товара"))
        << imp.RowError(0, 1).toStdString();
    EXPECT_TRUE(imp.RowError(0, 2).startsWith("Строка 3: у товара \"Квас\" нет цены"))
        << imp.RowError(0, 2).toStdString();
    EXPECT_EQ(imp.Loaded(), 2);
    EXPECT_EQ(scalar("select count(*) from dict_assortment where name in ('Морс', 'Квас')").toInt(), 0);
    EXPECT_EQ(
        scalar("select count(*) from dict_price_list p where not exists(select 1 from dict_assortment a "
               "where a.id=p.assort_id)")
            .toInt(),
        0);
    EXPECT_EQ(
        scalar("select cast(p.price as numeric(18,2)) || ';' || cast(p.portion_price as numeric(18,2)) "
               "|| ';' || p.dat || ';' || p.type_price_id || ';' || p.currency_id from dict_price_list p "
               "join dict_assortment a on a.id=p.assort_id where a.name='Компот'")
            .toString(),
        "15.00;7.50;2026-03-01;3;1");
    EXPECT_EQ(scalar("select list(v.attr_value) from dict_assort_attr v join dict_assortment a on "
                     "a.id=v.assort_id where a.name='Компот'")
                  .toString(),
              "красный");
    EXPECT_EQ(scalar("select count(*) from dict_assort_attr where attr_value='синий'").toInt(), 0);
    // the window shows the new items at their prices
    ASSERT_TRUE(frm.qrAssortment->Locate("NAME", QStringLiteral("Кисель")));
    EXPECT_DOUBLE_EQ(frm.qrAssortment->FieldByName("PRICE")->value().toDouble(), 12.5);
}

// The full list exported for data exchange carries the items' keys and prices; read back with some prices
// changed, an item whose price changed gets a price row of the window's date, the unchanged ones add none,
// an emptied price leaves the item its own, and a price that is not a number refuses its row whole (the
// item's new name is not stored either).
TEST_F(AssortmentWindowTest, ExchangeRoundTripUpdatesPricesOfExistingItems)
{
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.edDat->setDate(QDate(2026, 3, 1));
    QTemporaryDir dir;
    const QString file = dir.filePath("items.xlsx");
    QString error;
    ASSERT_TRUE(frm.grAssortment->ExportExchange(file, false, &error)) << error.toStdString();
    TWorkbook wb = ReadWorkbook(file);
    ASSERT_FALSE(wb.sheets.empty());
    auto &rows = wb.sheets[0].rows;
    auto column = [&](const char *field) {
        for (size_t c = 0; c < rows[0].size(); ++c)
            if (rows[0][c].toString().endsWith(QStringLiteral("#") + field))
                return c;
        ADD_FAILURE() << field;
        return size_t(0);
    };
    const size_t id = column("ID"), name = column("NAME"), price = column("PRICE"),
                 portion = column("PORTION_PRICE");
    auto set = [&](int item, size_t c, const QVariant &v) {
        for (auto &row : rows)
            if (row.size() > id && row[id].toString() == QString::number(item)) {
                row.resize(std::max(row.size(), c + 1));
                row[c] = v;
                return;
            }
        ADD_FAILURE() << item;
    };
    set(101, price, 95.0);
    set(102, name, QStringLiteral("Вареники"));
    set(102, price, QVariant());
    set(103, name, QStringLiteral("Котлета"));
    set(103, price, QStringLiteral("abc"));
    set(104, price, 10.0);
    set(104, portion, 4.0);
    const int before = scalar("select count(*) from dict_price_list").toInt();
    TGridImport imp(frm.grAssortment, std::move(wb));
    imp.Check();
    imp.Run();
    EXPECT_EQ(imp.Failed(), 1);
    EXPECT_EQ(scalar("select name from dict_assortment where id=103").toString(), "Котлета по-киевски");
    EXPECT_EQ(scalar("select name from dict_assortment where id=102").toString(), "Вареники");
    EXPECT_EQ(scalar("select count(*) from dict_price_list").toInt(), before + 2);
    auto priceOf = [&](int item) {
        return scalar(
                   "select cast(price as numeric(18,2)) || ';' || cast(portion_price as numeric(18,2)) from "
                   "dict_price_list where assort_id=" +
                   QString::number(item) + " and dat='2026-03-01' and type_price_id=3 and currency_id=1")
            .toString();
    };
    // portion size 1: the portion price follows the price unless the row gives both
    EXPECT_EQ(priceOf(101), "95.00;95.00");
    EXPECT_EQ(priceOf(104), "10.00;4.00");
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 101));
    EXPECT_DOUBLE_EQ(frm.qrAssortment->FieldByName("PRICE")->value().toDouble(), 95);
}

// A workbook exported with both prices and then given a new price only: the portion price follows it as it
// does in the record card, so the till's button shows what the line is charged. The list names the time
// rule's price type an item has no price in.
TEST_F(AssortmentWindowTest, WorkbookPriceCarriesThePortionPriceAndMissingEveningPricesAreNamed)
{
    t.exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (150, 'Морс', 3, "
           "'шт', 1);"
           "insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, portion_price) "
           "values (150, 3, 1, '2026-01-01', 110, 110);"
           "insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, portion_price) "
           "values (104, 3, 1, '2026-01-01', 100, 50);");
    t.exec("update dict_assortment set portion_sz=0.5 where id=104");
    TDictAssortmentFrm frm;
    frm.show();
    settle();
    frm.edDat->setDate(QDate(2026, 3, 1));
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 150));
    EXPECT_EQ(frm.qrAssortment->FieldByName("NO_TIMED_PRICE")->value().toString(), "Вечерняя");
    ASSERT_TRUE(frm.qrAssortment->Locate("ID", 101));
    EXPECT_TRUE(frm.qrAssortment->FieldByName("NO_TIMED_PRICE")->value().toString().isEmpty());

    QTemporaryDir dir;
    const QString file = dir.filePath("items.xlsx");
    QString error;
    ASSERT_TRUE(frm.grAssortment->ExportExchange(file, false, &error)) << error.toStdString();
    TWorkbook wb = ReadWorkbook(file);
    ASSERT_FALSE(wb.sheets.empty());
    auto &rows = wb.sheets[0].rows;
    auto column = [&](const char *field) {
        for (size_t c = 0; c < rows[0].size(); ++c)
            if (rows[0][c].toString().endsWith(QStringLiteral("#") + field))
                return c;
        ADD_FAILURE() << field;
        return size_t(0);
    };
    const size_t id = column("ID"), price = column("PRICE"), portion = column("PORTION_PRICE");
    auto set = [&](int item, size_t c, const QVariant &v) {
        for (auto &row : rows)
            if (row.size() > id && row[id].toString() == QString::number(item)) {
                ASSERT_GT(row.size(), portion); // both prices were exported
                row[c] = v;
                return;
            }
        ADD_FAILURE() << item;
    };
    set(150, price, 120.0);  // the portion price cell still says 110
    set(104, portion, 60.0); // portion size 0.5: the price follows the portion price
    TGridImport imp(frm.grAssortment, std::move(wb));
    imp.Check();
    imp.Run();
    EXPECT_EQ(imp.Failed(), 0);
    auto priceOf = [&](int item) {
        return scalar(
                   "select cast(price as numeric(18,2)) || ';' || cast(portion_price as numeric(18,2)) from "
                   "dict_price_list where assort_id=" +
                   QString::number(item) + " and dat='2026-03-01' and type_price_id=3 and currency_id=1")
            .toString();
    };
    EXPECT_EQ(priceOf(150), "120.00;120.00");
    EXPECT_EQ(priceOf(104), "120.00;60.00");
}
