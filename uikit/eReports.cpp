/*
 * Loads saved reports from the database, asks for their parameters and previews, prints or exports
 * them. Prepare comes first: it builds the datasets and variables and records a ReportState in
 * m_states, which later steps look up by the report's address. Values then go into the report's
 * variables, from InitParamByName or a parameter panel, and Execute binds them to the queries,
 * runs the statements before and after the data queries and makes the pages. Reports made by
 * Prepare belong to FReportList and end in release; a caller's own report loses just its data.
 */
#include "uikit/eReports.h"

#include "core/DateHelpers.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/ExprEval.h"
#include "core/FibDatabase.h"
#include "core/FibSql.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/ReportDbDataSet.h"
#include "uikit/ReportExpr.h"
#include "uikit/ReportExport.h"
#include "uikit/eChcForm.h"
#include "uikit/eEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>

namespace
{

// Holds the form without owning it; the destructor resets it when it points to the form being
// destroyed.
TReportsFrm *g_reportsFrm = nullptr;

const QString kCategory = QStringLiteral("Category1");

QString msg(int id, const QString &def, const QString &module = QStringLiteral("report"))
{
    return GetLocaleText(module, id, def);
}

bool isTextValue(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// "^" back to the apostrophe it stood for.
QVariant restoreApostrophes(const QVariant &v)
{
    // Undoes what InitParamByName does to text: "O^Neil" becomes "O'Neil" again. Values of other
    // types pass unchanged.
    if (!isTextValue(v))
        return v;
    QString s = v.toString();
    s.replace(QLatin1Char('^'), QLatin1Char('\''));
    return s;
}

QString numberText(double d)
{
    // Always two decimals and a point, whatever the locale: 5 gives "5.00" and 3.14159 gives
    // "3.14".
    return QString::number(d, 'f', 2);
}

// A value as a literal of a script block.
QString scriptLiteral(const QVariant &v)
{
    // A null value gives empty text, so its placeholder simply disappears from the script. Text
    // and dates come back quoted, and a date with a time loses the time.
    if (v.isNull() || !v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return QLatin1Char('\'') + v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    case QMetaType::QDateTime:
        return QLatin1Char('\'') + v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd")) +
               QLatin1Char('\'');
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(v.toDouble());
    case QMetaType::QString:
        return QuotedSqlText(v.toString());
    default:
        return v.toString();
    }
}

} // namespace

bool TReportsFrm::CanModifyReport = true;

TReportsFrm *ReportsFrm()
{
    return g_reportsFrm;
}

void SetReportsFrm(TReportsFrm *frm)
{
    g_reportsFrm = frm;
}

// Doubles the apostrophes inside and adds one at each end, so O'Neil becomes 'O''Neil'.
QString QuotedSqlText(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Copies the statement in a single pass and changes nothing but parameter names containing "#":
// "id = :orders#id" becomes "id = :"orders#id"". Plain parameters are written back as they were.
QString QuoteLinkedParams(const QString &sql)
{
    // ":query#field" is not a name the statement parser reads; quoted it is one parameter
    QString out;
    out.reserve(sql.size() + 8);
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Quoted stretches are copied whole, so a ":a#b" inside a literal is not taken for a
        // parameter. A doubled quote, as in 'it''s', counts as content and does not end the
        // stretch; one that is never closed runs to the end of the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && FibSql::isIdentChar(sql[i + 1])) {
            int j = i + 1;
            while (j < n && (FibSql::isIdentChar(sql[j]) || sql[j] == QLatin1Char('#')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (name.contains(QLatin1Char('#')))
                out += QStringLiteral(":\"") + name + QLatin1Char('"');
            else
                out += QLatin1Char(':') + name;
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Goes by the first words alone, ignoring case and surrounding blanks: "with t as ..." is Data and
// "execute procedure p" is Action. Whatever matches neither list, empty text included, is an
// Action too.
TRepQueryKind RepQueryKind(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    if (t.startsWith(QStringLiteral("EXECUTE IBEBLOCK")))
        return TRepQueryKind::Script;
    if (t.startsWith(QStringLiteral("SELECT")) || t.startsWith(QStringLiteral("WITH")))
        return TRepQueryKind::Data;
    return TRepQueryKind::Action;
}

TReportsFrm::TReportsFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("ReportsFrm"));
    setWindowTitle(QStringLiteral("Редактор отчетов"));
    NoMenu = true;
    frxReport1 = new TfrxReport(this);
    frxReport1->setObjectName(QStringLiteral("frxReport1"));
    TfrxReportList::AddFunctions(frxReport1);
    frxReport1->OnUserFunction = [this](const QString &name, const QVariantList &params) {
        return UserFunction(frxReport1, name, params);
    };
    plData = new QObject(this);
    plData->setObjectName(QStringLiteral("plData"));
}

TReportsFrm::~TReportsFrm()
{
    if (g_reportsFrm == this)
        g_reportsFrm = nullptr;
    // The states are keyed by report address and point into the data modules, so they are dropped
    // before the list is cleared.
    m_states.clear();
    FReportList.ClearList();
}

void TReportsFrm::Connect(TFibDatabase *db)
{
    // Passing null makes the form follow the default database, looked up anew at each use by
    // database(), instead of fixing today's default.
    m_db = db;
    m_followDefault = db == nullptr;
    if (qrReports) {
        // The datasets are closed before their database changes. Only qrReports is opened again,
        // and only while the window is visible.
        for (TeFibDataSet *ds : {qrReports, qrParams, qrQueries}) {
            ds->Close();
            ds->setDatabase(db);
        }
        if (isVisible())
            qrReports->Open();
    }
}

TFibDatabase *TReportsFrm::database() const
{
    return m_followDefault || !m_db ? TFibDatabase::defaultDatabase() : m_db.data();
}

// Answers 0 when no report has the name, which Prepare in turn takes as nothing to do. If several
// share it, the first row returned counts.
int TReportsFrm::ReportByName(const QString &repName)
{
    TeFIBQuery q;
    q.setDatabase(database());
    q.setSQL(QStringLiteral("select id from rep_items where name = :name"));
    q.ParamByName("name")->setValue(repName);
    q.ExecQuery();
    const int id = q.Eof() ? 0 : q.Fields(0)->value().toInt();
    q.Close();
    return id;
}

const TReportsFrm::ReportState *TReportsFrm::stateOf(const TfrxReport *frxRep) const
{
    auto it = m_states.find(frxRep);
    return it == m_states.end() ? nullptr : &it->second;
}

QObject *TReportsFrm::dataModuleOf(const TfrxReport *frxRep) const
{
    return FReportList.DataModuleOfReport(frxRep, plData);
}

TeFibDataSet *TReportsFrm::queryDataSet(const TfrxReport *frxRep, const QString &queryName) const
{
    const ReportState *st = stateOf(frxRep);
    if (!st || !st->dataModule)
        return nullptr;
    // CreateQueryDatasets names each dataset "_" plus the query name, so query "orders" is found
    // as "_orders", in any case. The links that live in the same module are passed over by the
    // cast.
    const QString want = QLatin1Char('_') + queryName;
    for (QObject *o : st->dataModule->children())
        if (auto *ds = qobject_cast<TeFibDataSet *>(o))
            if (ds->objectName().compare(want, Qt::CaseInsensitive) == 0)
                return ds;
    return nullptr;
}

void TReportsFrm::loadState(ReportState &st, int repId)
{
    TFibDatabase *db = database();
    TeFIBQuery q;
    q.setDatabase(db);
    q.setSQL(QStringLiteral("select name, file_name from rep_items where id = :id"));
    q.ParamByName("id")->setValue(repId);
    q.ExecQuery();
    // A repId of 0 tells Prepare that the report does not exist.
    if (q.Eof()) {
        q.Close();
        st.repId = 0;
        return;
    }
    st.repId = repId;
    st.name = q.FieldByName("NAME")->asString();
    st.fileName = q.FieldByName("FILE_NAME")->asString();
    q.Close();

    st.params.clear();
    // The order by ord and id fixes the order of the variables and so that of the rows in the
    // parameter panel.
    q.setSQL(QStringLiteral("select id, name, ord, param_name, param_attr, ref_key_fields, ref_table_name, "
                            "ref_result_field, def_expr, ref_filter, param_mask, ch_list, param_type "
                            "from rep_params where rep_item_id = :id order by ord, id"));
    q.ParamByName("id")->setValue(repId);
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        TRepParam p;
        p.id = q.FieldByName("ID")->value().toInt();
        p.name = q.FieldByName("NAME")->asString();
        p.ord = q.FieldByName("ORD")->value().toInt();
        p.paramName = q.FieldByName("PARAM_NAME")->asString().trimmed();
        p.attr = q.FieldByName("PARAM_ATTR")->value().toInt();
        p.refKeyFields = q.FieldByName("REF_KEY_FIELDS")->asString();
        p.refTableName = q.FieldByName("REF_TABLE_NAME")->asString();
        p.refResultField = q.FieldByName("REF_RESULT_FIELD")->asString();
        p.defExpr = q.FieldByName("DEF_EXPR")->asString();
        p.refFilter = q.FieldByName("REF_FILTER")->asString();
        p.mask = q.FieldByName("PARAM_MASK")->asString();
        p.chList = q.FieldByName("CH_LIST")->asString();
        p.type = q.FieldByName("PARAM_TYPE")->value().toInt();
        st.params.push_back(p);
    }
    q.Close();

    st.queries.clear();
    // The order by name is also the order of execution: RunPreQueries and RunPostQueries walk this
    // list, and where the first data query falls decides which statements run before the output
    // and which after it. Renaming a query can thus change when it runs.
    q.setSQL(
        QStringLiteral("select id, name, qry_text from rep_queries where rep_item_id = :id order by name"));
    q.ParamByName("id")->setValue(repId);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        st.queries.push_back({q.FieldByName("ID")->value().toInt(),
                              q.FieldByName("NAME")->asString().trimmed(),
                              q.FieldByName("QRY_TEXT")->asString()});
    q.Close();
}

void TReportsFrm::FreeReportData(TfrxReport *frxRep)
{
    // The report lets go of its links first, because the loop below destroys the datasets they
    // refer to.
    frxRep->ClearDataSets();
    QObject *dm = dataModuleOf(frxRep);
    // the newest first: the read-only transaction goes after the datasets that use it
    const QObjectList children = dm->children();
    // The walk uses a copy of the child list, since each delete takes its object out of
    // dm->children().
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        delete *it;
}

void TReportsFrm::CreateQueryDatasets(TfrxReport *frxRep, ReportState &st)
{
    FreeReportData(frxRep);
    QObject *dm = dataModuleOf(frxRep);
    // queryDataSet searches this module, so without it no query of the report could be found
    // later.
    st.dataModule = dm;
    std::vector<TeFibDataSet *> made;
    for (const TRepQuery &rq : st.queries) {
        auto *ds = new TeFibDataSet(dm);
        ds->setObjectName(QLatin1Char('_') + rq.name);
        ds->setDatabase(database());
        ds->AutoCommit = true;
        // A script keeps its text as saved because its values are pasted in at "@@name@"; other
        // queries are bound by parameter and need their linked names quoted.
        ds->setSelectSQL(RepQueryKind(rq.text) == TRepQueryKind::Script ? rq.text
                                                                        : QuoteLinkedParams(rq.text));
        auto *link = new TfrxDBDataset(ds, rq.name, dm);
        frxRep->AddDataSet(link);
        made.push_back(ds);
    }
    // reports read in a read-only transaction of their own; made last, it is freed after the datasets
    auto *tr = new TFibTransaction(dm);
    tr->setObjectName(QStringLiteral("trReport"));
    tr->readOnly = true;
    tr->setDefaultDatabase(database());
    for (TeFibDataSet *ds : made)
        ds->setTransaction(tr);
}

void TReportsFrm::SyncReportDatasets(TfrxReport *frxRep, const ReportState &st)
{
    // the template names its datasets; the report is given exactly the saved queries' links
    frxRep->ClearDataSets();
    for (QObject *o : st.dataModule->children())
        if (auto *link = qobject_cast<TfrxDBDataset *>(o))
            frxRep->AddDataSet(link);
}

// With a null report a new one is made in FReportList, and closing its preview releases it;
// otherwise the caller's report is cleared and filled anew. Answers null for id 0 or an unknown
// id. A template that fails to load raises ReportError, so callers must be ready for both
// outcomes.
TfrxReport *TReportsFrm::Prepare(TfrxReport *frxRep, int repId)
{
    if (repId == 0)
        return nullptr;
    ReportState st;
    loadState(st, repId);
    if (st.repId == 0)
        return nullptr;
    TfrxReport *rep = frxRep;
    if (!rep) {
        rep = FReportList.CreateNewReport([this](TfrxReport *r) { ReportPreviewClosed(r); }, nullptr);
        rep->OnUserFunction = [this, rep](const QString &name, const QVariantList &params) {
            return UserFunction(rep, name, params);
        };
    }
    rep->Clear();
    rep->Variables.Clear();
    CreateQueryDatasets(rep, st);
    const QByteArray form = ReportLoadForm(repId, database());
    // A report without a form is valid: Execute then runs its statements and makes no pages.
    st.hasForm = !QString::fromUtf8(form).trimmed().isEmpty();
    if (st.hasForm && !rep->LoadFromStream(form)) {
        // The error text and line are copied before release, which deletes the report they come
        // from.
        const QString err = rep->lastError();
        const int line = rep->lastErrorLine();
        if (!frxRep)
            release(rep);
        throw ReportError(QStringLiteral("%1: %2").arg(st.name, err), line);
    }
    SyncReportDatasets(rep, st);
    // The state must be in the map before CreateParamVariables, which finds the parameters through
    // stateOf. Registering it this late also means a failed load adds no entry.
    m_states[rep] = std::move(st);
    m_currentId = repId;
    CreateParamVariables(rep);
    return rep;
}

// One localized word stands for the first day of the current month, given as text in the short
// date format so that CreateParamVariables can read it back as a date. Other names stand for
// themselves.
QString TReportsFrm::EvalDefaultIdent(const QString &ident) const
{
    if (ident.toUpper() == msg(183, QStringLiteral("НАЧАЛОМЕСЯЦА")).toUpper())
        return FirstDayOfCurrentMonth().toString(ProgramFormatSettings().shortDateFormat);
    return ident;
}

void TReportsFrm::CreateParamVariables(TfrxReport *frxRep)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return;
    // The category is dropped and built again, so values left from an earlier preparation of the
    // same report do not survive.
    frxRep->Variables.DeleteCategory(kCategory);
    frxRep->Variables.AddCategory(kCategory);
    const QString dateFmt = ProgramFormatSettings().shortDateFormat;
    for (const TRepParam &p : st->params) {
        QVariant value;
        if (!p.defExpr.trimmed().isEmpty()) {
            QString expr = p.defExpr;
            expr.replace(QLatin1Char('"'), QLatin1Char('\''));
            // A default that cannot be evaluated is no error for the user: the value stays null
            // and the fallback for the parameter's type below applies.
            try {
                const ExprValue r = EvaluateExpression(
                    expr,
                    [this](const QString &ident,
                           const std::vector<ExprValue> *args) -> std::optional<ExprValue> {
                        if (args)
                            return std::nullopt;
                        return ExprValue::fromText(EvalDefaultIdent(ident));
                    });
                value = r.toText();
            } catch (const EAppError &) {
                value = QVariant();
            }
        } else if (p.attr & paToday) {
            // Today's date counts only where the parameter has no default expression.
            value = Clock().now().date();
        }
        // typed values: the kind of the parameter says what its default text is
        if (value.isNull()) {
            // A date without a value becomes the word "null", which SetQueryParam later turns into
            // a database null for bound parameters. References, lists, checks and numbers start at
            // 0; a parameter of another type stays null.
            if (p.type == rpDate)
                value = QStringLiteral("null");
            else if (p.type == rpRef || p.type == rpList || p.type == rpCheck || p.type == rpNumber)
                value = 0;
        } else if (isTextValue(value) && !(p.attr & paMulti)) {
            // Default text is converted by the parameter's type: "12,5" becomes 12.5 for a number
            // and "7" becomes 7 for a reference. Text that does not convert is kept as it is, and
            // parameters with paMulti never get here, so they stay text.
            const QString t = value.toString();
            bool ok = false;
            if (p.type == rpDate) {
                const QDate d = QDate::fromString(t, dateFmt);
                if (d.isValid())
                    value = d;
            } else if (p.type == rpRef || p.type == rpList || p.type == rpCheck) {
                const int i = t.toInt(&ok);
                if (ok)
                    value = i;
            } else if (p.type == rpNumber) {
                const double d = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                if (ok)
                    value = d;
            }
        }
        frxRep->Variables.AddVariable(kCategory, p.paramName, value);
        // The companion variable holds the displayed text beside the key; ReadParamPanel fills it
        // from the editor.
        if (p.type == rpRef || p.type == rpList)
            frxRep->Variables.AddVariable(kCategory, p.paramName + QStringLiteral("_name"), QString());
    }
}

void TReportsFrm::InitParamByName(TfrxReport *frxRep, const QString &paramName, const QVariant &value)
{
    // Names the report does not declare are ignored, so callers may pass more values than it
    // knows.
    if (!frxRep || !frxRep->Variables.contains(paramName))
        return;
    QVariant v = value;
    // Apostrophes are stored as "^", so O'Neil is held as O^Neil. Whoever reads the variable for a
    // query, the panel or a text has to go through restoreApostrophes.
    if (isTextValue(v))
        v = v.toString().replace(QLatin1Char('\''), QLatin1Char('^'));
    frxRep->Variables.setValue(paramName, v);
}

void TReportsFrm::BindReportParams(TfrxReport *frxRep)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return;
    // script blocks take their literals anew at every run
    for (const TRepQuery &q : st->queries)
        if (RepQueryKind(q.text) == TRepQueryKind::Script)
            if (TeFibDataSet *ds = queryDataSet(frxRep, q.name))
                ds->setSelectSQL(q.text);
    // Every variable is offered to every query; SetQueryParam leaves alone those that have no such
    // parameter. Nothing is opened here, as the last argument is false.
    for (const QString &name : frxRep->Variables.namesOfCategory(kCategory))
        for (const TRepQuery &q : st->queries)
            SetQueryParam(frxRep, q.name, name, frxRep->Variables.value(name), false);
}

