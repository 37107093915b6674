// The main of every test binary: tests never see the developer's own desktop or session bus.
// A test that needs a display starts its own X server and sets DISPLAY itself.
#include <dlfcn.h>

#include <cstdlib>

#include <SDL3/SDL_hints.h>
#include <gtest/gtest.h>

namespace {

// SDL keeps its hints for the life of the process, through every start and stop of its
// subsystems, and the driver pins the video driver it ran on in one. Each test starts from
// SDL's defaults, so a binary run whole (not one process a test, as CTest runs it) gives each
// test what it would get alone.
class FreshSdlHints final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { SDL_ResetHints(); }
};

// The driver's windows are made for OpenGL on x11 and Wayland, so SDL loads Mesa for each and
// unloads it as the window goes (and Vulkan's loader its drivers). Blocks they keep for good
// then lie in unmapped code, which LeakSanitizer takes for leaks of unknown origin. Loaded once
// for the whole process, they stay mapped and their blocks reachable. (Nothing where they are
// not installed.)
constexpr const char* kGraphicsLibraries[] = {
    "libGLX_mesa.so.0", "libEGL_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
    "libvulkan.so.1",   "libvulkan_lvp.so",
};

void KeepGraphicsLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  for (const char* name : kGraphicsLibraries) dlopen(name, RTLD_NOW | RTLD_NODELETE);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEO_DRIVER");
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  KeepGraphicsLoaded();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshSdlHints);
  return RUN_ALL_TESTS();
}
