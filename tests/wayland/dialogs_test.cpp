// Real dialogs on a real Wayland desktop: SDL's Wayland back end shows message boxes and file
// dialogs through zenity, which appears on sway as a window of its own and is answered there,
// from the UI thread and from a worker while the UI thread pumps. zenity is a GTK program and
// takes the keys of wtype's short-lived keyboards as nothing, so it is answered with the
// pointer, closed by sway, or typed into through the seat's keyboard that stays (PressKey).
// The SdlPicks cases run on the desktop's Xwayland with the video driver left to SDL (x11 there):
// SDL 3.2 then shows its own X11 box, SDL 3.4 zenity.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dialogs/dialogs_support.h"
#include "tests/support/sanitizer_hooks.h"
#include "tests/support/x_tools.h"
#include "tests/wayland/file_dialog_calls.h"
#include "tests/wayland/wayland_support.h"

// SDL 3.2.10's zenity back end never detaches the thread it runs zenity on, so each file dialog
// leaves that thread's record behind; on GNOME, the caches of libdecor's cairo plugin
// (kLibdecorPluginLeaks).
const char* const kiv::test::kKnownSdlLeaks =
    "leak:SDL_Zenity_ShowFileDialogWithProperties\nleak:libdecor-cairo.so\nleak:libfontconfig.so\n";

namespace kiv::ui::sdl3 {
namespace {

using namespace wayland_test;

class WaylandDialogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(2)); }

  std::optional<test::SwayWindow> WaitForZenity(const std::string& title) {
    auto box = d_.sway().WaitForWindow(
        [&](const test::SwayWindow& w) { return w.app_id == "zenity" && w.name == title && w.visible; }, 15s);
    if (!box) ADD_FAILURE() << "zenity's '" << title << "' never appeared on sway";
    return box;
  }
  // Clicks button `index` of `count` in zenity's question box: a row of equal buttons along
  // its bottom edge (GTK's layout), in output pixels.
  std::function<void()> ClickButton(std::string title, int index, int count) {
    return [this, title, index, count] {
      auto box = WaitForZenity(title);
      if (!box) return;
      std::this_thread::sleep_for(300ms);  // drawn and ready for input
      const int s = 2;
      const int px = s * box->rect.x + s * box->rect.w * (2 * index + 1) / (2 * count);
      const int py = s * (box->rect.y + box->rect.h - 24);
      EXPECT_TRUE(d_.sway().PointerTo(px, py));
      EXPECT_TRUE(d_.sway().Click(kBtnLeft));
    };
  }
  std::function<void()> CloseZenity(std::string title) {
    return [this, title] {
      auto box = WaitForZenity(title);
      if (!box) return;
      EXPECT_TRUE(d_.sway().Command("[con_id=" + std::to_string(box->id) + "] kill"));
    };
  }
  WaylandDesktop d_;
};

struct BoxCase {
  const char* name;
  std::vector<std::string> buttons;
  int click;  // -1: closed by sway
  int32_t expected;
};

class WaylandMessageBox : public WaylandDialogs, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WaylandMessageBox, ShownAndAnsweredFromTheUiThread) {
  const BoxCase& c = GetParam();
  const std::string title = std::string("kiv box ") + c.name;
  std::thread answerer(c.click >= 0 ? ClickButton(title, c.click, static_cast<int>(c.buttons.size()))
                                    : CloseZenity(title));
  Result<int32_t> r = Error{ErrorCode::PlatformFailure, "not called", 0};
  {
    test::detail::Watchdog watchdog(20s, d_.sway().pids());
    r = d_.driver().ShowMessageBox(MessageBoxKind::Warning, title, "Pick one \xE2\x80\x94 \xC3\xBC", c.buttons);
    answerer.join();
    EXPECT_FALSE(watchdog.fired());
  }
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, c.expected);
}

TEST_P(WaylandMessageBox, ShownAndAnsweredFromAWorkerWhileTheUiPumps) {
  const BoxCase& c = GetParam();
  const std::string title = std::string("kiv worker box ") + c.name;
  test::BlockingCall options;
  options.answer = c.click >= 0 ? ClickButton(title, c.click, static_cast<int>(c.buttons.size())) : CloseZenity(title);
  options.while_waiting = [this] { d_.Pump(d_.sink(), 0); };
  options.spare = d_.sway().pids();
  auto r = test::CallWithDeadline<Result<int32_t>>(
      [&] { return d_.driver().ShowMessageBox(MessageBoxKind::Info, title, "Pick one", c.buttons); }, options);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value()) << r->error().message;
  EXPECT_EQ(**r, c.expected);
  // The pump went on meanwhile: the window is still there and answers.
  EXPECT_TRUE(d_.driver().PumpEvents(d_.sink(), 0));
}

