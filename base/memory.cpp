#include "base/memory.h"

#include <array>
#include <atomic>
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

struct AtomicCounters {
  std::atomic<int64_t> live_bytes{0};
  std::atomic<int64_t> live_blocks{0};
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> releases{0};

  [[nodiscard]] Counters Snapshot() const {
    return {live_bytes.load(), live_blocks.load(), allocations.load(), releases.load()};
  }
};

// One extra slot for the totals.
std::array<AtomicCounters, kTagCount + 1> g_counters;
AtomicCounters& Totals() { return g_counters[kTagCount]; }

thread_local uint32_t t_tag = 0;

std::mutex& NamesLock() {
  static std::mutex m;
  return m;
}
std::array<std::string, kTagCount>& Names() {
  static std::array<std::string, kTagCount> names;
  return names;
}

std::size_t UsableSize(void* block) {
#if defined(_WIN32)
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  // An alignment is a power of two; anything else has no block.
  if ((alignment & (alignment - 1)) != 0) return nullptr;
#if defined(_WIN32)
  // Windows has no aligned_alloc whose blocks free() accepts; over-aligned requests are rare
  // in this SDK, and the CRT's malloc already gives 16 bytes.
  if (alignment > alignof(std::max_align_t)) return nullptr;
  return std::malloc(size);
#else
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc takes a multiple of the alignment; a size that cannot be rounded up to one
  // would wrap round to a small block.
  if (size > std::numeric_limits<std::size_t>::max() - (alignment - 1)) return nullptr;
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
#endif
}

void Count(void* block, int sign) {
  const auto bytes = static_cast<int64_t>(UsableSize(block)) * sign;
  for (AtomicCounters* c : {&g_counters[t_tag], &Totals()}) {
    c->live_bytes.fetch_add(bytes, std::memory_order_relaxed);
    c->live_blocks.fetch_add(sign, std::memory_order_relaxed);
    (sign > 0 ? c->allocations : c->releases).fetch_add(1, std::memory_order_relaxed);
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
  Count(block, +1);
  return block;
}

void DeleteBlock(void* block, std::size_t /*size*/, AllocType /*type*/) noexcept {
  if (block == nullptr) return;
  Count(block, -1);
  std::free(block);
}

}  // namespace detail

Counters GetCounters() { return Totals().Snapshot(); }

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

TagScope::TagScope(uint32_t tag) : previous_(t_tag) { t_tag = tag < kTagCount ? tag : 0; }

TagScope::~TagScope() { t_tag = previous_; }

}  // namespace kiv::memory
