/*
 * Computes alignments of rectangles for the hall designer, and reads and writes halls and tables
 * in the database. The alignment half is plain arithmetic on copies and knows nothing of the
 * database. In the store half, changes run through RunUnitOfWork with a retry rule that fits the
 * work: bodies that may be repeated use RerunWhenLost, inserts under a fresh id use FoundByKey,
 * and deleteHall brings its own check. A table's place is its hall_id plus four geometry columns,
 * and a null hall_id alone makes it unplaced.
 */
#include "dictionaries/TablesMapDesign.h"

#include "core/Errors.h"
#include "core/LocaleText.h"
#include "core/PrgSettings.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace MapAlign
{
// C++ division truncates toward zero, so a negative remainder is shifted to make q the floor
// before the tie is tested. 5/2 has q 2 and r 1, a tie with an even q, and gives 2; 7/2 gives 4;
// -5/2 becomes q -3 and r 1 and gives -2. The denominator must not be 0; align passes at least 2.
int roundHalfEven(int numerator, int denominator)
{
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    int q = numerator / denominator, r = numerator % denominator;
    if (r < 0) {
        --q;
        r += denominator;
    }
    // q is the floor; r in [0, denominator)
    if (2 * r > denominator || (2 * r == denominator && (q % 2 != 0)))
        ++q;
    return q;
}

QList<QRect> align(Kind kind, const QList<QRect> &marked, const QList<int> &drawOrder)
{
    QList<QRect> r = marked;
    if (r.size() < 2)
        return r;
    const QRect ref = r.first();
    if (kind == Kind::HSpaceEqual || kind == Kind::VSpaceEqual) {
        const int n = int(r.size());
        if (n < 3)
            return r;
        const bool h = kind == Kind::HSpaceEqual;
        const int first = h ? ref.left() : ref.top();
        const int last = h ? r.last().left() : r.last().top();
        // The step is rounded once and then multiplied, so the rounding error collects in the last
        // gap. With left edges from 10 to 111 and four frames, 101/3 rounds to 34: the middle
        // frames land at 44 and 78, and the last gap is 33.
        const int step = roundHalfEven(last - first, n - 1);
        QList<int> between(n - 2);
        std::iota(between.begin(), between.end(), 1);
        // Indexes are sorted, not frames, so the result stays in marking order and the caller can
        // match it to its frames by position. A missing drawOrder entry falls back to the marking
        // index.
        std::stable_sort(between.begin(), between.end(),
                         [&](int a, int b) { return drawOrder.value(a, a) < drawOrder.value(b, b); });
        for (int k = 0; k < between.size(); ++k) {
            QRect &f = r[between[k]];
            if (h)
                f.moveLeft(first + (k + 1) * step);
            else
                f.moveTop(first + (k + 1) * step);
        }
        return r;
    }
    // Index 0 is the reference and is skipped. The move calls keep a frame's size, and setSize
    // keeps its top left corner.
    for (int i = 1; i < r.size(); ++i) {
        QRect &f = r[i];
        switch (kind) {
        case Kind::Left:
            f.moveLeft(ref.left());
            break;
        case Kind::Right:
            f.moveRight(ref.right());
            break;
        case Kind::Top:
            f.moveTop(ref.top());
            break;
        case Kind::Bottom:
            f.moveBottom(ref.bottom());
            break;
        case Kind::SameSize:
            f.setSize(ref.size());
            break;
        default:
            break;
        }
    }
    return r;
}
} // namespace MapAlign

namespace TablesMapStore
{
namespace
{
// The condition is pasted into the statement as it is, so callers pass only literals and numbers.
// Sorting by name, then id, also fixes the order in which the designer creates its frames.
QList<TTableFrame> frames(const QString &where)
{
    QList<TTableFrame> r;
    for (const DbRow &row :
         Db::Select("select id, name, x_coord, y_coord, width, height from dict_tables where " + where +
                    " order by name, id"))
        r.append({row.value("id").toInt(), row.value("name").toString(),
                  QRect(row.value("x_coord").toInt(), row.value("y_coord").toInt(),
                        row.value("width").toInt(), row.value("height").toInt())});
    return r;
}
} // namespace

QList<QPair<int, QString>> halls()
{
    QList<QPair<int, QString>> r;
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            // A repeated run of the body must start from an empty list, or halls would be listed
            // twice.
            r.clear();
            if (!u.SelectOne("select first 1 id from dict_halls"))
                u.Exec("insert into dict_halls (name) values (:name)", {{"name", QStringLiteral("Зал")}});
            for (const DbRow &row : u.Select("select id, name from dict_halls order by name, id"))
                r.append({row.value("id").toInt(), row.value("name").toString()});
        },
        RerunWhenLost());
    return r;
}

QList<TTableFrame> placedTables(int hallId)
{
    return frames("hall_id=" + QString::number(hallId) +
                  " and x_coord>0 and y_coord>0 and width>0 and height>0");
}

QList<TTableFrame> unplacedTables()
{
    return frames("hall_id is null");
}

void dropTable(int tableId, int hallId, QPoint at)
{
    // The update goes by id alone, so it also moves a table that already belongs to another hall.
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("update dict_tables set hall_id=:hall, x_coord=:x, y_coord=:y, width=40, height=40 where "
                   "id=:id",
                   {{"hall", hallId}, {"x", at.x()}, {"y", at.y()}, {"id", tableId}});
        },
        RerunWhenLost());
}

