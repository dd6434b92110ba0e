#include "core/DateHelpers.h"
#include "core/GeneralUtils.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/ReportPreview.h"
#include "uikit/eDbTree.h"
#include "uikit/eEdit.h"
#include "uikit/eReports.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class ReportsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetShortDateFormat("dd.MM.yyyy");
        frm.Connect(&db.db());
        frm.resize(1000, 680);
        ShowAndWait(&frm);
    }
    void select(int id)
    {
        frm.trItems->ExpandItem(QString::number(id));
        QApplication::processEvents();
        ASSERT_EQ(frm.SelectedId(), id);
    }
    static void shot(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        const QPixmap p = w->grab();
        EXPECT_FALSE(p.isNull());
        if (!dir.isEmpty())
            p.save(QDir(dir).filePath(name));
    }

    FixedClock clock{QDateTime(QDate(2026, 12, 17), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TReportsFrm frm;
};

// Shown for the first time, the catalogue is placed at the size it is built with: whole on the screen.
TEST(ReportsCatalogue, OpensWholeOnTheScreen)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    TReportsFrm f;
    f.Connect(&db.db());
    ShowAndWait(&f);
    const QRect area = AvailableScreenArea(&f);
    EXPECT_TRUE(area.contains(f.geometry()))
        << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " on " << area.width() << "x"
        << area.height();
}

TEST_F(ReportsWindow, CatalogueShowsTheSelectedReportsParameters)
{
    EXPECT_EQ(TeDbTree::FindTreeById(777), frm.trItems);
    select(7); // Цены по группам
    auto *dBeg = frm.plParams->findChild<TeEdit *>("eddBeg");
    ASSERT_TRUE(dBeg);
    EXPECT_EQ(dBeg->text(), "17.12.2026"); // the report proposes today
    EXPECT_TRUE(frm.plParams->findChild<TeEdit *>("edgrp_id"));
    EXPECT_TRUE(frm.plParams->findChild<QLabel *>("lbonly_priced"));
    EXPECT_EQ(frm.edFileName->text(), "prices.pdf");
    shot(&frm, "report-catalogue.png");

    // a folder cannot be designed
    select(6);
    frm.btDesignClick();
    EXPECT_EQ(boxes.lastText(), "Нельзя редактировать категорию отчетов");
}

TEST_F(ReportsWindow, AttributeLinesAndQueryMemoAreStored)
{
    select(7);
    frm.pcParams->setCurrentIndex(1);
    // line i is bit 2^i: lines 0 and 2 store 5
    frm.qrParams->Locate("PARAM_NAME", "grp_id");
    frm.ShowParamSetup();
    for (int i = 0; i < 5; ++i)
        frm.cbAttr->item(i)->setCheckState(i == 0 || i == 2 ? Qt::Checked : Qt::Unchecked);
    frm.cbTables->setCurrentText("DICT_GROUPS");
    frm.cbTablesChange();
    EXPECT_GT(frm.cbKeyFields->findText("PARENT_ID"), -1);
    frm.SaveParamSetup();
    EXPECT_EQ(
        Db::SelectOne("select param_attr from rep_params where rep_item_id = 7 and param_name = 'grp_id'")
            ->value("param_attr")
            .toInt(),
        5);
    Db::Exec("update rep_params set param_attr = 24 where rep_item_id = 7 and param_name = 'dBeg'");
    frm.qrParams->Close();
    frm.qrParams->Open();
    frm.qrParams->Locate("PARAM_NAME", "dBeg");
    frm.ShowParamSetup();
    QStringList checked;
    for (int i = 0; i < 5; ++i)
        if (frm.cbAttr->item(i)->checkState() == Qt::Checked)
            checked << QString::number(i);
    EXPECT_EQ(checked, QStringList({"3", "4"}));

    // every change of the memo is stored at once
    frm.pcParams->setCurrentIndex(2);
    frm.edQuery->setFocus();
    frm.edQuery->moveCursor(QTextCursor::End);
    QTest::keyClicks(frm.edQuery, " ");
    EXPECT_TRUE(Db::SelectOne("select qry_text from rep_queries where rep_item_id = 7")
                    ->value("qry_text")
                    .toString()
                    .endsWith("a.name "));
}

