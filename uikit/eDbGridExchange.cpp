// The grid's export for data exchange: the fields of the insert statement with references written as
// natural keys, and the rows of linked grids on sheets of their own with links between parent and
// child rows.
#include "core/FibSql.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbGridFib.h"
#include "uikit/eGridEscWatch.h"
#include "uikit/eGridImport.h"
#include "uikit/eXlsReader.h"
#include "uikit/eXlsWriter.h"

#include <QDateTime>

#include <map>

// One export: the workbook and, per sheet, the next row to write, the rows the current write of the
// sheet's grid produced and its column count.
struct TeXlsFile {
    explicit TeXlsFile(const QString &file) : w(file) {}
    TXlsxWriter w;
    TGridEscWatch esc;
    std::vector<int> FsRow, FsCount, Columns;
    // Per grid, worked out once for all its rows: the fields written and the columns showing them.
    struct Plan {
        std::vector<int> fields;
        std::vector<TeColumn *> columns;
    };
    std::map<const TeDBGrid *, Plan> plans;
    int ParentInd = -1;
    bool FCopyLinks = false;
    bool FDataExchange = true;
    int sheet(const QString &name) const
    {
        for (int i = 0; i < int(FsRow.size()); ++i)
            if (w.sheetName(i) == name)
                return i;
        return -1;
    }
};

namespace
{
TeFibDataSet *fibOf(TeGridDataSet *ds)
{
    auto *fib = qobject_cast<TeFibGridDataSet *>(ds);
    return fib ? fib->fibDataSet() : nullptr;
}

// A natural key part: texts and timestamps between apostrophes (inner ones doubled), others as they are.
QString keyPart(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDateTime)
        return "'" + v.toDateTime().toString("dd.MM.yyyy hh:mm:ss") + "'";
    if (v.typeId() == QMetaType::QString)
        return "'" + v.toString().replace('\'', "''") + "'";
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString("dd.MM.yyyy");
    return v.toString();
}

} // namespace

QString TeDBGrid::KeyFieldName() const
{
    const int f = PrimaryKeyField();
    return f >= 0 ? m_ds->fieldName(f).toUpper() : QStringLiteral("ID");
}

QString TeDBGrid::GetOriginTableName() const
{
    if (!m_ds)
        return QString();
    if (TeFibDataSet *fib = fibOf(m_ds)) {
        QString text = fib->SelectSQL();
        if (TFibParam *from = fib->ParamByName("From"); from && !from->asString().trimmed().isEmpty()) {
            text = from->asString().trimmed();
            // The parameter may hold the table alone or a whole select.
            if (FibSql::lastFromWord(text) < 0)
                text = "select * from " + text;
        }
        // The main FROM: a word of its own, outside sub-selects, literals and longer names.
        QString table, alias;
        if (!FibSql::mainTable(text, &table, &alias))
            return QString();
        if (table.startsWith('"'))
            return table;
        return table.toUpper();
    }
    // A dataset without a statement: the relation its fields come from.
    for (int f = 0; f < m_ds->fieldCount(); ++f)
        if (!m_ds->fieldOrigin(f).isEmpty())
            return m_ds->fieldOrigin(f).section('.', 0, 0);
    return QString();
}

QStringList TeDBGrid::InsertFieldNames() const
{
    QStringList out;
    if (!m_ds || !m_ds->isActive())
        return out;
    TeFibDataSet *fib = fibOf(m_ds);
    if (fib && !fib->InsertSQL.trimmed().isEmpty()) {
        for (const QString &p : FibSql::paramNames(fib->InsertSQL)) {
            QString name = p;
            if (m_ds->fieldIndex(name) < 0 && name.startsWith("NEW_", Qt::CaseInsensitive))
                name = name.mid(4);
            // A parameter that names no field is left out: there is nothing to write for it.
            const int f = m_ds->fieldIndex(name);
            if (f >= 0 && !out.contains(m_ds->fieldName(f), Qt::CaseInsensitive))
                out << m_ds->fieldName(f);
        }
    } else {
        const QString table = GetOriginTableName();
        for (int f = 0; f < m_ds->fieldCount(); ++f) {
            const QString origin = m_ds->fieldOrigin(f);
            if (!origin.isEmpty() && origin.section('.', 0, 0).compare(table, Qt::CaseInsensitive) == 0)
                out << m_ds->fieldName(f);
        }
    }
    // The fields an import hands to the grid besides its table's row: a workbook read back carries them.
    for (const QString &name : IncomingExtraFields) {
        const int f = m_ds->fieldIndex(name);
        if (f >= 0 && !out.contains(m_ds->fieldName(f), Qt::CaseInsensitive))
            out << m_ds->fieldName(f);
    }
    return out;
}

