#pragma once

#include "uikit/NamedLayouts.h"
#include "uikit/eDbGrid.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QTableWidget;
class QToolButton;

// The import dialog: for each visible grid column the spreadsheet column that feeds it, an optional
// constant formula and, for lookup columns, how the cell is read. Mappings are kept as named import
// templates in the grid's layout file; the import itself is the grid's LoadGrid.
class TGrImportFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TGrImportFrm(TeDBGrid *grid);

    enum Cell { ClmTitle, ClmXls, ClmExpr, ClmContext };
    QPointer<TeDBGrid> grid;
    QTableWidget *Grid1 = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btSave = nullptr;
    QToolButton *btLoad = nullptr;
    TNamedLayouts templates; // the named import templates of the grid's layout file

    void Init();
    int RowCount() const { return int(m_columns.size()); }
    int FindRow(const QString &fieldName) const;
    TeColumn *RowColumn(int row) const { return m_columns.value(row); }
    QString CellText(int row, int cell) const;
    void SetCell(int row, int cell, const QString &text);
    static QString ContextText(int context); // 0 "значение", 1 "ссылка", 2 "ссылка/значение"
    int ContextOf(int row) const;

    std::vector<TImportClm> Mapping() const; // the rows with a spreadsheet column, in row order
    QString TemplateValue() const;           // all rows in the template format
    void LoadTemplateValue(const QString &value);
    QString SectionName() const;

    void btOkClick();
    void btSaveClick();
    void btLoadClick();

    // Tests answer the pop-up list (the 1-based line, 0 none) and the name prompt, and show the dialog
    // without a modal loop.
    static std::function<int(const QStringList &)> ChooseHook;
    static std::function<bool(QString &)> InputHook;
    static std::function<void(TGrImportFrm *)> ExecHook;
    static void Execute(TeDBGrid *grid);

private:
    int appendRow(TeColumn *c);
    int choose(const QStringList &list, QWidget *at);

    QList<TeColumn *> m_columns;
};
