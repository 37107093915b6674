// Message boxes: SDL's own X11 box answered with real keys and a real close, the zenity back
// end through a stand-in zenity, the failure paths, and the minimise/restore of the process's
// windows against a recording desktop.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <optional>
#include <sstream>
#include <tuple>

#include "tests/dialogs/dialogs_support.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/driver.h"
#include "ui/sdl3/platform.h"

namespace kiv::ui::sdl3 {
namespace {

using kiv::test::LogCapture;
using kiv::test::TestHost;
using log::Level;
using namespace std::chrono_literals;

using Labels = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// What the process's windows go through, against a desktop that records every call.

struct FakeWindow {
  uintptr_t id;
  uint32_t thread, process;
  bool visible, minimized;
  uintptr_t owner;
};

constexpr uint32_t kOurProcess = 100;
constexpr uint32_t kOurThread = 7;

class RecordingDesktop final : public IPlatform {
 public:
  explicit RecordingDesktop(std::vector<FakeWindow> windows) : windows_(std::move(windows)) {
    previous_ = SetPlatformForTesting(this);
  }
  ~RecordingDesktop() override { SetPlatformForTesting(previous_); }
  RecordingDesktop(const RecordingDesktop&) = delete;
  RecordingDesktop& operator=(const RecordingDesktop&) = delete;

  void EnumerateTopLevel(Visitor visit, void* context) override {
    Note("enumerate");
    for (const FakeWindow& w : windows_) {
      if (!visit(Handle(w.id), context)) break;
    }
  }
  WindowThreadProcess ThreadAndProcess(DesktopWindow window) override {
    const FakeWindow& w = Find(window, "thread-process");
    return {w.thread, w.process};
  }
  uint32_t CurrentProcess() override { return kOurProcess; }
  uint32_t CurrentThread() override { return kOurThread; }
  bool IsVisible(DesktopWindow window) override { return Find(window, "visible?").visible; }
  bool IsMinimized(DesktopWindow window) override { return Find(window, "minimized?").minimized; }
  DesktopWindow Owner(DesktopWindow window) override { return Handle(Find(window, "owner?").owner); }
  void Show(DesktopWindow window, int command) override { Note("show", window, command); }
  void ShowAsync(DesktopWindow window, int command) override { Note("show-async", window, command); }
  Result<void> ShowOneButtonBox(MessageBoxKind kind, const std::string& title, const std::string& message) override {
    Note("box " + std::to_string(static_cast<int>(kind)) + " " + title + "/" + message);
    if (box_error) return Error{ErrorCode::PlatformFailure, *box_error, 0};
    return Ok();
  }

  std::optional<std::string> box_error;
  std::vector<std::string> calls;

