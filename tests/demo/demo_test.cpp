// The demo host as a person meets it: a real window on a real X server, driven with xdotool,
// looked at through screenshots; and the desktop report as JSON.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/display.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The host process under test. Under the leak checker, SDL's X11 back end leaves blocks that
// belong to X libraries it has already unloaded again, which no suppression can name: the
// host's own leaks are covered by the in-process driver tests.
Env HostEnv(const std::string& display) {
  Env env = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  if (!display.empty()) env.emplace_back("DISPLAY", display);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  return env;
}

TEST(Demo, WindowShowsWhatTheModuleDelivers) {
  std::string why;
  XServerOptions options;
  options.window_manager = true;
  auto x = XServer::Start(options, &why);
  ASSERT_TRUE(x) << why;
  auto dir = TempDir::Create("kiv-demo", &why);
  ASSERT_TRUE(dir) << why;
  const std::string out = dir->path() + "/out.txt";
  ProcessOptions run;
  run.argv = {KIV_HOST_EXE, "run", "--frames", "20000"};
  run.set_env = HostEnv(x->display());
  run.unset_env = {"WAYLAND_DISPLAY"};
  run.stdout_path = out;
  run.stderr_path = dir->path() + "/err.txt";
  auto demo = Process::Start(run, &why);
  ASSERT_TRUE(demo) << why;
  ASSERT_TRUE(WaitForFileText(out, "demo window open", 20s)) << ReadFile(out);
  auto window = WaitForWindow(x->display(), [](const WindowInfo& w) { return w.name == "kivhost demo"; });
  ASSERT_TRUE(window) << "the demo window is on the server";
  ASSERT_TRUE(XdoActivate(x->display(), window->xid));
  std::this_thread::sleep_for(300ms);  // a few frames drawn
  auto before = CaptureWindow(x->display(), window->xid);
  ASSERT_TRUE(before);

  const Rect& b = window->bounds;
  ASSERT_TRUE(XdoMouseMove(x->display(), b.x + 200, b.y + 300));
  ASSERT_TRUE(XdoKey(x->display(), 0, "shift+a"));
  ASSERT_TRUE(XdoClick(x->display(), 1));
  EXPECT_TRUE(WaitForFileText(out, "event: KeyDown 0x41 A mods=Shift", 10s)) << ReadFile(out);
  EXPECT_TRUE(WaitForFileText(out, "event: MouseDown Left at 200,300", 10s)) << ReadFile(out);
  EXPECT_TRUE(WaitForFileText(out, "event: MouseMove 200,300", 10s)) << ReadFile(out);
  std::this_thread::sleep_for(300ms);
  auto after = CaptureWindow(x->display(), window->xid);
  ASSERT_TRUE(after);
  // The event lines (left column) and the crosshair at the pointer were drawn anew.
  EXPECT_GT(DifferingPixels(*before, *after, {8, 40, 420, 200}), 200) << "the event area shows the new lines";
  EXPECT_GT(DifferingPixels(*before, *after, {188, 288, 25, 25}), 20) << "a crosshair at the pointer";
  if (const char* keep = std::getenv("KIV_DEMO_SCREENSHOT")) {
    EXPECT_TRUE(Screenshot(x->display(), window->xid, keep));
  }

  // A key of the list drives a capability and shows its result.
  ASSERT_TRUE(XdoKey(x->display(), 0, "ctrl+c"));
  EXPECT_TRUE(WaitForFileText(out, "result: copied", 10s)) << ReadFile(out);
  ASSERT_TRUE(XdoKey(x->display(), 0, "Escape"));
  EXPECT_EQ(demo->Wait(10s), 0) << ReadFile(out);
}

// The screen size xrandr reports ("current W x H"), or empty.
std::string ScreenMode(const std::string& display) {
  const RunResult r = kiv::test::Run({"xrandr", "--current"}, 5s, {{"DISPLAY", display}});
  const std::size_t at = r.out.find("current ");
  return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find(',', at) - at);
}

