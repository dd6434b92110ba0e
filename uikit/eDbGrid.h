#pragma once

#include "core/ExprEval.h"
#include "core/eForms.h"
#include "uikit/eDbGridDataSet.h"
#include "uikit/eEdit.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class EFIBError;
class TeFibDataSet;
class TfrxReportList;
class TGridReportDataSet;
class TeGrPrinterFrm;
struct ReportObject;
struct PreparedObject;
class TeDBGrid;
class TeGridModel;
class TeGridCardFrm;
class TeGridSaveDialog;
class QLabel;
class TGrCalcFrm;
class TGrSearchFrm;
class TGrFilterFrm;
class TGrImportFrm;
struct TeXlsFile;

// One entry of an import mapping: the dataset field, the spreadsheet column letters, a constant formula
// and how a lookup column's cell is read (0 the shown value, 1 the key, 2 the key, adding a missing
// referenced row).
struct TImportClm {
    QString FieldName;
    QString XlsClm;
    QString Expr;
    int Context = 0;
};

// Grid attribute bits (`GridAttr`).
namespace GridAttr
{
constexpr qint64 NoEdit = 0x1; // existing rows cannot be edited (inserting stays possible)
constexpr qint64 NoDelete = 0x2;
constexpr qint64 NoInsert = 0x4;
constexpr qint64 NoMarks = 0x8;
constexpr qint64 AdminPopup = 0x20; // the popup menu opens for the database administrator only
constexpr qint64 ClickToggles = 0x40;
constexpr qint64 NoSort = 0x100;
} // namespace GridAttr

enum TeGridOptions {
    stIsEdit = 0x1,
    stIsChoice = 0x2,
    stIsModify = 0x4,
    stIsFiltered = 0x8,
    stIsTestAll = 0x10,
    stIsSearch = 0x20
};
// emSilentEdit: the current cell through its editor, which is not shown (a run over many rows).
enum TEditMode { emNone, emEditCurr, emEditAll, emNewRow, emSilentInsert, emSilentEdit };

// One column of the grid: the field it shows, its look and its editing attributes.
class TeColumn
{
public:
    TeColumn(TeDBGrid *grid, int id);
    ~TeColumn();
    TeColumn(const TeColumn &) = delete;
    TeColumn &operator=(const TeColumn &) = delete;

    QString FieldName;
    QString Title; // "|" separates title lines
    int Width = 64;
    bool Visible = true;
    Qt::Alignment Alignment = Qt::AlignLeft;
    Qt::Alignment TitleAlignment = Qt::AlignLeft;
    QFont Font, TitleFont;
    QColor Color = Qt::white;
    QColor TitleColor;
    QStringList PickList;
    bool ReadOnly = false;
    bool EllipsisButton = false;

    TeRefDescr RefDescr;
    qint64 EditAttr = 0;
    QString SourceField;
    bool DefHide = false;
    int DefWidth = 0;

    TeEdit *eEditor = nullptr;
    QLabel *FLabel = nullptr;
    QCheckBox *FCheckBox = nullptr;

    int ID() const { return m_id; }
    int Index() const;
    TeDBGrid *Grid() const { return m_grid; }
    int FieldIndex() const; // dataset field, -1 when the column has none
    bool hasField() const { return FieldIndex() >= 0; }
    bool isReadOnly() const; // the column's or its field's read-only state
    QString TitleCaptionFlat() const { return QString(Title).replace('|', ' '); }

    void Assign(const TeColumn &src); // not DefHide
    void UpdateEditor();
    QString GetResultValue(int ind) const;

private:
    TeDBGrid *m_grid;
    int m_id;
};

// Per-field properties the grid keeps beside the dataset: default of new rows and formats.
struct TeFieldProps {
    QString DefaultExpression;
    QString DisplayFormat;
    QString EditFormat;
    QString CustomConstraint;
    int Tag = 0; // bit 0: value tested
};

// An undo entry: the operation letter, the row's key, then the field values (field order).
struct TeUndoEntry {
    QChar Oper;
    QString Key;
    std::vector<QVariant> Values;
};