 private:
  static DesktopWindow Handle(uintptr_t id) { return reinterpret_cast<DesktopWindow>(id); }
  void Note(const std::string& what, DesktopWindow window = nullptr, int command = -1) {
    std::ostringstream line;
    line << what;
    if (window != nullptr) line << " " << reinterpret_cast<uintptr_t>(window);
    if (command >= 0) line << " " << command;
    calls.push_back(line.str());
  }
  const FakeWindow& Find(DesktopWindow window, const char* query) {
    Note(query, window);
    for (const FakeWindow& w : windows_) {
      if (Handle(w.id) == window) return w;
    }
    ADD_FAILURE() << "asked about a window that was never enumerated";
    return windows_.front();
  }
  std::vector<FakeWindow> windows_;
  IPlatform* previous_;
};

// id, thread, process, visible, minimized, owner
const std::vector<FakeWindow> kDesktop = {
    {1, kOurThread, 555, true, false, 0},           // another process's
    {2, kOurThread, kOurProcess, false, false, 0},  // hidden
    {3, kOurThread, kOurProcess, true, true, 0},    // already minimised
    {4, kOurThread, kOurProcess, true, false, 9},   // owned by another window
    {5, kOurThread, kOurProcess, true, false, 0},   // ours, this thread
    {6, 8, kOurProcess, true, false, 0},            // ours, another thread
    {7, kOurThread, kOurProcess, true, false, 0},   // ours, this thread
};

// Every query and command, in order: each filter is asked only when the ones before it passed.
const std::vector<std::string> kMinimiseCalls = {
    "enumerate",    "thread-process 1", "thread-process 2", "visible? 2",       "thread-process 3", "visible? 3",
    "minimized? 3", "thread-process 4", "visible? 4",       "minimized? 4",     "owner? 4",         "thread-process 5",
    "visible? 5",   "minimized? 5",     "owner? 5",         "show 5 11",        "thread-process 6", "visible? 6",
    "minimized? 6", "owner? 6",         "show-async 6 11",  "thread-process 7", "visible? 7",       "minimized? 7",
    "owner? 7",     "show 7 11",
};
const std::vector<std::string> kRestoreCalls = {"show 5 9", "show-async 6 9", "show 7 9"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MessageBoxWindows, MinimisesOwnVisibleTopLevelWindowsAndRestoresThemInOrder) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  RecordingDesktop desktop(kDesktop);
  const Labels one = {"Never shown"};
  Result<int32_t> r = driver.ShowMessageBox(MessageBoxKind::Error, "Title", "Text", one);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, 0);
  EXPECT_EQ(desktop.calls, Concat(Concat(kMinimiseCalls, {"box 2 Title/Text"}), kRestoreCalls));
}

struct FailedBoxCase {
  const char* name;
  Labels buttons;
  std::optional<std::string> box_error;  // of the native one-button box
  std::string message;
  std::vector<std::string> box_calls;  // between minimise and restore
};
// Test names carry the case name; the whole record would be printed as bytes.
void PrintTo(const FailedBoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxFailure : public ::testing::TestWithParam<FailedBoxCase> {};

TEST_P(MessageBoxFailure, RestoresTheWindowsAndReportsTheFailure) {
  const FailedBoxCase& c = GetParam();
  // No zenity for SDL to fall back on.
  test::ScopedEnv env(test::EnvChanges{{"PATH", "/nonexistent"}});
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  RecordingDesktop desktop(kDesktop);
  desktop.box_error = c.box_error;
  LogCapture logs;
  Result<int32_t> r = driver.ShowMessageBox(MessageBoxKind::Info, "T", "M", c.buttons);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r.error().message, c.message);
  EXPECT_EQ(r.error().detail, 0);
  EXPECT_EQ(desktop.calls, Concat(Concat(kMinimiseCalls, c.box_calls), kRestoreCalls));
  EXPECT_TRUE(logs.Texts(Level::Warning).empty()) << "a box that fails is reported, not logged";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxFailure,
    ::testing::Values(FailedBoxCase{"NativeBox", {"OK"}, "MessageBoxW failed", "MessageBoxW failed", {"box 0 T/M"}},
                      FailedBoxCase{"SdlBoxOnDummy", {"Yes", "No"}, std::nullopt, "No message system available", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxWindows, NoUsableVideoDriverLogsOnceAndTouchesNoWindow) {
  // No DISPLAY (the test main removed it) and no video driver named: SDL has none to start.
  SDL3UIDriver driver;
  RecordingDesktop desktop(kDesktop);
  LogCapture logs;
  test::seam::Recorder sdl;
  const Labels two = {"Yes", "No"};
  Result<int32_t> r = driver.ShowMessageBox(MessageBoxKind::Warning, "T", "M", two);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r.error().message, "No available video device");
  EXPECT_EQ(r.error().detail, 0);
  const std::vector<LogCapture::Line> lines = logs.LinesNotFromWayland();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, Level::Warning);
  EXPECT_EQ(lines[0].text, "no usable message box driver, No available video device");
  EXPECT_TRUE(desktop.calls.empty());
  EXPECT_EQ(sdl.Count("SDL_ShowMessageBox"), 0u);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "the scope stops nothing it did not start";
}

