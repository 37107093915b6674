// The module's global allocation and deallocation functions, all through the block allocator.
// The module's export list keeps them local (the version script on ELF, the export table on
// Windows): a module must neither capture its host's allocations nor let the host's replace
// its own. The module also carries its own copy of the C++ runtime, so that the runtime's
// out-of-line code (string growth, containers) allocates through these functions too.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/memory.h"

namespace {
using kiv::memory::AllocType;
using kiv::memory::detail::DeleteAlignedBlock;
using kiv::memory::detail::DeleteBlock;
using kiv::memory::detail::NewBlock;

constexpr auto A(std::align_val_t a) { return static_cast<std::size_t>(a); }

// The non-throwing forms end the process rather than let an exception out.
void* NoThrow(std::size_t size, std::size_t alignment, AllocType type) noexcept {
  return NewBlock(size, alignment, type, false);
}
}  // namespace

void* operator new(std::size_t n) { return NewBlock(n, 0, AllocType::Single, true); }
void* operator new[](std::size_t n) { return NewBlock(n, 0, AllocType::Array, true); }
void* operator new(std::size_t n, std::align_val_t a) { return NewBlock(n, A(a), AllocType::Single, true); }
void* operator new[](std::size_t n, std::align_val_t a) { return NewBlock(n, A(a), AllocType::Array, true); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return NoThrow(n, 0, AllocType::Single); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return NoThrow(n, 0, AllocType::Array); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NoThrow(n, A(a), AllocType::Single);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NoThrow(n, A(a), AllocType::Array);
}

void operator delete(void* p) noexcept { DeleteBlock(p, 0, AllocType::Single); }
void operator delete[](void* p) noexcept { DeleteBlock(p, 0, AllocType::Array); }
void operator delete(void* p, std::size_t n) noexcept { DeleteBlock(p, n, AllocType::Single); }
void operator delete[](void* p, std::size_t n) noexcept { DeleteBlock(p, n, AllocType::Array); }
void operator delete(void* p, std::align_val_t a) noexcept { DeleteAlignedBlock(p, 0, AllocType::Single, A(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { DeleteAlignedBlock(p, 0, AllocType::Array, A(a)); }
void operator delete(void* p, std::size_t n, std::align_val_t a) noexcept {
  DeleteAlignedBlock(p, n, AllocType::Single, A(a));
}
void operator delete[](void* p, std::size_t n, std::align_val_t a) noexcept {
  DeleteAlignedBlock(p, n, AllocType::Array, A(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBlock(p, 0, AllocType::Single); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBlock(p, 0, AllocType::Array); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  DeleteAlignedBlock(p, 0, AllocType::Single, A(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  DeleteAlignedBlock(p, 0, AllocType::Array, A(a));
}