// The record card: a modal window with a content panel for one editor per visible column and OK
// and Cancel on its right. (The kit's choice form takes this role once it is in place.)
class TeGridCardFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TeGridCardFrm(QWidget *parent);
    QWidget *panel1;
    QWidget *sPanel1;
    QAbstractButton *btOk;
    QAbstractButton *btCancel;
    QWidget *first_control = nullptr;
    std::function<bool(QObject *sender, bool isModify)> OnCardEndEdit;
    void GoForward(QWidget *current);
    void ClickOk();
    void ClickCancel();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
};

// The data grid of the program's list, journal and dictionary windows. A window builds it in this
// order: columns (AddColumn and their attributes), properties (Id, GridAttr, FixClmCount,
// PrimaryKeyFields, iniFileName ...), events, SetDataSet; then Loaded() once, which reads the layout
// file. The layout is written back when the grid is destroyed.
class TeDBGrid : public QTableView, public IDataControl
{
    Q_OBJECT
    friend class TeGridModel;
    friend class TeGridDelegate;
    friend class TeGridTitle;
    friend class TeGridIndicator;
    friend class TGrCalcFrm;

public:
    explicit TeDBGrid(QWidget *parent = nullptr);
    ~TeDBGrid() override;

    // --- columns
    TeColumn *AddColumn(const QString &fieldName, const QString &title = QString(), int width = 64);
    int ColumnCount() const { return int(m_columns.size()); }
    TeColumn *Column(int i) const { return i >= 0 && i < ColumnCount() ? m_columns[i].get() : nullptr; }
    int IndexOf(const TeColumn *c) const;
    void MoveColumn(int from, int to);
    TeColumn *FindColumn(const QString &fieldName) const;
    TeColumn *FindRefColumn(const QString &fieldName) const;
    void ApplyColumns(); // pushes widths and visibility of the columns to the view
    void ApplyColumnsFont();
    void ApplyColumnsColor();

    // --- dataset and properties
    void SetDataSet(TeGridDataSet *ds);
    void SetDataSet(TeFibDataSet *ds); // binds through an adapter the grid owns
    TeGridDataSet *DataSet() const { return m_ds; }
    TeGridModel *GridModel() const { return m_model; }
    TeFieldProps &FieldProps(const QString &fieldName) { return m_fieldProps[fieldName.toUpper()]; }

    int Id = 0;
    qint64 GridAttr = 0;
    int RowHeight = 0;
    // Each row as tall as the tallest text of its cells (their lines, wrapped in the column's width, in the
    // font the cell is painted with), never lower than the row height: for lists of a few rows whose
    // texts run to several lines. Every row's text is read, so a long list leaves it off.
    bool RowsFitText = false;
    int FixClmCount = 0;
    QString LinkedGridsId;
    QString PrimaryKeyFields;
    QString iniFileName;
    bool ReadOnly = false;
    bool ShowIndicator = true;
    bool ShowTitles = true;
    QFont TitleFont;
    QColor FixedColor = QColor(0xF0, 0xF0, 0xF0);
    QColor GridColor = Qt::white;

    int State = 0;
    TEditMode EditMode = emNone;
    bool IsNewRow = false;
    bool Filtered = false;
    QString SavedFilter, AddFilter;
    QVariant PrevValue;
    TeColumn *FEditColumn = nullptr;

    int IndicatorOffset() const { return ShowIndicator ? 1 : 0; }
    int SelectedIndex() const; // current data column
    int Col() const { return SelectedIndex() + IndicatorOffset(); }
    void SetSelectedIndex(int dataColumn);
    int CurrentRow() const { return m_ds ? m_ds->currentRow() : -1; }
    int TitleRowCount() const { return m_titleRowCount; }
    int HeaderLineHeight() const { return m_headerHeights; }
    int FixedCols() const { return m_fixedCols; } // the base grid's fixed columns, indicator included
    void SetFixedCols(int n);