bool WaitForMode(const std::string& display, const std::string& mode) {
  for (int i = 0; i < 100; ++i) {
    if (ScreenMode(display) == mode) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A process of the test's own stopped (SIGSTOP) until Resume or the end of the scope: a window
// manager slow to answer, made certain.
class PausedProcess {
 public:
  explicit PausedProcess(pid_t pid) : pid_(pid), stopped_(kill(pid, SIGSTOP) == 0) {}
  ~PausedProcess() { Resume(); }
  PausedProcess(const PausedProcess&) = delete;
  PausedProcess& operator=(const PausedProcess&) = delete;
  bool stopped() const { return stopped_; }
  void Resume() {
    if (stopped_) kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_;
};

struct SignalCase {
  const char* name;
  int signal;
  // The window manager answers the fullscreen request only after the signal came (a busy
  // desktop): the mode is switched, but SDL has not yet read that the window is fullscreen.
  bool late_window_manager;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

constexpr SignalCase kSignalCases[] = {
    {"Sigterm", SIGTERM, false},
    {"Sigint", SIGINT, false},
    {"SigtermBeforeTheWindowManagerAnswers", SIGTERM, true},
};

// SIGTERM and SIGINT end `kivhost run` as a closed window does: the driver shuts down, and an
// exclusive fullscreen mode switched to and a captured pointer are given back before the
// process ends by the signal. Xephyr offers real modes to switch between; its openbox is the
// test's own, so that it can be made to answer late.
class DemoSignal : public ::testing::TestWithParam<SignalCase> {
 protected:
  // The demo on Xephyr in exclusive fullscreen at 800x600, with the pointer captured.
  void StartInExclusiveMode(bool late_window_manager) {
    std::string why;
    XephyrOptions options;
    options.window_manager = false;
    xephyr_ = NestedXephyr::Start(options, &why);
    ASSERT_TRUE(xephyr_) << why;
    dir_ = TempDir::Create("kiv-demo-signal", &why);
    ASSERT_TRUE(dir_) << why;
    wm_ = StartWindowManager(display(), dir_->path(), 15s, &why);
    ASSERT_TRUE(wm_) << why;
    desktop_mode_ = ScreenMode(display());
    ASSERT_EQ(desktop_mode_, "current 1024 x 768");
    out_ = dir_->path() + "/out.txt";
    err_ = dir_->path() + "/err.txt";
    ProcessOptions run;
    run.argv = {KIV_HOST_EXE, "run", "--frames", "100000", "--set", "ui.sdl.video_driver=x11"};
    run.set_env = HostEnv(display());
    run.unset_env = {"WAYLAND_DISPLAY"};
    run.stdout_path = out_;
    run.stderr_path = err_;
    demo_ = Process::Start(run, &why);
    ASSERT_TRUE(demo_) << why;
    ASSERT_TRUE(WaitForFileText(out_, "demo window open", 20s)) << ReadFile(out_);
    auto window = WaitForWindow(display(), [](const WindowInfo& w) { return w.name == "kivhost demo"; });
    ASSERT_TRUE(window);
    ASSERT_TRUE(XdoActivate(display(), window->xid));
    if (late_window_manager) {
      paused_wm_.emplace(wm_->pid());
      ASSERT_TRUE(paused_wm_->stopped());
    }
    ASSERT_TRUE(XdoKey(display(), 0, "F7"));
    ASSERT_TRUE(WaitForFileText(out_, "result: exclusive fullscreen on", 10s)) << ReadFile(out_);
    ASSERT_TRUE(WaitForMode(display(), "current 800 x 600")) << ScreenMode(display());
    ASSERT_TRUE(XdoKey(display(), 0, "F11"));
    ASSERT_TRUE(WaitForFileText(out_, "result: capture on", 10s)) << ReadFile(out_);
  }

  const std::string& display() const { return xephyr_->display(); }

  // Ended in the reverse order: the window manager goes on before anything is stopped.
  std::unique_ptr<NestedXephyr> xephyr_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Process> wm_, demo_;
  std::optional<PausedProcess> paused_wm_;
  std::string desktop_mode_, out_, err_;
};

TEST_P(DemoSignal, LeavesTheDesktopAsItWasFound) {
  const SignalCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartInExclusiveMode(c.late_window_manager));

  ASSERT_EQ(kill(demo_->pid(), c.signal), 0);
  if (paused_wm_) {
    // The window manager answers a second after the signal, or once the demo has ended.
    (void)demo_->Wait(1s);
    paused_wm_->Resume();
  }
  EXPECT_EQ(demo_->Wait(15s), 128 + c.signal) << ReadFile(out_) << ReadFile(err_);
  EXPECT_TRUE(WaitForFileText(err_, "kivhost: stopped by signal", 1s)) << ReadFile(err_);
  // The mode is given back before the process ends (SDL waits for the server to apply it).
  EXPECT_EQ(ScreenMode(display()), desktop_mode_) << "the mode the demo switched to is left behind";
  // Nobody holds the pointer: another client can grab it.
  EXPECT_TRUE(XdoMouseMove(display(), 10, 10));
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoSignal, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// The clipboard and dropped files are the desktop's: Ctrl+V and a drop show them escaped, so a
// text holding terminal controls cannot set the title or rewrite the lines above.
TEST(Demo, PastedTextIsShownEscaped) {
  std::string why;
  XServerOptions options;
  options.window_manager = true;
  auto x = XServer::Start(options, &why);
  ASSERT_TRUE(x) << why;
  auto dir = TempDir::Create("kiv-demo-paste", &why);
  ASSERT_TRUE(dir) << why;
  const std::string hostile = "x\x1B]0;owned\x07\x1B[1A\x1B[2Kpass \xC2\x9B";
  std::string clip_why;
  const std::string clip_file = dir->path() + "/clip.txt";
  { std::ofstream(clip_file, std::ios::binary) << hostile; }
  ProcessOptions clip;
  clip.argv = {"xclip", "-selection", "clipboard", "-loops", "1", "-i", clip_file};
  clip.set_env = {{"DISPLAY", x->display()}};
  auto owner = Process::Start(clip, &why);
  ASSERT_TRUE(owner) << why;
  const std::string out = dir->path() + "/out.txt";
  ProcessOptions run;
  run.argv = {KIV_HOST_EXE, "run", "--frames", "20000", "--set", "ui.sdl.video_driver=x11"};
  run.set_env = HostEnv(x->display());
  run.unset_env = {"WAYLAND_DISPLAY"};
  run.stdout_path = out;
  run.stderr_path = dir->path() + "/err.txt";
  auto demo = Process::Start(run, &why);
  ASSERT_TRUE(demo) << why;
  ASSERT_TRUE(WaitForFileText(out, "demo window open", 20s)) << ReadFile(out);
  auto window = WaitForWindow(x->display(), [](const WindowInfo& w) { return w.name == "kivhost demo"; });
  ASSERT_TRUE(window);
  ASSERT_TRUE(XdoActivate(x->display(), window->xid));
  ASSERT_TRUE(XdoKey(x->display(), 0, "ctrl+v"));
  ASSERT_TRUE(WaitForFileText(out, "result: clipboard: ", 10s)) << ReadFile(out);
  ASSERT_TRUE(XdndDropFile(x->display(), window->xid, {FileUri("/tmp/a\x1B[2Jb.txt")}));
  ASSERT_TRUE(WaitForFileText(out, "event: FileDropped ", 10s)) << ReadFile(out);
  ASSERT_TRUE(XdoKey(x->display(), 0, "Escape"));
  EXPECT_EQ(demo->Wait(10s), 0);
  const std::string printed = ReadFile(out);
  EXPECT_NE(printed.find("result: clipboard: x\\x1B]0;owned\\x07\\x1B[1A\\x1B[2Kpass \\u{009B}\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("event: FileDropped /tmp/a\\x1B[2Jb.txt\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x1B'), std::string::npos) << "no raw escape reaches the terminal";
  EXPECT_EQ(printed.find("\xC2\x9B"), std::string::npos) << "nor a raw C1 control";
}

TEST(Demo, RunsHeadlessWithoutADisplay) {
  const RunResult r = kiv::test::Run({KIV_HOST_EXE, "run", "--frames", "3"}, 20s, HostEnv(""));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("running headless"), std::string::npos) << r.out;
}

TEST(Report, JsonListsTheThreeDisplays) {
  std::string why;
  auto desktop = ThreeMonitorDesktop::Start(&why);
  ASSERT_TRUE(desktop) << why;
  const RunResult r = kiv::test::Run({KIV_HOST_EXE, "report", "--json"}, 20s, HostEnv(desktop->x_display()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // An independent JSON parser reads it back.
  const std::string script =
      "import json,sys\n"
      "d=json.loads(sys.argv[1])\n"
      "m=d['monitors']\n"
      "assert d['video_driver']=='x11', d\n"
      "assert [x['index'] for x in m]==[1,2,3], m\n"
      "assert [(x['x'],x['y'],x['width'],x['height']) for x in m]==[(0,0,1024,768),(1024,0,800,600),(1824,0,640,480)], "
      "m\n"
      "assert d['native_window']=='X11', d\n";
  const RunResult check = kiv::test::Run({"python3", "-c", script, r.out}, 10s);
  EXPECT_EQ(check.exit_code, 0) << check.err << r.out;
}

TEST(Report, TextWorksHeadless) {
  const RunResult r = kiv::test::Run({KIV_HOST_EXE, "report"}, 20s, HostEnv(""));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("video driver:   none (headless)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HasDisplay:     false"), std::string::npos) << r.out;
}

TEST(HostOptions, MistakesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"run", "--set", "ui.sdl.colour=red"}, "unknown setting 'ui.sdl.colour'"},
      {{"run", "--set", "ui.sdl.video_driver=\xFF"}, "the text is not valid UTF-8"},
      {{"run", "--set", "novalue"}, "expected group.key=value"},
      {{"run", "--bogus"}, "unknown option '--bogus'"},
      {{"launch"}, "unknown command 'launch'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KIV_HOST_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = kiv::test::Run(argv, 20s, HostEnv(""));
    EXPECT_NE(r.exit_code, 0) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const RunResult help = kiv::test::Run({KIV_HOST_EXE, "--help"}, 10s);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--set group.key=value"), std::string::npos);
}

}  // namespace
}  // namespace kiv::test
