// The one-button message box on Windows: the real MessageBoxW under Wine, with the windows of
// the process minimised around it and restored afterwards.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "tests/windows/win32_windows.h"
#include "ui/sdl3/driver.h"

// The import slots of MessageBoxW, ShowWindow and ShowWindowAsync are wrapped at link time: the
// driver's calls come here first, are recorded, and go on to the real functions.
namespace {
struct ShowCommand {
  HWND window;
  int command;
  bool async;
  bool operator==(const ShowCommand&) const = default;
};
std::mutex commands_lock;
std::vector<ShowCommand> show_commands;

std::vector<ShowCommand> CommandsFor(HWND window) {
  std::lock_guard<std::mutex> hold(commands_lock);
  std::vector<ShowCommand> out;
  std::copy_if(show_commands.begin(), show_commands.end(), std::back_inserter(out),
               [&](const ShowCommand& c) { return c.window == window; });
  return out;
}

std::atomic<UINT> seen_style{0};
std::atomic<HWND> seen_owner{nullptr};
std::atomic<int> box_calls{0};
std::atomic<bool> fail_box{false};
// What the test's windows looked like while the failing call was made.
std::atomic<bool> own_iconic_during_failure{false};
std::atomic<bool> other_iconic_during_failure{false};
std::atomic<HWND> own_window_for_failure{nullptr};
std::atomic<HWND> other_window_for_failure{nullptr};
}  // namespace

extern "C" {
extern void* __real___imp_MessageBoxW;
int WINAPI RecordingMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  ++box_calls;
  seen_style = style;
  seen_owner = owner;
  if (fail_box) {
    own_iconic_during_failure = IsIconic(own_window_for_failure) != FALSE;
    // The other thread's window is minimised by a posted command: give its thread the time.
    other_iconic_during_failure =
        kiv::test::wine::WaitUntil([] { return IsIconic(other_window_for_failure) != FALSE; });
    // A real box is up for a while, and the window manager carries out the minimise meanwhile.
    // One that fails at once has the windows restored while openbox may still be iconifying
    // them, and Wine then takes openbox's late iconic state for the window's own (1 run in 3
    // under load). Failing after a moment, as a box the user never sees would, keeps the test
    // on what the driver does after the failure.
    Sleep(1000);
    return 0;
  }
  return reinterpret_cast<decltype(&MessageBoxW)>(__real___imp_MessageBoxW)(owner, text, caption, style);
}
void* __wrap___imp_MessageBoxW = reinterpret_cast<void*>(&RecordingMessageBoxW);

extern void* __real___imp_ShowWindow;
extern void* __real___imp_ShowWindowAsync;
BOOL WINAPI RecordingShowWindow(HWND window, int command) {
  {
    std::lock_guard<std::mutex> hold(commands_lock);
    show_commands.push_back({window, command, false});
  }
  return reinterpret_cast<decltype(&ShowWindow)>(__real___imp_ShowWindow)(window, command);
}
BOOL WINAPI RecordingShowWindowAsync(HWND window, int command) {
  {
    std::lock_guard<std::mutex> hold(commands_lock);
    show_commands.push_back({window, command, true});
  }
  return reinterpret_cast<decltype(&ShowWindowAsync)>(__real___imp_ShowWindowAsync)(window, command);
}
void* __wrap___imp_ShowWindow = reinterpret_cast<void*>(&RecordingShowWindow);
void* __wrap___imp_ShowWindowAsync = reinterpret_cast<void*>(&RecordingShowWindowAsync);
}