INSTANTIATE_TEST_SUITE_P(, WaylandMessageBox,
                         ::testing::Values(BoxCase{"second", {"Yes", "No", "Cancel"}, 1, 1},
                                           BoxCase{"first", {"Ja", "Nein"}, 0, 0},
                                           BoxCase{"closed", {"Yes", "No", "Cancel"}, -1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Dialogs on GNOME and KDE, answered with their keyboards: unlike wtype's, the devices of
// mutter's remote desktop and kwin's fake input stay, and zenity takes their keys. Neither
// desktop lists its windows for a client: zenity, a child of this process once SDL runs it,
// gets the focus a new window gets once it has started, and the key is pressed again until
// zenity has gone.
class WaylandKeyedDialogs : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d_.Start(GetParam()));
    std::string why;
    dir_ = test::TempDir::Create("kiv-keyed-dialog", &why);
    ASSERT_TRUE(dir_) << why;
    file_ = dir_->path() + "/bild \xC3\xBC #1.png";
    std::ofstream(file_) << "png";
  }
  // zenity's PID, a child of this process (0: none running), and the CPU time it has used.
  static pid_t Zenity(long* ticks = nullptr) {
    std::error_code error;
    // Processes come and go meanwhile: the iteration takes its errors, never throws.
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
      const std::filesystem::directory_entry& entry = *it;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const std::size_t open = line.find(" ("), close = line.rfind(") ");
      if (open == std::string::npos || close == std::string::npos) continue;
      if (line.substr(open + 2, close - open - 2) != "zenity") continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent != getpid() || state == 'Z') continue;
      // SDL first runs `zenity --version` to see whether zenity starts at all; that one shows
      // nothing, and a key pressed while it runs goes to this test's window.
      std::ifstream cmdline_file(entry.path() / "cmdline");
      const std::string cmdline((std::istreambuf_iterator<char>(cmdline_file)), std::istreambuf_iterator<char>());
      if (cmdline.find(std::string("--version")) != std::string::npos) continue;
      std::string skip;
      for (int field = 5; field < 14; ++field) rest >> skip;  // up to utime, the 14th field
      long user = 0, system = 0;
      rest >> user >> system;
      if (ticks != nullptr) *ticks = user + system;
      return static_cast<pid_t>(std::stol(line.substr(0, open)));
    }
    return 0;
  }
  // On XWayland, SDL 3.2 shows its own X11 box, a window of the desktop's Xwayland: what the
  // keys then go to.
  bool XBoxShown() {
    if (!d_.OnXwayland()) return false;
    const std::string x_display = d_.OnSway() ? d_.sway().x_display() : d_.compositor().x_display();
    for (const test::WindowInfo& w : test::FindWindows(x_display)) {
      if (w.viewable && w.name.rfind("kiv keyed", 0) == 0) return true;
    }
    return false;
  }
  bool DialogShown() { return Zenity() != 0 || XBoxShown(); }
  bool WaitForZenity(bool running, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (DialogShown() != running) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      test::ForkFence::Sleep(50ms);
    }
    return true;
  }
  // Waits until zenity has used no CPU for a while: GTK has started, shown its window and waits
  // for input. A key pressed before that goes to this test's window, and a desktop then keeps the
  // focus from the late dialog (its focus-stealing prevention).
  static void WaitUntilZenityIdles(std::chrono::steady_clock::time_point deadline) {
    long before = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      long now = 0;
      if (Zenity(&now) == 0) {
        test::ForkFence::Sleep(300ms);  // an X11 box: mapped, now given the focus
        return;
      }
      if (now == before) return;
      before = now;
      test::ForkFence::Sleep(400ms);
    }
  }
  // The answer to a box: SDL 3.2 forks its own X11 box (on XWayland), so it runs inside the fork
  // fence (tests/dialogs/dialogs_support.h) and sleeps only outside it; the box is asked for once
  // the answering thread is inside (AwaitAnswerer), as a thread's start allocates too.
  std::function<void()> Press(std::string key) {
    answerer_started_.store(false);
    return [this, key] {
      answerer_started_.store(true);
      if (!WaitForZenity(true, 15s)) {
        ADD_FAILURE() << "neither zenity nor an X11 box appeared";
        return;
      }
      // A loaded machine can take seconds to show GTK's window: again until a deadline.
      const auto deadline = std::chrono::steady_clock::now() + 40s;
      while (std::chrono::steady_clock::now() < deadline) {
        WaitUntilZenityIdles(deadline);
        EXPECT_TRUE(d_.PressKey(key));
        if (WaitForZenity(false, 1500ms)) return;
      }
      ADD_FAILURE() << "the dialog stayed after " << key;
    };
  }
  // A box shown from a worker while the UI thread pumps, answered with Return on the desktop's
  // keyboard; nullopt (a failure said) when the call outlived the dialogs' deadline.
  std::optional<Result<int32_t>> WorkerBoxAnsweredWithReturn(MessageBoxKind kind, const std::string& title,
                                                             const std::string& text,
                                                             const std::vector<std::string>& buttons) {
    test::BlockingCall options;
    options.answer = Press("Return");
    options.fenced_answer = true;
    options.while_waiting = [this] { d_.Pump(d_.sink(), 0); };
    options.spare = d_.pids();
    options.timeout = kDialogDeadline;  // a busy machine can take seconds to show GTK's window
    return test::CallWithDeadline<Result<int32_t>>(
        [&] {
          AwaitAnswerer();
          return d_.driver().ShowMessageBox(kind, title, text, buttons);
        },
        options);
  }
  // Starts a box's answer on a thread of its own, inside the fork fence.
  std::thread FencedAnswerer(std::string key) {
    return std::thread([answer = Press(std::move(key))] {
      const test::ForkFence::Inside answering;
      answer();
    });
  }
  // Sleeps until the thread that runs Press's answer has started.
  void AwaitAnswerer() {
    while (!answerer_started_.load()) std::this_thread::sleep_for(1ms);
  }
  FileDialogRequest Request(const std::string& title) {
    FileDialogRequest r;
    r.mode = FileDialogMode::OpenFile;
    r.title = title;
    r.location = file_;
    return r;
  }
  WaylandDesktop d_;
  std::unique_ptr<test::TempDir> dir_;
  std::string file_;
  std::atomic<bool> answerer_started_{false};
};

