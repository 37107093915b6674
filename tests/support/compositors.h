// GNOME's and KDE's compositors as test desktops: mutter headless and kwin virtual, each with a
// session bus and a runtime folder of its own, started by the test and ended by PID like sway.
//
// mutter needs a session bus (it aborts without one) and PipeWire for the screen-cast stream that
// its absolute pointer motion is measured against; its input comes through its RemoteDesktop
// D-Bus API (kiv_mutterinput). kwin runs from a copy of its binary without the file capability
// that a container refuses, and its input comes through its fake-input protocol (kiv_wlinput).
// Either is ready once its input client has given the seat a keyboard and a pointer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "wl_clipboard.h"

namespace kiv::test {

enum class Compositor { Mutter, Kwin };

const char* CompositorName(Compositor c);

struct CompositorOptions {
  Compositor kind = Compositor::Mutter;
  int width = 1280, height = 800;  // the desktop's logical size; pixels are this × scale
  // mutter: 1 or 2 (whole scales of a monitor big enough for them); kwin: any, 1.5 included.
  double scale = 1;
  // An X server beside it (the compositor's own Xwayland), for X clients and for SDL's choice
  // of x11.
  bool xwayland = false;
  std::chrono::milliseconds startup_timeout{20000};
  // kwin: an input method of the test's own, which kwin starts (CommitText).
  bool input_method = false;
  // More variables for the desktop's session bus, which the services it starts inherit (a
  // portal and its back end); one named here replaces the desktop's own (HOME). With any, the
  // bus also gives them the desktop's WAYLAND_DISPLAY.
  Env bus_env;
};

// The input client of a desktop: a child that takes one command a line and answers "ok".
class InputClient {
 public:
  static std::unique_ptr<InputClient> Start(ProcessOptions options, std::chrono::steady_clock::time_point deadline,
                                            std::string* why);
  ~InputClient();
  InputClient(const InputClient&) = delete;
  InputClient& operator=(const InputClient&) = delete;
  ::testing::AssertionResult Send(const std::string& command);
  pid_t pid() const { return process_->pid(); }

 private:
  InputClient() = default;
  std::unique_ptr<Process> process_;
  int commands_ = -1, answers_ = -1;
};

class CompositorDesktop {
 public:
  static std::unique_ptr<CompositorDesktop> Start(const CompositorOptions& options, std::string* why = nullptr);
  ~CompositorDesktop();  // the input client, the compositor, PipeWire, the bus; then the folder
  CompositorDesktop(const CompositorDesktop&) = delete;
  CompositorDesktop& operator=(const CompositorDesktop&) = delete;

  Compositor kind() const { return kind_; }
  double scale() const { return scale_; }
  int width() const { return width_; }  // logical
  int height() const { return height_; }
  const std::string& wayland_display() const { return wayland_display_; }
  const std::string& runtime_dir() const;
  const std::string& bus_address() const { return bus_address_; }
  // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client.
  Env WaylandEnv() const;
  // The display of the compositor's Xwayland (empty without one), and DISPLAY and XAUTHORITY
  // for an X client (mutter's Xwayland asks for its cookie; kwin's admits its own user).
  const std::string& x_display() const { return x_display_; }
  Env XEnv() const;
  std::vector<pid_t> pids() const;
  // Whether the compositor still runs (one that crashed has gone).
  bool Alive() const;
  std::string log() const;
  // How long the start took, to the input client's "ready".
  std::chrono::milliseconds startup_time() const { return startup_time_; }

  // The seat's pointer: absolute positions in the desktop's logical units (fractions reach kwin
  // and mutter as they are), relative motion in logical units.
  ::testing::AssertionResult PointerAt(double x, double y);
  ::testing::AssertionResult PointerMotion(double dx, double dy);
  ::testing::AssertionResult Button(int linux_code, bool pressed);
  ::testing::AssertionResult Click(int linux_code);
  ::testing::AssertionResult Wheel(int axis, int notches);  // axis 0 vertical (+ is down), 1 horizontal
  // A key by its Linux (evdev) code, through the desktop's keymap.
  ::testing::AssertionResult Key(int linux_code, bool pressed);

  // mutter only: a key by its X keysym, which mutter presses on a key of its keymap that has it.
  ::testing::AssertionResult Keysym(unsigned keysym, bool pressed);

  // kwin with an input method only: text committed by the input method to the window whose text
  // input is on (waits a while for one), as an on-screen keyboard or a composing one sends it;
  // while_waiting pumps that window meanwhile.
  ::testing::AssertionResult CommitText(const std::string& utf8, const std::function<void()>& while_waiting = {});

  // kwin only: runs a script in kwin's own scripting engine (its D-Bus API), which acts on the
  // desktop's windows as kwin's rules and effects do. `body` is a JavaScript function body; its
  // result, as a string, is the answer (nullopt, with `why`, when kwin never ran it).
  // while_waiting pumps meanwhile.
  std::optional<std::string> KwinScript(const std::string& body, std::string* why,
                                        const std::function<void()>& while_waiting = {});

  // Clipboard from outside, as SwayDesktop has it: wl-copy owns the selection until the desktop
  // ends or something else takes it, checked with wl-paste; while_waiting pumps this process's
  // own SDL window meanwhile.
  ::testing::AssertionResult ClipboardCopy(const std::string& text, const std::function<void()>& while_waiting = {});
  std::optional<std::string> ClipboardPaste(std::chrono::milliseconds timeout,
                                            const std::function<void()>& while_waiting = {});

 private:
  CompositorDesktop() = default;

  Compositor kind_ = Compositor::Mutter;
  double scale_ = 1;
  int width_ = 0, height_ = 0;
  std::unique_ptr<TempDir> runtime_;
  std::unique_ptr<Process> bus_, pipewire_, compositor_;
  std::unique_ptr<InputClient> input_;
  WaylandClipboard& Clipboard();
  std::optional<WaylandClipboard> clipboard_;  // made on first use
  ::testing::AssertionResult FindXwayland(std::chrono::steady_clock::time_point deadline);
  std::string wayland_display_, bus_address_, x_display_, x_authority_;
  std::chrono::milliseconds startup_time_{0};
  int scripts_ = 0;
  int im_commands_ = -1, im_answers_ = -1;  // the input method's FIFOs
};

}  // namespace kiv::test
