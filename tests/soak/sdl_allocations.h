// SDL's live allocations, counted by memory functions the test gives SDL. SDL_GetNumAllocations
// answers -1 unless SDL was built to count (SDL_TRACK_ALLOCATION_COUNT), which a packaged SDL is
// not, so a comparison of its answers cannot fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_stdinc.h>

namespace kiv::test::sdl_allocations {
namespace detail {
inline std::atomic<int64_t> live{0};
inline SDL_malloc_func real_malloc = nullptr;
inline SDL_calloc_func real_calloc = nullptr;
inline SDL_realloc_func real_realloc = nullptr;
inline SDL_free_func real_free = nullptr;

inline void* SDLCALL Malloc(size_t size) {
  void* p = real_malloc(size);
  if (p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
inline void* SDLCALL Calloc(size_t count, size_t size) {
  void* p = real_calloc(count, size);
  if (p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
inline void* SDLCALL Realloc(void* old, size_t size) {
  void* p = real_realloc(old, size);
  if (old == nullptr && p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
inline void SDLCALL Free(void* p) {
  if (p == nullptr) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  real_free(p);
}
}  // namespace detail

// Gives SDL the counting functions, which call SDL's own. Must run before SDL's first
// allocation (from a static initialiser), or blocks made before would be counted as released.
inline bool Install() {
  SDL_GetOriginalMemoryFunctions(&detail::real_malloc, &detail::real_calloc, &detail::real_realloc, &detail::real_free);
  return SDL_SetMemoryFunctions(detail::Malloc, detail::Calloc, detail::Realloc, detail::Free);
}

// Blocks SDL holds now, counted since Install.
inline int64_t Live() { return detail::live.load(); }

}  // namespace kiv::test::sdl_allocations