QString TeDBGrid::sheetName(bool exchange) const
{
    const QString base = toolTip().trimmed().isEmpty() ? objectName() : toolTip().trimmed();
    return exchange ? base + "_" + QString::number(Id) : base;
}

bool TeDBGrid::ExportExchange(const QString &file, bool copyLinks, QString *error)
{
    if (!m_ds || !m_ds->isActive())
        return false;
    TeXlsFile xf(file);
    xf.FCopyLinks = copyLinks;
    copyGrid(xf);
    return xf.w.close(error);
}

void TeDBGrid::saveHeader(TeXlsFile &xf, int ind)
{
    int i = 0;
    for (const QString &name : InsertFieldNames()) {
        TeColumn *c = FindColumn(name);
        QString title = c && c->Visible ? c->TitleCaptionFlat() : QString();
        xf.w.text(ind, xf.FsRow[size_t(ind)], i, title + "#" + name, TXlsxWriter::stTitleCentred);
        xf.w.columnPixels(ind, i, std::max(c && c->Visible ? c->Width : 0, 64));
        ++i;
    }
    xf.Columns[size_t(ind)] = i;
    ++xf.FsRow[size_t(ind)];
}

int TeDBGrid::copyGrid(TeXlsFile &xf)
{
    if (!m_ds || !m_ds->isActive())
        return -1;
    if (OnBeforeExport)
        OnBeforeExport(this);
    const QString name = sheetName(true);
    int ind = xf.sheet(name);
    if (ind < 0) {
        ind = xf.w.addSheet(name);
        xf.FsRow.resize(size_t(ind) + 1, 0);
        xf.FsCount.resize(size_t(ind) + 1, 0);
        xf.Columns.resize(size_t(ind) + 1, 0);
        saveHeader(xf, ind);
    }
    xf.FsCount[size_t(ind)] = 0;
    struct Hold {
        QPointer<TeDBGrid> grid;
        bool was;
        ~Hold()
        {
            if (grid)
                grid->holdView(was);
        }
    } hold{this, viewHeld()};
    holdView(true);
    // A linked grid writes the rows it holds for its parent's current row; its own marks belong to
    // another parent row.
    std::vector<int> rows;
    if (xf.ParentInd >= 0) {
        for (int r = 0; r < m_ds->rowCount(); ++r)
            rows.push_back(r);
    } else {
        rows = RowsToProcess(116, "Копировать диапазон записей?");
    }
    for (int r : rows) {
        if (r >= m_ds->rowCount())
            break;
        m_ds->setCurrentRow(r);
        if (!saveRow(xf, ind))
            return -1;
    }
    return ind;
}

