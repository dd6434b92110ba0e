// The hall map of a busy evening: a hall of 200 tables on a 1024 x 768 plan picture, a work day with 150 open
// checks and 40 reservations among 50,000 older checks. Drawing the hall (map query, reservation times,
// shapes, painting offscreen) and drawing it again as after a calendar change, each beside the map query
// alone through the data layer; a last run draws the hall 100 times and reports the shapes and the memory
// against one draw.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_hallmap
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "sales/TablesMap.h"
#include "sales/TablesMapState.h"
#include "tests/support/TempDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kHall = 3;
const QDate kToday(2026, 12, 16);

QByteArray planPicture()
{
    QImage img(1024, 768, QImage::Format_RGB888);
    img.fill(QColor(222, 200, 160));
    QPainter p(&img);
    p.setPen(QColor(92, 82, 72));
    for (int y = 0; y < 768; y += 20)
        p.drawLine(0, y, 1023, y);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "BMP");
    return bytes;
}

TempDatabase &database()
{
    static TempDatabase *t = [] {
        auto *db = new TempDatabase(TempDatabase::SchemaAndDemo);
        Db::Exec(QStringLiteral(
                     "insert into dict_halls (id, name, type_price_id, photo) values (3, 'Банкетный', 3,"
                     " :photo)"),
                 {{QStringLiteral("photo"), planPicture()}});
        // 200 tables of 20 rows of 10; six older work days and today's, begun at 08:00.
        db->exec(
            "SET TERM ^ ;\n"
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
            "  WHILE (I < 200) DO BEGIN\n"
            "    INSERT INTO dict_tables (id, name, hall_id, x_coord, y_coord, width, height)\n"
            "    VALUES (1000 + :I, 'Б' || :I, 3, 8 + MOD(:I, 20) * 50, 8 + (:I / 20) * 75, 44, 64);\n"
            "    I = I + 1;\n"
            "  END\n"
            "  I = 1;\n"
            "  WHILE (I <= 7) DO BEGIN\n"
            "    INSERT INTO jrn_work_days (id, date_start, wallet_id)\n"
            "    VALUES (:I, DATEADD(:I - 7 DAY TO TIMESTAMP '2026-12-16 08:00:00'), 1);\n"
            "    I = I + 1;\n"
            "  END\n"
            // 50,000 older checks, printed and closed, on the same tables.
            "  I = 0;\n"
            "  WHILE (I < 50000) DO BEGIN\n"
            "    INSERT INTO jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, employee_id,\n"
            "      table_id, print_cnt, closed, open_time)\n"
            "    VALUES (100000 + :I, 0, :I, 1 + MOD(:I, 6), 1, 1, 22, 1000 + MOD(:I, 200), 1, 1,\n"
            "      DATEADD(-1 - MOD(:I, 6) DAY TO TIMESTAMP '2026-12-16 12:00:00'));\n"
            "    I = I + 1;\n"
            "  END\n"
            // Today: 150 open checks on the first 150 tables, 40 reservations on the last 50.
            "  I = 0;\n"
            "  WHILE (I < 150) DO BEGIN\n"
            "    INSERT INTO jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, employee_id,\n"
            "      table_id, open_time)\n"
            "    VALUES (200000 + :I, 0, :I, 7, 1, 1, 22, 1000 + :I, TIMESTAMP '2026-12-16 18:00:00');\n"
            "    I = I + 1;\n"
            "  END\n"
            "  I = 0;\n"
            "  WHILE (I < 40) DO BEGIN\n"
            "    INSERT INTO jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, employee_id,\n"
            "      table_id, open_time, reserved_for)\n"
            "    VALUES (210000 + :I, 1, 'Заказ', 7, 1, 1, 22, 1150 + :I,\n"
            "      DATEADD(19 * 60 + MOD(:I, 4) * 30 MINUTE TO TIMESTAMP '2026-12-16 00:00:00'), 'Гость');\n"
            "    I = I + 1;\n"
            "  END\n"
            "END^\n"
            "SET TERM ; ^\n");
        db->exec("SET STATISTICS INDEX ix_jrn_hd_checks_work_day;\n"
                 "SET STATISTICS INDEX ix_jrn_hd_checks_table;\n"
                 "SET STATISTICS INDEX ix_jrn_hd_checks_reserv;\n"
                 "SET STATISTICS INDEX ix_jrn_hd_checks_open_time;\n");
        Settings::TableChoiceMode = QStringLiteral("Graphic");
        Settings::HallID = QString::number(kHall);
        TSession &s = CurrentSession();
        s.WorkDayID = 7;
        s.WorkDayStartAt = QDateTime(kToday, QTime(8, 0));
        return db;
    }();
    return *t;
}

