#include "core/UnitOfWork.h"
#include "core/DbError.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// The transaction rule: a unit of work commits or rolls back only its own statements; a window's dataset
// keeps its pending edit in a transaction of its own; nested units join the outer one.

namespace
{

class UnitOfWorkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.exec("create table halls (id integer not null primary key, name varchar(40) not null);"
               "insert into halls values (1, 'Бар'); insert into halls values (2, 'Зал');");
        other = t.connect();
        window.setSelectSQL("select id, name from halls order by id");
        window.AutoUpdateOptions.KeyFields = "ID";
        window.AutoUpdateOptions.UpdateTableName = "HALLS";
        window.Open();
    }

    // What another workstation sees: the committed names, in key order.
    QStringList committed()
    {
        TeFIBQuery q;
        q.setDatabase(other.get());
        q.AutoCommit = true;
        q.setSQL("select name from halls order by id");
        q.ExecQuery();
        QStringList names;
        while (q.Open() && !q.Eof()) {
            names << q.Fields(0)->value().toString();
            q.Next();
        }
        return names;
    }

    // A window edits the first hall's name and posts it without committing (its commit comes later).
    void pendingWindowEdit()
    {
        window.First();
        window.Edit();
        window.FieldByName("NAME")->setValue("Бар у окна");
        window.Post();
    }

    TempDatabase t;
    std::unique_ptr<TFibDatabase> other;
    TeFibDataSet window;
};

} // namespace

TEST_F(UnitOfWorkTest, CommitOrFailureLeavesAnotherWindowsPendingEditAlone)
{
    pendingWindowEdit();

    {
        TUnitOfWork work;
        work.Exec("insert into halls values (3, 'Терраса')");
        work.Commit();
    }
    EXPECT_EQ(committed(), QStringList({"Бар", "Зал", "Терраса"}));

    // A unit that fails half way writes nothing, and takes the window's edit with it neither.
    try {
        TUnitOfWork work;
        work.Exec("insert into halls values (4, 'Веранда')");
        work.Exec("insert into halls values (4, 'Дубль')"); // primary key violation
        work.Commit();
        ADD_FAILURE() << "the duplicate key was accepted";
    } catch (const EFIBError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::Database);
    }
    EXPECT_EQ(committed(), QStringList({"Бар", "Зал", "Терраса"}));

    // The window's edit is still pending in its own transaction and commits when the window says so.
    EXPECT_EQ(window.FieldByName("NAME")->value().toString(), "Бар у окна");
    window.effectiveTransaction()->CommitRetaining();
    EXPECT_EQ(committed(), QStringList({"Бар у окна", "Зал", "Терраса"}));
}

TEST_F(UnitOfWorkTest, StatementsAndDatasetsInsideAUnitJoinItAndNeverCommitIt)
{
    window.AutoCommit = true; // commit-after-post, as the windows have it
    {
        TUnitOfWork work;
        Db::Exec("insert into halls values (3, 'Терраса')"); // a helper statement joins the open unit
        EXPECT_EQ(Db::SelectOne("select count(*) from halls")->first().toInt(), 3);
        window.First();
        window.Edit();
        window.FieldByName("NAME")->setValue("Бар в работе");
        window.Post(); // inside the unit: posted into it, not committed
        EXPECT_EQ(committed(), QStringList({"Бар", "Зал"}));
        // no Commit: the unit rolls back on leaving the scope
    }
    EXPECT_EQ(committed(), QStringList({"Бар", "Зал"}));

    // Outside any unit the same helper stands alone and is written at once; so is the window's post.
    Db::Exec("insert into halls values (3, 'Терраса')");
    window.Close();
    window.Open();
    window.First();
    window.Edit();
    window.FieldByName("NAME")->setValue("Бар");
    window.Post();
    EXPECT_EQ(committed(), QStringList({"Бар", "Зал", "Терраса"}));
}

TEST_F(UnitOfWorkTest, NestedUnitsJoinAndAFailedInnerPartDoomsTheWhole)
{
    {
        TUnitOfWork outer;
        outer.Exec("insert into halls values (3, 'Терраса')");
        {
            TUnitOfWork inner; // e.g. "add an item" inside "split a check"
            EXPECT_TRUE(inner.joined());
            EXPECT_EQ(inner.transaction(), outer.transaction());
            inner.Exec("insert into halls values (4, 'Веранда')");
            inner.Commit(); // only says its part is done
        }
        EXPECT_EQ(committed(), QStringList({"Бар", "Зал"}));
        outer.Commit();
    }
    EXPECT_EQ(committed(), QStringList({"Бар", "Зал", "Терраса", "Веранда"}));

    // An inner part that ended by an error the outer code caught: the outer commit refuses and rolls back.
    TUnitOfWork outer;
    outer.Exec("insert into halls values (5, 'Подвал')");
    try {
        TUnitOfWork inner;
        inner.Exec("insert into halls values (6, 'Чердак')");
        throw std::runtime_error("the printer is out of paper");
    } catch (const std::runtime_error &) {
    }
    EXPECT_THROW(outer.Commit(), EAppError);
    EXPECT_TRUE(outer.finished());
    EXPECT_EQ(committed(), QStringList({"Бар", "Зал", "Терраса", "Веранда"}));
    EXPECT_EQ(TUnitOfWork::current(), nullptr);
}

TEST(Errors, KindsAndContext)
{
    struct Case {
        long code;
        QList<long> more;
        ErrorKind kind;
    } cases[] = {
        {335544336, {335544451}, ErrorKind::Conflict}, // deadlock; update conflicts with concurrent update
        {335544345, {}, ErrorKind::Conflict},          // lock conflict on no wait transaction
        {335544721, {335544727}, ErrorKind::ConnectionLost}, // network error; error writing to the connection
        {335544856, {}, ErrorKind::ConnectionLost},          // connection shut down
        {335544665, {}, ErrorKind::Database},                // unique key violation
        {0, {}, ErrorKind::Database},
    };
    for (const Case &c : cases) {
        QList<long> codes{c.code};
        codes << c.more;
        EXPECT_EQ(EFIBError(-913, c.code, "x", codes).kind(), c.kind) << c.code;
    }

    try {
        WithErrorContext("Закрытие чека 12", [] {
            WithErrorContext("Оплата", [] { throw EFIBError(-803, 335544665, "violation"); });
        });
    } catch (const EAppError &e) {
        EXPECT_EQ(e.context(), QStringList({"Оплата", "Закрытие чека 12"}));
        EXPECT_EQ(e.fullText(), "Закрытие чека 12\nОплата\nviolation");
        EXPECT_EQ(e.message(), "violation");
    }
}

TEST_F(UnitOfWorkTest, RealConflictIsReportedAsAConflict)
{
    pendingWindowEdit(); // the window holds the first hall's row in its own transaction
    TFibTransaction noWait;
    noWait.setDefaultDatabase(other.get());
    noWait.wait = false;
    TeFIBQuery q;
    q.setTransaction(&noWait);
    q.setSQL("update halls set name = 'Бар 2' where id = 1");
    try {
        q.ExecQuery();
        ADD_FAILURE() << "the locked row was updated";
    } catch (const EFIBError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::Conflict) << e.message().toStdString();
    }
}
