// Exclusive fullscreen with real display-mode switches: Xephyr (which offers many modes) with
// openbox, on SDL's x11 driver.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/sanitizer_hooks.h"
#include "tests/support/sdl_seam.h"
#include "tests/window/window_test_support.h"

// SDL 3.2.10's x11 driver refills its per-display record when a mode switch moves the displays
// and drops the old one (X11_UpdateXRandRDisplay): that leak is SDL's, not the driver's.
const char* const kiv::test::kKnownSdlLeaks = "leak:X11_FillXRandRDisplayInfo\n";

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using log::Level;
using window_test::Desc;
using window_test::Size;
using window_test::Started;
using window_test::WaitFor;
using window_test::WaitForFlags;

// The display's offered mode of that size, as SDL lists it (highest refresh first).
std::optional<SDL_DisplayMode> OfferedMode(SDL_DisplayID display, int w, int h) {
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
  std::optional<SDL_DisplayMode> found;
  for (int i = 0; modes != nullptr && i < count && !found; ++i)
    if (modes[i]->w == w && modes[i]->h == h) found = *modes[i];
  SDL_free(modes);
  return found;
}

std::string ExclusiveLine(const SDL_DisplayMode& mode, SDL_DisplayID display) {
  return fmt::format("Exclusive fullscreen mode {}x{} @ {:.3g}Hz on display {}", mode.w, mode.h, mode.refresh_rate,
                     display);
}

struct Row {
  const char* name;
  bool through_open;  // OpenWindow with the parameters, else SetFullscreen on an open window
  bool enabled;
  int32_t width, height;
  std::optional<Size> mode;  // the exclusive mode expected, or none: borderless
  Size screen;               // what the X server's screen is then
  friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

class WindowExclusive : public ::testing::TestWithParam<Row> {};

TEST_P(WindowExclusive, ChoosesTheClosestModeOrStaysBorderless) {
  const Row& row = GetParam();
  std::string why;
  auto xephyr = test::NestedXephyr::Start({}, &why);
  ASSERT_TRUE(xephyr) << why;
  test::ScopedDisplayEnv env(xephyr->display());
  Started s("x11");
  ASSERT_TRUE(s.initialized);

  test::LogCapture logs;
  WindowDesc desc = Desc();
  if (row.through_open) {
    desc.fullscreen = row.enabled;
    desc.exclusive_fullscreen = true;
    desc.fullscreen_width = row.width;
    desc.fullscreen_height = row.height;
    test::seam::Recorder sdl;
    ASSERT_TRUE(s.driver.OpenWindow(desc).has_value());
    // The mode is chosen and fullscreen entered while the window is still hidden.
    std::vector<std::string> order;
    for (const std::string& call : sdl.Calls())
      if (call == "SDL_SetWindowFullscreenMode" || call == "SDL_SetWindowFullscreen" || call == "SDL_ShowWindow")
        order.push_back(call);
    EXPECT_EQ(order,
              (std::vector<std::string>{"SDL_SetWindowFullscreenMode", "SDL_SetWindowFullscreen", "SDL_ShowWindow"}));
  } else {
    ASSERT_TRUE(s.driver.OpenWindow(desc).has_value());
    s.driver.SetFullscreen(row.enabled, true, 0, row.width, row.height);
  }
  SDL_Window* w = s.Window();
  const SDL_DisplayID display = SDL_GetDisplayForWindow(w);

  if (row.mode) {
    const std::optional<SDL_DisplayMode> offered = OfferedMode(display, row.mode->w, row.mode->h);
    ASSERT_TRUE(offered) << "Xephyr offers " << *row.mode;
    EXPECT_EQ(logs.Texts(Level::Info), std::vector<std::string>{ExclusiveLine(*offered, display)});
    EXPECT_TRUE(logs.Texts(Level::Warning).empty());
    const SDL_DisplayMode* held = SDL_GetWindowFullscreenMode(w);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ((Size{held->w, held->h}), *row.mode);
  } else {
    EXPECT_EQ(logs.Texts(Level::Warning),
              std::vector<std::string>{fmt::format("Display {} has no mode near {}x{}, staying borderless", display,
                                                   row.width, row.height)});
    EXPECT_TRUE(logs.Texts(Level::Info).empty());
    EXPECT_EQ(SDL_GetWindowFullscreenMode(w), nullptr) << "borderless desktop fullscreen";
  }

  EXPECT_TRUE(WaitForFlags(w, SDL_WINDOW_FULLSCREEN, row.enabled));
  // The mode switch as the X server sees it.
  const std::string current = fmt::format("current {} x {}", row.screen.w, row.screen.h);
  test::RunResult r;
  EXPECT_TRUE(WaitFor([&] {
    r = test::Run({"xrandr"}, 5s, {{"DISPLAY", xephyr->display()}});
    return r.out.find(current) != std::string::npos;
  })) << r.out;
  if (row.enabled) {
    EXPECT_TRUE(WaitFor([&] { return window_test::WindowSize(w) == row.screen; })) << window_test::WindowSize(w);
  } else {
    EXPECT_EQ(window_test::WindowSize(w), (Size{320, 240})) << "windowed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Xephyr, WindowExclusive,
    ::testing::Values(Row{"OfferedSize", true, true, 800, 600, Size{800, 600}, Size{800, 600}},
                      Row{"WidthZeroTakesTheDesktopMode", false, true, 0, 600, Size{1024, 768}, Size{1024, 768}},
                      Row{"NoModeNear", false, true, 5000, 5000, std::nullopt, Size{1024, 768}},
                      Row{"DisabledStillSetsTheMode", false, false, 800, 600, Size{800, 600}, Size{1024, 768}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::ui::sdl3
