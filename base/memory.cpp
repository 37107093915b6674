#include "base/memory.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <malloc.h>
#endif

namespace kiv::memory {
namespace {

// Per tag only what an allocation or a release must change; the live block count follows from
// the other two, and the totals are summed when asked for: a block then costs two atomic
// additions instead of six (and a listing the host owns pays them on every call).
struct AtomicCounters {
  std::atomic<int64_t> live_bytes{0};
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> releases{0};

  [[nodiscard]] Counters Snapshot() const {
    // Releases first, so that a block allocated and released meanwhile is not counted live.
    const uint64_t released = releases.load();
    const uint64_t allocated = allocations.load();
    return {live_bytes.load(), static_cast<int64_t>(allocated - released), allocated, released};
  }
};

std::array<AtomicCounters, kTagCount> g_counters;

thread_local uint32_t t_tag = 0;
// TagScopes alive in any thread. While there are none every thread's tag is 0, and the thread's
// own tag (a call into the TLS resolver from a shared library) need not be read. A thread's own
// scopes are seen by its own loads, so a relaxed load is enough.
std::atomic<uint32_t> g_tag_scopes{0};

uint32_t CallerTag() { return g_tag_scopes.load(std::memory_order_relaxed) == 0 ? 0 : t_tag; }

std::mutex& NamesLock() {
  static std::mutex m;
  return m;
}
std::array<std::string, kTagCount>& Names() {
  static std::array<std::string, kTagCount> names;
  return names;
}

// Windows' malloc gives 16 bytes; a block aligned further comes from _aligned_malloc, which
// only _aligned_free may release. Such a block starts one alignment further in, after a header
// that keeps its size for the counters (the CRT gives no portable measure of it).
[[maybe_unused]] constexpr bool OverAligned([[maybe_unused]] std::size_t alignment) {
#if defined(_WIN32)
  return alignment > alignof(std::max_align_t);
#else
  return false;
#endif
}

std::size_t UsableSize(void* block, [[maybe_unused]] std::size_t alignment) {
#if defined(_WIN32)
  if (OverAligned(alignment)) return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - alignment);
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

void Release(void* block, [[maybe_unused]] std::size_t alignment) {
#if defined(_WIN32)
  if (OverAligned(alignment)) {
    _aligned_free(static_cast<char*>(block) - alignment);
    return;
  }
#endif
  std::free(block);
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  // An alignment is a power of two; anything else has no block.
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // Rounded up to a multiple of the alignment (aligned_alloc asks for one): a size that cannot
  // be would wrap round to a small block.
  if (size > std::numeric_limits<std::size_t>::max() - (alignment - 1)) return nullptr;
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
  // No block is larger than half the address space; beyond that the CRT's own arithmetic (the
  // alignment and its bookkeeping added to the size) can wrap as well.
  if (rounded > static_cast<std::size_t>(PTRDIFF_MAX) - alignment) return nullptr;
  char* base = static_cast<char*>(_aligned_malloc(rounded + alignment, alignment));
  if (base == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(base) = rounded;
  return base + alignment;
#else
  return std::aligned_alloc(alignment, rounded);
#endif
}

void Count(void* block, std::size_t alignment, bool allocated) {
  const auto bytes = static_cast<int64_t>(UsableSize(block, alignment));
  AtomicCounters& c = g_counters[CallerTag()];
  if (allocated) {
    c.live_bytes.fetch_add(bytes, std::memory_order_relaxed);
    c.allocations.fetch_add(1, std::memory_order_relaxed);
  } else {
    c.live_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    c.releases.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

namespace detail {

void* NewBlock(std::size_t size, std::size_t alignment, AllocType /*type*/, bool may_throw) {
  void* block = Allocate(size, alignment);
  if (block == nullptr) {
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  Count(block, alignment, true);
  return block;
}

void DeleteBlock(void* block, std::size_t size, AllocType type) noexcept { DeleteAlignedBlock(block, size, type, 0); }

void DeleteAlignedBlock(void* block, std::size_t /*size*/, AllocType /*type*/, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  Count(block, alignment, false);
  Release(block, alignment);
}

}  // namespace detail

Counters GetCounters() {
  Counters total;
  for (const AtomicCounters& c : g_counters) {
    const Counters tag = c.Snapshot();
    total.live_bytes += tag.live_bytes;
    total.live_blocks += tag.live_blocks;
    total.allocations += tag.allocations;
    total.releases += tag.releases;
  }
  return total;
}

Counters GetTagCounters(uint32_t tag) { return tag < kTagCount ? g_counters[tag].Snapshot() : Counters{}; }

void SetTagName(uint32_t tag, StringView name) {
  if (tag >= kTagCount) return;
  std::lock_guard guard(NamesLock());
  Names()[tag].assign(name.view());
}

std::string GetTagName(uint32_t tag) {
  if (tag >= kTagCount) return {};
  std::lock_guard guard(NamesLock());
  return Names()[tag];
}

uint32_t CurrentTag() { return t_tag; }

TagScope::TagScope(uint32_t tag) : previous_(t_tag) {
  g_tag_scopes.fetch_add(1, std::memory_order_relaxed);
  t_tag = tag < kTagCount ? tag : 0;
}

TagScope::~TagScope() {
  t_tag = previous_;
  g_tag_scopes.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace kiv::memory
