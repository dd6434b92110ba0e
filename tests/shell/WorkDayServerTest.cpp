#include "core/UnitOfWork.h"
#include "core/WorkDay.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <thread>

// Two cashiers of one wallet answer "open?" at the same moment, several times over: each time the wallet gets
// one open day, which both of them then work in.
TEST(WorkDayOnServer, TwoCashiersOpeningTogetherGetOneDay)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    {
        TempDatabase t(TempDatabase::Schema);
        t.exec("update or insert into dict_wallets (id, name) values (1, 'Касса') matching (id);\n");
        t.db().Close();
        QFile::remove(server.localPath("days.fdb"));
        ASSERT_TRUE(QFile::copy(t.path(), server.localPath("days.fdb")));
    }
    auto connect = [&] {
        auto db = std::make_unique<TFibDatabase>();
        db->DataBaseName = server.databaseName("days.fdb");
        db->UserName = server.adminUser();
        db->Password = server.adminPassword();
        db->Open();
        return db;
    };
    auto a = connect(), b = connect(), check = connect();
    for (int round = 0; round < 10; ++round) {
        // Both found the same stale day (none in the first round) before answering.
        const auto stale = TUnitOfWork(check.get())
                               .SelectOne("select first 1 id from jrn_work_days where wallet_id = 1 and "
                                          "date_stop is null order by date_start desc");
        const int prev = stale ? stale->value("id").toInt() : 0;
        std::atomic<int> go{0};
        WorkDay::Day dayA, dayB;
        std::thread ta([&] {
            ++go;
            while (go < 2) {
            }
            dayA = WorkDay::Open(1, 21, prev, false, a.get());
        });
        std::thread tb([&] {
            ++go;
            while (go < 2) {
            }
            dayB = WorkDay::Open(1, 22, prev, false, b.get());
        });
        ta.join();
        tb.join();
        const QList<DbRow> open =
            TUnitOfWork(check.get())
                .Select("select id from jrn_work_days where wallet_id = 1 and date_stop is null");
        ASSERT_EQ(open.size(), 1) << "round " << round;
        EXPECT_EQ(dayA.id, open[0].value("id").toInt());
        EXPECT_EQ(dayB.id, dayA.id);
        EXPECT_NE(dayA.joined, dayB.joined); // one opened it, the other joined
        EXPECT_NE(dayA.id, prev);
    }
}
