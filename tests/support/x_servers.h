// Display servers for tests, each started on a display or socket it picks itself and ended by
// PID: Xvfb (with openbox on request), weston (headless or hosted by an Xvfb, with Xwayland on
// request), three monitors on weston, and Xephyr nested in an Xvfb.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"

namespace kiv::test {

struct XServerOptions {
  int width = 1280, height = 1024, depth = 24;
  std::vector<std::string> extra_args;  // appended to Xvfb's arguments, e.g. "-screen", "1", ...
  bool window_manager = false;          // openbox --sm-disable, ready when Start returns
  std::vector<std::string> resources;   // xrdb lines merged before Start returns
  std::chrono::milliseconds startup_timeout{15000};
};

// Xvfb -nolisten tcp -noreset on a free display from 100 up (away from the compositors' own).
class XServer {
 public:
  static std::unique_ptr<XServer> Start(const XServerOptions& options = {}, std::string* why = nullptr);
  ~XServer();  // Stop()
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  pid_t server_pid() const;
  pid_t wm_pid() const;  // 0 without a window manager
  std::string server_log() const;
  // The window manager first, then the server. Idempotent; returns the server's exit code as
  // in RunResult (137 if it had to be killed).
  int Stop();

 private:
  XServer() = default;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Process> server_, wm_;
  std::string display_;
};

struct WestonOutput {
  int width = 1024, height = 768, scale = 1;
};

struct WestonDesktopOptions {
  enum class Backend { kHeadless, kX11 };
  Backend backend = Backend::kHeadless;
  // x11: one window per output, laid out left to right. headless: only the first is used.
  std::vector<WestonOutput> outputs{WestonOutput{}};
  bool xwayland = false;                      // also run "Xwayland :M -rootless" on weston's socket
  int host_width = 2600, host_height = 1200;  // the Xvfb that hosts the x11 back end
  std::chrono::milliseconds startup_timeout{20000};
};

// weston (pixman renderer) with its own XDG_RUNTIME_DIR, optionally hosted by an Xvfb and
// optionally with a rootless Xwayland for SDL's x11 driver.
class WestonDesktop {
 public:
  static std::unique_ptr<WestonDesktop> Start(const WestonDesktopOptions& options, std::string* why = nullptr);
  ~WestonDesktop();  // Xwayland, weston, the host Xvfb; then the runtime dir is removed
  WestonDesktop(const WestonDesktop&) = delete;
  WestonDesktop& operator=(const WestonDesktop&) = delete;

  const std::string& wayland_display() const { return wayland_display_; }  // socket name
  const std::string& runtime_dir() const;
  const std::string& x_display() const { return x_display_; }  // empty without Xwayland
  std::string host_display() const;                            // empty for headless
  // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a Wayland client.
  Env WaylandEnv() const;
  pid_t weston_pid() const;
  std::string weston_log() const;

 private:
  WestonDesktop() = default;
  std::unique_ptr<XServer> host_;
  std::unique_ptr<TempDir> runtime_;
  std::unique_ptr<Process> weston_, xwayland_;
  std::string wayland_display_, x_display_;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
  }
};

// openbox on `display`, with its own config and cache under `dir`, ready once it has managed a
// probe window: a window mapped any earlier can wait forever for its map (SDL_ShowWindow waits
// for that without a deadline). nullptr, with why, when it did not take over in time.
std::unique_ptr<Process> StartWindowManager(const std::string& display, const std::string& dir,
                                            std::chrono::milliseconds timeout, std::string* why = nullptr);

// Three displays side by side: 1024x768 at 0,0; 800x600 (scale 2) at 1024,0; 640x480 at
// 1824,0, as SDL's x11 driver sees them on x_display().
class ThreeMonitorDesktop {
 public:
  static std::unique_ptr<ThreeMonitorDesktop> Start(std::string* why = nullptr);
  static std::vector<Rect> ExpectedBounds();

  const std::string& x_display() const { return desktop_->x_display(); }
  const std::string& wayland_display() const { return desktop_->wayland_display(); }
  const std::string& runtime_dir() const { return desktop_->runtime_dir(); }
  WestonDesktop& desktop() { return *desktop_; }

 private:
  explicit ThreeMonitorDesktop(std::unique_ptr<WestonDesktop> d) : desktop_(std::move(d)) {}
  std::unique_ptr<WestonDesktop> desktop_;
};

struct XephyrOptions {
  int width = 1024, height = 768;
  bool window_manager = true;
  int host_width = 1280, host_height = 1024;
  std::chrono::milliseconds startup_timeout{15000};
};

// Xephyr nested in its own Xvfb: unlike Xvfb it has real display modes to switch between.
class NestedXephyr {
 public:
  static std::unique_ptr<NestedXephyr> Start(const XephyrOptions& options = {}, std::string* why = nullptr);
  ~NestedXephyr();  // openbox, Xephyr, then the host
  NestedXephyr(const NestedXephyr&) = delete;
  NestedXephyr& operator=(const NestedXephyr&) = delete;

  const std::string& display() const { return display_; }  // ":M", Xephyr's
  const std::string& host_display() const { return host_->display(); }
  pid_t xephyr_pid() const;

 private:
  NestedXephyr() = default;
  std::unique_ptr<XServer> host_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Process> xephyr_, wm_;
  std::string display_;
};

}  // namespace kiv::test
