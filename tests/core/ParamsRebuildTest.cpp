#include "core/eFibQuery.h"

#include <gtest/gtest.h>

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
