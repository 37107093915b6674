// Plain Win32 windows and waits for the Windows tests: top-level windows of the test's own
// thread and of a second thread, and the lookup of the message box a call has put up.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test::wine {

// Polls `done` every 10 ms until it holds or `timeout` has passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// A top-level window of the calling thread, destroyed with the object (on the same thread).
class PlainWindow {
 public:
  PlainWindow(bool visible, HWND owner = nullptr);
  ~PlainWindow();
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  [[nodiscard]] HWND Handle() const { return window_; }

 private:
  HWND window_;
};

// A visible top-level window that belongs to a thread of its own, which runs a message loop
// (so the commands posted to it are carried out) until the object is destroyed.
class WindowOnOtherThread {
 public:
  WindowOnOtherThread();
  ~WindowOnOtherThread();
  WindowOnOtherThread(const WindowOnOtherThread&) = delete;
  WindowOnOtherThread& operator=(const WindowOnOtherThread&) = delete;
  [[nodiscard]] HWND Handle() const { return window_; }
  [[nodiscard]] DWORD ThreadId() const { return thread_id_; }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
};

// A visible top-level window of this process of the dialog class "#32770", or null.
HWND FindOwnMessageBox();
std::wstring WindowText(HWND window);
// The texts of the box's static controls, and the icon shown by its icon control (or null).
std::vector<std::wstring> StaticTexts(HWND box);
HICON ShownIcon(HWND box);

// Pumps the calling thread's messages once, so that its windows carry out what was sent to them.
void PumpThreadMessages();

}  // namespace kiv::test::wine
