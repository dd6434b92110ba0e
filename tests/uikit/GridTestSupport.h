#pragma once

#include "tests/support/QtPrinters.h"

#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "uikit/eDbGrid.h"

#include <QTemporaryDir>

#include <ostream>

// A grid on its own window over an in-memory dataset, with scripted message boxes and a layout
// folder of its own.
struct MemGridFixture {
    QTemporaryDir dir;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
    QWidget window;
    TeMemDataSet ds;
    TeDBGrid *grid = nullptr;

    MemGridFixture()
    {
        window.setObjectName("TestForm");
        window.setWindowTitle("Test window");
        window.resize(600, 400);
        Settings::ClmSetup = 1;
        Settings::UndoSize = 100;
        Settings::CommitAfter = 1;
        Settings::CanPrintTable = Settings::CanExportTable = Settings::CanSortTable = "Yes";
        DbUserName.clear();
    }
    // Fields ID (integer key), NAME, PRICE (float), FLAG (check box), DT (date).
    void standardRows(int n = 5)
    {
        ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                      {"NAME", TeFieldKind::Text, "T.NAME"},
                      {"PRICE", TeFieldKind::Float, "T.PRICE"},
                      {"FLAG", TeFieldKind::Integer, "T.FLAG"},
                      {"DT", TeFieldKind::Date, "T.DT"}});
        for (int i = 1; i <= n; ++i)
            ds.addRow({i, QString("Row %1").arg(i), i * 1.5, i % 2, QDate(2026, 1, i)});
    }
    TeDBGrid *makeGrid(const QString &layout = QString())
    {
        grid = new TeDBGrid(&window);
        grid->setObjectName("Grid1");
        grid->Id = 1;
        grid->iniFileName = layout.isEmpty() ? dir.filePath("layout.ini") : layout;
        grid->resize(580, 380);
        return grid;
    }
    void open()
    {
        ds.open();
        grid->SetDataSet(&ds);
        grid->Loaded();
    }
};