FixedClock &clock()
{
    static FixedClock c{QDateTime(kToday, QTime(18, 30))};
    return c;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

DbParams mapParams()
{
    return {{QStringLiteral("work_day"), 7},
            {QStringLiteral("dat"), QDateTime(kToday, QTime(0, 0))},
            {QStringLiteral("dat1"), QDateTime(kToday.addDays(1), QTime(0, 0))},
            {QStringLiteral("hall"), kHall}};
}

const QString &hallWhere()
{
    static const QString w = QStringLiteral(
        "t.x_coord > 0 and t.y_coord > 0 and t.width > 0 and t.height > 0 and t.hall_id = :hall");
    return w;
}

// The map query alone, every row fetched.
void BM_MapQuery(benchmark::State &state)
{
    database();
    const QString sql = TablesMap::MapQuery(hallWhere());
    for (auto _ : state) {
        const auto rows = Db::Select(sql, mapParams());
        if (rows.size() != 200)
            state.SkipWithError("the hall does not have 200 tables");
    }
}

// The first drawing of a window just made: what it does before it is shown (colours, the hall of HallID
// drawn) and the painting of the map. Making and destroying the window are not timed.
void BM_DrawHall(benchmark::State &state)
{
    database();
    ScopedClock scoped(&clock());
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<TTablesMapFrm>();
        f->TablesMapMode = 1;
        state.ResumeTiming();
        f->FormShow();
        const QImage painted = f->map->grab().toImage();
        state.PauseTiming();
        if (f->shapes().size() != 200 || painted.width() < 1024)
            state.SkipWithError("the hall was not drawn");
        f.reset();
        state.ResumeTiming();
    }
}

// The hall drawn again on the open window (as after a change of the calendar's date) and painted.
void BM_RedrawHall(benchmark::State &state)
{
    database();
    ScopedClock scoped(&clock());
    TTablesMapFrm f;
    f.TablesMapMode = 1;
    f.FormShow();
    for (auto _ : state) {
        f.ShowTables(kHall);
        const QImage painted = f.map->grab().toImage();
        if (f.shapes().size() != 200 || painted.isNull())
            state.SkipWithError("the hall was not drawn");
    }
}

// 100 redraws: the shapes and the memory stay as after the first (reported as counters).
void BM_HundredRedraws(benchmark::State &state)
{
    database();
    ScopedClock scoped(&clock());
    TTablesMapFrm f;
    f.TablesMapMode = 1;
    f.FormShow();
    // The first redraws settle the caches of the font and the picture.
    for (int i = 0; i < 3; ++i) {
        f.ShowTables(kHall);
        f.map->grab();
    }
    QCoreApplication::processEvents();
    const long before = residentKb();
    const qsizetype shapesBefore = f.shapes().size();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            f.ShowTables(kHall);
            f.map->grab();
        }
        QCoreApplication::processEvents();
    }
    state.counters["shapes_after_one"] = double(shapesBefore);
    state.counters["shapes_after_100"] = double(f.shapes().size());
    state.counters["rss_growth_kb"] = double(residentKb() - before);
}

} // namespace

BENCHMARK(BM_MapQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawHall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawHall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredRedraws)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
