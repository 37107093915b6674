// The block allocator on Windows, where malloc gives 16 bytes of alignment and a block aligned
// further needs _aligned_malloc: over-aligned objects through the module's own new and delete,
// and the allocator's edges, counted exactly.
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "base/memory.h"

namespace kiv::memory {
namespace {

template <std::size_t N>
struct alignas(N) Aligned {
  // Deliberately not a multiple of N, so the compiler pads the type: for N = 32, 101 bytes become
  // a sizeof of 128.
  char bytes[3 * N + 5];
};

template <std::size_t N>
void NewAndDelete() {
  SCOPED_TRACE(N);
  // Taken after the trace is set up, so that nothing the trace allocates counts as a change.
  const Counters before = GetCounters();
  auto* one = new Aligned<N>;
  auto* many = new Aligned<N>[7];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % N, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(many) % N, 0u);
  const Counters during = GetCounters();
  // The array of seven counts as one block, hence two in all.
  EXPECT_EQ(during.live_blocks, before.live_blocks + 2);
  // One object plus seven: for N = 32 at least 8 * 128 = 1024 bytes. The block may be larger.
  EXPECT_GE(during.live_bytes, before.live_bytes + static_cast<int64_t>(8 * sizeof(Aligned<N>)));
  delete one;
  delete[] many;
  auto owned = std::make_unique<Aligned<N>>();  // the sized aligned delete
  owned.reset();
  const Counters after = GetCounters();
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  EXPECT_EQ(after.live_bytes, before.live_bytes);
}

TEST(WindowsMemory, OverAlignedObjectsComeAndGoThroughTheModulesNewAndDelete) {
  NewAndDelete<32>();
  NewAndDelete<64>();
  NewAndDelete<256>();
  NewAndDelete<4096>();
}

TEST(WindowsMemory, EveryAlignmentGivesAnAlignedBlockOrFails) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (std::size_t alignment : {0, 8, 16, 32, 64, 4096}) {
    // The last two sizes sit just below the limit, where added or rounded-up bytes overflow: kMax
    // - 63 plus 64 wraps to 0. Such a request must give null, not a small block.
    for (std::size_t size : {std::size_t{1}, std::size_t{1000}, kMax - 5, kMax - 63}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", alignment " << alignment);
      const Counters before = GetCounters();
      void* p = detail::NewBlock(size, alignment, AllocType::Single, false);
      if (size > 1000) {
        EXPECT_EQ(p, nullptr);
        continue;
      }
      ASSERT_NE(p, nullptr);
      if (alignment != 0) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      }
      EXPECT_GE(static_cast<uint64_t>(GetCounters().live_bytes - before.live_bytes), size);
      // Size, type and alignment repeat those given to NewBlock, and both counters must return
      // exactly to their starting values.
      detail::DeleteAlignedBlock(p, size, AllocType::Single, alignment);
      EXPECT_EQ(GetCounters().live_blocks, before.live_blocks);
      EXPECT_EQ(GetCounters().live_bytes, before.live_bytes);
    }
  }
}

}  // namespace
}  // namespace kiv::memory