// The box from a worker failed now and then on a busy mutter (3 of 7 runs of the Wayland tests on
// two cores, 4 at a time), before SDL's `zenity --version` probe was told apart from the box
// (above): the Return went to this test's window, and mutter then kept the focus from the box.
// Not seen since (two cores: 16 of 16 runs 4 at a time on SDL 3.2 and 3.4, 16 of 16 8 at a time),
// though not seen either with the probe taken for the box again: the cause is not proven.
class WaylandKeyedBox : public WaylandKeyedDialogs {};

TEST_P(WaylandKeyedBox, BoxClosedFromTheUiThreadAndAnsweredFromAWorker) {
  const std::vector<std::string> buttons = {"Yes", "No", "Cancel"};
  {
    SCOPED_TRACE("UI thread, Escape");
    std::thread answerer = FencedAnswerer("Escape");
    Result<int32_t> r = Error{ErrorCode::PlatformFailure, "not called", 0};
    {
      test::detail::Watchdog watchdog(kDialogDeadline, d_.pids());
      AwaitAnswerer();
      r = d_.driver().ShowMessageBox(MessageBoxKind::Warning, "kiv keyed box", "Pick one \xE2\x80\x94 \xC3\xBC",
                                     buttons);
      answerer.join();
      EXPECT_FALSE(watchdog.fired());
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, 2) << "a closed box answers its last button";
  }
  {
    SCOPED_TRACE("worker, Return");
    auto r = WorkerBoxAnsweredWithReturn(MessageBoxKind::Info, "kiv keyed worker box", "Pick one", buttons);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->has_value()) << r->error().message;
    EXPECT_EQ(**r, 0) << "Return answers the first button";
    EXPECT_TRUE(d_.driver().PumpEvents(d_.sink(), 0));
  }
}

// A host that closes its window right after a worker's box ("Quit?", "Yes"), again and again.
// After each box SDL raises the window that had the focus, and the compositor's answer to that
// (an activation token) waits to be read; a close read it inside its own destruction, and the
// activation then named a surface without its shell surface, which sway 1.7 crashed on.
class WaylandBoxThenClose : public WaylandKeyedDialogs {};

// About 1.2 s a box on sway, twice that under AddressSanitizer, whose pass runs fewer: one box
// was enough to crash sway.
constexpr int kBoxesOnSway = kUnderAddressSanitizer ? 10 : 50;
constexpr int kBoxesElsewhere = kUnderAddressSanitizer ? 4 : 10;

TEST_P(WaylandBoxThenClose, TheDesktopOutlivesBoxesFromAWorkerEachFollowedByAClose) {
  const int boxes = GetParam().desktop == Desktop::Sway ? kBoxesOnSway : kBoxesElsewhere;
  const std::vector<std::string> buttons = {"Yes", "No"};
  for (int i = 0; i < boxes; ++i) {
    SCOPED_TRACE("box " + std::to_string(i + 1));
    if (i > 0) {
      ASSERT_TRUE(d_.OpenWindow());
      ASSERT_TRUE(d_.DesktopAlive()) << "the desktop crashed: " << d_.DesktopLogTail();
    }
    auto r = WorkerBoxAnsweredWithReturn(MessageBoxKind::Warning, "kiv quit box", "Quit? \xC3\xBC", buttons);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->has_value()) << r->error().message;
    EXPECT_EQ(**r, 0) << "Return answers the first button";
    d_.CloseWindow();
  }
  // The last close's requests leave with this open's.
  ASSERT_TRUE(d_.OpenWindow());
  EXPECT_TRUE(d_.DesktopAlive()) << "the desktop crashed: " << d_.DesktopLogTail();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandBoxThenClose,
                         ::testing::Values(DesktopCase{Desktop::Sway, 2}, DesktopCase{Desktop::Mutter, 2},
                                           DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);

