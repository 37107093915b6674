/*
 * Creates plain windows for tests, finds and reads message boxes, and pumps messages while a test
 * waits. Both window classes go through MakeWindow, one on the caller's thread and one on a thread
 * that runs its own message loop. Lookups pass a result pointer through LPARAM to an enumeration
 * callback, which fills it before the enumerating call returns.
 */
#include "tests/windows/win32_windows.h"

#include <atomic>

namespace kiv::test::wine {
namespace {

constexpr wchar_t kClassName[] = L"KivTestPlainWindow";

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

// The static initializer runs once, even if two threads make their first windows together;
// registering the same class name twice would fail.
void RegisterPlainClass() {
  static const ATOM atom = [] {
    WNDCLASSW c{};
    c.lpfnWndProc = PlainProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = kClassName;
    return RegisterClassW(&c);
  }();
  (void)atom;
}

HWND MakeWindow(bool visible, HWND owner) {
  RegisterPlainClass();
  const DWORD style = WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0);
  return CreateWindowExW(0, kClassName, L"kiv test window", style, 40, 40, 200, 120, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  const int n = GetClassNameW(window, name, 64);
  return std::wstring(name, n > 0 ? n : 0);
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && ClassName(window) == L"#32770") {
    *reinterpret_cast<HWND*>(found) = window;
    // FALSE ends the enumeration at the first match; with no match the caller's handle stays null.
    return FALSE;
  }
  return TRUE;
}

struct StaticChildren {
  std::vector<std::wstring> texts;
  HICON icon = nullptr;
};

BOOL CALLBACK VisitChild(HWND child, LPARAM context) {
  auto& out = *reinterpret_cast<StaticChildren*>(context);
  if (ClassName(child) != L"Static") return TRUE;
  // The control type is a number in the low bits, not a set of flags, so it is masked before
  // comparing: style 0x50000003 masked with 0x1F gives 3, SS_ICON.
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    out.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  } else {
    out.texts.push_back(WindowText(child));
  }
  return TRUE;
}

StaticChildren Children(HWND box) {
  StaticChildren out;
  EnumChildWindows(box, VisitChild, reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The deadline is looked at only after `done` has failed, so a zero timeout still tests the
    // condition once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    PumpThreadMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

PlainWindow::PlainWindow(bool visible, HWND owner) : window_(MakeWindow(visible, owner)) {}

PlainWindow::~PlainWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

WindowOnOtherThread::WindowOnOtherThread() {
  // The thread holds a reference to this local, so the constructor must not return before it is
  // set. Setting it last also makes the id and handle written before it visible here.
  std::atomic<bool> ready{false};
  thread_ = std::thread([this, &ready] {
    thread_id_ = GetCurrentThreadId();
    window_ = MakeWindow(true, nullptr);
    ready = true;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    // Windows lets only the creating thread destroy a window, so this happens here and not in the
    // destructor.
    DestroyWindow(window_);
  });
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The thread must have a message queue before WM_QUIT can be posted to it.
  while (PostThreadMessageW(thread_id_, WM_NULL, 0, 0) == FALSE)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WindowOnOtherThread::~WindowOnOtherThread() {
  // WM_QUIT makes GetMessageW return 0, which ends the loop; without it the join would wait
  // forever.
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

HWND FindOwnMessageBox() {
  HWND found = nullptr;
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // The extra character holds the terminator: a 15-character title needs a buffer of 16, and the
  // resize cuts it back to 15.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int n = GetWindowTextW(window, text.data(), length + 1);
  text.resize(n > 0 ? n : 0);
  return text;
}

std::vector<std::wstring> StaticTexts(HWND box) { return Children(box).texts; }

HICON ShownIcon(HWND box) { return Children(box).icon; }

void PumpThreadMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace kiv::test::wine