// Handles two kinds of query. In a script the value is written into the text and the answer is
// false; elsewhere it is bound to a parameter. The answer is true only if the dataset was opened
// on request and has rows.
bool TReportsFrm::SetQueryParam(TfrxReport *frxRep, const QString &queryName, const QString &paramName,
                                const QVariant &value, bool open)
{
    TeFibDataSet *ds = queryDataSet(frxRep, queryName);
    if (!ds)
        return false;
    QVariant v = restoreApostrophes(value);
    if (RepQueryKind(ds->SelectSQL()) == TRepQueryKind::Script) {
        // A price of 12.5 turns "@@price@" into 12.50. The replacement consumes the placeholder,
        // which is why BindReportParams puts the saved text back before each run.
        const QString placeholder = QStringLiteral("@@") + paramName + QLatin1Char('@');
        QString text = ds->SelectSQL();
        if (!text.contains(placeholder, Qt::CaseInsensitive))
            return false;
        text.replace(placeholder, scriptLiteral(v), Qt::CaseInsensitive);
        ds->setSelectSQL(text);
        return false;
    }
    TFibParam *p = ds->ParamByName(paramName);
    if (!p)
        return false;
    // Closed before the value changes, so that the rows of the old value are not taken for those
    // of the new one.
    ds->Close();
    // a date left without a value reads as "null"
    if (isTextValue(v) && v.toString().compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0)
        v = QVariant();
    p->setValue(v);
    if (!open)
        return false;
    ds->Open();
    return ds->RecordCount() > 0;
}

