#pragma once

#include "core/eForms.h"
#include "uikit/eEdit.h"

#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class QBoxLayout;
class QPushButton;
class QWidget;
class TeDBGrid;
class TeDbTree;
class TeFibDataSet;

// One column of a dictionary grid.
struct TDictColumn {
    QString field;
    QString title; // "|" separates title lines
    int width = 160;
    qint64 editAttr = 0; // EditAttr bits: Required, CheckBox, PickList, Lookup, CalendarDate ...
    QStringList pickList;
    // Lookups: the key column the choice fills and where the choice comes from.
    QString sourceField;
    QString refTable;
    QString refKey = QStringLiteral("ID");
    QString refResult = QStringLiteral("NAME");
    int refObjId = 0;
    bool readOnly = false;
    bool visible = true;
    QString displayFormat;
};

// A column of the given attributes and width; a lookup column also names the key column its choice fills,
// the referenced table and the picker window.
inline TDictColumn DictColumn(const QString &field, const QString &title, qint64 attr, int width)
{
    TDictColumn c;
    c.field = field;
    c.title = title;
    c.editAttr = attr;
    c.width = width;
    return c;
}

inline TDictColumn DictLookup(const QString &field, const QString &title, const QString &source,
                              const QString &table, int picker, qint64 attr, int width)
{
    TDictColumn c = DictColumn(field, title, attr | EditAttr::Lookup, width);
    c.sourceField = source;
    c.refTable = table;
    c.refObjId = picker;
    return c;
}

// What makes one dictionary window: its table, statements, columns and rules.
struct TDictDescriptor {
    QString className;  // "TDictCurrencyFrm"
    QString globalName; // "DictCurrencyFrm"
    QString caption;
    QString controlName; // grid or tree object name
    int pickerId = 0;
    QString selectSql;     // with its order
    QString mainCondition; // set as the main condition on every show (empty: the select's own)
    QString updateTable;
    QString generator;                                   // empty: the database assigns the key
    QString insertSql, updateSql, deleteSql, refreshSql; // empty: generated
    QVector<TDictColumn> columns;
    bool rightsReadOnly = false; // read-only without RightDictionaries
    bool bigFont = false;        // font 12, rows 30
    bool modalCancel = false;    // modal result cancel on show
    bool readOnlyGrid = false;   // a picker only
    bool hasOk = true;
    bool okAlways = false;
    bool tree = false; // a tree by ID, PARENT_ID, NAME
    // Before every post of a row (insert or update).
    std::function<void(TeFibDataSet &)> beforePost;
};

// The common frame of the dictionary windows: one dataset committed row by row, one grid (or tree) that
// also serves the lookup editors as a picker, btOk while picking and btClose.
class TDictFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TDictFrm(const TDictDescriptor &d, QWidget *parent = nullptr);
    ~TDictFrm() override;

    const TDictDescriptor &descriptor() const { return m_d; }
    TeFibDataSet *DataSet() const { return m_ds; }
    TeDBGrid *Grid() const { return m_grid; }
    TeDbTree *Tree() const { return m_tree; }
    QPushButton *btOk;
    QPushButton *btClose;
    // The panel of buttons at the right: windows add their own buttons here.
    QBoxLayout *buttons() const { return m_buttons; }
    QPushButton *addButton(const QString &name, const QString &text);

    // Whether the grid is in the picker state.
    bool inChoice() const;
    // The rights test of this window: editable unless it needs RightDictionaries the employee lacks.
    bool editable() const;

    // btOk: closes with OK when the list has rows; does nothing on an empty list.
    void btOkClick();
    // The organisations' card button (only that window has one).
    QPushButton *btCard = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    // Runs after the common show steps (the dataset is open).
    virtual void afterShow() {}
    void reopen();

    TDictDescriptor m_d;
    TeFibDataSet *m_ds = nullptr;
    TeDBGrid *m_grid = nullptr;
    TeDbTree *m_tree = nullptr;
    QBoxLayout *m_buttons = nullptr;
    QWidget *m_body = nullptr;
};

// Shrinks a window to the screen it is on when it is wider or taller.
void ShrinkToScreen(QWidget *w);

// A grid bound to a dataset from column descriptors (the dictionary windows' grids and their sub-windows).
void SetupDictGrid(TeDBGrid *grid, TeFibDataSet *ds, const QVector<TDictColumn> &columns);
void SetBigFont(TeDBGrid *grid);
