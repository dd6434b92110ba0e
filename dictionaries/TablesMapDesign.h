#pragma once

#include <QList>
#include <QRect>

// The alignments of the hall-map designer on the frames' bounds, without widgets.
namespace MapAlign
{
enum class Kind { Left, Right, Top, Bottom, SameSize, HSpaceEqual, VSpaceEqual };
// Integer division rounding a half to the even neighbour.
int roundHalfEven(int numerator, int denominator);
// The marked frames' bounds after an alignment. `marked` is in marking order (the first is the reference;
// for equal spacing the first and last marked stay); `drawOrder` gives each frame's position on the plan,
// by which the frames between are spaced. Fewer than two frames (three for spacing) stay as they are.
QList<QRect> align(Kind kind, const QList<QRect> &marked, const QList<int> &drawOrder);
} // namespace MapAlign

#include "core/TableColors.h"

#include <QByteArray>
#include <QString>

// One table frame of a hall's plan, in pixels of the plan picture at its own size.
struct TTableFrame {
    int id = 0;
    QString name;
    QRect bounds;
};

// What the hall-map designer stores, without widgets. Every change that belongs together is one unit of
// work.
namespace TablesMapStore
{
// The halls by name; a database without halls gets one named "Зал".
QList<QPair<int, QString>> halls();
// The placed tables of a hall (positive geometry) and the tables of no hall.
QList<TTableFrame> placedTables(int hallId);
QList<TTableFrame> unplacedTables();
// A table dropped on a hall's plan is stored at once as 40 by 40 at the drop point.
void dropTable(int tableId, int hallId, QPoint at);
// A new table of no hall; its name is required (EAppError for a blank one). Returns its id.
int addTable(const QString &name);
// Renames a table; a blank name is refused (EAppError).
void renameTable(int tableId, const QString &name);
// Takes tables off their hall (hall_id NULL).
void removeTables(const QList<int> &tableIds);
// Deletes a hall after taking its tables off it; false (nothing changed) for the only hall.
bool deleteHall(int hallId);
int addHall(const QString &name);
// A hall's plan picture (BMP bytes, empty when none) and price type (0 when none).
struct THallInfo {
    QString name;
    QByteArray photo;
    int typePriceId = 0;
};
THallInfo hallInfo(int hallId);
void renameHall(int hallId, const QString &name);
// 0 stores NULL.
void setHallPriceType(int hallId, int typePriceId);
// Empty bytes store NULL.
void setHallPhoto(int hallId, const QByteArray &bmp);
// The frames' geometry and the colours, written together.
void saveMap(const QList<TTableFrame> &frames, const TTableColors &colors);
// "TABLE COLORS" as stored; the defaults (inserted when the row is missing) when it cannot be read.
TTableColors readColors();
} // namespace TablesMapStore
