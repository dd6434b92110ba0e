#include "ReportEngine.h"

#include <gtest/gtest.h>

TEST(ReportEngine, Smoke)
{
    TfrxReport rep;
    ASSERT_TRUE(rep.LoadFromStream("<report><page><reportTitle height='10'><text x='0' y='0' w='50' h='5'>Hi [1+2]</text></reportTitle></page></report>")) << rep.lastError().toStdString();
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    EXPECT_EQ(rep.PreparedPages().texts(), QStringList{"Hi 3"});
}
