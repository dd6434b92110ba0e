/*
 * Looks up report fields and parameters without regard to letter case, and implements an in-memory
 * source whose open() turns the parameter values set so far into a list of matching row numbers.
 */
#include "uikit/ReportData.h"

bool ReportDataSet::hasParam(const QString &n) const
{
    return paramNames().contains(n, Qt::CaseInsensitive);
}

int ReportDataSet::fieldIndex(const QString &field) const
{
    for (int i = 0; i < fieldCount(); ++i)
        if (fieldName(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

ReportMemoryDataSet::ReportMemoryDataSet(const QString &name, const QStringList &fields) : m_fields(fields)
{
    setName(name);
}

void ReportMemoryDataSet::open()
{
    m_rows.clear();
    QVector<QPair<int, QVariant>> filters;
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it) {
        int f = fieldIndex(m_paramFields.value(it.key()));
        // A parameter with no value yet, or one tied to an unknown field, filters nothing. Values
        // compare as text, so 5 matches "5".
        if (f >= 0 && it.value().isValid())
            filters.push_back({f, it.value()});
    }
    for (int r = 0; r < m_all.size(); ++r) {
        bool keep = true;
        for (const auto &flt : filters)
            if (m_all[r].value(flt.first).toString() != flt.second.toString())
                keep = false;
        if (keep)
            m_rows.push_back(r);
    }
    m_open = true;
    setCurrent(0);
}
