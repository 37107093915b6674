// The block allocator every module allocates through.
//
// Blocks come straight from the C allocator (malloc, or aligned_alloc for over-aligned
// requests), so memory a module hands to its host can be freed by a host that never replaced
// its own allocator. On Windows a block aligned beyond 16 bytes comes from _aligned_malloc and is
// released only by DeleteAlignedBlock (the aligned forms of delete). Counters are kept per tag; the tag is the calling
// thread's current tag (0 unless a TagScope says otherwise) and the totals cover every tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/export.h"
#include "base/views.h"

namespace kiv::memory {

enum class AllocType : uint8_t { Single = 0, Array = 1 };

constexpr uint32_t kTagCount = 64;

struct Counters {
  int64_t live_bytes = 0;    // bytes in blocks not yet released (usable sizes)
  int64_t live_blocks = 0;   // blocks not yet released
  uint64_t allocations = 0;  // blocks ever handed out
  uint64_t releases = 0;     // blocks ever released
};

namespace detail {
// `alignment` 0 means the default alignment. On failure: throws std::bad_alloc when
// `may_throw`, else returns null.
KIVBASE_API void* NewBlock(std::size_t size, std::size_t alignment, AllocType type, bool may_throw);
// `size` is the size of a sized release, or 0. Null is ignored.
KIVBASE_API void DeleteBlock(void* block, std::size_t size, AllocType type) noexcept;
// The release of a block allocated with an alignment, which it is given again: on Windows a
// block aligned beyond 16 bytes comes from _aligned_malloc and goes back only this way.
KIVBASE_API void DeleteAlignedBlock(void* block, std::size_t size, AllocType type, std::size_t alignment) noexcept;
}  // namespace detail

// Totals over all tags.
KIVBASE_API Counters GetCounters();
KIVBASE_API Counters GetTagCounters(uint32_t tag);
KIVBASE_API void SetTagName(uint32_t tag, StringView name);
KIVBASE_API std::string GetTagName(uint32_t tag);

KIVBASE_API uint32_t CurrentTag();
// Counts the calling thread's allocations into `tag` while it lives.
class KIVBASE_API TagScope {
 public:
  explicit TagScope(uint32_t tag);
  ~TagScope();
  TagScope(const TagScope&) = delete;
  TagScope& operator=(const TagScope&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace kiv::memory
