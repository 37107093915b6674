// What the Wayland tests share: a sway of their own (one per test process) at a given scale,
// the driver started on SDL's wayland driver with its window open and drawn (a Wayland window
// is mapped, focused and given input only once it has committed a buffer), and pumping that
// keeps it drawn.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/events/events_support.h"
#include "tests/support/display.h"
#include "tests/support/sway.h"

namespace kiv::ui::sdl3::wayland_test {

using namespace std::chrono_literals;
using events_test::SameBytes;
using test::RecordingSink;

// The colour the desktop draws its window in, on every pump.
inline constexpr test::Image::Pixel kWindowColour{40, 60, 90};
inline constexpr int kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112, kBtnSide = 0x113, kBtnExtra = 0x114;

// Takes a reference on every shared library mapped into the process, so none is unloaded
// before the end. SDL unloads Mesa's OpenGL libraries when its video stops, and LeakSanitizer
// cannot name blocks those leave behind once their library is gone (nor can a suppression).
inline void KeepLoadedLibraries() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    (void)dlopen(line.c_str() + slash, RTLD_NOW | RTLD_NOLOAD);
  }
}

// A session bus for the desktop: its services' variables and working folder.
struct SessionBus {
  test::Env env;
  std::string folder;
};

class WaylandDesktop {
 public:
  // Starts sway at `scale` (output 1280x800 pixels) and the driver with a 320x240 window. The
  // driver sees no session bus, or, with `bus`, one of the desktop's own.
  ::testing::AssertionResult Start(int scale, test::SwayOptions options = {},
                                   const std::optional<SessionBus>& bus = std::nullopt) {
    std::string why;
    options.scale = scale;
    sway_ = test::SwayDesktop::Start(options, &why);
    if (!sway_) return ::testing::AssertionFailure() << why;
    std::string bus_address = "disabled:";
    if (bus) {
      std::optional<std::string> address = sway_->StartSessionBus(bus->env, bus->folder, &why);
      if (!address) return ::testing::AssertionFailure() << why;
      bus_address = *address;
    }
    // Before SDL starts: it connects to the session bus once per process.
    env_ = std::make_unique<test::ScopedEnv>(test::EnvChanges{{"WAYLAND_DISPLAY", sway_->wayland_display()},
                                                              {"XDG_RUNTIME_DIR", sway_->runtime_dir()},
                                                              {"SWAYSOCK", std::nullopt},
                                                              {"DISPLAY", std::nullopt},
                                                              {"DBUS_SESSION_BUS_ADDRESS", bus_address}});
    started_ = std::make_unique<events_test::Started>("wayland", true);
    if (!started_->initialized || !started_->opened)
      return ::testing::AssertionFailure() << "the driver did not open its window";
    if (std::string(SDL_GetCurrentVideoDriver()) != "wayland") {
      return ::testing::AssertionFailure() << "video driver " << SDL_GetCurrentVideoDriver();
    }
    renderer_ = SDL_CreateRenderer(started_->Window(), nullptr);
    if (renderer_ == nullptr) return ::testing::AssertionFailure() << "no renderer: " << SDL_GetError();
    KeepLoadedLibraries();
    auto shown = sway_->WaitForWindow([](const test::SwayWindow& w) { return w.pid == getpid() && w.focused; },
                                      test::kToolTimeout, [&] { Pump(sink_, 10); });
    if (!shown) return ::testing::AssertionFailure() << "the window never appeared focused in sway's tree";
    if (!PumpUntil([&] { return driver().HasFocus(); })) return ::testing::AssertionFailure() << "no focus";
    PumpFor(100ms);
    sink_.Clear();
    return ::testing::AssertionSuccess();
  }
  ~WaylandDesktop() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    started_.reset();
    env_.reset();
    sway_.reset();
  }

  test::SwayDesktop& sway() { return *sway_; }
  SDL3UIDriver& driver() { return started_->driver; }
  SDL_Window* window() { return started_->Window(); }
  RecordingSink& sink() { return sink_; }
  SDL_Renderer* renderer() { return renderer_; }

  // One pump of the driver, and a fresh frame every 50 ms, as a host draws.
  void Pump(ui::IUIEventSink& sink, int wait_ms) {
    driver().PumpEvents(sink, wait_ms);
    const auto now = std::chrono::steady_clock::now();
    if (renderer_ != nullptr && now - last_frame_ >= 50ms) {
      SDL_SetRenderDrawColor(renderer_, kWindowColour.r, kWindowColour.g, kWindowColour.b, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
      last_frame_ = now;
    }
  }
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    return PumpUntil(sink_, done, timeout);
  }
  bool PumpUntil(ui::IUIEventSink& sink, const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      Pump(sink, 10);
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }
  void PumpFor(std::chrono::milliseconds duration) { PumpFor(sink_, duration); }
  void PumpFor(ui::IUIEventSink& sink, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) Pump(sink, 10);
  }
  bool PumpUntilInput(const std::function<bool(const InputEvent&)>& match, std::chrono::milliseconds timeout = 5s) {
    return PumpUntil(
        [&] {
          for (const InputEvent& e : sink_.inputs) {
            if (match(e)) return true;
          }
          return false;
        },
        timeout);
  }
  bool PumpUntilEvent(UIEventKind kind) {
    return PumpUntil([&] { return sink_.CountEvents(kind) > 0; });
  }
  // This window in sway's tree, now.
  std::optional<test::SwayWindow> Mine() {
    for (const test::SwayWindow& w : sway_->Windows()) {
      if (w.pid == getpid() && w.name == "kiv events test") return w;
    }
    return std::nullopt;
  }
  // Polls sway's tree, pumping, until this window matches.
  std::optional<test::SwayWindow> WaitForMine(const std::function<bool(const test::SwayWindow&)>& match,
                                              std::chrono::milliseconds timeout = test::kToolTimeout) {
    return sway_->WaitForWindow(
        [&](const test::SwayWindow& w) { return w.pid == getpid() && w.name == "kiv events test" && match(w); },
        timeout, [&] { Pump(sink_, 10); });
  }
  std::string Criteria() { return "[pid=" + std::to_string(getpid()) + " title=\"kiv events test\"]"; }

 private:
  std::unique_ptr<test::SwayDesktop> sway_;
  std::unique_ptr<test::ScopedEnv> env_;
  std::unique_ptr<events_test::Started> started_;
  SDL_Renderer* renderer_ = nullptr;
  RecordingSink sink_{nullptr};
  std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace kiv::ui::sdl3::wayland_test
