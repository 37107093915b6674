// The demo host as a person meets it on a Wayland desktop: sway at scale 2, typed into with
// wtype, clicked with a real pointer, looked at through grim's screenshots.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/sway.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

TEST(WaylandDemo, WindowShowsWhatTheModuleDeliversAtScale2) {
  std::string why;
  SwayOptions options;
  options.scale = 2;
  auto sway = SwayDesktop::Start(options, &why);
  ASSERT_TRUE(sway) << why;
  auto dir = TempDir::Create("kiv-demo", &why);
  ASSERT_TRUE(dir) << why;
  const std::string out = dir->path() + "/out.txt";
  ProcessOptions run;
  // SDL's own choice of video driver, as on a user's Wayland session.
  run.argv = {KIV_HOST_EXE, "run", "--frames", "20000"};
  run.set_env = sway->WaylandEnv();
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Mesa's software OpenGL, which draws here, keeps blocks to the end that are not the host's.
  run.set_env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  run.set_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  run.unset_env = {"DISPLAY", "SDL_VIDEO_DRIVER"};
  run.stdout_path = out;
  run.stderr_path = dir->path() + "/err.txt";
  auto demo = Process::Start(run, &why);
  ASSERT_TRUE(demo) << why;
  ASSERT_TRUE(WaitForFileText(out, "demo window open", 20s)) << ReadFile(out) << ReadFile(dir->path() + "/err.txt");
  const std::string printed = ReadFile(out);
  EXPECT_NE(printed.find("video driver: wayland"), std::string::npos) << printed;
  // Wayland gives no software framebuffer: the demo says so and which renderer it took.
  EXPECT_NE(printed.find("software renderer not available"), std::string::npos) << printed;
  EXPECT_NE(printed.find("renderer: "), std::string::npos) << printed;
  EXPECT_EQ(printed.find("events are printed only"), std::string::npos) << printed;

  auto window = sway->WaitForWindow(
      [&](const SwayWindow& w) { return w.pid == demo->pid() && w.name == "kivhost demo" && w.visible && w.focused; });
  ASSERT_TRUE(window) << "the demo window is mapped and focused on sway";
  std::this_thread::sleep_for(300ms);  // a few frames drawn
  auto before = sway->Capture();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->width, 1280);
  // The window's own pixels: its logical place on the output, times the scale.
  const int ox = window->rect.x * 2, oy = window->rect.y * 2;

  // The click before the keys: each wtype plugs in a keyboard, sway then sends the window its
  // keyboard focus again, and SDL drops a click that comes within 10 ms of a focus gain (the
  // click that focused the window; SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH).
  // The pointer's half place lies between the text's two columns, which scale with the window.
  ASSERT_TRUE(sway->PointerTo(ox + 1150, oy + 600));
  ASSERT_TRUE(sway->Click(0x110));
  ASSERT_TRUE(sway->Wtype({"-P", "Shift_L", "-k", "a", "-p", "Shift_L"}));
  EXPECT_TRUE(WaitForFileText(out, "event: MouseMove 1150,600", 10s)) << ReadFile(out);
  EXPECT_TRUE(WaitForFileText(out, "event: MouseDown Left at 1150,600", 10s)) << ReadFile(out);
  EXPECT_TRUE(WaitForFileText(out, "event: KeyDown 0x41 A mods=Shift", 10s)) << ReadFile(out);
  std::this_thread::sleep_for(300ms);
  auto after = sway->Capture();
  ASSERT_TRUE(after);
  // The event lines (left column) and the crosshair at the pointer were drawn anew, in pixels.
  EXPECT_GT(DifferingPixels(*before, *after, {ox + 8, oy + 40, 420, 200}), 200) << "the event area shows the new lines";
  EXPECT_GT(DifferingPixels(*before, *after, {ox + 1138, oy + 588, 25, 25}), 20) << "a crosshair at the pointer";
  // Nothing was drawn at half the place.
  EXPECT_EQ(DifferingPixels(*before, *after, {ox + 563, oy + 288, 25, 25}), 0);
  // The text is scaled by the display scale: the status line's 8-pixel glyphs stand twice as tall.
  int top = -1, bottom = -1;
  for (int y = oy; y < oy + 60 && y < after->height; ++y) {
    for (int x = ox; x < ox + 600 && x < after->width; ++x) {
      if (after->at(x, y) == Image::Pixel{255, 220, 120}) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  ASSERT_GE(top, 0) << "no status line in the window's top 60 pixels";
  EXPECT_GE(bottom - top + 1, 12) << "the status line's glyphs are " << bottom - top + 1 << " pixels tall";
  if (const char* keep = std::getenv("KIV_DEMO_WAYLAND_SCREENSHOT")) {
    EXPECT_TRUE(sway->Screenshot(keep));
  }

  ASSERT_TRUE(sway->Wtype({"-M", "ctrl", "-k", "c", "-m", "ctrl"}));
  EXPECT_TRUE(WaitForFileText(out, "result: copied", 10s)) << ReadFile(out);
  ASSERT_TRUE(sway->Wtype({"-k", "Escape"}));
  EXPECT_EQ(demo->Wait(10s), 0) << ReadFile(out);
}

}  // namespace
}  // namespace kiv::test
