// The block allocator: alignment, counters, and failure without throwing when asked.
#include <cstdint>
#include <limits>
#include <new>

#include <gtest/gtest.h>

#include "base/memory.h"

namespace kiv::memory {
namespace {

using detail::DeleteBlock;
using detail::NewBlock;

TEST(Memory, BlocksHonourAlignmentAndAreCounted) {
  const Counters before = GetCounters();
  for (std::size_t alignment : {0, 1, 8, 16, 64, 256, 4096}) {
    void* p = NewBlock(100, alignment, AllocType::Single, true);
    ASSERT_NE(p, nullptr);
    if (alignment != 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    }
    const Counters during = GetCounters();
    EXPECT_EQ(during.live_blocks, before.live_blocks + 1);
    EXPECT_GE(during.live_bytes, before.live_bytes + 100);
    DeleteBlock(p, 100, AllocType::Single);
  }
  const Counters after = GetCounters();
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  EXPECT_EQ(after.live_bytes, before.live_bytes);
  EXPECT_EQ(after.allocations - before.allocations, 7u);
  EXPECT_EQ(after.releases - before.releases, 7u);
}

TEST(Memory, BlocksAreFreeableByTheCAllocator) {
  // What a host without a replaced allocator does with a string the module made.
  void* p = NewBlock(32, 0, AllocType::Array, true);
  ASSERT_NE(p, nullptr);
  std::free(p);
}

TEST(Memory, FailureThrowsOrReturnsNullAsAsked) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  EXPECT_EQ(NewBlock(huge, 0, AllocType::Single, false), nullptr);
  EXPECT_THROW(NewBlock(huge, 0, AllocType::Single, true), std::bad_alloc);
  DeleteBlock(nullptr, 0, AllocType::Single);  // ignored
}

TEST(Memory, TagsCountTheirOwnAndHaveNames) {
  SetTagName(5, "UI");
  EXPECT_EQ(GetTagName(5), "UI");
  EXPECT_EQ(GetTagName(999), "");
  const Counters before = GetTagCounters(7);
  void* p = nullptr;
  {
    TagScope scope(7);
    EXPECT_EQ(CurrentTag(), 7u);
    p = NewBlock(64, 0, AllocType::Single, true);
    EXPECT_EQ(GetTagCounters(7).live_blocks, before.live_blocks + 1);
    DeleteBlock(p, 64, AllocType::Single);
  }
  EXPECT_EQ(CurrentTag(), 0u);
  EXPECT_EQ(GetTagCounters(7).live_blocks, before.live_blocks);
}

}  // namespace
}  // namespace kiv::memory
