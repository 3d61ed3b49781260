#include <gtest/gtest.h>

#include <zor/package/version.hpp>

// The library reports the project's version as the build knows it.
TEST(LibraryVersion, IsTheProjectVersion) { EXPECT_EQ(zor::library_version(), ZOR_EXPECTED_VERSION); }
