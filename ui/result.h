// The value-or-error record of every fallible operation.
//
// Layout shared with hosts: the value and the Error share one storage area, followed by the
// one-byte flag `has_value`. Result<void> holds only the Error, or nothing on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace kiv {

enum class ErrorCode : uint8_t {
  InvalidArgument = 3,  // a value given by the caller or a user is not acceptable
  NotFound = 4,         // a named thing (a file, a setting, an export) does not exist
  InvalidState = 6,     // the operation does not fit the current state
  PlatformFailure = 7,  // SDL or the operating system refused
  NotAvailable = 10,    // the thing asked for does not exist now
};

struct Error {
  ErrorCode code;       // the kind of failure
  std::string message;  // human-readable text
  int32_t detail = 0;   // a further code; 0 for every error of this module
};

namespace detail {
template <class T>
union ResultStorage {
  ResultStorage() {}
  ~ResultStorage() {}
  T value;
  Error error;
};
template <>
union ResultStorage<void> {
  ResultStorage() {}
  ~ResultStorage() {}
  Error error;
};
}  // namespace detail

template <class T>
class Result {
 public:
  // Success.
  Result(T value) : has_value_(true) { new (&storage_.value) T(std::move(value)); }  // NOLINT: implicit by design
  Result(Error error) : has_value_(false) { new (&storage_.error) Error(std::move(error)); }  // NOLINT

  Result(const Result& other) : has_value_(other.has_value_) {
    if (has_value_) new (&storage_.value) T(other.storage_.value);
    else new (&storage_.error) Error(other.storage_.error);
  }
  Result(Result&& other) noexcept : has_value_(other.has_value_) {
    if (has_value_) new (&storage_.value) T(std::move(other.storage_.value));
    else new (&storage_.error) Error(std::move(other.storage_.error));
  }
  Result& operator=(Result other) noexcept {
    Destroy();
    has_value_ = other.has_value_;
    if (has_value_) new (&storage_.value) T(std::move(other.storage_.value));
    else new (&storage_.error) Error(std::move(other.storage_.error));
    return *this;
  }
  ~Result() { Destroy(); }

  [[nodiscard]] bool has_value() const { return has_value_; }
  explicit operator bool() const { return has_value_; }

  T& value() & { return storage_.value; }
  const T& value() const& { return storage_.value; }
  T&& value() && { return std::move(storage_.value); }
  T* operator->() { return &storage_.value; }
  const T* operator->() const { return &storage_.value; }
  T& operator*() & { return storage_.value; }
  const T& operator*() const& { return storage_.value; }

  Error& error() & { return storage_.error; }
  const Error& error() const& { return storage_.error; }

 private:
  void Destroy() noexcept {
    if (has_value_) storage_.value.~T();
    else storage_.error.~Error();
  }

  detail::ResultStorage<T> storage_;
  bool has_value_;
};

template <>
class Result<void> {
 public:
  Result() : has_value_(true) {}
  Result(Error error) : has_value_(false) { new (&storage_.error) Error(std::move(error)); }  // NOLINT

  Result(const Result& other) : has_value_(other.has_value_) {
    if (!has_value_) new (&storage_.error) Error(other.storage_.error);
  }
  Result(Result&& other) noexcept : has_value_(other.has_value_) {
    if (!has_value_) new (&storage_.error) Error(std::move(other.storage_.error));
  }
  Result& operator=(Result other) noexcept {
    Destroy();
    has_value_ = other.has_value_;
    if (!has_value_) new (&storage_.error) Error(std::move(other.storage_.error));
    return *this;
  }
  ~Result() { Destroy(); }

  [[nodiscard]] bool has_value() const { return has_value_; }
  explicit operator bool() const { return has_value_; }

  Error& error() & { return storage_.error; }
  const Error& error() const& { return storage_.error; }

 private:
  void Destroy() noexcept {
    if (!has_value_) storage_.error.~Error();
  }

  detail::ResultStorage<void> storage_;
  bool has_value_;
};

inline Result<void> Ok() { return {}; }

// A failure as every module of this SDK reports it, with no further code, in one idiom:
// `return Fail(ErrorCode::NotFound, text);` (like SDL's `return SDL_SetError(...)`).
inline Error Fail(ErrorCode code, std::string message) { return Error{code, std::move(message), 0}; }

static_assert(sizeof(ErrorCode) == 1);
static_assert(offsetof(Error, code) == 0 && offsetof(Error, message) == 8 &&
              offsetof(Error, detail) == 8 + sizeof(std::string));
static_assert(sizeof(Result<void>) == sizeof(Error) + alignof(Error));
static_assert(sizeof(Result<int32_t>) == sizeof(Error) + alignof(Error));

}  // namespace kiv