    // --- loading and layout file
    void Loaded();
    // The fonts the user chose for this grid and saved as the default of every grid ("fonts.txt"), over
    // the designed ones. A window that gives its grid a designed font after loading calls it again, so
    // that the user's choice holds.
    void LoadUserFonts();
    QString LayoutFileName() const { return iniFileName; }
    QString SectionName() const;
    void SaveLayout();
    void SaveExtReports(const QStringList &captions);
    void SetupColumns();
    void ColumnDefaultDblClick(QListWidget *list);
    static std::function<bool(QString &value, const QString &prompt)> DefaultValueInputHook;
    QMenu *PopupMenu = nullptr; // the window's own popup items, appended to the grid menu at loading
    void CountTitleRows();

    // --- drawing
    QString GetText(TeColumn *c, int row) const;
    static void DrawCellText(QPainter *p, const QRect &r, int dx, int dy, const QString &text,
                             Qt::Alignment align);
    QString CellHint(int row, TeColumn *c) const;

    // --- marks, keys, deletion
    QString GetPrimaryKey() const { return PrimaryKeyOf(CurrentRow()); }
    QString PrimaryKeyOf(int row) const;
    int PrimaryKeyField() const;
    bool GoToPrimaryKey(const QString &key);
    void RefreshData();
    bool MarkRec(bool needToMove);
    void MarkAll();
    int FoundRecInList(const QString &key) const { return m_marks.indexOf(key); }
    bool IsMarked(int row) const;
    const QStringList &MarkList() const { return m_marks; }
    int CurentMark() const { return m_curMark; }
    void ClearMarks();
    void DeleteRec();
    void FormHide() override;

    // --- sorting and filters
    struct SortEntry {
        int column;
        bool desc;
    };
    const std::vector<SortEntry> &SortList() const { return m_sortList; }
    void SetupSortList();
    virtual void SortGrid(int clmNo, int state);
    virtual void SetFilter();
    virtual void ClrFilter(int clrMode);

    // --- editing and undo
    virtual bool BegEdit(TEditMode mode);
    virtual bool TestVal(TeColumn *c, const QVariant &value);
    virtual bool EndEdit(QObject *sender, bool isModify);
    void InitEditor(TeColumn *c);
    void AddToUndo(QChar oper); // an entry for the current row
    void DoUndo();
    const std::vector<TeUndoEntry> &History() const { return m_history; }
    TeGridCardFrm *NewRowFrm() const { return m_card; }
    static std::function<void(TeGridCardFrm *)> CardExecHook; // tests answer the card

    // --- commands built by the other parts of the kit (no-ops here)
    virtual void SaveGrid();
    // Whether the workstation and the logged-on employee may write the table to a file or read one; a
    // refusal is shown, naming what is missing.
    static bool FileAccessAllowed();
    // The plain export: the columns wider than 24 pixels as the user sees them; false with the reason
    // in *error when the file cannot be written.
    // Writes the visible columns of the rows to process (the marked ones when there are marks) into a
    // workbook; *rows, when given, takes the number of rows written.
    bool ExportXlsx(const QString &file, QString *error = nullptr, int *rows = nullptr);
    static std::function<bool(TeGridSaveDialog *)> SaveDialogHook; // tests answer the save dialog
    static std::function<void(const QString &)> OpenFileHook;      // opens a written workbook
    // Printing (eGrPrintMaster): F9 runs the only template, offers the menu of templates, or opens the
    // print master; Ctrl+F9 opens the print master.
    virtual void Print();
    virtual void LoadPrintDesigner();
    void ReportItemClick(QAction *item);
    // Pick-list columns print their texts: a text object whose tag is column index + 1 shows the
    // pick-list line of the row's number.
    void BeforePrint(const ReportObject &object, PreparedObject &prepared);
    TfrxReportList *ReportList();
    TGridReportDataSet *ReportDataSet();
    TeGrPrinterFrm *GrPrinter() const;
    virtual void Search();
    virtual void CalcColumn();
    virtual void SumColumn();
    virtual void CopyToClipboard();
    virtual void PastFromClipboard();
    virtual void LoadMaster();
    virtual void LoadGridFromFile() { LoadGrid({}); }

