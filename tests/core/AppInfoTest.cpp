/*
 * Checks that the reported version equals the build's and is not empty.
 */
#include "core/AppInfo.h"

#include <gtest/gtest.h>

TEST(AppInfo, VersionComesFromTheBuild)
{
    EXPECT_EQ(AppInfo::version(), QStringLiteral(TAVERNALINK_VERSION));
    EXPECT_FALSE(AppInfo::version().isEmpty());
}
