/*
 * Holds query rows in memory by column and turns them into a cross-table. CubePivot leaves out
 * dimensions the data lacks, marks the rows that pass the filters in a keep vector, has buildAxis
 * give kept rows their row and column positions, and then accumulates the measures into a flat
 * array of cells with totals. TCubeResult::value reads that array back and works out the aggregate
 * only then. Layouts go to and from JSON, and filters compare texts made by CubeDisplayText, so
 * changing a name or format here changes what stored layouts mean.
 */
#include "uikit/eCubeData.h"

#include "core/eFibQuery.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

int TCubeData::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TCubeData TCubeData::fromDataSet(TeFibDataSet &ds)
{
    TCubeData d;
    // Opening must come before the field and row counts are read.
    if (!ds.Active())
        ds.Open();
    const int n = ds.FieldCount();
    d.rowCount = ds.rowCount();
    d.columns.resize(size_t(n));
    for (int f = 0; f < n; ++f) {
        d.fields << ds.Fields(f)->FieldName();
        auto &col = d.columns[size_t(f)];
        col.reserve(size_t(d.rowCount));
        for (int r = 0; r < d.rowCount; ++r)
            col.push_back(ds.valueAt(r, f));
    }
    return d;
}

QString CubeDisplayText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("h:mm"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("h:mm dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Only two decimals are left, so 1.001 and 1.004 show the same text and indexDim puts them
        // in one group.
        return QLocale().toString(v.toDouble(), 'f', 2);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

namespace
{

const char *partName(TDatePart p)
{
    switch (p) {
    case TDatePart::Year:
        return "year";
    case TDatePart::Quarter:
        return "quarter";
    case TDatePart::Month:
        return "month";
    case TDatePart::Day:
        return "day";
    default:
        return "";
    }
}

TDatePart partOf(const QString &s)
{
    for (TDatePart p : {TDatePart::Year, TDatePart::Quarter, TDatePart::Month, TDatePart::Day})
        if (s == QLatin1String(partName(p)))
            return p;
    // None is written as an empty string, so it comes back here, as does an unknown name.
    return TDatePart::None;
}

const char *aggName(TCubeAgg a)
{
    // The order must follow TCubeAgg, because the enum value is the index. A new aggregate also
    // needs the loop bound in aggOf raised.
    static const char *names[] = {"sum", "count", "avg", "min", "max"};
    return names[int(a)];
}

TCubeAgg aggOf(const QString &s)
{
    for (int i = 0; i < 5; ++i)
        if (s == QLatin1String(aggName(TCubeAgg(i))))
            return TCubeAgg(i);
    return TCubeAgg::Sum;
}

QJsonArray dimsToJson(const std::vector<TCubeDim> &dims)
{
    QJsonArray a;
    for (const TCubeDim &d : dims)
        a.append(QJsonObject{{"field", d.field}, {"part", QLatin1String(partName(d.part))}});
    return a;
}

std::vector<TCubeDim> dimsFromJson(const QJsonArray &a)
{
    std::vector<TCubeDim> out;
    for (const QJsonValue &v : a)
        out.push_back(
            {v.toObject().value("field").toString(), partOf(v.toObject().value("part").toString())});
    return out;
}

// The value of a row on a dimension: what it is sorted by and what it shows.
struct DimValue {
    QVariant sortKey;
    QString text;
};

DimValue dimValue(const QVariant &v, TDatePart part)
{
    if (part != TDatePart::None && (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)) {
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
        switch (part) {
        case TDatePart::Year:
            return {d.year(), QString::number(d.year())};
        case TDatePart::Quarter: {
            const int q = (d.month() - 1) / 3 + 1;
            // May 2024 gives q = (5 - 1) / 3 + 1 = 2 and the sort key 20242. The key has the year
            // first, since sorting by the text would put the first quarters of all years together.
            return {d.year() * 10 + q, QStringLiteral("%1 кв. %2").arg(q).arg(d.year())};
        }
        case TDatePart::Month:
            return {d.year() * 100 + d.month(), d.toString(QStringLiteral("MM.yyyy"))};
        default:
            return {d, d.toString(QStringLiteral("dd.MM.yyyy"))};
        }
    }
    return {v, CubeDisplayText(v)};
}

bool lessValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() != b.isNull())
        return a.isNull(); // empty values first
    return QVariant::compare(a, b) == QPartialOrdering::Less;
}

// One dimension: every row's rank among the dimension's distinct values, in their order.
struct DimIndex {
    std::vector<int> rank; // per row
    QStringList texts;     // per rank
};

// Numbers the distinct values in order of appearance, sorts them, then translates those numbers
// into ranks. Rows that keep leaves out end with rank -1. The field must be a valid column index.
DimIndex indexDim(const TCubeData &data, int field, TDatePart part, const std::vector<char> &keep)
{
    DimIndex out;
    const auto &col = data.columns[size_t(field)];
    QHash<QString, int> idOf;
    std::vector<DimValue> values;
    std::vector<int> id(size_t(data.rowCount), -1);
    for (int r = 0; r < data.rowCount; ++r) {
        if (!keep[size_t(r)])
            continue;
        DimValue v = dimValue(col[size_t(r)], part);
        // Values showing the same text form one group, and the first one met lends it the sort
        // key. The flag after the separator keeps a null apart from an empty string, which looks
        // the same.
        const QString key = v.text + QChar(0x1F) + QString::number(v.sortKey.isNull());
        auto it = idOf.constFind(key);
        if (it == idOf.constEnd()) {
            it = idOf.insert(key, int(values.size()));
            values.push_back(std::move(v));
        }
        id[size_t(r)] = *it;
    }
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return lessValue(values[size_t(a)].sortKey, values[size_t(b)].sortKey);
    });
    std::vector<int> rankOf(values.size());
    for (size_t i = 0; i < order.size(); ++i) {
        rankOf[size_t(order[i])] = int(i);
        out.texts << values[size_t(order[i])].text;
    }
    out.rank.resize(size_t(data.rowCount), -1);
    for (int r = 0; r < data.rowCount; ++r)
        if (id[size_t(r)] >= 0)
            out.rank[size_t(r)] = rankOf[size_t(id[size_t(r)])];
    return out;
}