void TReportsFrm::fillLinkedParams(TfrxReport *frxRep, TeFibDataSet *ds)
{
    TFibParams &params = ds->Params();
    for (int i = 0; i < params.Count(); ++i) {
        // For "orders#id" the hash is at 6: "orders" names the source query and "id" its field.
        // The value comes from the source's current row, so it changes as that dataset moves.
        const QString name = params[i]->Name();
        const int hash = int(name.indexOf(QLatin1Char('#')));
        if (hash < 0)
            continue;
        TeFibDataSet *src = queryDataSet(frxRep, name.left(hash));
        // A source that is not open leaves the parameter with the value it had, whereas an open
        // one standing at its end gives null.
        if (!src || !src->Active())
            continue;
        if (TFibField *f = src->FindField(name.mid(hash + 1)))
            params[i]->setValue(src->isEof() ? QVariant() : f->value());
    }
}

// An action statement or a script block, in a transaction of its own: it commits its own work and
// nothing else the program has pending.
bool TReportsFrm::runStatement(TfrxReport *frxRep, const TRepQuery &rq, TeFibDataSet *ds)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(database());
    try {
        if (RepQueryKind(rq.text) == TRepQueryKind::Script) {
            // The text is taken from the dataset, not from rq.text, because SetQueryParam has put
            // the literals there. It is trimmed so that cutting 16 characters removes exactly
            // "EXECUTE IBEBLOCK", and the server receives an EXECUTE BLOCK.
            QString text = ds->SelectSQL().trimmed();
            text = QStringLiteral("EXECUTE BLOCK") + text.mid(int(QStringLiteral("EXECUTE IBEBLOCK").size()));
            tr.StartTransaction();
            database()->ExecuteImmediate(text, &tr);
        } else {
            fillLinkedParams(frxRep, ds);
            // The dataset belongs to the report's read-only transaction, so the statement runs in
            // a separate query on tr. Its parameter values are copied over by name from the
            // dataset, after the linked ones have been filled in.
            TeFIBQuery q;
            q.setDatabase(database());
            q.setTransaction(&tr);
            q.setSQL(ds->SelectSQL());
            TFibParams &src = ds->Params();
            for (int i = 0; i < src.Count(); ++i)
                if (TFibParam *p = q.ParamByName(src[i]->Name()))
                    p->setValue(src[i]->value());
            q.ExecQuery();
            q.Close();
        }
        tr.Commit();
        return true;
    } catch (const EFIBError &e) {
        // The error may come from before the transaction started, hence the test. The error is
        // shown here, with report and query name added, and turned into false, so callers just
        // stop and must not report it again.
        if (tr.Active())
            tr.Rollback();
        EFIBError shown = e;
        shown.addContext(
            QStringLiteral("%1: %2").arg(stateOf(frxRep) ? stateOf(frxRep)->name : QString(), rq.name));
        ShowAppError(shown, QMessageBox::Cancel);
        return false;
    }
}

