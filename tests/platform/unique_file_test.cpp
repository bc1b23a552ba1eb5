#include "platform/unique_file.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quorin::platform {
namespace {

TEST(UniqueFileTest, CloseCheckedTellsWhetherTheLastFlushReachedTheFile) {
  UniqueFile written(std::tmpfile());
  ASSERT_NE(written, nullptr);
  ASSERT_GE(std::fputs("kept", written.get()), 0);
  EXPECT_TRUE(close_checked(written));
  EXPECT_EQ(written, nullptr);
  EXPECT_TRUE(close_checked(written));  // nothing left to close

  // A full disk refuses the buffered bytes only when the close flushes them.
  UniqueFile full(std::fopen("/dev/full", "wb"));
  ASSERT_NE(full, nullptr);
  ASSERT_GE(std::fputs("lost", full.get()), 0);
  EXPECT_FALSE(close_checked(full));
  EXPECT_EQ(full, nullptr);
}

}  // namespace
}  // namespace quorin::platform