TEST(MessageBoxKinds, EachKindHasItsIconOnBothPlatforms) {
  struct Row {
    int kind;
    SDL_MessageBoxFlags sdl_flag;
    uint32_t native_style;
  };
  const Row rows[] = {
      {0, 0x40, 0x50040}, {1, 0x20, 0x50030}, {2, 0x10, 0x50010}, {7, 0x40, 0x50040}, {255, 0x40, 0x50040}};
  for (const Row& row : rows) {
    const MessageBoxKindRow& got = KindRow(static_cast<MessageBoxKind>(row.kind));
    EXPECT_EQ(got.sdl_flag, row.sdl_flag) << "kind " << row.kind;
    EXPECT_EQ(got.native_style, row.native_style) << "kind " << row.kind;
  }
}

// ---------------------------------------------------------------------------------------------
// SDL's own X11 box on a real X server, answered with real keys and a real close.

// What the box received from the driver, copied inside the call.
struct SeenBox {
  std::string via;  // "SDL_ShowMessageBox" or "SDL_ShowSimpleMessageBox"
  uint32_t flags = 0;
  bool has_window = false, has_colors = false;
  std::vector<std::pair<std::string, uint32_t>> buttons;  // text, flags
  std::vector<int> ids;
};

class BoxSpy {
 public:
  BoxSpy()
      : full_(test::seam::Override<decltype(SDL_ShowMessageBox)>(
            "SDL_ShowMessageBox",
            [this](const SDL_MessageBoxData* data, int* id) {
              SeenBox seen{"SDL_ShowMessageBox",         data->flags, data->window != nullptr,
                           data->colorScheme != nullptr, {},          {}};
              for (int i = 0; i < data->numbuttons; ++i) {
                seen.buttons.emplace_back(data->buttons[i].text, data->buttons[i].flags);
                seen.ids.push_back(data->buttons[i].buttonID);
              }
              Keep(seen);
              return __real_SDL_ShowMessageBox(data, id);
            })),
        simple_(test::seam::Override<decltype(SDL_ShowSimpleMessageBox)>(
            "SDL_ShowSimpleMessageBox",
            [this](SDL_MessageBoxFlags flags, const char* title, const char* message, SDL_Window* window) {
              Keep(SeenBox{"SDL_ShowSimpleMessageBox", flags, window != nullptr, false, {}, {}});
              return __real_SDL_ShowSimpleMessageBox(flags, title, message, window);
            })) {}

  std::vector<SeenBox> Seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  void Keep(const SeenBox& box) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(box);
  }
  std::mutex lock_;
  std::vector<SeenBox> seen_;
  test::seam::OverrideGuard full_, simple_;
};

// Close: the WM_DELETE_WINDOW message itself; WindowManagerClose: openbox's Alt+F4, which sends it.
enum class Answer { Return, Escape, Close, WindowManagerClose };

struct X11BoxCase {
  const char* name;
  int kind;
  Labels buttons;
  Answer answer;
  int32_t expected;
  std::string via;
  uint32_t sdl_flags;
  std::vector<std::pair<std::string, uint32_t>> sdl_buttons;  // as SDL got them
};
// Test names carry the case name; the whole record would be printed as bytes.
void PrintTo(const X11BoxCase& c, std::ostream* os) { *os << c.name; }

// Finds the box by its title on the server and answers it as a user would: real keys to the
// focused box, a close from outside. A key that arrives before the box listens is lost, so the
// answer is repeated until the box has gone. Waits outside the fork fence: SDL 3.2 forks the box.
void AnswerBox(const std::string& display, const std::string& title, Answer answer) {
  auto box =
      test::WaitForDialogWindow(display, [&](const test::WindowInfo& w) { return w.name == title && w.viewable; });
  ASSERT_TRUE(box.has_value()) << "no box titled " << title << " appeared";
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (test::WindowGeometry(display, box->xid).viewable && std::chrono::steady_clock::now() < deadline) {
    test::ForkFence::Sleep(200ms);
    switch (answer) {
      case Answer::Return: test::PressOnWindow(display, box->xid, "Return"); break;
      case Answer::Escape: test::PressOnWindow(display, box->xid, "Escape"); break;
      case Answer::Close: test::SendDeleteWindow(display, box->xid); break;
      case Answer::WindowManagerClose: test::PressOnWindow(display, box->xid, "alt+F4"); break;
    }
    test::ForkFence::Sleep(300ms);
  }
}