    // --- spreadsheet exchange
    // The export for data exchange: the fields of the insert statement, references by their natural keys;
    // with copyLinks the rows of the linked grids follow on sheets of their own, linked to their parent
    // rows. False with the reason in *error when the file cannot be written.
    bool ExportExchange(const QString &file, bool copyLinks, QString *error = nullptr);
    // While held, the view does not follow the dataset's current row: a pass over many rows (a formula
    // run, an export) moves it when it repaints, not at every row. catchUpView brings it to the row.
    void holdView(bool hold);
    void catchUpView();
    bool viewHeld() const { return m_viewHeld; }
    // Asks for a workbook and imports it: with a mapping its first sheet through the mapping, without one
    // every sheet into the grid it was exported from. Refused rows can be saved as "<name>_err.xlsx".
    void LoadGrid(const std::vector<TImportClm> &mapping);
    static std::function<QString(TeDBGrid *)> OpenWorkbookHook; // tests choose the file (empty: cancel)
    // The table rows are written to: the main FROM of the select (or of its "From" parameter).
    QString GetOriginTableName() const;
    // The dataset fields an exchange export writes and an import may write: the insert statement's
    // parameters that name fields (without one, the fields of the table written to).
    QStringList InsertFieldNames() const;
    // The row identity rule as a field name: PrimaryKeyFields, else KOD, else ID.
    QString KeyFieldName() const;

    // --- formulas and the grid's frames
    // Resolves one name of a column formula or an expression filter for the current row.
    std::optional<ExprValue> ExprHandleFunc(const QString &identifier, const std::vector<ExprValue> *params);
    ExprHandler Evaluator()
    {
        return [this](const QString &n, const std::vector<ExprValue> *p) { return ExprHandleFunc(n, p); };
    }
    bool IsNumericField(int f) const; // integer and floating-point fields
    TGrCalcFrm *GrCalcFrm();
    TGrSearchFrm *GrSearchFrm();
    TGrFilterFrm *FilterFrm = nullptr; // the open filter dialog
    // The caption tab drawn above a frame shown inside the grid; hidden with the frame.
    void DrawFrameTab(QWidget *frame, const QString &caption);
    void HideFrameTab();
    // Rows of the current key rule located without walking the table for each mark.
    QHash<QString, int> KeyRows() const;
    // The rows a command acts on: every row without marks; with exactly two marks, after the range
    // question (Yes: the rows between them in dataset order), else the marked rows in mark order.
    std::vector<int> RowsToProcess(int rangeQuestionId, const char *rangeQuestion);
    QString GetRowXml() const; // the clipboard piece of the current row
    // Inserts the rows of a clipboard text addressed to this grid; false when nothing was pasted.
    bool PasteRowsXml(const QString &text);

    // --- popup menu
    QMenu *Popup() const { return m_popup; }
    void PopupItemClick(QAction *item);
    void ShowPopup(const QPoint &globalPos);
    static std::function<void(QMenu *, const QPoint &)> PopupExecHook;

    QRect GetCellRect(int gridCol, int row) const;
    void ScrollPgUp();   // back by the visible row count - 1, stopping at the first row
    void ScrollPgDown(); // forward by the visible row count, stopping at the last row
    void Assign(const TeDBGrid &src);
    // The report forms of the grid: its print templates "<Name><Id>*.frf" in the working folder and
    // the external reports of the layout file (or of "<layout>_cfg.txt" when there is one).
    void BuildReportsMenu();
    QMenu *ReportsMenu() const { return m_reports; }
    int ReportsCount() const { return m_reportsCount; }
    int ExtReportsCount() const { return m_extReportsCount; }
    std::function<void(QAction *)> OnReportItemClick; // the printing of the kit takes it
    QString RefSetFilter(TeEdit *editor) const;

