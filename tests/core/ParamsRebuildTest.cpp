#include "core/FibSql.h"
#include "core/eFibQuery.h"

#include <gtest/gtest.h>

#include <ctime>

// Changing a dataset's statement keeps the values of the parameters it still has, however many there are.
TEST(DataSetParams, RebuildKeepsTheValuesOfSeveralParameters)
{
    TeFibDataSet ds;
    ds.setSelectSQL(QStringLiteral("select * from t where (a=:a)and(b=:b) order by a"));
    ds.ParamByName(QStringLiteral("a"))->setValue(1);
    ds.ParamByName(QStringLiteral("b"))->setValue(2);
    ds.setMainWhereClause(QStringLiteral("(a=:a)and(b=:b)and(c=:c)"));
    ASSERT_NE(ds.ParamByName(QStringLiteral("c")), nullptr);
    EXPECT_EQ(ds.ParamByName(QStringLiteral("a"))->value().toInt(), 1);
    EXPECT_EQ(ds.ParamByName(QStringLiteral("b"))->value().toInt(), 2);
}

// A saved state comes back by name: a statement that lost a parameter in between gives no other
// parameter (a macro among them) its value.
TEST(DataSetParams, LoadStateRestoresByName)
{
    TeFibDataSet ds;
    ds.setSelectSQL(QStringLiteral("select a @@m%@ from t where (a=:a)and(f=:f)"));
    ds.ParamByName(QStringLiteral("a"))->setValue(1);
    ds.ParamByName(QStringLiteral("f"))->setValue(50);
    ds.SaveState();
    ds.setMainWhereClause(QStringLiteral("a=:a"));
    ds.LoadState();
    EXPECT_EQ(ds.ParamByName(QStringLiteral("a"))->value().toInt(), 1);
    EXPECT_TRUE(ds.ParamByName(QStringLiteral("m"))->value().isNull());
    EXPECT_EQ(ds.effectiveSelectSQL(), QStringLiteral("select a  from t\nwhere a=:a"));
}

// The select list item behind a column: a plain column, an aliased expression or sub-select, with or
// without "as", after "first n"; a macro or "*" gives none.
TEST(DataSetParams, SelectItemExpression)
{
    const QString sql = QStringLiteral(
        "select first 10 a.id, g.name as grp_name, (select first 1 p.price from pl p where p.id=a.id "
        "order by p.dat desc) as price, coalesce(a.x, 0) total, \"Mixed\", cast(a.y as integer) @@m%@ "
        "from t a join g on g.id = a.grp where a.id > 0");
    const struct {
        const char *field, *expr;
    } cases[] = {
        {"ID", "a.id"},
        {"grp_name", "g.name"},
        {"PRICE", "(select first 1 p.price from pl p where p.id=a.id order by p.dat desc)"},
        {"TOTAL", "coalesce(a.x, 0)"},
        {"Mixed", "\"Mixed\""},
        {"NAME", ""},
        {"integer", ""},
        {"M", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FibSql::selectItemExpression(sql, QString::fromUtf8(c.field)), QString::fromUtf8(c.expr))
            << c.field;
    EXPECT_EQ(FibSql::selectItemExpression(QStringLiteral("select * from t"), QStringLiteral("ID")), "");
}

// The distinct parameter names of a statement: each once, the first spelling kept, in time linear in their
// number (a statement built from a reply may name very many).
TEST(DataSetParams, DistinctParameterNamesInLinearTime)
{
    EXPECT_EQ(FibSql::paramNames(QStringLiteral("select :a, :B, :A, ':c', :b from t where x = :d")),
              QStringList({QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("d")}));
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const auto timed = [&](int n) {
        QString sql = QStringLiteral("insert into t values (");
        for (int i = 0; i < n; ++i)
            sql += QStringLiteral(":p%1, ").arg(i);
        sql += QStringLiteral(":P0)");
        double best = 1e9;
        for (int k = 0; k < 3; ++k) {
            const double t0 = cpu();
            EXPECT_EQ(FibSql::paramNames(sql).size(), n);
            best = std::min(best, cpu() - t0);
        }
        return best;
    };
    const double t10 = timed(10000), t40 = timed(40000);
    // Four times the names, at most eight times the time (the square would be sixteen), beyond the clock's
    // grain.
    EXPECT_LT(t40, 8 * t10 + 0.02) << t10 << " s for 10 000, " << t40 << " s for 40 000";
}
