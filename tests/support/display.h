// Real displays for tests: X servers, window managers, Wayland compositors and the tools that
// drive them, each started by the test itself and ended by PID.
//
// Every wait has a deadline. Anything that talks to an X server runs in a child process
// (xdotool, xclip, setxkbmap, or our own kiv_xclient), so a stuck server costs a timeout,
// never a hung test, and an X error never takes the test process down.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kiv::test {

using Env = std::vector<std::pair<std::string, std::string>>;
using Xid = unsigned long;

// ---------------------------------------------------------------------------------------------
// Processes

struct RunResult {
  int exit_code = -1;  // exit status; 128+N when killed by signal N; 127 when it could not start
  bool timed_out = false;
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> argv;
  std::chrono::milliseconds timeout{5000};
  Env set_env;
  std::vector<std::string> unset_env;
  // Called every few milliseconds while the child runs: a test whose own SDL window must answer
  // the child (a clipboard read, a drop) pumps its events here.
  std::function<void()> while_waiting;
};

// Runs argv (looked up on PATH) with stdin from /dev/null, in its own process group, and
// collects both outputs. On timeout the whole group gets SIGKILL.
RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
              const Env& extra_env = {});
RunResult Run(const RunOptions& options);

// "cmd args: exit 1, stderr: ..." for failure messages.
std::string Describe(const std::vector<std::string>& argv, const RunResult& result);

struct ProcessOptions {
  std::vector<std::string> argv;
  Env set_env;
  std::vector<std::string> unset_env;
  std::string stdout_path, stderr_path;  // empty: /dev/null; both the same file is fine
  std::vector<std::pair<int, int>> fds;  // {fd here, fd number in the child}
};

// A long-running child in its own process group. Stop() (and the destructor) signal that group
// only: SIGTERM, then SIGKILL after the grace period; then the child is reaped. The child also
// gets SIGTERM if the thread that started it dies (a test killed at its timeout), so start it
// from a thread that outlives it: normally the test's main thread.
class Process {
 public:
  static std::unique_ptr<Process> Start(const ProcessOptions& options, std::string* why = nullptr);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool Alive();
  // Waits for the child to end by itself; its exit code (as in RunResult) or nullopt on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Idempotent. Returns the exit code as in RunResult, or -1 if it could not be reaped.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
  int exit_code_ = -1;
};

// A private directory (mode 0700) removed with everything in it on destruction.
class TempDir {
 public:
  static std::unique_ptr<TempDir> Create(const std::string& prefix, std::string* why = nullptr);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// ---------------------------------------------------------------------------------------------
// X servers

struct XServerOptions {
  int width = 1280, height = 1024, depth = 24;
  std::vector<std::string> extra_args;  // appended to Xvfb's arguments, e.g. "-screen", "1", ...
  bool window_manager = false;          // openbox --sm-disable, ready when Start returns
  std::vector<std::string> resources;   // xrdb lines merged before Start returns
  std::chrono::milliseconds startup_timeout{15000};
};

// Xvfb -nolisten tcp -noreset on a display it picks itself (-displayfd).
class XServer {
 public:
  static std::unique_ptr<XServer> Start(const XServerOptions& options = {},
                                        std::string* why = nullptr);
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
  static std::unique_ptr<WestonDesktop> Start(const WestonDesktopOptions& options,
                                              std::string* why = nullptr);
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
  static std::unique_ptr<NestedXephyr> Start(const XephyrOptions& options = {},
                                             std::string* why = nullptr);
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

// ---------------------------------------------------------------------------------------------
// Input and inspection, each against a given display and with a deadline

inline constexpr std::chrono::milliseconds kToolTimeout{10000};

// window 0: whatever has the focus; otherwise xdotool's --window (the event then carries no
// window focus of its own, see the notes on unfocused windows).
::testing::AssertionResult XdoKey(const std::string& display, Xid window, const std::string& keys);
::testing::AssertionResult XdoType(const std::string& display, Xid window, const std::string& text,
                                   int delay_ms = 12);
::testing::AssertionResult XdoClick(const std::string& display, int button);
::testing::AssertionResult XdoMouseMove(const std::string& display, int x, int y);  // absolute
::testing::AssertionResult XdoMouseMoveRelative(const std::string& display, int dx, int dy);
::testing::AssertionResult XdoWindowSize(const std::string& display, Xid window, int w, int h);
::testing::AssertionResult XdoMinimize(const std::string& display, Xid window);
::testing::AssertionResult XdoActivate(const std::string& display, Xid window);

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << p.x << "," << p.y;
  }
};
std::optional<Point> MouseLocation(const std::string& display);

// A WM_PROTOCOLS / WM_DELETE_WINDOW client message: the polite close a window manager sends.
::testing::AssertionResult SendDeleteWindow(const std::string& display, Xid window);