    // --- events
    std::function<QString(TeDBGrid *, const QString &fieldName)> OnGetHint;
    std::function<bool(TeDBGrid *, const QString &fieldName)> OnBegEdit;
    std::function<bool(TeDBGrid *, const QString &fieldName, bool &isModify)> OnEndEdit;
    std::function<void(TeDBGrid *, TeColumn *, int row, QString &value)> OnClmDisplay;
    std::function<bool(TeDBGrid *, const QString &fieldName, const QVariant &value)> OnTestVal;
    std::function<bool(TeDBGrid *, const QString &fieldName, QVariant &value)> OnBeforeTestVal;
    std::function<void(TeDBGrid *)> OnBeforeExport;
    // A row coming in by a paste or a workbook import, its values by upper-case field name: a text refuses
    // the row with that reason (the paste asks whether to go on, the import marks the row).
    std::function<QString(TeDBGrid *, const QVariantMap &values)> OnCheckIncomingRow;
    // Fields of the dataset that a workbook import does not write to the grid's table (their values come
    // from other tables): they reach OnIncomingRowWritten only. An export for data exchange writes them after
    // the table's fields.
    QStringList IncomingExtraFields;
    // A row of a workbook import after its table row was written, inside the import's unit of work: the
    // row's key and values by upper-case field name (the extra fields included). An exception refuses the
    // row, and everything the row wrote is taken back.
    std::function<void(TeDBGrid *, const QVariant &key, const QVariantMap &values)> OnIncomingRowWritten;
    // After a paste or a workbook import: written false when nothing of it was kept (a paste stopped). The
    // place for one note on the rows that came in, rather than a message per row.
    std::function<void(TeDBGrid *, bool written)> OnIncomingRowsDone;
    std::function<bool(TeDBGrid *)> OnBeforeDelete;
    std::function<void(TeDBGrid *, TeColumn *, int row, const QRect &)> OnAfterCellPaint;
    std::function<void(TeDBGrid *, const QString &fieldName, QColor &fontColor, QFont &fontStyle)>
        OnGetCellColor;
    // The data row being painted while OnGetCellColor runs (-1 otherwise).
    int PaintingRow() const { return m_paintRow; }
    std::function<QString(TeDBGrid *, TeGridDataSet *, const QString &fieldName)> OnLookupFiltered;
    std::function<QString(TeDBGrid *, TeGridDataSet *, const QString &fieldName)> OnPrepareRefFilter;
    std::function<bool(TeDBGrid *, int &key, Qt::KeyboardModifiers)> OnKeyDown1st;
    std::function<void(TeDBGrid *)> OnLoaded;
    std::function<QVariant(TeDBGrid *, const QString &fieldName, const QVariant &)> OnGetFixedClmValue;
    std::function<void(TeDBGrid *)> OnClick;
    // Every plain left press on a data cell, after the current cell moved there (also from another
    // column): a touch on a cell acts at once.
    std::function<void(TeDBGrid *)> OnCellClick;

    // Counters of the drawing path (tests and the benchmark check that only visible rows are read).
    mutable qint64 TextReads = 0;

    void TitlePress(int logical, const QPoint &posInSection, int sectionWidth, Qt::KeyboardModifiers mods);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool eventFilter(QObject *o, QEvent *e) override;

    static std::function<void(TeDBGrid *)> FilterDialogHook; // the filter dialog of the kit

protected:
    void keyboardSearch(const QString &) override {}
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    void setupDrawing();
    QHeaderView *makeTitleHeader();
    void pushUndo(TeUndoEntry e);
    void buildPopup();
    void chooseFont(bool title);
    QAction *popupItem(int index) const;
    void renamePopupItems();
    void applyRowHeights();
    void fitRowHeights(int first = 0, int last = -1);
    void syncCurrentFromDataSet();
    void restoreRow(int row);
    bool handleKey(int &key, Qt::KeyboardModifiers mods, bool &stop);
    void afterKey(int key, Qt::KeyboardModifiers mods);
    bool toggleCheckBox(bool fromKey, int keyValue); // false: no edit could be opened
    bool leaveInPlaceEditor();
    void keyDown(QKeyEvent *e);
    void cellPressed(const QModelIndex &cell, Qt::MouseButton button, Qt::KeyboardModifiers mods,
                     const QPoint &globalPos, int oldCol, int oldRow);
    void openInPlaceEditor();
    void prepareEditor();
    void openRecordCard();
    bool editorTestVal(TeEdit *ed, const QVariant &value);
    void cardKeyDown(QWidget *sender, QKeyEvent *e);
    void cardCheckBoxClick(QCheckBox *box);
    QVariant valueForField(int f, const QString &text) const;
    void placeFrozenView();
    void updateFrozenView();
    void showDbError(const EFIBError &e);
    QWidget *ownerForm() const;
    QString windowNameForLayout() const;
    std::vector<QVariant> rowValues() const;
    int copyGrid(TeXlsFile &xf);
    bool saveRow(TeXlsFile &xf, int ind);
    void saveColumn(TeXlsFile &xf, TeColumn *clm, int p, int ind, int f, int row);
    void saveHeader(TeXlsFile &xf, int ind);
    QString sheetName(bool exchange) const;

