#include "core/Version.h"

#include <gtest/gtest.h>

#include <string>

TEST(Version, IsTheReleaseText)
{
    EXPECT_EQ(std::string(SOFTWARE_VERSION), "4.5.1-alpha");
}