TEST_F(ReportsWindow, MakeReportPreviewsWithThePanelsValues)
{
    select(7);
    auto *grp = frm.plParams->findChild<TeEdit *>("edgrp_id");
    ASSERT_TRUE(grp);
    grp->RefDescr.KeyValue = "3";
    ASSERT_TRUE(frm.RunSelected(1)) << boxes.lastText().toStdString();
    ASSERT_EQ(frm.reportList().Count(), 1);
    TfrxReport *rep = frm.reportList().GetReport(0);
    EXPECT_EQ(rep->Variables.value("grp_id").toInt(), 3);
    EXPECT_EQ(rep->Variables.value("dBeg").toDate(), QDate(2026, 12, 17));
    EXPECT_EQ(rep->Variables.value("tp_id").toInt(), 3);
    ASSERT_TRUE(rep->Preview());
    EXPECT_GT(rep->PageCount(), 0);
    shot(rep->Preview(), "report-prices-preview.png");
    rep->ClosePreview();
    for (int i = 0; i < 50 && frm.reportList().Count(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(frm.reportList().Count(), 0);
}

// Run from the catalogue while it is modal, the preview is the catalogue's own window, which the modal
// catalogue does not block; it stays up when the catalogue closes.
TEST_F(ReportsWindow, PreviewFromTheModalCatalogueTakesInput)
{
    frm.hide();
    QPointer<ReportPreview> preview;
    WhenModal([&](QWidget *w) {
        ASSERT_EQ(w, &frm);
        select(7);
        ASSERT_TRUE(frm.RunSelected(1)) << boxes.lastText().toStdString();
        TfrxReport *rep = frm.reportList().GetReport(0);
        ASSERT_TRUE(rep && rep->Preview());
        preview = rep->Preview();
        EXPECT_TRUE(preview->isWindow());
        EXPECT_EQ(preview->parentWidget(), &frm);
        frm.reject();
    });
    frm.exec();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    preview->close();
}

// The price list shows the chosen price type's newest price in the national currency: a newer cost price
// or a price in another currency is not the sale price.
TEST_F(ReportsWindow, PriceReportShowsSalePrices)
{
    Db::Exec("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
             "values (101, 5, 1, '2025-01-01', 30)");
    Db::Exec("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
             "values (101, 3, 2, '2025-06-01', 3.5)");
    const QString sql =
        Db::SelectOne("select qry_text from rep_queries where rep_item_id = 7")->value("qry_text").toString();
    auto priceOf = [&](int tp) {
        for (const DbRow &r : Db::Select(sql, {{"dBeg", QDate(2026, 12, 1)}, {"grp_id", 2}, {"only_priced", 1},
                                               {"tp_id", tp}}))
            if (r.value("name").toString() == "Борщ")
                return r.value("price").toDouble();
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(priceOf(3), 85);
    EXPECT_DOUBLE_EQ(priceOf(4), 95);
}

// The catalogue's run of the price list gives today's prices, as the panel's run does: a price set this month
// after its first day is the one written, and the message names the file with its whole path.
TEST_F(ReportsWindow, PriceListFromTheCatalogueIsOfToday)
{
    Db::Exec("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
             "values (101, 3, 1, '2026-12-10', 120)");
    select(7);
    QTemporaryDir dir;
    frm.FileName = dir.filePath("prices.csv");
    QTest::mouseClick(frm.btPrintToMatrix, Qt::LeftButton);
    QFile f(frm.FileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << boxes.lastText().toStdString();
    QString borsch;
    for (const QString &line : QString::fromUtf8(f.readAll()).split("\r\n"))
        if (line.startsWith("Борщ;"))
            borsch = line;
    EXPECT_TRUE(borsch.endsWith(";120,00")) << borsch.toStdString();
    EXPECT_EQ(boxes.lastText(), "Экспорт завершен.\n" + QFileInfo(frm.FileName).absoluteFilePath());
}

// The generated dialog asks for the parameters; a required one left empty keeps it open, Cancel ends
// the run without output.
TEST_F(ReportsWindow, ParameterDialogOfTheDemoReport)
{
    Db::Exec("update rep_params set param_attr = 2 where rep_item_id = 7 and param_name = 'grp_id'");
    TfrxReport *rep = frm.Prepare(nullptr, 7);
    ASSERT_NE(rep, nullptr);
    int shown = 0;
    std::function<void(QWidget *)> answer = [&](QWidget *w) {
        ++shown;
        auto *grp = w->findChild<TeEdit *>("edgrp_id");
        ASSERT_TRUE(grp);
        EXPECT_EQ(w->windowTitle(), "Цены по группам");
        if (shown == 1) {
            const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                w->grab().save(QDir(dir).filePath("report-parameter-dialog.png"));
            WhenModal(answer); // the required group is missing: the dialog comes again
            QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        }
    };
    WhenModal(answer);
    EXPECT_FALSE(frm.MakeReport(rep, 1, true));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(boxes.lastText(), "Вы не заполнили следующие обязательные колонки: Группа");
    EXPECT_EQ(frm.reportList().Count(), 0);
}

// The calculation cards run from the catalogue ask for their group; without one they give every card.
TEST_F(ReportsWindow, CalcCardsFromTheCatalogueAskForTheGroup)
{
    Db::Exec("insert into jrn_hd_calc (id, dat, assort_id) values (1, '2026-01-01', 101)");
    Db::Exec("insert into jrn_rc_calc (doc_id, assort_id, norm) values (1, 104, 0.05)");
    Db::Exec("insert into jrn_hd_calc (id, dat, assort_id) values (2, '2026-01-01', 111)");
    Db::Exec("insert into jrn_rc_calc (doc_id, assort_id, norm) values (2, 113, 0.2)");
    select(8); // Калькуляционная карта
    auto *grp = frm.plParams->findChild<TeEdit *>("edgrp_id");
    ASSERT_TRUE(grp);
    EXPECT_TRUE(frm.plParams->findChild<QLabel *>("lbgrp_id"));
    QTemporaryDir dir;
    frm.FileName = dir.filePath("cards.txt");
    auto run = [&] {
        QFile::remove(frm.FileName);
        QTest::mouseClick(frm.btPrintToMatrix, Qt::LeftButton);
        QFile f(frm.FileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("-");
    };
    const QString all = run();
    EXPECT_TRUE(all.contains("Борщ") && all.contains("Кофе американо")) << all.toStdString();
    grp->RefDescr.KeyValue = "2";
    const QString group = run();
    EXPECT_TRUE(group.contains("Борщ")) << group.toStdString();
    EXPECT_FALSE(group.contains("Кофе американо"));
}

// The template editor opens on what the report holds: its template; a stored text that does not load, as it
// stands with its error, so it can be mended; a report without a template, an empty page to start from.
TEST_F(ReportsWindow, DesignOpensTheTemplate)
{
    Db::Exec("update rep_items set report_form = :f where id = 90",
             {{"f", QByteArray("<report name=\"Кассовый ордер\">\n  <page>\n    <reportTitle>\n</report>\n")}});
    Db::Exec("update rep_items set report_form = null where id = 5");
    struct Case {
        int id;
        const char *text;
        bool error;
    } cases[] = {{7, "Цены по группам", false}, {90, "<reportTitle>", true}, {5, "<report name=\"Отказ\">", false}};
    for (const Case &c : cases) {
        select(c.id);
        QString source, error;
        bool canSave = false;
        WhenModalWith("edSource", [&](QWidget *w) {
            source = w->findChild<QPlainTextEdit *>("edSource")->toPlainText();
            error = w->findChild<QLabel *>("lbError")->text();
            canSave = w->findChild<QPushButton *>("btSave")->isEnabled();
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        });
        QTest::mouseClick(frm.btDesign, Qt::LeftButton);
        EXPECT_TRUE(source.contains(QString::fromUtf8(c.text))) << c.id << source.toStdString();
        EXPECT_EQ(error.isEmpty(), !c.error) << c.id << error.toStdString();
        EXPECT_EQ(canSave, !c.error) << c.id;
    }
}

} // namespace

namespace
{
// A report imported while a report is selected goes beside it, into its folder (where the panel's menu finds
// it), never to the catalogue's root; with a folder selected, into that folder.
TEST_F(ReportsWindow, AnImportWithAReportSelectedGoesIntoItsFolder)
{
    QTemporaryDir dir;
    frm.ExportReport(7, dir.filePath("Прайс.rm3"));
    select(9); // "Продажи за смену" in "Отчеты"
    frm.ImportSelected(dir.filePath("Прайс.rm3"));
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    const auto row =
        Db::SelectOne("select coalesce(parentid, 0) as parent from rep_items where name = 'Прайс'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("parent").toInt(), 6);
    select(6);
    EXPECT_EQ(frm.ImportTargetFolder(), 6);
}
} // namespace
