// An array of InterfaceId for a module's KivEnumerateInterfaces to write into: past the capacity
// given, a long marked guard, then a page nothing may touch. A module that writes past its
// capacity is seen writing into the guard, and one that writes on past the guard stops at the
// page: neither writes into the caller's heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/interfaces.h"

namespace kiv::host {

class GuardedIds {
 public:
  // Marked elements past the capacity: a megabyte.
  static constexpr std::size_t kGuardElements = std::size_t{1} << 16;

  explicit GuardedIds(uint32_t capacity);  // throws std::bad_alloc when the memory cannot be mapped
  ~GuardedIds();
  GuardedIds(const GuardedIds&) = delete;
  GuardedIds& operator=(const GuardedIds&) = delete;

  [[nodiscard]] InterfaceId* Data() { return ids_; }
  // The capacity and the guard.
  [[nodiscard]] std::size_t Size() const { return size_; }
  [[nodiscard]] const InterfaceId& operator[](std::size_t i) const { return ids_[i]; }
  [[nodiscard]] bool Untouched(std::size_t i) const;
  // How many elements from `from` to the end of the guard are no longer marked.
  [[nodiscard]] std::size_t WrittenFrom(std::size_t from) const;
  // The first `n` elements.
  [[nodiscard]] std::vector<InterfaceId> Copy(std::size_t n) const;

  // The mark of an element no one wrote.
  static const InterfaceId kUntouched;

 private:
  InterfaceId* ids_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  std::size_t mapped_bytes_ = 0;
};

}  // namespace kiv::host