// Which box SDL shows on x11 is SDL's choice: 3.2 draws its own; 3.4 runs zenity when it can
// and draws its own only when zenity cannot start. The answers mean the same with either.
enum class Backend { SdlsOwn, AsSdlChooses };

void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::SdlsOwn ? "SdlsOwn" : "AsSdlChooses"); }

using X11BoxParam = std::tuple<X11BoxCase, Backend>;

class X11MessageBox : public ::testing::TestWithParam<X11BoxParam> {};

TEST_P(X11MessageBox, AnswersWithTheChosenButton) {
  const X11BoxCase& c = std::get<0>(GetParam());
  const Backend backend = std::get<1>(GetParam());
  auto server = test::StartDialogServer();
  ASSERT_TRUE(server);
  // SdlsOwn: a zenity first on PATH that cannot start; AsSdlChooses: the system's zenity.
  std::optional<test::FakeZenity> unusable_zenity;
  if (backend == Backend::SdlsOwn) unusable_zenity.emplace().MakeUnusable();
  test::ScopedEnv env(
      test::EnvChanges{{"DISPLAY", server->display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}});
  SDL3UIDriver driver;
  BoxSpy spy;
  const std::string title = std::string("Box ") + c.name;
  auto r = test::CallWithDeadline<Result<int32_t>>(
      [&] { return driver.ShowMessageBox(static_cast<MessageBoxKind>(c.kind), title, "Message text", c.buttons); },
      AnsweredBy([&] { AnswerBox(server->display(), title, c.answer); }, *server));
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value()) << r->error().message;
  EXPECT_EQ(**r, c.expected);
  if (unusable_zenity) {
    EXPECT_TRUE(unusable_zenity->Calls().empty()) << "zenity was asked for the box";
  }

  const std::vector<SeenBox> seen = spy.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].via, c.via);
  EXPECT_EQ(seen[0].flags, c.sdl_flags) << "the kind's icon and nothing else";
  EXPECT_FALSE(seen[0].has_window) << "the box has no parent";
  EXPECT_FALSE(seen[0].has_colors);
  EXPECT_EQ(seen[0].buttons, c.sdl_buttons);
  for (std::size_t i = 0; i < seen[0].ids.size(); ++i) EXPECT_EQ(seen[0].ids[i], static_cast<int>(i));
}

constexpr uint32_t kRet = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
constexpr uint32_t kEsc = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;

INSTANTIATE_TEST_SUITE_P(
    Cases, X11MessageBox,
    ::testing::Combine(
        ::testing::Values(X11BoxCase{"TwoReturn",
                                     1,
                                     {"Yes", "No"},
                                     Answer::Return,
                                     0,
                                     "SDL_ShowMessageBox",
                                     0x20,
                                     {{"Yes", kRet}, {"No", kEsc}}},
                          X11BoxCase{"TwoEscape",
                                     1,
                                     {"Yes", "No"},
                                     Answer::Escape,
                                     1,
                                     "SDL_ShowMessageBox",
                                     0x20,
                                     {{"Yes", kRet}, {"No", kEsc}}},
                          X11BoxCase{"TwoClose",
                                     2,
                                     {"Yes", "No"},
                                     Answer::WindowManagerClose,
                                     1,
                                     "SDL_ShowMessageBox",
                                     0x10,
                                     {{"Yes", kRet}, {"No", kEsc}}},
                          X11BoxCase{"ThreeKind7",
                                     7,
                                     {"Ja", "Vielleicht", "Nein"},
                                     Answer::Escape,
                                     2,
                                     "SDL_ShowMessageBox",
                                     0x40,
                                     {{"Ja", kRet}, {"Vielleicht", 0}, {"Nein", kEsc}}},
                          X11BoxCase{"ThreeReturn",
                                     0,
                                     {"A", "B", "C"},
                                     Answer::Return,
                                     0,
                                     "SDL_ShowMessageBox",
                                     0x40,
                                     {{"A", kRet}, {"B", 0}, {"C", kEsc}}},
                          X11BoxCase{"NoButtonsClose", 0, {}, Answer::Close, -1, "SDL_ShowMessageBox", 0x40, {}},
                          // One button: the platform's one-button box with its own OK, whatever the label.
                          X11BoxCase{
                              "OneButton", 2, {"Understood"}, Answer::Escape, 0, "SDL_ShowSimpleMessageBox", 0x10, {}}),
        ::testing::Values(Backend::SdlsOwn, Backend::AsSdlChooses)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Backend::SdlsOwn ? "_SdlsOwnBox" : "_AsSdlChooses");
    });

