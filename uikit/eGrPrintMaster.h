#pragma once

#include "uikit/ReportData.h"

#include <QDialog>
#include <QPointer>

class TeDBGrid;
class TeGridDataSet;
class QListWidget;
class QTableWidget;
class QToolButton;
class QWidget;

// The grid's rows as a report dataset, named "frx" + the name of the grid's dataset.
class TGridReportDataSet : public ReportDataSet
{
public:
    explicit TGridReportDataSet(TeDBGrid *grid) : m_grid(grid) {}
    void bind();
    void open() override;
    void close() override {}
    bool isOpen() const override;
    int fieldCount() const override;
    QString fieldName(int i) const override;
    int rowCount() const override;
    QVariant value(int row, int field) const override;

private:
    TeDBGrid *m_grid;
};

// Template files of a grid, in the working folder: "<Name><Id>(<report>).frf", the unnamed one
// "<Name><Id>.frf".
QString GridTemplateFile(const TeDBGrid *grid, const QString &reportName);
QString GridUnnamedTemplateFile(const TeDBGrid *grid);
// The named file when it exists, else the unnamed one when it exists, else empty.
QString GridFindTemplate(const TeDBGrid *grid, const QString &reportName);

// The print master of a grid: lists its templates, builds a new one from the grid's columns, renames,
// deletes, designs and previews them.
class TeGrPrinterFrm : public QDialog
{
    Q_OBJECT
public:
    enum Option { optNone = -1, optGroup = 0, optTitle = 1, optSum = 2 };

    explicit TeGrPrinterFrm(QWidget *parent = nullptr);
    ~TeGrPrinterFrm() override;
    void Init(TeDBGrid *grid);

    // the list panel
    void btNewClick();
    void btDelClick();
    // false (nothing changes) for an empty name, a path separator or ".."
    bool RenameSelected(const QString &newName);
    void btDesignClick();
    void btPreviewClick();
    // the columns panel
    void setPrinted(int row, bool on);
    void setOption(int row, Option option);
    void plPrintClick();
    void btReadyClick();
    void btCancelClick();
    // The template of the ticked rows as our report format.
    QByteArray BuildTemplate();

    QListWidget *rpList = nullptr;
    QTableWidget *grid1 = nullptr;
    QWidget *plMain = nullptr, *plColumns = nullptr;
    QToolButton *btNew = nullptr, *btDel = nullptr, *brRename = nullptr, *btDesign = nullptr,
                *btPreview = nullptr, *btReady = nullptr, *btCancel = nullptr, *plPrint = nullptr;

private:
    QString selectedName() const;
    QPointer<TeDBGrid> grid;
};