// The tuples of an axis: a key per row (mixed radix of the ranks, so sorting keys sorts the tuples)
// and the axis position of each row.
struct Axis {
    std::vector<int> pos; // per row
    std::vector<QStringList> keys;
};

// Only tuples that occur in kept rows get a position, so the axis has no empty combinations. The
// fields in dims must exist in the data, which CubePivot sees to.
Axis buildAxis(const TCubeData &data, const std::vector<TCubeDim> &dims, const std::vector<char> &keep)
{
    Axis axis;
    axis.pos.assign(size_t(data.rowCount), 0);
    if (dims.empty()) {
        // Without dimensions the axis still has one entry, with no texts, and every row sits at
        // position 0, so CubePivot needs no special case.
        axis.keys.push_back({});
        return axis;
    }
    std::vector<DimIndex> idx;
    for (const TCubeDim &d : dims)
        idx.push_back(indexDim(data, data.fieldIndex(d.field), d.part, keep));
    std::vector<quint64> key(size_t(data.rowCount), 0);
    for (int r = 0; r < data.rowCount; ++r) {
        if (!keep[size_t(r)])
            continue;
        // The first dimension is the most significant digit. With 3 and 4 distinct values, ranks 2
        // and 1 give 2 * 4 + 1 = 9.
        quint64 k = 0;
        for (const DimIndex &di : idx)
            k = k * quint64(std::max<qsizetype>(di.texts.size(), 1)) + quint64(di.rank[size_t(r)]);
        key[size_t(r)] = k;
    }
    std::unordered_map<quint64, int> posOf;
    std::vector<quint64> distinct;
    for (int r = 0; r < data.rowCount; ++r)
        if (keep[size_t(r)] && posOf.emplace(key[size_t(r)], 0).second)
            distinct.push_back(key[size_t(r)]);
    std::sort(distinct.begin(), distinct.end());
    for (size_t i = 0; i < distinct.size(); ++i) {
        posOf[distinct[i]] = int(i);
        QStringList texts;
        quint64 k = distinct[i];
        // Takes the key apart from the last dimension back: 9 % 4 = 1 is the second rank and 9 / 4
        // = 2 the first. The radix must match the one that built the key.
        for (int d = int(idx.size()) - 1; d >= 0; --d) {
            const quint64 radix = quint64(std::max<qsizetype>(idx[size_t(d)].texts.size(), 1));
            texts.prepend(idx[size_t(d)].texts.value(int(k % radix)));
            k /= radix;
        }
        axis.keys.push_back(texts);
    }
    for (int r = 0; r < data.rowCount; ++r)
        if (keep[size_t(r)])
            axis.pos[size_t(r)] = posOf[key[size_t(r)]];
    return axis;
}

} // namespace