// ---------------------------------------------------------------------------------------------
// Which box a host gets: the running driver's, from every thread and from the first call. SDL
// picks a box by its video driver hint, not by the driver that runs, so a fresh process (each
// test is one) whose first box comes from the UI thread is where a choice left to SDL shows.

// The class of the box's window: zenity names itself, SDL's own X11 box sets none.
std::string BoxClassAnswered(const std::string& display, const std::string& title) {
  auto box =
      test::WaitForDialogWindow(display, [&](const test::WindowInfo& w) { return w.name == title && w.viewable; });
  if (!box) {
    ADD_FAILURE() << "no box titled " << title << " appeared";
    return "?";
  }
  AnswerBox(display, title, Answer::Return);
  return box->wm_class;
}

TEST(MessageBoxChoice, IsTheRunningDriversFromTheFirstCallAndOnEveryThread) {
  auto server = test::StartDialogServer();
  ASSERT_TRUE(server);
  test::ScopedEnv env(
      test::EnvChanges{{"DISPLAY", server->display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", std::nullopt}});
  // An X session that does not say what it is (startx, a remote one): SDL's Wayland box would
  // take it for a Wayland session that is still to come.
  TestHost host;  // leaves the video driver to SDL
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  const Labels buttons = {"Yes", "No"};
  const auto show = [&](const std::string& title, bool worker) {
    std::string wm_class = "?";
    const auto answer = [&] { wm_class = BoxClassAnswered(server->display(), title); };
    std::optional<Result<int32_t>> r;
    if (worker) {
      test::BlockingCall call = test::AnsweredBy(answer, *server);
      call.while_waiting = [&] {
        test::RecordingSink sink;
        driver.PumpEvents(sink, 0);
      };
      r = test::CallWithDeadline<Result<int32_t>>(
          [&] { return driver.ShowMessageBox(MessageBoxKind::Info, title, "Which box?", buttons); }, call);
    } else {
      const test::detail::Watchdog watchdog(30s, test::AnsweredBy({}, *server).spare);
      std::thread answerer([&] {
        const test::ForkFence::Inside answering;  // SDL 3.2 forks the box on this thread meanwhile
        answer();
      });
      r = driver.ShowMessageBox(MessageBoxKind::Info, title, "Which box?", buttons);
      answerer.join();
    }
    EXPECT_TRUE(r && r->has_value() && **r == 0) << title;
    return wm_class;
  };
  // SDL 3.2's x11 driver draws its own box; 3.4's runs zenity when it can.
  const std::string x11s = SDL_VERSION_ATLEAST(3, 4, 0) ? "Zenity" : "";
  EXPECT_EQ(show("First, UI thread", false), x11s);
  EXPECT_EQ(show("Then a worker", true), x11s);
  EXPECT_EQ(show("Then the UI thread", false), x11s);
  driver.Shutdown();
}

// SDL calls host code while it stops video (a log function, an event watch). A box the host
// shows from there, on the UI thread while Shutdown stops the driver's video, is shown and
// answered; the call stands in for that callback at the SDL boundary.
TEST(MessageBoxDuringShutdown, FromAHostCallbackInsideSdlsVideoStop) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  auto box = test::seam::Override<decltype(SDL_ShowMessageBox)>("SDL_ShowMessageBox",
                                                                [](const SDL_MessageBoxData*, int* id) {
                                                                  *id = 1;
                                                                  return true;
                                                                });
  std::optional<Result<int32_t>> answer;
  bool asked = false;
  auto stop = test::seam::Override<decltype(SDL_QuitSubSystem)>("SDL_QuitSubSystem", [&](SDL_InitFlags flags) {
    if (!std::exchange(asked, true)) {  // the driver's stop; not the box's own
      const Labels buttons{"Save", "Discard"};
      answer = driver.ShowMessageBox(MessageBoxKind::Warning, "Leaving", "Unsaved changes", buttons);
    }
    __real_SDL_QuitSubSystem(flags);
  });
  {
    const test::detail::Watchdog watchdog(10s, {});
    driver.Shutdown();
  }
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value()) << answer->error().message;
  EXPECT_EQ(**answer, 1);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "every start was stopped again";
}

// ---------------------------------------------------------------------------------------------
// The zenity back end, through a stand-in.

struct ZenityBoxCase {
  const char* name;
  int kind;
  Labels buttons;
  std::string out;
  int exit_code;
  int32_t expected;
  std::vector<std::string> args;
};
// Test names carry the case name; the whole record would be printed as bytes.
void PrintTo(const ZenityBoxCase& c, std::ostream* os) { *os << c.name; }

class ZenityMessageBox : public ::testing::TestWithParam<ZenityBoxCase> {};

TEST_P(ZenityMessageBox, PassesTheBoxAndReadsTheAnswer) {
  const ZenityBoxCase& c = GetParam();
  // SDL's Wayland back end asks zenity for its boxes; on x11 it draws its own.
  test::WestonDesktopOptions options;
  std::string why;
  auto desktop = test::WestonDesktop::Start(options, &why);
  ASSERT_TRUE(desktop) << why;
  test::ScopedWaylandEnv wayland(desktop->wayland_display(), desktop->runtime_dir());
  test::FakeZenity zenity;
  zenity.Answer(c.out, c.exit_code);
  SDL3UIDriver driver;
  test::BlockingCall options_for_call;
  options_for_call.spare = {desktop->weston_pid()};
  auto r = test::CallWithDeadline<Result<int32_t>>(
      [&] {
        return driver.ShowMessageBox(static_cast<MessageBoxKind>(c.kind), "Zenity title", "Zenity text", c.buttons);
      },
      options_for_call);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value()) << r->error().message;
  EXPECT_EQ(**r, c.expected);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_DRIVER), "wayland");
  const auto calls = zenity.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], c.args);
}