// Runs the statements up to the first data query. With queries "1_upd", "2_list" and "3_log",
// where the second selects, it runs "1_upd", fills the links of "2_list" and leaves "3_log" to
// RunPostQueries. A report with no data query is finished here and ends in the success message.
bool TReportsFrm::RunPreQueries(TfrxReport *frxRep)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every way out, exceptions included.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    for (const TRepQuery &rq : st->queries) {
        TeFibDataSet *ds = queryDataSet(frxRep, rq.name);
        if (!ds)
            return false;
        const TRepQueryKind kind = RepQueryKind(rq.text);
        if (kind == TRepQueryKind::Data) {
            fillLinkedParams(frxRep, ds);
            return true;
        }
        if (!runStatement(frxRep, rq, ds))
            return false;
    }
    ShowInfo(msg(184, QStringLiteral("Операция завершена успешно.")));
    return true;
}

bool TReportsFrm::RunPostQueries(TfrxReport *frxRep)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    // Statements ahead of the first data query were already run by RunPreQueries and are skipped
    // until output is set. Without a data query it never is, so nothing runs twice.
    bool output = false;
    for (const TRepQuery &rq : st->queries) {
        TeFibDataSet *ds = queryDataSet(frxRep, rq.name);
        if (!ds)
            continue;
        if (RepQueryKind(rq.text) == TRepQueryKind::Data) {
            output = true;
            continue;
        }
        if (!output)
            continue;
        if (!runStatement(frxRep, rq, ds))
            return false;
    }
    return true;
}