struct Geometry {
  bool known = false;  // false: the server has no such window (or could not be asked)
  int x = 0, y = 0;    // absolute, of the window's inside
  int w = 0, h = 0;
  bool mapped = false;    // mapped by its client
  bool viewable = false;  // mapped and every ancestor too
};
Geometry WindowGeometry(const std::string& display, Xid window);

struct WindowInfo {
  Xid xid = 0;
  std::string name;      // _NET_WM_NAME, else WM_NAME
  std::string wm_class;  // the class part of WM_CLASS
  int pid = 0;           // _NET_WM_PID, 0 if unset
  Rect bounds;           // absolute
  bool viewable = false;
  bool override_redirect = false;
};
// Top-level windows: the children of the root, with a window manager's frames replaced by the
// client window inside them (the one with WM_STATE). Stacking order, bottom first.
std::vector<WindowInfo> FindWindows(const std::string& display);
// Polls FindWindows until one matches.
std::optional<WindowInfo> WaitForWindow(const std::string& display,
                                        const std::function<bool(const WindowInfo&)>& match,
                                        std::chrono::milliseconds timeout = kToolTimeout);

::testing::AssertionResult SetKeyboardLayout(const std::string& display, const std::string& layout);

// The clipboard's text (UTF8_STRING); nullopt if nobody owned it and answered before the
// timeout (so a check for an empty clipboard passes a short one). An SDL window in this very
// process must keep pumping while it is read: pass the pump as while_waiting.
std::optional<std::string> ClipboardRead(const std::string& display,
                                         std::chrono::milliseconds timeout = kToolTimeout,
                                         const std::function<void()>& while_waiting = {});

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // row-major, 3 bytes a pixel
  struct Pixel {
    std::uint8_t r, g, b;
    bool operator==(const Pixel&) const = default;
  };
  Pixel at(int x, int y) const;
};
// What the screen shows inside the window (window 0: the whole root), clipped to the screen.
std::optional<Image> CaptureWindow(const std::string& display, Xid window);
// The same, written as PNG (a path ending in .ppm gives binary PPM).
::testing::AssertionResult Screenshot(const std::string& display, Xid window,
                                      const std::string& path);

// "file://" + path with everything outside RFC 3986's unreserved set and '/' percent-encoded.
std::string FileUri(const std::string& absolute_path);

// A real XDND v5 drag from another client onto window: XdndEnter, XdndPosition at the window's
// centre, the selection served as text/uri-list (each URI ended by CRLF), XdndDrop, and then
// XdndFinished awaited. Succeeds only if the target accepted the drop.
::testing::AssertionResult XdndDropFile(const std::string& display, Xid target,
                                        const std::vector<std::string>& uris,
                                        std::chrono::milliseconds timeout = kToolTimeout,
                                        const std::function<void()>& while_waiting = {});

// ---------------------------------------------------------------------------------------------
// The environment SDL starts in

// Sets (value) or unsets (nullopt) variables in both the C runtime's environment and SDL's own
// copy of it, which SDL takes once and does not refresh; restores both on destruction.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvChanges& changes);
  // ScopedEnv env({{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}});
  explicit ScopedEnv(std::initializer_list<EnvChanges::value_type> changes)
      : ScopedEnv(EnvChanges(changes)) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  EnvChanges saved_;
};

// DISPLAY for SDL's x11 driver; no WAYLAND_DISPLAY; no session bus to autolaunch.
class ScopedDisplayEnv : public ScopedEnv {
 public:
  explicit ScopedDisplayEnv(const std::string& x_display);
};

// WAYLAND_DISPLAY and XDG_RUNTIME_DIR for SDL's wayland driver; no DISPLAY; no session bus.
class ScopedWaylandEnv : public ScopedEnv {
 public:
  ScopedWaylandEnv(const std::string& wayland_display, const std::string& runtime_dir);
};

// A test binary's shared X server, set as DISPLAY for the whole run:
//   kiv::test::XServerOptions options;
//   options.window_manager = true;
//   ::testing::AddGlobalTestEnvironment(new kiv::test::DisplayEnvironment(options));
// A server that cannot start fails the run.
class DisplayEnvironment : public ::testing::Environment {
 public:
  explicit DisplayEnvironment(XServerOptions options = {}) : options_(std::move(options)) {}
  void SetUp() override;
  void TearDown() override;
  static XServer* server();  // the running one, or null
  static std::string display();

 private:
  XServerOptions options_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<ScopedDisplayEnv> env_;
};

// ---------------------------------------------------------------------------------------------
// SDL event pumping

// Pumps SDL events until match returns true or the timeout passes; match sees each event while
// its data is valid (copy drop and text strings inside it). One pass of SDL_PollEvent can miss
// an event that was just queued, so this keeps pumping rather than polling once.
bool PumpUntil(const std::function<bool(const SDL_Event&)>& match,
               std::chrono::milliseconds timeout);
// Pumps for the whole duration, handing every event to seen.
void PumpFor(std::chrono::milliseconds duration, const std::function<void(const SDL_Event&)>& seen);

}  // namespace kiv::test