std::vector<std::string> ZenityArgs(const std::string& icon, const Labels& buttons) {
  std::vector<std::string> args = {"--question", "--switch", "--no-wrap",    "--no-markup", "--icon-name",
                                   icon,         "--title",  "Zenity title", "--text",      "Zenity text"};
  for (const std::string& b : buttons) args.insert(args.end(), {"--extra-button", b});
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZenityMessageBox,
    ::testing::Values(
        ZenityBoxCase{"SecondOfTwo", 1, {"Yes", "No"}, "No\n", 0, 1, ZenityArgs("dialog-warning", {"Yes", "No"})},
        ZenityBoxCase{"MiddleOfThree",
                      2,
                      {"Retry", "Ignore", "Abort"},
                      "Ignore\n",
                      0,
                      1,
                      ZenityArgs("dialog-error", {"Retry", "Ignore", "Abort"})},
        ZenityBoxCase{"NonAsciiLabel",
                      0,
                      {"Überspringen", "Schließen"},
                      "Überspringen\n",
                      0,
                      0,
                      ZenityArgs("dialog-information", {"Überspringen", "Schließen"})},
        // Escape or a close: zenity names no button, which means the last one.
        ZenityBoxCase{"CancelKind7",
                      7,
                      {"Save", "Discard", "Cancel"},
                      "",
                      1,
                      2,
                      ZenityArgs("dialog-information", {"Save", "Discard", "Cancel"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The fork fence the answering threads keep (SDL 3.2 forks its X11 box): a fork waits while
// another thread is inside, and passes while that thread sleeps through the fence.

// The value as a child forked now sees it: what it was at the moment of the fork.
int SeenByAForkedChild(const std::atomic<int>& value) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const int seen = value.load();
    _exit(write(pipe_ends[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
  }
  close(pipe_ends[1]);
  int seen = -1;
  if (child < 0 || read(pipe_ends[0], &seen, sizeof seen) != sizeof seen) seen = -1;
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return seen;
}

TEST(ForkFence, AForkWaitsForAThreadInsideAndPassesWhileItSleeps) {
  enum Step { kStarting, kInside, kSleepingThroughTheFence, kDone };
  std::atomic<int> step{kStarting};
  std::atomic<bool> forking{false}, forked{false};
  const test::detail::Watchdog watchdog(20s, {});  // a fence that never lets the fork through
  std::thread worker([&] {
    const test::ForkFence::Inside inside;
    step = kInside;
    // Still inside (a plain sleep) well after the fork has been asked for.
    while (!forking) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    step = kSleepingThroughTheFence;
    while (!forked) test::ForkFence::Sleep(10ms);
    step = kDone;
  });
  while (step.load() == kStarting) std::this_thread::sleep_for(1ms);
  forking = true;
  const int seen = SeenByAForkedChild(step);
  forked = true;
  worker.join();
  EXPECT_EQ(seen, kSleepingThroughTheFence);
}

// A box called from inside the listener, on the UI thread: that PumpEvents waits for the
// answer, the listener gets it, and the pump goes on with the events after it.
class BoxFromTheListener final : public IUIEventSink {
 public:
  explicit BoxFromTheListener(SDL3UIDriver& driver) : driver_(driver) {}
  void OnEvent(const UIEvent&) override {}
  void OnInput(const InputEvent& e) override {
    if (e.kind != InputEventKind::KeyDown) return;
    ++keys;
    if (keys == 1) answer = driver_.ShowMessageBox(MessageBoxKind::Info, "Listener box", "From the listener", labels_);
  }
  int keys = 0;
  std::optional<Result<int32_t>> answer;

 private:
  SDL3UIDriver& driver_;
  const Labels labels_ = {"Première", "Zweite"};
};

void PushKey(SDL_Window* window) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = SDL_GetWindowID(window);
  e.key.scancode = SDL_SCANCODE_A;
  e.key.key = SDLK_A;
  e.key.down = true;
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

TEST(MessageBoxFromTheListener, HoldsThatPumpUntilAnsweredAndThePumpGoesOn) {
  auto server = test::StartDialogServer();
  ASSERT_TRUE(server);
  test::ScopedEnv env(
      test::EnvChanges{{"DISPLAY", server->display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}});
  TestHost host(TestHost::VideoDriver("x11"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  WindowDesc desc;
  desc.title = "listener box host";
  desc.width = 320;
  desc.height = 200;
  ASSERT_TRUE(driver.OpenWindow(desc).has_value());
  BoxFromTheListener listener(driver);
  PushKey(driver.State().Window());
  PushKey(driver.State().Window());

  auto pumped = test::CallWithDeadline<bool>(
      [&] { return driver.PumpEvents(listener, 0); },
      test::AnsweredBy([&] { AnswerBox(server->display(), "Listener box", Answer::Return); }, *server));
  ASSERT_TRUE(pumped.has_value()) << "the pump never came back";
  EXPECT_TRUE(*pumped);
  ASSERT_TRUE(listener.answer.has_value()) << "the listener never showed its box";
  ASSERT_TRUE(listener.answer->has_value()) << listener.answer->error().message;
  EXPECT_EQ(**listener.answer, 0);
  // The key queued behind the one that showed the box arrives too, in that pump or the next.
  for (int i = 0; i < 20 && listener.keys < 2; ++i) driver.PumpEvents(listener, 10);
  EXPECT_EQ(listener.keys, 2);
  driver.Shutdown();
}

}  // namespace
}  // namespace kiv::ui::sdl3