bool TReportsFrm::Execute(TfrxReport *frxRep, int toDo)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return false;
    // Tells who owns the report. One from FReportList is deleted after the run, while a caller's
    // own keeps its object and loses its datasets and state, so it has to be prepared again before
    // another Execute.
    const bool listed = FReportList.IndexOf(frxRep) >= 0;
    bool previewed = false;
    // Works from a destructor so that the clean-up also happens on an early return or an
    // exception. A previewed report is spared, because its window still needs the rows and pages;
    // ReportPreviewClosed releases it later.
    struct ReleaseAfter {
        TReportsFrm *self;
        TfrxReport *rep;
        bool listed;
        bool &previewed;
        ~ReleaseAfter()
        {
            // a report that is not on screen has done its work: its rows and pages go now
            if (!previewed) {
                if (listed)
                    self->release(rep);
                else if (self->stateOf(rep))
                    self->FreeReportDataOf(rep);
            }
        }
    } releaseAfter{this, frxRep, listed, previewed};

    // Values are bound first, since the statements run by RunPreQueries use them too.
    BindReportParams(frxRep);
    if (!RunPreQueries(frxRep))
        return false;
    cfrx = frxRep;
    if (st->hasForm && frxRep->hasTemplate()) {
        if (!frxRep->PrepareReport())
            throw ReportError(frxRep->lastError(), frxRep->lastErrorLine());
        if (toDo == 1) {
            frxRep->ShowPreparedReport();
            previewed = true;
        } else if (toDo == 2) {
            if (!frxRep->Print())
                throw EPrintRefused(frxRep->PrinterName, frxRep->lastError());
        } else if (toDo == 3) {
            // FileName, when set, takes precedence over the file name saved with the report.
            const QString target = FileName.isEmpty() ? st->fileName : FileName;
            if (!frxRep->Export(target))
                throw ReportError(frxRep->lastError());
            ShowInfo(ExportDoneText(target));
        }
    }
    // The statements after the output run last, when the data queries have been used for the pages
    // and a linked parameter can still read from them.
    return RunPostQueries(frxRep);
}

void TReportsFrm::FreeReportDataOf(TfrxReport *frxRep)
{
    auto it = m_states.find(frxRep);
    if (it == m_states.end())
        return;
    FreeReportData(frxRep);
    m_states.erase(it);
}

void TReportsFrm::release(TfrxReport *frxRep)
{
    // Reports outside the list are left alone, so this may be called for a caller's own report
    // without effect. The state and cfrx are cleared before the deletion, so neither keeps the
    // address of a destroyed report.
    const int idx = FReportList.IndexOf(frxRep);
    if (idx < 0)
        return;
    m_states.erase(frxRep);
    if (cfrx == frxRep)
        cfrx = nullptr;
    FReportList.Delete(idx);
}

void TReportsFrm::DeleteReport(TfrxReport *frxRep)
{
    release(frxRep);
}

void TReportsFrm::ReportPreviewClosed(TfrxReport *frxRep)
{
    release(frxRep);
}

bool TReportsFrm::event(QEvent *e)
{
    // built at its full size before the window is placed, so that it is centred and fitted at that size
    if (e->type() == WM_FORM_PREPARE)
        BuildWindow();
    return TeForm::event(e);
}

// Takes the parameters as one text, such as "id=5#name=Ivan" with a count of 2, and always ends in
// a preview. An unknown report name does nothing.
void TReportsFrm::ExecuteReport(const QString &reportName, int paramsCnt, const QString &values, TfrxReport *)
{
    const int id = ReportByName(reportName);
    TfrxReport *rep = Prepare(nullptr, id);
    if (!rep)
        return;
    const ReportState *st = stateOf(rep);
    const QString dateFmt = ProgramFormatSettings().shortDateFormat;
    for (int i = 1; i <= paramsCnt; ++i) {
        const QString item = StrTokenByIndex(values, i, QLatin1Char('#'));
        // The split is at the first "=", so "a=b=c" gives the name a and the value "b=c". An item
        // without "=" abandons the whole call, and the report just prepared has to be released.
        const int eq = int(item.indexOf(QLatin1Char('=')));
        if (eq < 0) {
            release(rep); // prepared, never run
            return;
        }
        const QString name = item.left(eq);
        const QString text = item.mid(eq + 1);
        QVariant v = text;
        // The saved parameter decides how the text is read: "5" for a reference becomes the number
        // 5. Text that does not convert, belongs to another type or is marked paMulti is handed on
        // as text.
        for (const TRepParam &p : st->params)
            if (p.paramName.compare(name, Qt::CaseInsensitive) == 0 && !(p.attr & paMulti)) {
                bool ok = false;
                if (p.type == rpRef || p.type == rpList || p.type == rpNumber) {
                    const int n = text.trimmed().toInt(&ok);
                    if (ok)
                        v = n;
                } else if (p.type == rpDate) {
                    const QDate d = QDate::fromString(text.trimmed(), dateFmt);
                    if (d.isValid())
                        v = d;
                }
                break;
            }
        InitParamByName(rep, name, v);
    }
    Execute(rep, 1);
}

