#pragma once

#include "core/eForms.h"
#include "uikit/ReportEngine.h"
#include "uikit/frxReportList.h"

#include <QPointer>
#include <QVariant>

#include <map>
#include <memory>

class TFibDatabase;
class TeFibDataSet;
class TeDbTree;
class TeDBGrid;
class QWidget;
class QTabWidget;
class QListWidget;
class QPlainTextEdit;
class QComboBox;
class QLineEdit;
class QToolButton;

// One row of rep_params.
struct TRepParam {
    int id = 0;
    QString name; // caption; "-" hides the parameter from the dialog
    int ord = 0;
    QString paramName;
    int attr = 0;
    QString refKeyFields, refTableName, refResultField, defExpr, refFilter, mask, chList;
    int type = 0;
};

// One row of rep_queries.
struct TRepQuery {
    int id = 0;
    QString name;
    QString text;
};

enum class TRepQueryKind { Data, Action, Script };
// A script block when the text begins "EXECUTE IBEBLOCK", a data query when it begins "SELECT" or
// "WITH", else an action statement.
TRepQueryKind RepQueryKind(const QString &text);

// Parameter kinds and attribute bits of rep_params.
enum TRepParamKind { rpDate = 1, rpRef = 2, rpList = 3, rpCheck = 4, rpString = 5, rpNumber = 6 };
enum TRepParamAttr { paToday = 1, paRequired = 2, paKeyTyping = 4, paMulti = 8, paHidden = 16 };

// An item of a caller's own parameter dialog.
struct TParamItem {
    int PType = 0;
    int Attr = 0;
    QString Name, Title, Mask, RefTableName, RefKeyFields, RefResultField, RefFilter, PickList;
    int RefObjId = 0;
    QVariant Value;
};