    static bool s_checkBoxEdit; // set only while the grid itself opens an edit to toggle a check box
    TeGridDataSet *m_ds = nullptr;
    TeGridDataSet *m_ownAdapter = nullptr;
    TeGridModel *m_model = nullptr;
    std::vector<std::unique_ptr<TeColumn>> m_columns;
    int m_nextColumnId = 0;
    QHash<QString, TeFieldProps> m_fieldProps;

    QStringList m_marks; // full key texts, compared exactly
    QSet<QString> m_markSet;
    int m_curMark = -1;
    std::vector<TeUndoEntry> m_history;
    std::vector<QVariant> m_oldValues;
    std::vector<SortEntry> m_sortList;
    QString m_oldValue;

    QMenu *m_popup = nullptr;
    QList<QPointer<QAction>> m_popupItems;
    QMenu *m_reports = nullptr;
    std::unique_ptr<TfrxReportList> m_reportList;
    std::unique_ptr<TGridReportDataSet> m_frDs;
    QPointer<TeGrPrinterFrm> m_grPrinter;
    TeGridCardFrm *m_card = nullptr;
    QTableView *m_frozen = nullptr;
    int m_fixedCols = 0;
    int m_reportsCount = 0;
    int m_extReportsCount = 0;
    int m_titleRowCount = 1;
    int m_headerHeights = 18;
    int m_editRow = -1;
    bool m_processed = false;
    bool m_loaded = false;
    bool m_syncing = false;
    bool m_viewHeld = false, m_viewBehind = false;
    QColor m_markBrush = QColor(0x00, 0x80, 0x80);
    int m_paintRow = -1;
    TGrCalcFrm *m_calcFrm = nullptr;
    // While a formula run saves rows, a refused post goes to the run (which asks whether to go on)
    // instead of a message of its own.
    std::function<void(const EFIBError &)> m_postErrorSink;
    TGrSearchFrm *m_searchFrm = nullptr;
    QLabel *m_frameTab = nullptr;
    QColor m_markFont;
};

// The grid with the given id among the application's windows, or nullptr (id 0: nullptr).
TeDBGrid *FindGridById(int id);

// Item model of the grid: one row per dataset row, one column per grid column; the display text
// is the grid's GetText, read only for the cells the view asks for.
class TeGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TeGridModel(TeDBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    template <class F> void resetAround(F f)
    {
        beginResetModel();
        f();
        endResetModel();
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void rowsIn(int row, int count)
    {
        beginInsertRows({}, row, row + count - 1);
        endInsertRows();
    }
    void rowsOut(int row, int count)
    {
        beginRemoveRows({}, row, row + count - 1);
        endRemoveRows();
    }
    void columnsIn(int at) { beginInsertColumns({}, at, at); }
    void columnsInDone() { endInsertColumns(); }
    void rowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

private:
    TeDBGrid *m_grid;
};

// The save-file dialog of the spreadsheet export, with the choice of an export for data exchange
// and of the linked tables.
class TeGridSaveDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit TeGridSaveDialog(QWidget *parent = nullptr);
    bool DataExchange = false;
    bool CopyLinks = false;
    // The grid has marked rows: only they are saved, and the dialog says so (0: the whole table).
    void SetMarkedRows(int count);

    // The workbook's extension is put on the chosen name before the dialog asks about overwriting, so the
    // file its question names is the file written.
    void accept() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QCheckBox *m_exchange;
    QCheckBox *m_links;
    QLabel *m_marked;
};
