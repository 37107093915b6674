// The SDK's boundary views and the non-copyable base.
//
// A string or list view that crosses a module boundary is laid out as pointer first, then a
// 64-bit length or count. libstdc++'s std::string_view puts the length first, so it is not
// the boundary type; these are, and they convert to and from the standard types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// UTF-8 text, not owned, not necessarily NUL-terminated.
struct StringView {
  const char* data = nullptr;  // first byte, may be null when size is 0
  uint64_t size = 0;           // length in bytes

  constexpr StringView() = default;
  constexpr StringView(const char* d, uint64_t n) : data(d), size(n) {}
  // NOLINTNEXTLINE: implicit by design
  constexpr StringView(const char* s) : data(s), size(s == nullptr ? 0 : std::char_traits<char>::length(s)) {}
  constexpr StringView(std::string_view s) : data(s.data()), size(s.size()) {}  // NOLINT: implicit by design
  StringView(const std::string& s) : data(s.data()), size(s.size()) {}          // NOLINT: implicit by design

  [[nodiscard]] constexpr std::string_view view() const { return {data, static_cast<std::size_t>(size)}; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] constexpr bool empty() const { return size == 0; }
};

constexpr bool operator==(StringView a, StringView b) { return a.view() == b.view(); }

// A run of elements, not owned.
template <class T>
struct ListView {
  const T* data = nullptr;  // first element, may be null when count is 0
  uint64_t count = 0;       // number of elements

  constexpr ListView() = default;
  constexpr ListView(const T* d, uint64_t n) : data(d), count(n) {}
  ListView(const std::vector<T>& v) : data(v.data()), count(v.size()) {}  // NOLINT: implicit by design

  [[nodiscard]] constexpr const T* begin() const { return data; }
  [[nodiscard]] constexpr const T* end() const { return data + count; }
  [[nodiscard]] constexpr const T& operator[](uint64_t i) const { return data[i]; }
  [[nodiscard]] constexpr uint64_t size() const { return count; }
  [[nodiscard]] constexpr bool empty() const { return count == 0; }
};

static_assert(sizeof(StringView) == 16 && offsetof(StringView, data) == 0 && offsetof(StringView, size) == 8);
static_assert(sizeof(ListView<int>) == 16 && offsetof(ListView<int>, data) == 0 && offsetof(ListView<int>, count) == 8);

class NonCopyable {
 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace kiv