// The report manager: the report service through which every part of the program prints, previews
// and exports a report of the catalogue (rep_items), and the catalogue window.
//
// Each report made by Prepare keeps its own catalogue key, parameters, queries and data module, so a
// report that runs another one (ExecuteReport) still runs its own statements afterwards.
class TReportsFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TReportsFrm(QWidget *parent = nullptr);
    ~TReportsFrm() override;

    // Binds the manager to a connection (null: the program's default database).
    void Connect(TFibDatabase *db = nullptr);
    TFibDatabase *database() const;

    // The key of the catalogue row of exactly that name; 0 when there is none.
    int ReportByName(const QString &repName);
    // Loads a report into frxRep, or into a new report of the manager's list when frxRep is null;
    // null when repId is 0 or has no row.
    TfrxReport *Prepare(TfrxReport *frxRep, int repId);
    // Sets a variable that the report has; a text has its apostrophes replaced by "^".
    void InitParamByName(TfrxReport *frxRep, const QString &paramName, const QVariant &value);
    // Binds the parameters, runs the statements before the output, outputs (1 preview, 2 print on the
    // report's printer, 3 export to a file, anything else nothing) and runs the statements after it.
    // False when a statement failed (the error has been shown). A report of the manager's list that is
    // not previewed is released afterwards.
    bool Execute(TfrxReport *frxRep, int toDo);
    // With askParams, the parameter dialog first (false when cancelled); then Execute.
    bool MakeReport(TfrxReport *frxRep, int toDo, bool askParams);
    // The parameter dialog only: on OK the values as texts into values (its size is kept) and 0;
    // on Cancel -1.
    int QueryParams(TfrxReport *frxRep, QStringList &values);
    // The parameter dialog over a caller's items; true on OK with every item's Value filled.
    bool QueryParams(std::vector<TParamItem> &items, int left, int top);
    // Frees a report of the manager's list with its data module; any other pointer is ignored.
    void DeleteReport(TfrxReport *frxRep);

    // Transfer files (".rm3"): a report becomes the file repName (".rm3" put on when it has no such
    // extension), a folder the directory repName holding a file per report and a directory per folder.
    void ExportReport(int repId, const QString &repName);
    // Imports the directories and ".rm3" files repName designates under the folder repId (0: the root);
    // each file in a transaction of its own. A file that cannot be taken is shown and changes nothing.
    void ImportReport(int repId, const QString &repName);
    bool ImportReportFile(int parentId, const QString &file);
    int ImportFolder(const QString &name, int parentId);

    // The report functions only the manager serves.
    void ExecuteReport(const QString &reportName, int paramsCnt, const QString &values,
                       TfrxReport *caller = nullptr);
    bool QrSetParam(TfrxReport *frxRep, const QString &dsName, const QString &name, const QVariant &value);
    QVariant UserFunction(TfrxReport *frxRep, const QString &methodName, const QVariantList &params);

    // The machinery behind the calls above.
    void CreateParamVariables(TfrxReport *frxRep);
    void BindReportParams(TfrxReport *frxRep);
    bool SetQueryParam(TfrxReport *frxRep, const QString &queryName, const QString &paramName,
                       const QVariant &value, bool open);
    bool RunPreQueries(TfrxReport *frxRep);
    bool RunPostQueries(TfrxReport *frxRep);
    void ParamValuesToTexts(TfrxReport *frxRep, QStringList &values);
    bool BuildParamPanel(TfrxReport *frxRep, QWidget *panel, int &height);
    bool BuildItemPanel(const std::vector<TParamItem> &items, QWidget *panel, int &height);
    bool CheckRequiredParams(TfrxReport *frxRep, QWidget *panel);
    void ReadParamPanel(TfrxReport *frxRep, QWidget *panel);
    void ReadParamItems(std::vector<TParamItem> &items, QWidget *panel);
    static void ClearPanel(QWidget *panel);

    // What a prepared report was made from.
    struct ReportState {
        int repId = 0;
        QString name;
        QString fileName;
        bool hasForm = false;
        std::vector<TRepParam> params;
        std::vector<TRepQuery> queries;
        QObject *dataModule = nullptr;
    };
    const ReportState *stateOf(const TfrxReport *frxRep) const;
    TeFibDataSet *queryDataSet(const TfrxReport *frxRep, const QString &queryName) const;
    TfrxReportList &reportList() { return FReportList; }
    // The key of the current catalogue row (the report last prepared or selected).
    int currentReportId() const { return m_currentId; }

    QString FileName;       // export file that overrides rep_items.FILE_NAME when not empty
    TfrxReport *frxReport1; // the catalogue window's own report
    static bool CanModifyReport;

    // The report last executed (the target of QrSetParam from outside a template).
    TfrxReport *cfrx = nullptr;

    // ---- the catalogue window ----
    // Builds the window's controls and datasets (once; showing the window does it too).
    void BuildWindow();
    void ShowReportItem(int key);
    void trItemsChange();
    void ShowParamSetup();
    void SaveParamSetup();
    void cbTablesChange();
    void btDesignClick();
    // The run buttons: preview (1) or export to the report's file (3) with the parameter page's values.
    bool RunSelected(int toDo);
    void ExportSelected(const QString &path);
    void ImportSelected(const QString &path);
    int SelectedId() const;
    // Where an import goes: the folder selected in the tree (an item with children, or an empty one just
    // made), or the folder of the report selected (the root, 0, for one at the root) - never under a
    // report.
    int ImportTargetFolder() const;
    // The cube viewer on a report's first data query, with the parameter page's values.
    bool MakeCube(int repId);

    TeDbTree *trItems = nullptr;
    TeFibDataSet *qrReports = nullptr, *qrParams = nullptr, *qrQueries = nullptr;
    QTabWidget *pcParams = nullptr;
    QWidget *plParams = nullptr;
    TeDBGrid *grParams = nullptr, *grQueries = nullptr;
    QListWidget *cbAttr = nullptr;
    QPlainTextEdit *edChList = nullptr, *edQuery = nullptr;
    QComboBox *cbTables = nullptr, *cbKeyFields = nullptr, *cbResFields = nullptr, *edDefValue = nullptr;
    QLineEdit *edMask = nullptr, *edFilter = nullptr, *edFileName = nullptr;
    QToolButton *btSave = nullptr, *Export_bt = nullptr, *Import_bt = nullptr, *btLoadFolder = nullptr,
                *btDesign = nullptr, *btPrintToMatrix = nullptr, *btCube = nullptr, *btMakeReport = nullptr,
                *btClose = nullptr;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void FreeReportData(TfrxReport *frxRep);
    void FreeReportDataOf(TfrxReport *frxRep); // and forgets the state
    QObject *dataModuleOf(const TfrxReport *frxRep) const;
    void loadState(ReportState &st, int repId);
    void CreateQueryDatasets(TfrxReport *frxRep, ReportState &st);
    void SyncReportDatasets(TfrxReport *frxRep, const ReportState &st);
    void fillLinkedParams(TfrxReport *frxRep, TeFibDataSet *ds);
    bool runStatement(TfrxReport *frxRep, const TRepQuery &q, TeFibDataSet *ds);
    void ReportPreviewClosed(TfrxReport *frxRep);
    void release(TfrxReport *frxRep);
    QString EvalDefaultIdent(const QString &ident) const;

    TfrxReportList FReportList;
    QObject *plData;
    std::map<const TfrxReport *, ReportState> m_states;
    QPointer<TFibDatabase> m_db;
    bool m_followDefault = true; // Connect(nullptr): the program's database, whichever it is now
    bool processed = false;      // the window fills an editor: its change handler writes nothing
    int m_currentId = 0;
};

// The single manager of the program (created at start-up); null until then.
TReportsFrm *ReportsFrm();
void SetReportsFrm(TReportsFrm *frm);

// A text as an SQL literal: enclosed in apostrophes, inner apostrophes doubled.
QString QuotedSqlText(const QString &text);
// A statement with every ":query#field" parameter written as a quoted parameter name.
QString QuoteLinkedParams(const QString &sql);