// zenity's chooser opens with the requested file selected: Return chooses it, Escape closes.
TEST_P(WaylandKeyedDialogs, FileChosenFromTheUiThreadAndChosenOrClosedFromAWorker) {
  {
    SCOPED_TRACE("UI thread, Return");
    ExpectAnswer(FileDialogOnTheUiThread(d_, Request("kiv keyed open"), Press("Return")), true, file_);
  }
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "worker, Return" : "worker, Escape");
    const auto r = FileDialogFromAWorker(d_, Request(ok ? "kiv keyed worker" : "kiv keyed closed"),
                                         Press(ok ? "Return" : "Escape"));
    ASSERT_TRUE(r);
    ExpectAnswer(*r, ok, file_);
  }
  EXPECT_TRUE(d_.driver().PumpEvents(d_.sink(), 0));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandKeyedBox,
                         ::testing::Values(DesktopCase{Desktop::Mutter, 2}, DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);
INSTANTIATE_TEST_SUITE_P(Desktops, WaylandKeyedDialogs,
                         ::testing::Values(DesktopCase{Desktop::Mutter, 2}, DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);
// The same on what SDL picks by itself, x11 on XWayland: SDL 3.2's own X11 box or SDL 3.4's
// zenity, and zenity's file chooser.
INSTANTIATE_TEST_SUITE_P(SdlPicks, WaylandKeyedBox, ::testing::Values(DesktopCase{Desktop::Kwin, 2, true}),
                         CaseParamName);
INSTANTIATE_TEST_SUITE_P(SdlPicks, WaylandKeyedDialogs, ::testing::Values(DesktopCase{Desktop::Kwin, 2, true}),
                         CaseParamName);

// zenity's file chooser, floated by sway at a known place, so that its header bar (Cancel on the
// left, OK on the right) is where GTK puts it.
class WaylandFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SwayOptions options;
    // GTK's chooser asks for about 1200x950: an output it fits on, at scale 1.
    options.width = 1920;
    options.height = 1200;
    options.config = {"for_window [app_id=\"zenity\"] floating enable, move position 20 20"};
    ASSERT_TRUE(d_.Start(1, options));
    std::string why;
    dir_ = test::TempDir::Create("kiv-wl-dialog", &why);
    ASSERT_TRUE(dir_) << why;
    file_ = dir_->path() + "/bild \xC3\xBC #1.png";
    std::ofstream(file_) << "png";
  }
  std::function<void()> Answer(std::string title, bool ok) {
    return [this, title, ok] {
      auto box = d_.sway().WaitForWindow(
          [&](const test::SwayWindow& w) { return w.app_id == "zenity" && w.name == title && w.floating; }, 15s);
      if (!box) {
        ADD_FAILURE() << "zenity's '" << title << "' never appeared at its place";
        return;
      }
      std::this_thread::sleep_for(500ms);  // the folder read and the file selected
      if (!ok) {
        EXPECT_TRUE(d_.sway().Command("[con_id=" + std::to_string(box->id) + "] kill"));
        return;
      }
      EXPECT_TRUE(d_.sway().PointerTo(box->rect.x + box->rect.w - 45, box->rect.y + 22));
      EXPECT_TRUE(d_.sway().Click(kBtnLeft));
    };
  }
  FileDialogRequest Request(const std::string& title) {
    FileDialogRequest r;
    r.mode = FileDialogMode::OpenFile;
    r.title = title;
    r.location = file_;
    return r;
  }
  WaylandDesktop d_;
  std::unique_ptr<test::TempDir> dir_;
  std::string file_;
};

TEST_F(WaylandFileDialog, ChosenFileFromTheUiThread) {
  ExpectAnswer(FileDialogOnTheUiThread(d_, Request("kiv open ui"), Answer("kiv open ui", true)), true, file_);
}

TEST_F(WaylandFileDialog, ChosenFileAndCancelFromAWorkerWhileTheUiPumps) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "closed");
    const std::string title = ok ? "kiv open worker" : "kiv closed worker";
    const auto r = FileDialogFromAWorker(d_, Request(title), Answer(title, ok));
    ASSERT_TRUE(r);
    ExpectAnswer(*r, ok, file_);
  }
}

}  // namespace
}  // namespace kiv::ui::sdl3