namespace
{
QString requiredTableName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        throw EAppError(
            ErrorKind::BadInput,
            SystemText(17, "Ячейка <%s> должна содержать значение").replace("%s", "Наименование"));
    return n;
}
} // namespace

int addTable(const QString &name)
{
    // The name is checked before the unit starts, so a blank one takes no id from the generator.
    const QString n = requiredTableName(name);
    int id = 0;
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            id = int(u.NextId("GEN_ID_DICT_TABLES"));
            u.Exec("insert into dict_tables (id, name) values (:id, :name)", {{"id", id}, {"name", n}});
        },
        FoundByKey("dict_tables", id));
    return id;
}

void renameTable(int tableId, const QString &name)
{
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("update dict_tables set name=:name where id=:id",
                   {{"name", requiredTableName(name)}, {"id", tableId}});
        },
        RerunWhenLost());
}

void removeTables(const QList<int> &tableIds)
{
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            // Only hall_id is cleared; the old geometry stays in the row until dropTable
            // overwrites it. One unit covers the whole list, so the tables leave together or not
            // at all.
            for (int id : tableIds)
                u.Exec("update dict_tables set hall_id=null where id=:id", {{"id", id}});
        },
        RerunWhenLost());
}

bool deleteHall(int hallId)
{
    bool deleted = false;
    // A lost commit reply: the hall is deleted when it is gone.
    UnitRetry retry;
    // The check answers the retry and also sets the result, because the body does not run again
    // when the hall is already gone.
    retry.alreadyDone = [&] {
        deleted = !TUnitOfWork().SelectOne("select id from dict_halls where id=:id", {{"id", hallId}});
        return deleted;
    };
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            // Counting inside the unit ties the test to the delete that follows. Leaving early
            // keeps deleted false, which tells the caller that nothing changed.
            const auto count = u.SelectOne("select count(*) as n from dict_halls");
            if (!count || count->value("n").toInt() <= 1)
                return;
            // its tables go back to the unplaced list rather than naming a hall that no longer exists
            u.Exec("update dict_tables set hall_id=null where hall_id=:hall", {{"hall", hallId}});
            u.Exec("delete from dict_halls where id=:hall", {{"hall", hallId}});
            deleted = true;
        },
        retry);
    return deleted;
}

int addHall(const QString &name)
{
    int id = 0;
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            id = int(u.NextId("GEN_ID_DICT_HALLS"));
            u.Exec("insert into dict_halls (id, name) values (:id, :name)", {{"id", id}, {"name", name}});
        },
        FoundByKey("dict_halls", id));
    return id;
}

THallInfo hallInfo(int hallId)
{
    // An id without a row returns the defaults: empty name, no picture, price type 0. A NULL price
    // type also reads as 0.
    THallInfo h;
    const auto row =
        Db::SelectOne("select name, photo, type_price_id from dict_halls where id=:id", {{"id", hallId}});
    if (row) {
        h.name = row->value("name").toString();
        h.photo = row->value("photo").toByteArray();
        h.typePriceId = row->value("type_price_id").toInt();
    }
    return h;
}

void renameHall(int hallId, const QString &name)
{
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("update dict_halls set name=:name where id=:id", {{"name", name}, {"id", hallId}});
        },
        RerunWhenLost());
}

void setHallPriceType(int hallId, int typePriceId)
{
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("update dict_halls set type_price_id=:tp where id=:id",
                   {{"tp", typePriceId > 0 ? QVariant(typePriceId) : QVariant()}, {"id", hallId}});
        },
        RerunWhenLost());
}

void setHallPhoto(int hallId, const QByteArray &bmp)
{
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("update dict_halls set photo=:photo where id=:id",
                   {{"photo", bmp.isEmpty() ? QVariant() : QVariant(bmp)}, {"id", hallId}});
        },
        RerunWhenLost());
}

void saveMap(const QList<TTableFrame> &frames, const TTableColors &colors)
{
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            // one statement prepared once for every frame (it runs in the unit)
            TeFIBQuery q;
            q.setSQL("update dict_tables set x_coord=:x, y_coord=:y, width=:w, height=:h where id=:id");
            // Only geometry is written, so names and halls in the passed frames are ignored. An
            // empty list still stores the colours.
            for (const TTableFrame &f : frames) {
                q.ParamByName("x")->setValue(f.bounds.left());
                q.ParamByName("y")->setValue(f.bounds.top());
                q.ParamByName("w")->setValue(f.bounds.width());
                q.ParamByName("h")->setValue(f.bounds.height());
                q.ParamByName("id")->setValue(f.id);
                q.ExecQuery();
            }
            u.Exec(
                "update or insert into cfg_parameters (param_name, param_value) values ('TABLE COLORS', :v)"
                " matching (param_name)",
                {{"v", colors.format()}});
        },
        RerunWhenLost());
}

TTableColors readColors()
{
    bool stored = false;
    const TTableColors c = TTableColors::read(&stored);
    // The defaults are written back only when no stored value was read, so later reads find a row.
    if (!stored)
        RunUnitOfWork(
            [&](TUnitOfWork &u) {
                u.Exec("update or insert into cfg_parameters (param_name, param_value) values ('TABLE "
                       "COLORS', :v)"
                       " matching (param_name)",
                       {{"v", c.format()}});
            },
            RerunWhenLost());
    return c;
}
} // namespace TablesMapStore