namespace kiv::ui::sdl3 {
namespace {

using test::wine::FindOwnMessageBox;
using test::wine::WaitUntil;

const std::vector<std::string> kOneButton{"Understood"};

// What a helper thread saw of the box it answered.
struct SeenBox {
  bool found = false;
  std::wstring caption;
  std::vector<std::wstring> texts;
  HICON icon = nullptr;
  // IsIconic of the windows given to Answerer, while the box was up.
  std::vector<bool> iconic;
};

// Finds the box the test's call puts up, records it and the given windows, and presses OK.
// It keeps answering boxes until the call has returned, so a box never outlives the test.
class Answerer {
 public:
  explicit Answerer(std::vector<HWND> watched, HWND wait_iconic = nullptr)
      : thread_([this, watched, wait_iconic] { Run(watched, wait_iconic); }) {}
  ~Answerer() { Finish(); }
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  SeenBox Finish() {
    returned_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void Run(const std::vector<HWND>& watched, HWND wait_iconic) {
    while (!returned_) {
      const HWND box = FindOwnMessageBox();
      if (box == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (!seen_.found) Record(box, watched, wait_iconic);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void Record(HWND box, const std::vector<HWND>& watched, HWND wait_iconic) {
    seen_.found = true;
    if (wait_iconic != nullptr) WaitUntil([&] { return IsIconic(wait_iconic) != FALSE; });
    seen_.caption = test::wine::WindowText(box);
    seen_.texts = test::wine::StaticTexts(box);
    seen_.icon = test::wine::ShownIcon(box);
    for (HWND w : watched) seen_.iconic.push_back(IsIconic(w) != FALSE);
  }

  std::atomic<bool> returned_{false};
  SeenBox seen_;
  std::thread thread_;
};

Result<int32_t> ShowOne(SDL3UIDriver& driver, MessageBoxKind kind, std::string_view title, std::string_view message) {
  return driver.ShowMessageBox(kind, StringView(title), StringView(message), ListView<std::string>(kOneButton));
}

TEST(WindowsMessageBox, OneButtonBoxMinimisesTheProcessWindowsAndRestoresThem) {
  test::wine::PlainWindow visible(true);
  test::wine::PlainWindow hidden(false);
  test::wine::PlainWindow owned(true, visible.Handle());
  test::wine::WindowOnOtherThread other;
  ASSERT_TRUE(visible.Handle() && hidden.Handle() && owned.Handle() && other.Handle());

  const std::string title = "Grüße — タイトル";
  const std::string message = "Ünïcödé: ½ ∑ 日本語 😀";
  SDL3UIDriver driver;
  Answerer answerer({visible.Handle(), other.Handle(), hidden.Handle(), owned.Handle()}, other.Handle());
  const Result<int32_t> result = ShowOne(driver, MessageBoxKind::Info, title, message);
  const SeenBox seen = answerer.Finish();

  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result.value(), 0);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen_owner.load(), nullptr);
  EXPECT_EQ(seen.caption, L"Grüße — タイトル");
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), std::wstring(L"Ünïcödé: ½ ∑ 日本語 😀")), seen.texts.end());
  ASSERT_EQ(seen.iconic.size(), 4u);
  EXPECT_TRUE(seen.iconic[0]) << "the visible window of the calling thread";
  EXPECT_TRUE(seen.iconic[1]) << "the visible window of the other thread";
  EXPECT_FALSE(seen.iconic[2]) << "the hidden window";

  EXPECT_FALSE(IsIconic(visible.Handle())) << "restored before the call returned";
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(other.Handle()) == FALSE; })) << "restored through its own thread";
  EXPECT_FALSE(IsWindowVisible(hidden.Handle()));

  // Directly on the caller's own window, posted to the other thread's; nothing for the hidden
  // or the owned one. (The window manager iconifies an owned window with its owner on its own,
  // so its state says nothing about the driver: the commands do.)
  EXPECT_EQ(CommandsFor(visible.Handle()), (std::vector<ShowCommand>{{visible.Handle(), SW_FORCEMINIMIZE, false},
                                                                     {visible.Handle(), SW_RESTORE, false}}));
  EXPECT_EQ(CommandsFor(other.Handle()),
            (std::vector<ShowCommand>{{other.Handle(), SW_FORCEMINIMIZE, true}, {other.Handle(), SW_RESTORE, true}}));
  EXPECT_TRUE(CommandsFor(hidden.Handle()).empty());
  EXPECT_TRUE(CommandsFor(owned.Handle()).empty());
}

struct KindCase {
  MessageBoxKind kind;
  UINT style;
  LPCWSTR icon;
};

TEST(WindowsMessageBox, EachKindGivesItsIconAndTheTopmostForegroundStyle) {
  const KindCase cases[] = {
      {MessageBoxKind::Info, 0x50040, IDI_INFORMATION},
      {MessageBoxKind::Warning, 0x50030, IDI_WARNING},
      {MessageBoxKind::Error, 0x50010, IDI_ERROR},
      {static_cast<MessageBoxKind>(7), 0x50040, IDI_INFORMATION},
  };
  SDL3UIDriver driver;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Answerer answerer({});
    const Result<int32_t> result = ShowOne(driver, c.kind, "kind", "the icon of the kind");
    const SeenBox seen = answerer.Finish();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result.value(), 0);
    EXPECT_EQ(seen_style.load(), c.style);
    EXPECT_EQ(seen_style.load() & (MB_SETFOREGROUND | MB_TOPMOST), static_cast<UINT>(MB_SETFOREGROUND | MB_TOPMOST));
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.icon, LoadIconW(nullptr, c.icon));
  }
}

TEST(WindowsMessageBox, FailingMessageBoxWIsReportedAndTheWindowsAreRestored) {
  test::wine::PlainWindow visible(true);
  test::wine::WindowOnOtherThread other;
  own_window_for_failure = visible.Handle();
  other_window_for_failure = other.Handle();
  fail_box = true;
  test::LogCapture log;
  SDL3UIDriver driver;
  const Result<int32_t> result = ShowOne(driver, MessageBoxKind::Warning, "fails", "never shown");
  fail_box = false;

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(result.error().message, "MessageBoxW failed");
  EXPECT_EQ(result.error().detail, 0);
  EXPECT_EQ(box_calls.load(), 1);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(own_iconic_during_failure.load());
  EXPECT_TRUE(other_iconic_during_failure.load());
  EXPECT_FALSE(IsIconic(visible.Handle()));
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(other.Handle()) == FALSE; }));
  EXPECT_EQ(CommandsFor(visible.Handle()).back(), (ShowCommand{visible.Handle(), SW_RESTORE, false}));
  EXPECT_EQ(CommandsFor(other.Handle()).back(), (ShowCommand{other.Handle(), SW_RESTORE, true}));
}

}  // namespace
}  // namespace kiv::ui::sdl3
