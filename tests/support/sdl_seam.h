// A seam between the driver and the real SDL, for tests that link the driver directly.
//
// The test binaries are linked with --wrap for every function of sdl_seam_functions.inc, so
// each call the driver (or the test) makes goes through here first: it can be recorded, and a
// test can put an override in front of one function to inject a failure SDL cannot be made to
// produce. Everything not overridden goes to the real SDL.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

// The real SDL functions, for overrides that pass a call on.
#define KIV_SEAM(R, NAME, PARAMS, ARGS) extern "C" R __real_##NAME PARAMS;
#include "tests/support/sdl_seam_functions.inc"
#undef KIV_SEAM

namespace kiv::test::seam {

// Calls made while a Recorder lives, by function name, in order.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  [[nodiscard]] std::vector<std::string> Calls() const;
  [[nodiscard]] std::size_t Count(const std::string& name) const;
  // Calls whose name starts with "SDL_": every call of the seam.
  [[nodiscard]] std::size_t Total() const;
  void Clear();
};

namespace detail {
void Record(const char* name);
bool AnyOverride();
std::shared_ptr<void> FindOverride(const char* name);
void SetOverride(const std::string& name, std::shared_ptr<void> fn);
void ClearOverride(const std::string& name);

template <class R, class... P>
struct Invoker {
  const char* name;
  R (*real)(P...);
  R operator()(P... args) const {
    Record(name);
    if (AnyOverride()) {
      if (auto fn = FindOverride(name)) return (*std::static_pointer_cast<std::function<R(P...)>>(fn))(args...);
    }
    return real(args...);
  }
};

template <class R, class... P>
Invoker<R, P...> Invoke(const char* name, R (*real)(P...)) {
  return {name, real};
}
}  // namespace detail

// Puts `fn` in front of the SDL function `name` while the guard lives.
// Sig must be the function's type: Override<decltype(SDL_CaptureMouse)>("SDL_CaptureMouse", ...).
class OverrideGuard {
 public:
  explicit OverrideGuard(std::string name) : name_(std::move(name)) {}
  ~OverrideGuard() {
    if (!name_.empty()) detail::ClearOverride(name_);
  }
  OverrideGuard(OverrideGuard&& o) noexcept : name_(std::move(o.name_)) { o.name_.clear(); }
  OverrideGuard(const OverrideGuard&) = delete;
  OverrideGuard& operator=(const OverrideGuard&) = delete;
  OverrideGuard& operator=(OverrideGuard&&) = delete;

 private:
  std::string name_;
};

template <class Sig, class F>
[[nodiscard]] OverrideGuard Override(const std::string& name, F fn) {
  detail::SetOverride(name, std::make_shared<std::function<Sig>>(std::move(fn)));
  return OverrideGuard(name);
}

}  // namespace kiv::test::seam