bool TeDBGrid::saveRow(TeXlsFile &xf, int ind)
{
    const int row = CurrentRow();
    const int out = xf.FsRow[size_t(ind)];
    auto plan = xf.plans.find(this);
    if (plan == xf.plans.end()) {
        TeXlsFile::Plan p;
        for (const QString &name : InsertFieldNames()) {
            p.fields.push_back(m_ds->fieldIndex(name));
            p.columns.push_back(FindColumn(name));
        }
        plan = xf.plans.emplace(this, std::move(p)).first;
    }
    int p = 0;
    for (size_t i = 0; i < plan->second.fields.size(); ++i)
        saveColumn(xf, plan->second.columns[i], p++, ind, plan->second.fields[i], row);
    ++xf.FsCount[size_t(ind)];
    if (xf.ParentInd >= 0) {
        const int r = xf.FsRow[size_t(xf.ParentInd)];
        xf.w.link(ind, out, p++, QString("'%1'!A%2:A%2").arg(xf.w.sheetName(xf.ParentInd)).arg(r));
    }
    // Esc stops the export after the question; what was written stays.
    QPointer<TeDBGrid> self(this);
    if (xf.esc.escPressed() && xf.esc.confirmStop())
        return false;
    if (!self)
        return false;
    ++xf.FsRow[size_t(ind)];
    if (!xf.FCopyLinks || LinkedGridsId.trimmed().isEmpty())
        return true;
    for (const QString &id : LinkedGridsId.split(';', Qt::SkipEmptyParts)) {
        TeDBGrid *child = FindGridById(id.trimmed().toInt());
        if (!child || child == this)
            continue;
        const int saved = xf.ParentInd;
        xf.ParentInd = ind;
        const int i = child->copyGrid(xf);
        xf.ParentInd = saved;
        if (i < 0)
            return false;
        const int R = xf.FsRow[size_t(i)], C = xf.FsCount[size_t(i)];
        if (C > 0) {
            // The child's rows just written, 1-based: R - C + 1 to R; the last column is the link back.
            xf.w.link(ind, out, p++,
                      QString("'%1'!A%2:%3%4")
                          .arg(xf.w.sheetName(i))
                          .arg(R - C + 1)
                          .arg(XlsColumnName(std::max(xf.Columns[size_t(i)], 1) - 1))
                          .arg(R));
        }
        // The child followed this row; it stays the current one.
        m_ds->setCurrentRow(row);
    }
    return true;
}

void TeDBGrid::saveColumn(TeXlsFile &xf, TeColumn *clm, int p, int ind, int f, int row)
{
    const int out = xf.FsRow[size_t(ind)];
    if (f < 0) {
        xf.w.text(ind, out, p, QString());
        return;
    }
    const QVariant v = m_ds->value(row, f);
    if (m_ds->fieldKind(f) == TeFieldKind::Float) {
        if (v.isNull())
            xf.w.text(ind, out, p, QString(), TXlsxWriter::stNumber);
        else
            xf.w.number(ind, out, p, v.toDouble());
        return;
    }
    if (!clm)
        clm = FindRefColumn(m_ds->fieldName(f));
    QString text;
    if (clm && !clm->RefDescr.KeyFields.isEmpty() && !clm->RefDescr.TableName.isEmpty() &&
        clm->SourceField.compare(m_ds->fieldName(f), Qt::CaseInsensitive) == 0) {
        // A reference: the referenced row's natural keys, then what the column shows.
        QStringList keys = SplitNameList(clm->RefDescr.SecondaryKeys);
        if (keys.isEmpty())
            keys = SplitNameList(clm->RefDescr.KeyFields);
        QStringList parts;
        if (!v.isNull() && !v.toString().isEmpty()) {
            TeFibDataSet *fib = fibOf(m_ds);
            TUnitOfWork unit(fib ? fib->effectiveDatabase() : nullptr);
            QStringList cols;
            for (const QString &k : keys)
                cols << FibSql::quoteIdent(k.toUpper());
            const auto found = unit.SelectOne(
                QString("select %1 from %2 where %3 = :v")
                    .arg(cols.join(", "), clm->RefDescr.TableName,
                         FibSql::quoteIdent(SplitNameList(clm->RefDescr.KeyFields).value(0).toUpper())),
                {{"v", v}});
            unit.Commit();
            if (found)
                for (const QString &k : keys)
                    parts << keyPart(found->value(k.toLower()));
        }
        const int shown = clm->FieldIndex();
        text = parts.join(';') + "#" + (shown >= 0 ? m_ds->value(row, shown).toString() : QString());
    } else {
        text = m_ds->fieldText(row, f);
        if (clm && (clm->EditAttr & EditAttr::PickList) && !v.isNull())
            text += "#" + GetText(clm, row);
    }
    xf.w.text(ind, out, p, text);
}
