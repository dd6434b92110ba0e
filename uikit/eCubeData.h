#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <vector>

class TeFibDataSet;

// The rows a cube analyses, held by column (fetched once; every new layout pivots them again).
struct TCubeData {
    QStringList fields;
    std::vector<std::vector<QVariant>> columns; // columns[field][row]
    int rowCount = 0;

    int fieldIndex(const QString &name) const; // case-insensitive; -1 when absent
    static TCubeData fromDataSet(TeFibDataSet &ds);
};

// What a date field is grouped by.
enum class TDatePart { None, Year, Quarter, Month, Day };
enum class TCubeAgg { Sum, Count, Avg, Min, Max };

struct TCubeDim {
    QString field;
    TDatePart part = TDatePart::None;
};
struct TCubeMeasure {
    QString field;
    TCubeAgg agg = TCubeAgg::Sum;
};

// A layout ("scheme"): fields on rows and columns, measures, and the values each filtered field keeps.
// Stored as JSON in REP_SLICES.SLICE.
struct TCubeLayout {
    std::vector<TCubeDim> rows, cols;
    std::vector<TCubeMeasure> measures;
    std::map<QString, QStringList> filters; // field -> the shown values it keeps

    QByteArray toJson() const;
    // An empty or unreadable text gives the empty layout.
    static TCubeLayout fromJson(const QByteArray &json);
};

// The cross-table: row and column headers (a text per dimension), cells by measure, and totals.
struct TCubeResult {
    std::vector<QStringList> rowKeys, colKeys;
    int measureCount = 0;
    // value(r, c, m); r == rowCount() or c == colCount() give the totals; invalid where nothing fell
    QVariant value(int r, int c, int m = 0) const;
    int rowCount() const { return int(rowKeys.size()); }
    int colCount() const { return int(colKeys.size()); }

    struct Acc {
        double sum = 0, min = 0, max = 0;
        qint64 count = 0;
    };
    std::vector<Acc> cells; // ((r * (C + 1)) + c) * M + m, totals in the last row and column
    std::vector<TCubeAgg> aggs;
};

// The value as the cube shows it: dates dd.MM.yyyy, times h:mm, numbers with two decimals, integers as
// they are, Booleans False/True.
QString CubeDisplayText(const QVariant &v);

TCubeResult CubePivot(const TCubeData &data, const TCubeLayout &layout);