// Meant to be called from a running report: it stores the value, reopens the dataset with it and
// answers whether rows came back. An EAppError counts as no rows, so the report goes on.
bool TReportsFrm::QrSetParam(TfrxReport *frxRep, const QString &dsName, const QString &name,
                             const QVariant &value)
{
    if (!frxRep)
        return false;
    InitParamByName(frxRep, name, value);
    try {
        return SetQueryParam(frxRep, dsName, name, value, true);
    } catch (const EAppError &) {
        return false;
    }
}

// The two functions that need this form are handled here, in any case; other names go to the
// shared TfrxReportList function. params.value(i) gives an empty variant for a missing argument,
// so a short argument list does not fail.
QVariant TReportsFrm::UserFunction(TfrxReport *frxRep, const QString &methodName, const QVariantList &params)
{
    const QString m = methodName.toUpper();
    if (m == QStringLiteral("EXECUTEREPORT")) {
        ExecuteReport(params.value(0).toString(), params.value(1).toInt(), params.value(2).toString(),
                      frxRep);
        return QString();
    }
    if (m == QStringLiteral("QRSETPARAM"))
        return QrSetParam(frxRep, params.value(0).toString(), params.value(1).toString(), params.value(2));
    return TfrxReportList::frxReport1UserFunction(methodName, params);
}

void TReportsFrm::ParamValuesToTexts(TfrxReport *frxRep, QStringList &values)
{
    const QStringList names = frxRep->Variables.namesOfCategory(kCategory);
    // Texts are matched to variables by position, and the shorter of the two lists sets the end:
    // the caller must size values beforehand. The "_name" companions are in the same category as
    // the parameters.
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        const QVariant v = frxRep->Variables.value(names[i]);
        switch (v.typeId()) {
        case QMetaType::QString:
            // a date left without a value stays the bare word null
            values[i] = v.toString().compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0
                            ? v.toString()
                            : QuotedSqlText(restoreApostrophes(v).toString());
            break;
        case QMetaType::QDate:
            values[i] =
                QLatin1Char('\'') + v.toDate().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('\'');
            break;
        case QMetaType::QDateTime:
            values[i] =
                QLatin1Char('\'') + v.toDateTime().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('\'');
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            values[i] = numberText(v.toDouble());
            break;
        default:
            values[i] = v.toString();
        }
    }
}

// ---- the parameter dialog ----

void TReportsFrm::ClearPanel(QWidget *panel)
{
    // Direct children are enough, as deleting a widget takes its own children along. The list is a
    // copy, so deleting while walking it does not disturb the loop.
    const QList<QWidget *> kids = panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : kids)
        delete w;
}