QByteArray TCubeLayout::toJson() const
{
    QJsonObject o;
    o["rows"] = dimsToJson(rows);
    o["cols"] = dimsToJson(cols);
    QJsonArray ms;
    for (const TCubeMeasure &m : measures)
        ms.append(QJsonObject{{"field", m.field}, {"agg", QLatin1String(aggName(m.agg))}});
    o["measures"] = ms;
    QJsonObject f;
    for (const auto &[field, values] : filters)
        f[field] = QJsonArray::fromStringList(values);
    o["filters"] = f;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TCubeLayout TCubeLayout::fromJson(const QByteArray &json)
{
    TCubeLayout l;
    // Absent members read as empty arrays or strings, so a partial text loads as far as it goes.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    l.rows = dimsFromJson(o.value("rows").toArray());
    l.cols = dimsFromJson(o.value("cols").toArray());
    for (const QJsonValue &v : o.value("measures").toArray())
        l.measures.push_back(
            {v.toObject().value("field").toString(), aggOf(v.toObject().value("agg").toString())});
    const QJsonObject f = o.value("filters").toObject();
    for (auto it = f.begin(); it != f.end(); ++it) {
        QStringList values;
        for (const QJsonValue &v : it.value().toArray())
            values << v.toString();
        l.filters[it.key()] = values;
    }
    return l;
}

QVariant TCubeResult::value(int r, int c, int m) const
{
    // A line of cells is one wider than the headers because of the totals: with 2 columns and 1
    // measure, r = 1 and c = 2 give (1 * 3 + 2) * 1 + 0 = 5. Callers keep c within 0..colCount()
    // and m below measureCount.
    const size_t C = size_t(colCount()) + 1;
    const size_t i = (size_t(r) * C + size_t(c)) * size_t(measureCount) + size_t(m);
    if (i >= cells.size())
        return {};
    const Acc &a = cells[i];
    // Nothing was added here, so even Count gives an invalid value and not 0.
    if (a.count == 0)
        return {};
    switch (aggs[size_t(m)]) {
    case TCubeAgg::Sum:
        return a.sum;
    case TCubeAgg::Count:
        return a.count;
    case TCubeAgg::Avg:
        // Dividing only now makes totals weigh by rows: one row of 10 and three of 20 give 70 / 4
        // = 17.5, not 15.
        return a.sum / double(a.count);
    case TCubeAgg::Min:
        return a.min;
    case TCubeAgg::Max:
        return a.max;
    }
    return {};
}

TCubeResult CubePivot(const TCubeData &data, const TCubeLayout &layout)
{
    TCubeResult res;
    // fields the data does not have are left out of the layout
    auto known = [&](const std::vector<TCubeDim> &dims) {
        std::vector<TCubeDim> out;
        for (const TCubeDim &d : dims)
            if (data.fieldIndex(d.field) >= 0)
                out.push_back(d);
        return out;
    };
    const std::vector<TCubeDim> rows = known(layout.rows), cols = known(layout.cols);
    std::vector<int> mField;
    for (const TCubeMeasure &m : layout.measures) {
        const int f = data.fieldIndex(m.field);
        // Count also works without a known field: index -1 makes it count kept rows, while with a
        // field it counts non-null values. mField and res.aggs grow together, so index m means the
        // same measure in both.
        if (f >= 0 || m.agg == TCubeAgg::Count) {
            mField.push_back(f);
            res.aggs.push_back(m.agg);
        }
    }
    res.measureCount = int(mField.size());

    std::vector<char> keep(size_t(data.rowCount), 1);
    // A row must pass every filter whose field exists. The full shown value is tested, not the
    // date part the field is grouped by, and an empty list keeps no rows.
    for (const auto &[field, values] : layout.filters) {
        const int f = data.fieldIndex(field);
        if (f < 0)
            continue;
        const QSet<QString> allowed(values.begin(), values.end());
        const auto &col = data.columns[size_t(f)];
        for (int r = 0; r < data.rowCount; ++r)
            if (keep[size_t(r)] && !allowed.contains(CubeDisplayText(col[size_t(r)])))
                keep[size_t(r)] = 0;
    }

    Axis ra = buildAxis(data, rows, keep), ca = buildAxis(data, cols, keep);
    res.rowKeys = std::move(ra.keys);
    res.colKeys = std::move(ca.keys);
    const size_t R = res.rowKeys.size(), C = res.colKeys.size(), M = mField.size();
    res.cells.assign((R + 1) * (C + 1) * M, {});
    auto add = [&](size_t r, size_t c, size_t m, double v) {
        TCubeResult::Acc &a = res.cells[(r * (C + 1) + c) * M + m];
        // The first value sets both bounds; the initial 0 would be a wrong minimum for positive
        // values and a wrong maximum for negative ones.
        if (a.count == 0)
            a.min = a.max = v;
        a.min = std::min(a.min, v);
        a.max = std::max(a.max, v);
        a.sum += v;
        ++a.count;
    };
    for (int row = 0; row < data.rowCount; ++row) {
        if (!keep[size_t(row)])
            continue;
        const size_t r = size_t(ra.pos[size_t(row)]), c = size_t(ca.pos[size_t(row)]);
        for (size_t m = 0; m < M; ++m) {
            double v = 1;
            if (mField[m] >= 0) {
                const QVariant &x = data.columns[size_t(mField[m])][size_t(row)];
                // A null adds nothing, neither to Count nor to the divisor of Avg.
                if (x.isNull() || !x.isValid())
                    continue;
                v = x.toDouble();
            }
            // Each value goes to its cell, the row total, the column total and the grand total.
            // Totals thus come from the rows themselves, which Avg needs to be right.
            add(r, c, m, v);
            add(r, C, m, v);
            add(R, c, m, v);
            add(R, C, m, v);
        }
    }
    return res;
}
