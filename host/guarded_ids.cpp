/*
 * Maps whole pages for the array and makes the last one inaccessible. The constructor marks each
 * element, the module then writes through Data(), and Untouched and WrittenFrom compare elements
 * with the mark to tell what was written.
 */
#include "host/guarded_ids.h"

#include <algorithm>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kiv::host {
namespace {

constexpr char kUntouchedName[] = "untouched";

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

const InterfaceId GuardedIds::kUntouched{kUntouchedName, 0xDEADBEEF};

GuardedIds::GuardedIds(uint32_t capacity) : size_(std::size_t{capacity} + kGuardElements) {
  const std::size_t page = PageSize();
  // Rounds up to whole pages, since protection works per page. With 16-byte elements, 4096-byte
  // pages and capacity 1, 65537 elements take 1048592 bytes, rounded to 1052672, so the array
  // starts 4080 bytes into the mapping.
  const std::size_t bytes = (size_ * sizeof(InterfaceId) + page - 1) / page * page;
  mapped_bytes_ = bytes + page;
#if defined(_WIN32)
  mapping_ = VirtualAlloc(nullptr, mapped_bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old = 0;
  if (mapping_ == nullptr || !VirtualProtect(static_cast<char*>(mapping_) + bytes, page, PAGE_NOACCESS, &old)) {
    // The destructor does not run when a constructor throws, so the mapping is released here.
    if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
#else
  mapping_ = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED || mprotect(static_cast<char*>(mapping_) + bytes, page, PROT_NONE) != 0) {
    if (mapping_ != MAP_FAILED) munmap(mapping_, mapped_bytes_);
    throw std::bad_alloc();
  }
#endif
  // The array ends where the page begins, so that the first element past the guard is on it.
  ids_ = reinterpret_cast<InterfaceId*>(static_cast<char*>(mapping_) + bytes) - size_;  // NOLINT
  ids_ = new (ids_) InterfaceId[size_];
  std::fill(ids_, ids_ + size_, kUntouched);
}

GuardedIds::~GuardedIds() {
#if defined(_WIN32)
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mapped_bytes_);
#endif
}

// A change to either field counts as a write.
bool GuardedIds::Untouched(std::size_t i) const {
  return ids_[i].name == kUntouched.name && ids_[i].version == kUntouched.version;
}

// Checks every element, so writes after a gap count too; `from` at or past Size() gives 0.
std::size_t GuardedIds::WrittenFrom(std::size_t from) const {
  std::size_t written = 0;
  for (std::size_t i = from; i < size_; ++i) written += Untouched(i) ? 0 : 1;
  return written;
}

// `n` must not exceed Size(): the next element lies on the inaccessible page.
std::vector<InterfaceId> GuardedIds::Copy(std::size_t n) const { return std::vector<InterfaceId>(ids_, ids_ + n); }

}  // namespace kiv::host
