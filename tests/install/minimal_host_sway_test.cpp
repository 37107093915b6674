// The minimal host (examples/minimal_host) on sway at scale 2, drawing with SDL's renderer and
// with OpenGL: its window appears only once it has drawn, keeps its native handle, and brings no
// focus lost, minimise or restore until the host's own box comes. (The install test runs it on
// x11 and under Wine; it has no Wayland desktop.)
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sway.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

class MinimalHostOnSway : public ::testing::TestWithParam<const char*> {};

TEST_P(MinimalHostOnSway, DrawsAndAppearsWithoutWindowChurn) {
  std::string why;
  SwayOptions options;
  options.scale = 2;
  auto sway = SwayDesktop::Start(options, &why);
  ASSERT_TRUE(sway) << why;
  auto dir = TempDir::Create("kiv-minimal-sway", &why);
  ASSERT_TRUE(dir) << why;
  const std::string out = dir->path() + "/out.txt";
  ProcessOptions run;
  run.argv = {KIV_MINIMAL_HOST_EXE, "--draw", GetParam()};
  run.set_env = sway->WaylandEnv();
  run.set_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  run.unset_env = {"DISPLAY", "SDL_VIDEO_DRIVER"};
  run.stdout_path = out;
  run.stderr_path = out;
  auto host = Process::Start(run, &why);
  ASSERT_TRUE(host) << why;

  auto window = sway->WaitForWindow(
      [&](const SwayWindow& w) { return w.pid == host->pid() && w.name == "minimal host" && w.visible; });
  EXPECT_TRUE(window) << "the drawn window never appeared: " << ReadFile(out);
  // The worker's box (zenity) comes after the first frames: closed through sway.
  auto box = sway->WaitForWindow([](const SwayWindow& w) { return w.name == "minimal host box"; }, 30s);
  ASSERT_TRUE(box) << "no box: " << ReadFile(out);
  ASSERT_TRUE(sway->Command("[con_id=" + std::to_string(box->id) + "] kill"));
  const std::optional<int> code = host->Wait(30s);
  const std::string printed = ReadFile(out);
  ASSERT_TRUE(code.has_value()) << printed;
  EXPECT_EQ(*code, 0) << printed;
  for (const char* line : {"\ndriver: sdl3 HasDisplay=1\n", "\nnative window: kept\n",
                           "\nbefore the box: focus lost: 0, minimised or restored: 0\n", "\ndone\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << "no line " << line << " in:\n" << printed;
  }
  EXPECT_EQ(printed.find("drawing: failed"), std::string::npos) << printed;
  // At scale 2 the 480x320 window has twice the pixels.
  EXPECT_NE(printed.find("\nwindow: 960x640\n"), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(Draw, MinimalHostOnSway, ::testing::Values("renderer", "opengl"));

}  // namespace
}  // namespace kiv::test
