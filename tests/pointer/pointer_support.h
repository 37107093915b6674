// What the pointer tests share: a driver running on a fresh Xvfb with its window open, and
// waits on SDL's and the server's view of the pointer, each with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/started_driver.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3::pointer_test {

using namespace std::chrono_literals;

// An X server of this test process, set as DISPLAY; a failure to start it fails the test.
struct OwnX11Server {
  explicit OwnX11Server(const test::XServerOptions& options = {}) {
    std::string why;
    server = test::XServer::Start(options, &why);
    if (!server) {
      ADD_FAILURE() << "Xvfb did not start: " << why;
      return;
    }
    env = std::make_unique<test::ScopedDisplayEnv>(server->display());
  }
  std::unique_ptr<test::XServer> server;
  std::unique_ptr<test::ScopedDisplayEnv> env;
};

// An X server of this test process and a driver initialised on it (no window yet). The server
// base is built first and ended last.
struct OnX11 : OwnX11Server, test::StartedDriver {
  explicit OnX11(const test::XServerOptions& options = {}) : OwnX11Server(options), StartedDriver("") {}

  [[nodiscard]] bool Ready() const { return server != nullptr && initialized && driver.HasDisplay(); }

  bool Open(int32_t width = 320, int32_t height = 240) {
    return StartedDriver::Open(test::TestWindow("kiv pointer test", width, height)) && Window() != nullptr;
  }

  const std::string& Display() const { return server->display(); }

  // The window's X id, for the X tools.
  test::Xid Xid() {
    Result<NativeWindow> native = driver.GetNativeWindow();
    return native.has_value() ? static_cast<test::Xid>(native->window) : 0;
  }
};

using test::WaitFor;

// The next MouseMove the listener gets that moved at all, from the host's own pump.
inline std::optional<InputEvent> NextMotion(SDL3UIDriver& driver, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  test::RecordingSink sink(&driver);
  while (std::chrono::steady_clock::now() < deadline) {
    sink.Clear();
    driver.PumpEvents(sink, 10);
    for (const InputEvent& e : sink.inputs) {
      if (e.kind == InputEventKind::MouseMove && (e.dx != 0.0f || e.dy != 0.0f)) return e;
    }
  }
  return std::nullopt;
}

// The absolute screen position of a point given in the window's coordinates, once the server
// has the window mapped.
inline std::optional<test::Point> ScreenPoint(OnX11& x, int wx, int wy) {
  std::optional<test::Point> at;
  WaitFor([&] {
    const test::Geometry g = test::WindowGeometry(x.Display(), x.Xid());
    if (g.known && g.viewable) at = test::Point{g.x + wx, g.y + wy};
    return at.has_value();
  });
  return at;
}

}  // namespace kiv::ui::sdl3::pointer_test