namespace
{

// The common shape of a saved parameter and a TParamItem, so that buildRows serves both kinds of
// dialog.
struct PanelRow {
    int type = 0, attr = 0;
    QString name, title, mask, refTable, refKey, refResult, refFilter, pickList;
    int refObjId = 0;
    QString text;
};

void buildRows(const std::vector<PanelRow> &rows, QWidget *panel, int &height, TFibDatabase *)
{
    const int n = int(rows.size());
    // Rows lie at most 50 and at least 24 pixels apart. A panel 2000 high with 5 rows gives 1950 /
    // 5 = 390, cut to 50, and a height of 270; with 100 rows the step is 20, raised to 24, and the
    // height 2420. The max with 1 avoids dividing by zero.
    const int step = std::min(50, int(std::lround((panel->height() - 50) / double(std::max(n, 1)))));
    int top = 20;
    height = std::max(150, std::max(step, 24) * n + 20);
    const QString dateFmt = ProgramFormatSettings().shortDateFormat;
    for (const PanelRow &r : rows) {
        if (r.type != rpCheck) {
            auto *lb = new QLabel(r.title, panel);
            lb->setObjectName(QStringLiteral("lb") + r.name);
            lb->move(20, top);
            lb->adjustSize();
            lb->show();
        }
        QString text = r.text;
        if (r.type == rpDate || r.type == rpRef || r.type == rpList || r.type == rpString ||
            r.type == rpNumber) {
            auto *ed = new TeEdit(panel);
            // The prefixes "ed" and "lb" before the parameter name are a contract: the checking
            // and reading methods find editors, labels and variables by cutting off these two
            // characters.
            ed->setObjectName(QStringLiteral("ed") + r.name);
            ed->setFrame(false);
            if (!r.mask.isEmpty())
                ed->setInputMask(r.mask);
            // CheckRequiredParams counts "0" as not filled in, so this default does not satisfy a
            // required parameter.
            if (text.isEmpty() && r.type != rpString && r.type != rpDate)
                text = QStringLiteral("0");
            if (r.type == rpDate || r.type == rpRef || r.type == rpList)
                ed->Style = TeEdit::esEllipsis;
            // The tag tells editorValue how to read the text: 0 as text, 1 as an integer, 2 as a
            // date, 3 as a number. A paMulti parameter is always 0, since its text may hold
            // several values.
            if (!(r.attr & paMulti))
                ed->setProperty("Tag", r.type == rpNumber                      ? 3
                                       : (r.type == rpRef || r.type == rpList) ? 1
                                       : r.type == rpDate                      ? 2
                                                                               : 0);
            else
                ed->setProperty("Tag", 0);
            // Bits set here and tested later: 0x1 a list and 0x2 a reference, which both carry a
            // key, 0x4 required and 0x40 several values. Testing with 0x3 therefore asks whether
            // the editor has a key.
            qint64 a = 0;
            if (r.type == rpDate) {
                a |= 0x8000;
                if (text.isEmpty() && (r.attr & paToday))
                    text = Clock().now().date().toString(dateFmt);
            }
            if (r.attr & paRequired)
                a |= 0x4;
            if (r.attr & paKeyTyping)
                a |= 0x10;
            if (r.attr & paMulti)
                a |= 0x40;
            if (r.type == rpRef) {
                a |= 0x2;
                ed->RefDescr.TableName = r.refTable;
                ed->RefDescr.KeyFields = r.refKey;
                ed->RefDescr.ResultField = r.refResult;
                ed->RefDescr.KeyValue = text;
                ed->RefDescr.Filter = r.refFilter;
                ed->RefDescr.RefObjId = r.refObjId;
            } else if (r.type == rpList) {
                a |= 0x1;
                ed->Style = TeEdit::esPickList;
                // The pick list is stored as one text with an entry per line; trimming also
                // removes a carriage return left at the end of a line.
                ed->PickList = r.pickList.split(QLatin1Char('\n'));
                for (QString &l : ed->PickList)
                    l = l.trimmed();
                ed->RefDescr.KeyValue = text;
            } else {
                ed->setText(text);
            }
            ed->EditAttr = a;
            ed->Caption = r.title;
            ed->setGeometry(250, top, 170, 22);
            // Called last, once the key, the table or list and the flags are all in place.
            if (r.type == rpRef || r.type == rpList)
                ed->Refresh();
            ed->show();
        } else if (r.type == rpCheck) {
            auto *cb = new QCheckBox(r.title, panel);
            cb->setObjectName(QStringLiteral("ed") + r.name);
            cb->setGeometry(20, top, 247, 22);
            cb->setChecked(text == QStringLiteral("1"));
            cb->show();
        }
        top += std::max(step, 24);
    }
}

// A parameter titled "-" is kept out of the dialog just like one marked paHidden; it still has its
// variable and its default value.
bool visibleParam(int attr, const QString &title)
{
    return !(attr & paHidden) && title.trimmed() != QStringLiteral("-");
}

// A value the editor holds, by the way its text is to be read.
QVariant editorValue(QWidget *w)
{
    if (auto *cb = qobject_cast<QCheckBox *>(w))
        return cb->isChecked() ? 1 : 0;
    auto *ed = qobject_cast<TeEdit *>(w);
    if (!ed)
        return QVariant();
    // Lists and references answer with their key, not the text on display. "5" becomes the number
    // 5, but with 0x40 set the key stays text, so "5" and "5,7" are treated alike.
    if (ed->EditAttr & 0x3) {
        const QString key = ed->GetKeyValue();
        bool ok = false;
        const int k = key.toInt(&ok);
        return (ok && !(ed->EditAttr & 0x40)) ? QVariant(k) : QVariant(key);
    }
    const QString text = ed->text();
    switch (ed->property("Tag").toInt()) {
    case 0:
        return text;
    case 2: {
        const QString fmt = ProgramFormatSettings().shortDateFormat;
        QDate d = QDate::fromString(text.trimmed(), fmt);
        // Text that is no date gives an invalid variant, as unreadable numbers do below.
        // ReadParamPanel then leaves the variable as it was, while ReadParamItems stores the
        // invalid value.
        if (!d.isValid())
            return QVariant();
        return d;
    }
    case 1: {
        bool ok = false;
        const int i = text.trimmed().toInt(&ok);
        return ok ? QVariant(i) : QVariant();
    }
    // A comma is accepted as the decimal sign, so "12,5" reads as 12.5.
    default: {
        bool ok = false;
        const double d = QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    }
}

} // namespace

// Answers false when there is no state or no visible parameter; MakeReport then runs the report
// without asking.
bool TReportsFrm::BuildParamPanel(TfrxReport *frxRep, QWidget *panel, int &height)
{
    ClearPanel(panel);
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return false;
    std::vector<PanelRow> rows;
    for (const TRepParam &p : st->params) {
        if (!visibleParam(p.attr, p.name))
            continue;
        PanelRow r{p.type,         p.attr,           p.paramName, p.name,   p.mask, p.refTableName,
                   p.refKeyFields, p.refResultField, p.refFilter, p.chList, 0,      QString()};
        const QVariant v = frxRep->Variables.value(p.paramName);
        if (!v.isNull() && v.isValid()) {
            // Dates are shown in the short date format, the one editorValue reads them back with.
            // The word "null" of a date without a value is shown as an empty field.
            if (v.typeId() == QMetaType::QDate)
                r.text = v.toDate().toString(ProgramFormatSettings().shortDateFormat);
            else
                r.text = restoreApostrophes(v).toString();
            if (p.type == rpDate && r.text.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0)
                r.text.clear();
        }
        rows.push_back(r);
    }
    if (rows.empty())
        return false;
    buildRows(rows, panel, height, database());
    return true;
}

bool TReportsFrm::BuildItemPanel(const std::vector<TParamItem> &items, QWidget *panel, int &height)
{
    ClearPanel(panel);
    std::vector<PanelRow> rows;
    // Rows start with empty text, so number fields show 0 and a date marked paToday shows the
    // current day.
    for (const TParamItem &it : items)
        if (visibleParam(it.Attr, it.Title))
            rows.push_back({it.PType, it.Attr, it.Name, it.Title, it.Mask, it.RefTableName, it.RefKeyFields,
                            it.RefResultField, it.RefFilter, it.PickList, it.RefObjId, QString()});
    if (rows.empty())
        return false;
    buildRows(rows, panel, height, database());
    return true;
}

bool TReportsFrm::CheckRequiredParams(TfrxReport *frxRep, QWidget *panel)
{
    QStringList missing;
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString n = w->objectName();
        if (!n.startsWith(QStringLiteral("ed")) || !frxRep->Variables.contains(n.mid(2)))
            continue;
        auto *ed = qobject_cast<TeEdit *>(w);
        if (!ed || !(ed->EditAttr & 0x4))
            continue;
        // For a list or reference the key is tested, not the displayed text, and both an empty
        // value and "0" count as missing. Check boxes are not TeEdit objects, so they are never
        // reported.
        const QString v = (ed->EditAttr & 0x3) ? ed->RefDescr.KeyValue : ed->text();
        if (v.trimmed().isEmpty() || v.trimmed() == QStringLiteral("0")) {
            auto *lb = panel->findChild<QLabel *>(QStringLiteral("lb") + n.mid(2));
            missing << (lb ? lb->text() : n.mid(2));
        }
    }
    if (missing.isEmpty())
        return true;
    MessageBoxes().show(MsgKind::Information,
                        msg(185, QStringLiteral("Вы не заполнили следующие обязательные колонки: ")) +
                            missing.join(QStringLiteral(", ")),
                        QString(), QMessageBox::Cancel, QMessageBox::Cancel);
    return false;
}

