// Input and inspection for tests, each against a given X display and with a deadline: xdotool,
// xclip, setxkbmap and our own kiv_xclient, every one run as a child process, so a stuck server
// costs a timeout, never a hung test, and an X error never takes the test process down.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "x_servers.h"

namespace kiv::test {

using Xid = unsigned long;

inline constexpr std::chrono::milliseconds kToolTimeout{10000};

// window 0: whatever has the focus; otherwise xdotool's --window (the event then carries no
// window focus of its own, see the notes on unfocused windows).
::testing::AssertionResult XdoKey(const std::string& display, Xid window, const std::string& keys);
::testing::AssertionResult XdoType(const std::string& display, Xid window, const std::string& text, int delay_ms = 12);
::testing::AssertionResult XdoClick(const std::string& display, int button);
// `count` clicks of `button`, `delay_ms` apart (xdotool's --repeat and --delay).
::testing::AssertionResult XdoClicks(const std::string& display, int button, int count, int delay_ms);
// A press (down) or a release of `button` alone.
::testing::AssertionResult XdoButton(const std::string& display, int button, bool down);
::testing::AssertionResult XdoMouseMove(const std::string& display, int x, int y);  // absolute
::testing::AssertionResult XdoMouseMoveRelative(const std::string& display, int dx, int dy);
::testing::AssertionResult XdoWindowSize(const std::string& display, Xid window, int w, int h);
::testing::AssertionResult XdoMinimize(const std::string& display, Xid window);
::testing::AssertionResult XdoActivate(const std::string& display, Xid window);

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Point& p) { return os << p.x << "," << p.y; }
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
std::optional<WindowInfo> WaitForWindow(const std::string& display, const std::function<bool(const WindowInfo&)>& match,
                                        std::chrono::milliseconds timeout = kToolTimeout);

::testing::AssertionResult SetKeyboardLayout(const std::string& display, const std::string& layout);

// The clipboard's text (UTF8_STRING); nullopt if nobody owned it and answered before the
// timeout (so a check for an empty clipboard passes a short one). An SDL window in this very
// process must keep pumping while it is read: pass the pump as while_waiting.
std::optional<std::string> ClipboardRead(const std::string& display, std::chrono::milliseconds timeout = kToolTimeout,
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
// How many pixels of r differ between a and b; the part of r outside either image counts none.
int DifferingPixels(const Image& a, const Image& b, Rect r);
// What the screen shows inside the window (window 0: the whole root), clipped to the screen.
std::optional<Image> CaptureWindow(const std::string& display, Xid window);
// The same, written as PNG (a path ending in .ppm gives binary PPM).
::testing::AssertionResult Screenshot(const std::string& display, Xid window, const std::string& path);

// "file://" + path with everything outside RFC 3986's unreserved set and '/' percent-encoded.
std::string FileUri(const std::string& absolute_path);

// A window manager that lets each click it grabs go only once the next click has begun
// (kiv_xclient late-replay): each press on `window` is held by a synchronous grab until `delay`
// after the server reports the next press. Returns once the grab is in force; the grab ends
// with the child. Its messages go to dir/late-replay.log.
std::unique_ptr<Process> StartLateReplay(const std::string& display, Xid window, std::chrono::milliseconds delay,
                                         const TempDir& dir, std::string* why);

// A real XDND v5 drag from another client onto window: XdndEnter, XdndPosition at the window's
// centre, the selection served as text/uri-list (each URI ended by CRLF), XdndDrop, and then
// XdndFinished awaited. Succeeds only if the target accepted the drop.
::testing::AssertionResult XdndDropFile(const std::string& display, Xid target, const std::vector<std::string>& uris,
                                        std::chrono::milliseconds timeout = kToolTimeout,
                                        const std::function<void()>& while_waiting = {});

}  // namespace kiv::test
