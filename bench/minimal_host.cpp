// The smallest host of the module, for the footprint and start-up rows of the benchmarks: load
// the module file beside the program, take its driver through the three exports, start it, open
// the window the raw SDL program opens (same size, flags and software renderer), then pump and
// draw N frames exactly as that program does. Nothing of the demo (event lines, debug text,
// actions) nor of kivhost's runtime (configuration files, std::filesystem paths, the checker) is
// paid for here: what it costs beyond the raw program is the module and the SDK's base library.
//
//   kiv_minimal_host [frames]
// Draws its frames with bench/demo_frame.h, as bench/raw_window.cpp does.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "bench/demo_frame.h"
#include "bench/loaded_module.h"

namespace {

class NullSink final : public kiv::ui::IUIEventSink {
 public:
  void OnEvent(const kiv::ui::UIEvent& e) override {
    if (e.kind == kiv::ui::UIEventKind::CloseRequested) closed = true;
  }
  void OnInput(const kiv::ui::InputEvent& /*e*/) override {}
  bool closed = false;
};

int Fail(const char* what, const kiv::Error& e) {
  std::fprintf(stderr, "kiv_minimal_host: %s: %s\n", what, e.message.c_str());
  return 1;
}

int Fail(const char* what) {
  std::fprintf(stderr, "kiv_minimal_host: %s\n", what);
  return 1;
}

int Frames(kiv::ui::IUIDriver& driver, int frames) {
  kiv::ui::WindowDesc desc;
  desc.title = "minimal";
  desc.width = 900;
  desc.height = 600;
  if (auto opened = driver.OpenWindow(desc); !opened) return Fail("OpenWindow", opened.error());
  auto native = driver.GetNativeWindow();
  if (!native) return Fail("GetNativeWindow", native.error());
  {
    DemoFrames drawn(native->sdl_window);
    NullSink sink;
    for (int frame = 0; frame < frames && !sink.closed; ++frame) {
      if (!driver.PumpEvents(sink, 16)) break;
      drawn.Present(frame);
    }
  }
  driver.CloseWindow();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  char file[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", file, sizeof file - 32);
  if (n <= 0) return Fail("cannot find the program's own file");
  file[n] = '\0';
  std::strcpy(std::strrchr(file, '/') + 1, "libkivui-sdl3.so");
  kiv::bench::LoadedModule loaded("kiv_minimal_host", file);
  if (!loaded.ok()) return 1;
  return loaded.driver().HasDisplay() ? Frames(loaded.driver(), frames) : Fail("no display");
}
