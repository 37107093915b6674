// The block allocator: alignment, counters, and failure without throwing when asked.
#include <cstdint>
#include <limits>
#include <new>

#include <gtest/gtest.h>

#include "base/memory.h"

namespace kiv::memory {
namespace {

using detail::DeleteAlignedBlock;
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
    DeleteAlignedBlock(p, 100, AllocType::Single, alignment);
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

TEST(Memory, EverySizeAndAlignmentGivesABlockAtLeastThatBigOrFails) {
  // Near the top of the size range, rounding a size up to its alignment would wrap round to a
  // small block; such a request must fail instead.
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t sizes[] = {kMax, kMax - 5, kMax - 63, kMax - 4095, kMax / 2 + 1, 1000, 1};
  const std::size_t alignments[] = {0, 8, 16, 32, 64, 4096};
  for (std::size_t size : sizes) {
    for (std::size_t alignment : alignments) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", alignment " << alignment);
      const Counters before = GetCounters();
      void* p = NewBlock(size, alignment, AllocType::Single, false);
      if (p == nullptr) {
        EXPECT_GT(size, 1000u) << "a small block must be given";
        EXPECT_THROW(NewBlock(size, alignment, AllocType::Single, true), std::bad_alloc);
        continue;
      }
      EXPECT_GE(static_cast<uint64_t>(GetCounters().live_bytes - before.live_bytes), size);
      if (alignment != 0) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      }
      DeleteAlignedBlock(p, size, AllocType::Single, alignment);
    }
  }
  // An alignment that is no power of two has no block.
  for (std::size_t alignment : {3, 24, 48, 100}) {
    EXPECT_EQ(NewBlock(64, alignment, AllocType::Single, false), nullptr) << alignment;
  }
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

// The ends of the tag range: the last tag counts and names like any other; the first past it is
// no tag (no name, no counters, and a scope for it counts into tag 0).
TEST(Memory, TheLastTagIsATagAndTheNextIsNot) {
  constexpr uint32_t kLast = kTagCount - 1;
  SetTagName(kLast, "last");
  SetTagName(kTagCount, "past");
  EXPECT_EQ(GetTagName(kLast), "last");
  EXPECT_EQ(GetTagName(kTagCount), "");
  const Counters last_before = GetTagCounters(kLast);
  const Counters zero_before = GetTagCounters(0);
  {
    TagScope scope(kLast);
    EXPECT_EQ(CurrentTag(), kLast);
    void* p = NewBlock(48, 0, AllocType::Single, true);
    EXPECT_EQ(GetTagCounters(kLast).live_blocks, last_before.live_blocks + 1);
    EXPECT_EQ(GetTagCounters(kLast).allocations, last_before.allocations + 1);
    DeleteBlock(p, 48, AllocType::Single);
    EXPECT_EQ(GetTagCounters(kLast).releases, last_before.releases + 1);
  }
  {
    TagScope scope(kTagCount);
    EXPECT_EQ(CurrentTag(), 0u);
    void* p = NewBlock(48, 0, AllocType::Single, true);
    EXPECT_EQ(GetTagCounters(0).allocations, zero_before.allocations + 1);
    DeleteBlock(p, 48, AllocType::Single);
  }
  const Counters past = GetTagCounters(kTagCount);
  EXPECT_EQ(past.allocations, 0u);
  EXPECT_EQ(past.live_blocks, 0);
}

}  // namespace
}  // namespace kiv::memory
