// A real Wayland desktop for tests: sway, headless, with a keyboard and a pointer on its seat,
// started by the test and ended by PID like the X servers.
//
// sway refuses to run as root, so it runs as the unprivileged user "nobody" in a runtime folder
// of its own (its socket is wherever it appears there). Clients, root ones included, reach it
// through WaylandEnv(). Everything that talks to it (swaymsg, wtype, grim, wl-copy, wl-paste,
// kiv_wlinput) is a child process with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "wl_clipboard.h"
#include "x_servers.h"  // Rect
#include "x_tools.h"    // Image, kToolTimeout

namespace kiv::test {

struct SwayOptions {
  int width = 1280, height = 800;  // the output's mode in pixels; logical size is this / scale
  int scale = 1;
  std::vector<std::string> config;  // more lines for sway's configuration
  // An X server beside it (sway's own Xwayland), for X clients and for SDL's choice of x11.
  bool xwayland = false;
  std::chrono::milliseconds startup_timeout{20000};
};

// A window as sway's tree shows it.
struct SwayWindow {
  long id = 0;
  int pid = 0;
  std::string app_id, name;
  Rect rect;  // logical coordinates of the desktop
  bool focused = false;
  bool floating = false;
  bool fullscreen = false;
  bool visible = false;
};

class SwayDesktop {
 public:
  static std::unique_ptr<SwayDesktop> Start(const SwayOptions& options = {}, std::string* why = nullptr);
  ~SwayDesktop();  // the input client, the clipboard owners, sway; then the runtime folder
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  const std::string& wayland_display() const { return wayland_display_; }
  const std::string& runtime_dir() const;
  // WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK for a client and for sway's tools.
  Env WaylandEnv() const;
  // The display of sway's Xwayland (empty without one), and DISPLAY for an X client. Started
  // with the desktop, it answers X clients of this process's user from the start on.
  const std::string& x_display() const { return x_display_; }
  Env XEnv() const { return {{"DISPLAY", x_display_}}; }
  pid_t sway_pid() const;
  // Whether sway still runs (a compositor that crashed has gone).
  bool Alive() const;
  // Every process the desktop runs (sway, the input client, clipboard owners): a test that
  // kills stray children of its own spares these.
  std::vector<pid_t> pids() const;
  std::string log() const;
  int width() const { return width_; }
  int height() const { return height_; }

  // One swaymsg command ("[pid=12] floating enable"), failed unless sway says it succeeded.
  ::testing::AssertionResult Command(const std::string& command);
  // The output's scale, through sway.
  ::testing::AssertionResult SetScale(int scale);
  // Every window of the tree (toplevels, tiled and floating).
  std::vector<SwayWindow> Windows();
  // Polls Windows() until one matches; while_waiting runs between polls (pump there).
  std::optional<SwayWindow> WaitForWindow(const std::function<bool(const SwayWindow&)>& match,
                                          std::chrono::milliseconds timeout = kToolTimeout,
                                          const std::function<void()>& while_waiting = {});

  // wtype with these arguments: "-M", "shift", "a", "-m", "shift"; "-k", "Return"; "text".
  ::testing::AssertionResult Wtype(const std::vector<std::string>& args);

  // The seat's pointer. Absolute positions are in output pixels (logical position × scale).
  ::testing::AssertionResult PointerTo(int x, int y);
  ::testing::AssertionResult PointerMotion(double dx, double dy);  // logical units
  ::testing::AssertionResult Button(int linux_code, bool pressed);
  ::testing::AssertionResult Click(int linux_code);
  ::testing::AssertionResult Wheel(int axis, int notches);  // axis 0 vertical (+ is down), 1 horizontal
  // A key by its Linux (evdev) code on the seat's keyboard that stays (the default layout): an X
  // client reads keys by their code, and GTK programs ignore wtype's keyboard, which comes and goes.
  ::testing::AssertionResult Key(int linux_code, bool pressed);

  // A session bus of the desktop's own (dbus-daemon, in its runtime folder). The bus starts its
  // services when a client first asks for them (the file-chooser portal, say), as children of
  // its own, on this desktop, with `env` beside WaylandEnv() and `folder` as their working
  // folder. They end with it when the desktop ends. The bus's address, or nullopt with why.
  std::optional<std::string> StartSessionBus(const Env& env, const std::string& folder, std::string* why = nullptr);

  // The whole output as grim takes it, in buffer pixels.
  std::optional<Image> Capture();
  ::testing::AssertionResult Screenshot(const std::string& png_path);

  // Clipboard from outside: wl-copy owns the selection (until the desktop ends or something
  // else takes it); wl-paste reads it, running while_waiting meanwhile (an SDL window of this
  // process that owns the selection must pump to answer). nullopt: nothing readable in time.
  // ClipboardCopy checks with wl-paste that the text is the selection; until wl-copy has taken
  // it the previous owner answers, so an SDL window of this process pumps in while_waiting.
  ::testing::AssertionResult ClipboardCopy(const std::string& text, const std::function<void()>& while_waiting = {});
  std::optional<std::string> ClipboardPaste(std::chrono::milliseconds timeout = kToolTimeout,
                                            const std::function<void()>& while_waiting = {});

 private:
  using Clock = std::chrono::steady_clock;
  SwayDesktop() = default;
  // One command to kiv_wlinput (its pointer and its keyboard), answered once sway has it.
  ::testing::AssertionResult Pointer(const std::string& command);
  RunResult Tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = kToolTimeout,
                 const std::function<void()>& while_waiting = {});

  std::unique_ptr<TempDir> runtime_;
  std::unique_ptr<Process> sway_, input_, bus_;
  WaylandClipboard& Clipboard();
  std::optional<WaylandClipboard> clipboard_;     // made on first use
  int input_commands_ = -1, input_answers_ = -1;  // kiv_wlinput's stdin and stdout
  ::testing::AssertionResult StartXwayland(Clock::time_point deadline);
  std::string wayland_display_, sway_socket_, x_display_;
  int width_ = 0, height_ = 0;
};

}  // namespace kiv::test
