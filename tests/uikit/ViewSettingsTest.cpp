/*
 * Saves parameters to a settings store in a temporary folder, builds the form from them and checks
 * one tab per section. Sorting, filtering and editing then act on the same grid in turn, and the
 * edit relies on the filter having left its row at position 0.
 */
#include "uikit/ViewSettings.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/UiServices.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

TEST(ViewSettings, PagesPerSectionFilterSortAndEdit)
{
    QTemporaryDir dir;
    TeProgramSettings sts;
    sts.DbName = dir.filePath("config.cfg");
    sts.Key = "k";
    sts.Open();
    ASSERT_TRUE(sts.SaveParam("System", "WorkStationID", "1", "Б отдел"));
    ASSERT_TRUE(sts.SaveParam("Colors", "NormalColor", "32768", "Цвет"));
    ASSERT_TRUE(sts.SaveParam("System", "HallID", "", "А зал"));
    ASSERT_TRUE(sts.SaveParam("System", "ClmSetup", "1", "В колонки"));

    TViewSettings_fm form(&sts);
    ASSERT_EQ(form.pages()->count(), 2);
    EXPECT_EQ(form.pages()->tabText(0), "System");
    EXPECT_EQ(form.pages()->tabText(1), "Colors");
    QTableWidget *g = form.grid(0);
    auto names = [&] {
        QStringList n;
        for (int r = 0; r < g->rowCount(); ++r)
            n << g->item(r, 0)->text();
        return n;
    };
    EXPECT_EQ(names(), QStringList({"ClmSetup", "HallID", "WorkStationID"}));
    // The descriptions begin with А, Б and В, an order that differs from the one by name.
    form.rbByDescr->setChecked(true);
    EXPECT_EQ(names(), QStringList({"HallID", "WorkStationID", "ClmSetup"}));
    // The lower-case letter finds the capital W, so the filter ignores case.
    form.edName->setText("w");
    EXPECT_EQ(names(), QStringList({"WorkStationID"}));

    // An edit is written at once.
    g->item(0, 2)->setText("5");
    // Reopening the store shows that the edit outlives the session that made it.
    sts.Close();
    sts.Open();
    EXPECT_EQ(sts.LoadParam("System", "WorkStationID", "", ""), "5");

    // The lowest byte is red, then green, then blue: red 255 with blue 0x10 ends in 1000FF.
    EXPECT_EQ(TViewSettings_fm::colourText(QColor(0, 0x80, 0)), "$0000008000");
    EXPECT_EQ(TViewSettings_fm::colourText(QColor(255, 0, 0x10)), "$00001000FF");
}
