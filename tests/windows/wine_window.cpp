/*
 * Brings a driver window up to the point where X tools can send it input, one step at a time in
 * the constructor. Each failed step stores a reason in `why_` and stops, and an empty reason is
 * what Ready reports as success. Later calls to Run and PumpUntil keep the driver's events flowing
 * into the caller's sink.
 */
#include "tests/windows/wine_window.h"

#include "tests/windows/linux_agent.h"

namespace kiv::test::wine {

OpenWineWindow::OpenWineWindow(const std::string& title) {
  if (AgentDir().empty()) {
    why_ = "KIV_WINE_AGENT_DIR is not set: run this program through run-under-wine.sh";
    return;
  }
  if (!driver_.Initialize(host_)) {
    why_ = "Initialize failed";
    return;
  }
  ui::WindowDesc desc;
  desc.title = title;
  desc.width = 320;
  desc.height = 240;
  if (const Result<void> opened = driver_.OpenWindow(desc); !opened) {
    why_ = opened.error().message;
    return;
  }
  const Result<ui::NativeWindow> native = driver_.GetNativeWindow();
  if (!native || native.value().kind != ui::NativeWindowKind::Win32) {
    why_ = "no Win32 window";
    return;
  }
  hwnd_ = reinterpret_cast<HWND>(native.value().window);  // NOLINT: a handle
  // Wine keeps the X11 window of every top-level window in this property.
  xid_ = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetPropW(hwnd_, L"__wine_x11_whole_window")));
  if (xid_ == 0) {
    why_ = "Wine gave the window no X11 window";
    return;
  }
  // This sink lives only for the setup, so activation events do not mix with those a test collects
  // later.
  RecordingSink sink;
  const auto activated = Run({"xdotool", "windowactivate", "--sync", std::to_string(xid_)}, sink);
  if (!activated || activated->exit_code != 0) {
    why_ = "xdotool windowactivate: " + (activated ? activated->output : std::string("the agent did not answer"));
    return;
  }
  // The tool's success is not enough: pumping goes on until the driver itself reports the focus.
  if (!PumpUntil(sink, [this] { return driver_.HasFocus(); })) why_ = "the window never got the keyboard focus";
}

std::optional<LinuxResult> OpenWineWindow::Run(const std::vector<std::string>& argv, RecordingSink& sink) {
  // The callback pumps in slices of 10 ms, so the window can respond while the command is still
  // running.
  return RunOnLinux(argv, [&] { driver_.PumpEvents(sink, 10); });
}

bool OpenWineWindow::PumpUntil(RecordingSink& sink, const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    driver_.PumpEvents(sink, 20);
  }
  return true;
}

}  // namespace kiv::test::wine
