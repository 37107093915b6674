// The demo host as a person meets it: a real window on a real X server, driven with xdotool,
// looked at through screenshots; and the desktop report as JSON.
#include <chrono>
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
