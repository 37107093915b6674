// The driver's window on SDL's Windows video driver under Wine, made ready for real X input:
// opened, its X window found and activated through the window manager, and focused.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/driver_fixture.h"
#include "tests/windows/linux_agent.h"
#include "ui/sdl3/driver.h"

namespace kiv::test::wine {

class OpenWineWindow {
 public:
  explicit OpenWineWindow(const std::string& title);
  OpenWineWindow(const OpenWineWindow&) = delete;
  OpenWineWindow& operator=(const OpenWineWindow&) = delete;

  [[nodiscard]] bool Ready() const { return why_.empty(); }
  [[nodiscard]] const std::string& Why() const { return why_; }
  [[nodiscard]] HWND Window() const { return hwnd_; }
  // The X11 window Wine made for it.
  [[nodiscard]] unsigned long XWindow() const { return xid_; }
  ui::sdl3::SDL3UIDriver& Driver() { return driver_; }

  // Runs a Linux X tool on the window's display while the driver goes on pumping into `sink`.
  std::optional<LinuxResult> Run(const std::vector<std::string>& argv, RecordingSink& sink);
  // Pumps the driver's events into `sink` until `done` holds; false when the deadline passed.
  bool PumpUntil(RecordingSink& sink, const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  TestHost host_;
  ui::sdl3::SDL3UIDriver driver_;
  HWND hwnd_ = nullptr;
  unsigned long xid_ = 0;
  std::string why_;
};

}  // namespace kiv::test::wine