void TReportsFrm::ReadParamPanel(TfrxReport *frxRep, QWidget *panel)
{
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString n = w->objectName();
        if (!n.startsWith(QStringLiteral("ed")) || !frxRep->Variables.contains(n.mid(2)))
            continue;
        const QString name = n.mid(2);
        // The displayed text goes into the "_name" companion so that the template can print it
        // beside the key.
        if (auto *ed = qobject_cast<TeEdit *>(w); ed && (ed->EditAttr & 0x3)) {
            if (frxRep->Variables.contains(name + QStringLiteral("_name")))
                InitParamByName(frxRep, name + QStringLiteral("_name"), ed->text());
        }
        const QVariant v = editorValue(w);
        if (!v.isNull() && v.isValid())
            InitParamByName(frxRep, name, v);
    }
}

void TReportsFrm::ReadParamItems(std::vector<TParamItem> &items, QWidget *panel)
{
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString n = w->objectName();
        if (!n.startsWith(QStringLiteral("ed")))
            continue;
        for (TParamItem &it : items)
            if (it.Name == n.mid(2)) {
                it.Value = editorValue(w);
                break;
            }
    }
}

namespace
{

std::unique_ptr<TeChoiceFrm> makeParamDialog(const QString &caption)
{
    auto dlg = std::make_unique<TeChoiceFrm>();
    dlg->setWindowTitle(caption);
    dlg->resize(450, 400);
    return dlg;
}

void fitDialog(TeChoiceFrm *dlg, int h, int left = 0, int top = 0)
{
    dlg->panel1->setMinimumHeight(h);
    dlg->resize(520, h + 60); // 450 for the rows, beside the dialog's own buttons
    const QRect scr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768);
    // A left and top of zero centre the dialog. Otherwise the position is clamped to the available
    // screen; the inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires, when the dialog is larger than the screen.
    if (left == 0 && top == 0)
        dlg->move(scr.center() - QPoint(dlg->width() / 2, dlg->height() / 2));
    else
        dlg->move(std::clamp(left, scr.left(), std::max(scr.left(), scr.right() - dlg->width())),
                  std::clamp(top, scr.top(), std::max(scr.top(), scr.bottom() - dlg->height())));
}

} // namespace

bool TReportsFrm::MakeReport(TfrxReport *frxRep, int toDo, bool askParams)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return false;
    if (askParams) {
        auto dlg = makeParamDialog(st->name);
        // buildRows derives the row spacing from the panel's height, so the panel is made tall
        // before it is filled; fitDialog then sizes the dialog to the rows.
        dlg->panel1->resize(450, 2000);
        for (;;) {
            int h = 0;
            const bool built = BuildParamPanel(frxRep, dlg->panel1, h);
            if (!built)
                break;
            fitDialog(dlg.get(), h);
            if (dlg->exec() != QDialog::Accepted) {
                ClearPanel(dlg->panel1);
                // Cancelling releases a listed report that has no preview, because Execute, which
                // would otherwise clean up, is never reached.
                if (FReportList.IndexOf(frxRep) >= 0 && !frxRep->Preview())
                    release(frxRep);
                return false;
            }
            if (CheckRequiredParams(frxRep, dlg->panel1)) {
                ReadParamPanel(frxRep, dlg->panel1);
                break;
            }
        }
        ClearPanel(dlg->panel1);
    }
    return Execute(frxRep, toDo);
}

// Asks for the values and hands them back as texts without running the report: 0 means accepted,
// -1 cancelled or not prepared. The report stays prepared either way.
int TReportsFrm::QueryParams(TfrxReport *frxRep, QStringList &values)
{
    const ReportState *st = stateOf(frxRep);
    if (!st)
        return -1;
    auto dlg = makeParamDialog(st->name);
    dlg->panel1->resize(450, 2000);
    int h = 0;
    BuildParamPanel(frxRep, dlg->panel1, h);
    fitDialog(dlg.get(), h + 20);
    int result = -1;
    if (dlg->exec() == QDialog::Accepted) {
        ReadParamPanel(frxRep, dlg->panel1);
        ParamValuesToTexts(frxRep, values);
        result = 0;
    }
    ClearPanel(dlg->panel1);
    return result;
}

// The variant for parameters that belong to no report. The answers go into the Value of each item,
// and cancelling leaves the items untouched.
bool TReportsFrm::QueryParams(std::vector<TParamItem> &items, int left, int top)
{
    auto dlg = makeParamDialog(msg(290, QStringLiteral("Введите параметры операции")));
    dlg->panel1->resize(450, 2000);
    int h = 0;
    BuildItemPanel(items, dlg->panel1, h);
    fitDialog(dlg.get(), h + 20, left, top);
    bool ok = false;
    if (dlg->exec() == QDialog::Accepted) {
        ReadParamItems(items, dlg->panel1);
        ok = true;
    }
    ClearPanel(dlg->panel1);
    return ok;
}
