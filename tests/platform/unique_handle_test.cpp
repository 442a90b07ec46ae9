#include "platform/unique_handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace brevlin::platform {
namespace {

// Handles are small integers; every close is recorded. Two kinds: one whose
// "none" is 0 (most handles) and one whose "none" is -1 (files).
std::vector<int> gClosed;

template <int None>
struct CountedKind {
  using Type = int;
  static Type none() noexcept { return None; }
  static void close(Type h) noexcept { gClosed.push_back(h); }
};
using Owner = UniqueHandle<CountedKind<0>>;
using FileOwner = UniqueHandle<CountedKind<-1>>;

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { gClosed.clear(); }
};

static_assert(!std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner>);
static_assert(std::is_nothrow_move_constructible_v<Owner> && std::is_nothrow_move_assignable_v<Owner>);

TEST_F(UniqueHandleTest, ClosesItsHandleOnceAndNeverTheNoneValue) {
  {
    Owner a(7);
    Owner none;
    FileOwner file(0);  // 0 is a real file handle; -1 is none
    FileOwner noFile;
    EXPECT_TRUE(a);
    EXPECT_FALSE(none);
    EXPECT_TRUE(file);
    EXPECT_FALSE(noFile);
    EXPECT_EQ(noFile.get(), -1);
  }
  EXPECT_EQ(gClosed, (std::vector<int>{0, 7}));
}

TEST_F(UniqueHandleTest, ResetReleaseAndPut) {
  Owner a(1);
  a.reset(2);
  EXPECT_EQ(gClosed, (std::vector<int>{1}));
  a.reset(2);  // the same handle again: it stays open
  EXPECT_EQ(gClosed, (std::vector<int>{1}));
  EXPECT_EQ(a.release(), 2);  // given up, not closed
  EXPECT_FALSE(a);

  Owner b(3);
  int* out = b.put();  // an out-parameter closes what was held first
  EXPECT_EQ(gClosed, (std::vector<int>{1, 3}));
  EXPECT_EQ(*out, 0);
  *out = 4;
  EXPECT_EQ(b.get(), 4);
  b.reset();
  EXPECT_EQ(gClosed, (std::vector<int>{1, 3, 4}));
}

TEST_F(UniqueHandleTest, MovesHandOverWithoutClosing) {
  Owner a(5);
  Owner b(std::move(a));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from owner holds none
  EXPECT_EQ(b.get(), 5);
  Owner c(6);
  c = std::move(b);  // the handle assigned over is closed
  EXPECT_EQ(gClosed, (std::vector<int>{6}));
  EXPECT_EQ(c.get(), 5);
  Owner& alias = c;
  c = std::move(alias);  // a self-move keeps the handle
  EXPECT_EQ(c.get(), 5);
  EXPECT_EQ(gClosed, (std::vector<int>{6}));
  c.reset();
  EXPECT_EQ(gClosed, (std::vector<int>{6, 5}));
}

}  // namespace
}  // namespace brevlin::platform
