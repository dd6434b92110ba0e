#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Eight workstations, each a process of its own, drive the check operations against one database on the
// private server at the same time. Workstations 1 and 12 share the wallet and the employee and both work on
// one check. Each child reports every operation that was done; the parent then finds all of them in the
// database, whole. TL_WORKSTATIONS_MS sets how long they work (4 s by default; 60000 for the long run).

namespace
{

constexpr int kSharedCheckId = 900;
const QString kConflictText = QStringLiteral(
    "Эти данные одновременно изменяет другое рабочее место; изменения не записаны. Повторите действие.");

struct Station {
    int ws, employee;
};
const Station kStations[] = {{1, 22}, {12, 22}, {2, 201}, {3, 202}, {4, 203}, {5, 204}, {6, 205}, {7, 206}};

int stationArg(const char *name)
{
    return qEnvironmentVariableIntValue(name);
}

// One workstation's work for a bounded time; every operation done goes to stdout as a line.
void workstation(int wsId, int employeeId, int millis)
{
    TFibDatabase db;
    db.DataBaseName = qEnvironmentVariable("TL_WS_DB");
    db.UserName = QStringLiteral("SYSDBA");
    db.Password = qEnvironmentVariable("TL_WS_PASSWORD");
    db.CharSet = QStringLiteral("UTF8");
    db.Open();
    TFibDatabase::setDefaultDatabase(&db);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    Settings::ResetSettingValues();
    Settings::WorkStationID = wsId;
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    TSession &s = CurrentSession();
    s = TSession();
    s.CurrentEmployeeID = employeeId;
    s.WalletID = 1;
    s.CurrencyID = 1;
    s.TypePriceID = 3;
    s.WorkDayID = 7;
    TCheckOperations ops;
    ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    ops.DefaultState();

    auto *rnd = QRandomGenerator::global();
    const bool shares = wsId == 1 || wsId == 12;
    QList<int> ownChecks;
    QSet<int> ownLines; // lines this workstation added and did not delete
    int conflicts = 0, failures = 0;
    auto out = [](const QString &line) {
        fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        fflush(stdout);
    };
    auto currentLine = [&] {
        const int row = ops.qrJrnRcChecks.currentRow();
        return row < 0 ? 0 : ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value().toInt();
    };
    // A refusal must be the conflict that outlasted the retries; anything else is a fault.
    auto refused = [&](const char *what) {
        if (boxes.lastText() == kConflictText)
            ++conflicts;
        else {
            ++failures;
            out(QStringLiteral("fault %1 %2").arg(QLatin1String(what), boxes.lastText()));
        }
        boxes.clear();
    };
    const int items[] = {101, 102, 103, 104, 111, 112, 121, 122};
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < millis) {
        const int doc = shares && rnd->bounded(2) == 0 ? kSharedCheckId
                        : ownChecks.isEmpty() || rnd->bounded(6) == 0
                            ? 0
                            : ownChecks[rnd->bounded(int(ownChecks.size()))];
        if (doc == 0) {
            try {
                if (ops.NewCheck() == TCheckOperations::Result::Done) {
                    ownChecks << ops.currentCheckId();
                    out(QStringLiteral("check %1").arg(ops.currentCheckId()));
                } else
                    refused("check");
            } catch (const EAppError &e) {
                ShowAppError(e);
                refused("check");
            }
            continue;
        }
        if (ops.currentCheckId() != doc && !ops.LocateCheck(doc)) {
            ops.qrJrnHdChecks.FullRefresh();
            if (!ops.LocateCheck(doc)) {
                ++failures;
                out(QStringLiteral("fault missing %1").arg(doc));
                continue;
            }
        }
        const int line = currentLine();
        switch (rnd->bounded(6)) {
        case 0:
        case 1:
        case 2: {
            TCheckOperations::AddItem item;
            item.assortId = items[rnd->bounded(8)];
            item.cnt = 1 + rnd->bounded(3);
            if (ops.InsertRow(item) == TCheckOperations::Result::Done) {
                ownLines << currentLine();
                out(QStringLiteral("line %1 %2 %3").arg(doc).arg(currentLine()).arg(item.cnt));
            } else
                refused("add");
            break;
        }
        case 3:
            if (ownLines.contains(line)) {
                TCheckOperations::AddItem item;
                item.cnt = 2 + rnd->bounded(4);
                item.changeMode = true;
                if (ops.InsertRow(item) == TCheckOperations::Result::Done)
                    out(QStringLiteral("qty %1 %2").arg(line).arg(item.cnt));
                else
                    refused("qty");
            }
            break;
        case 4:
            // Only a line of its own on a check of its own: the other workstation may be changing the rest.
            if (doc != kSharedCheckId && ownLines.contains(line)) {
                try {
                    if (ops.DeleteCurrent() == TCheckOperations::Result::Done) {
                        ownLines.remove(line);
                        out(QStringLiteral("del %1").arg(line));
                    } else
                        refused("delete");
                } catch (const EAppError &e) {
                    ShowAppError(e);
                    refused("delete");
                }
            }
            break;
        default:
            try {
                const int pay = ops.AddCheckPay(5, 1, 1, 1, ops.qrCheckPayments);
                out(QStringLiteral("pay %1 %2").arg(doc).arg(pay));
            } catch (const EAppError &e) {
                ShowAppError(e);
                refused("pay");
            }
            ops.RecalcDiscounts(nullptr, doc, QVariant());
            if (!boxes.shown().empty())
                refused("recalc");
        }
    }
    out(QStringLiteral("end %1 %2").arg(conflicts).arg(failures));
    CurrentSession() = TSession();
    Settings::ResetSettingValues();
}

} // namespace

