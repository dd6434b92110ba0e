#pragma once

#include "uikit/NamedLayouts.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;
class TeColumn;
class TeDBGrid;
class TeEdit;

// The grid's filter dialog: one condition row per visible column (operator, value, upper value, use
// flag), applied as a condition joined to the dataset's own WHERE clause with its values bound as
// parameters, or, for columns without a table column behind them, as a condition evaluated on the
// client. Named sets of conditions live in the grid's layout file.
class TGrFilterFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TGrFilterFrm(TeDBGrid *grid);
    ~TGrFilterFrm() override;

    enum Cell { ClmTitle, ClmOper, ClmValue, ClmUpper, ClmUse, ClmAttr };
    struct Row {
        TeColumn *column = nullptr;
        QString keyValue; // the key chosen for a pick-list or lookup value
        QCheckBox *use = nullptr;
    };
    // What applying the conditions gives: the condition joined to the grid's own one, its bound
    // values and the client-side condition.
    struct Built {
        QString where; // " and (...)" when the grid has its own condition, else the conditions
        std::vector<std::pair<QString, QVariant>> params;
        QString extFilter;
    };

    QPointer<TeDBGrid> grid;
    QTableWidget *Grid1 = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btCancel = nullptr;
    QToolButton *btSave = nullptr;
    QToolButton *btLoad = nullptr;
    QComboBox *cbOpt = nullptr;
    QLineEdit *edDate = nullptr;
    TeEdit *edit1 = nullptr;
    QString ExtFilter;
    TNamedLayouts filters; // the named filters of the grid's layout file

    void Init();
    int RowCount() const { return int(m_rows.size()); }
    int FindRow(const QString &fieldName) const;
    QString CellText(int row, int cell) const;
    void SetCell(int row, int cell, const QString &text);
    void SetUse(int row, bool on);
    bool Use(int row) const;
    Row &RowData(int row) { return m_rows[size_t(row)]; }

    Built BuildWhere(); // raises EAppError for an operator that is none of the list's
    void btOkClick();
    void btCancelClick();
    void btSaveClick();
    void btLoadClick();
    QString FilterValue() const; // all rows in the named-filter format
    void LoadFilterValue(const QString &value);
    QString SectionName() const;

    // Tests answer the pop-up list (the 1-based line, 0 none) and the name prompt.
    static std::function<int(const QStringList &)> ChooseHook;
    static std::function<bool(QString &)> InputHook;
    static std::function<void(TGrFilterFrm *)> ExecHook; // tests show the dialog without a modal loop
    // Opens the grid's dialog (one per grid) just below the grid, modally.
    static void Execute(TeDBGrid *grid);

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    int appendRow(TeColumn *c);
    void placeCheckBoxes();
    void hideEditors();
    void cellEntered(int row, int col, const QString &typed = QString());
    void editorDone(int row, int col, const QString &text, const QString &key);
    int choose(const QStringList &list, QWidget *at);
    void restoreOwnFilter();
    void finish();

    std::vector<Row> m_rows;
    int m_editRow = -1, m_editCol = -1;
    bool m_finished = false;
};

// The named-filter format escapes "#", ";" and the escape character "\" in the values; values without
// them read and write as in older files.
QString FilterEscape(const QString &value);
// Splits at `sep` outside escapes and unescapes the parts.
QStringList FilterSplit(const QString &text, QChar sep);

// A text stored in a grid's layout file by the filter and import dialogs: "\\", "\#" and "\;" back to
// their characters.
QString UnescapeLayoutText(const QString &s);