// Runs only inside the child processes of the test below.
TEST(WorkstationChild, Work)
{
    if (qEnvironmentVariableIsEmpty("TL_WS_DB"))
        GTEST_SKIP() << "run by Workstations.ConcurrentOrderEntryLeavesEveryCheckWhole";
    workstation(stationArg("TL_WS_ID"), stationArg("TL_WS_EMPLOYEE"), stationArg("TL_WS_MILLIS"));
}

TEST(Workstations, ConcurrentOrderEntryLeavesEveryCheckWhole)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    {
        TempDatabase demo(TempDatabase::SchemaAndDemo);
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(QDate(2026, 12, 16), QTime(8, 0))}});
        for (const Station &st : kStations)
            if (st.employee > 200)
                Db::Exec(QStringLiteral("insert into dict_partners (id, name, attr_employee, partner_type, "
                                        "post_id) values (:id, :name, 1, 2, 3)"),
                         {{"id", st.employee}, {"name", QStringLiteral("Официант %1").arg(st.ws)}});
        Db::Exec(QStringLiteral("insert into jrn_hd_checks (id, num, work_day_id, ws_id, employee_id, "
                                "currency_id, wallet_id, table_id, type_price_id) values (:id, '100220001', "
                                "7, 1, 22, 1, 1, 2, 3)"),
                 {{"id", kSharedCheckId}});
        demo.db().Close();
        QFile::remove(server.localPath("workstations.fdb"));
        ASSERT_TRUE(QFile::copy(demo.path(), server.localPath("workstations.fdb")));
    }
    const int millis = qEnvironmentVariableIsSet("TL_WORKSTATIONS_MS")
                           ? qEnvironmentVariableIntValue("TL_WORKSTATIONS_MS")
                           : 4000;

    std::vector<std::unique_ptr<QProcess>> children;
    for (const Station &st : kStations) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL_WS_DB"), server.databaseName("workstations.fdb"));
        env.insert(QStringLiteral("TL_WS_PASSWORD"), server.adminPassword());
        env.insert(QStringLiteral("TL_WS_ID"), QString::number(st.ws));
        env.insert(QStringLiteral("TL_WS_EMPLOYEE"), QString::number(st.employee));
        env.insert(QStringLiteral("TL_WS_MILLIS"), QString::number(millis));
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=WorkstationChild.*")});
        children.push_back(std::move(child));
    }

    QSet<int> checks, deleted, payments;
    QHash<int, double> lines; // id -> quantity last reported
    int conflicts = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        QProcess &child = *children[i];
        SCOPED_TRACE(kStations[i].ws);
        ASSERT_TRUE(child.waitForFinished(millis + 60000));
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
        bool ended = false;
        for (const QByteArray &raw : out.split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(QLatin1Char(' '));
            if (f[0] == QLatin1String("check"))
                checks << f[1].toInt();
            else if (f[0] == QLatin1String("line"))
                lines[f[2].toInt()] = f[3].toDouble();
            else if (f[0] == QLatin1String("qty"))
                lines[f[1].toInt()] = f[2].toDouble();
            else if (f[0] == QLatin1String("del"))
                deleted << f[1].toInt();
            else if (f[0] == QLatin1String("pay"))
                payments << f[2].toInt();
            else if (f[0] == QLatin1String("fault"))
                ADD_FAILURE() << raw.toStdString();
            else if (f[0] == QLatin1String("end")) {
                ended = true;
                conflicts += f[1].toInt();
                EXPECT_EQ(f[2].toInt(), 0);
            }
        }
        EXPECT_TRUE(ended) << out.toStdString();
    }
    EXPECT_GT(checks.size(), 8);
    EXPECT_GT(lines.size(), 40);
    // Retries let nearly everything through; what they did not is reported, never lost.
    EXPECT_LT(conflicts, int(lines.size()) / 10 + 2);

    auto db = std::make_unique<TFibDatabase>();
    db->DataBaseName = server.databaseName("workstations.fdb");
    db->UserName = server.adminUser();
    db->Password = server.adminPassword();
    db->CharSet = QStringLiteral("UTF8");
    db->Open();
    TUnitOfWork u(db.get());
    EXPECT_EQ(
        u.Select("select num from jrn_hd_checks where work_day_id=7 group by num having count(*)>1").size(),
        0);
    QSet<int> storedChecks;
    for (const DbRow &r : u.Select("select id from jrn_hd_checks"))
        storedChecks << r.value("id").toInt();
    EXPECT_EQ(storedChecks, checks + QSet<int>{kSharedCheckId});
    QHash<int, double> storedLines;
    for (const DbRow &r : u.Select("select id, cnt from jrn_rc_checks"))
        storedLines[r.value("id").toInt()] = r.value("cnt").toDouble();
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        if (deleted.contains(it.key()))
            EXPECT_FALSE(storedLines.contains(it.key())) << it.key();
        else
            EXPECT_EQ(storedLines.value(it.key(), -1), it.value()) << it.key();
    }
    EXPECT_EQ(storedLines.size(), lines.size() - deleted.size()); // nothing written that was not reported
    QSet<int> storedPays;
    for (const DbRow &r : u.Select("select id from jrn_check_payments"))
        storedPays << r.value("id").toInt();
    EXPECT_EQ(storedPays, payments);
    // Each header's totals are its lines'.
    EXPECT_EQ(
        u.Select("select hd.id from jrn_hd_checks hd where abs(hd.summa - (select coalesce(sum(r.summa),0) "
                 "from jrn_rc_checks r where r.doc_id=hd.id and coalesce(r.reject,0)=0)) > 0.005")
            .size(),
        0);
    EXPECT_GT(u.SelectOne("select count(*) as n from jrn_rc_checks where doc_id=:d", {{"d", kSharedCheckId}})
                  ->value("n")
                  .toInt(),
              4);
}
