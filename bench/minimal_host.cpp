// The smallest host of the module, for the footprint and start-up rows of the benchmarks: load
// the module file beside the program, take its driver through the three exports, start it, open
// the window the raw SDL program opens (same size, flags and software renderer), then pump and
// draw N frames exactly as that program does. Nothing of the demo (event lines, debug text,
// actions) nor of kivhost's runtime (configuration files, std::filesystem paths, the checker) is
// paid for here: what it costs beyond the raw program is the module and the SDK's base library.
//
//   kiv_minimal_host [frames]
// Draws its frames with bench/demo_frame.h, as bench/raw_window.cpp does.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <SDL3/SDL.h>

#include "bench/demo_frame.h"
#include "module/interfaces.h"
#include "ui/driver.h"

namespace {

// No configuration: every group keeps its defaults.
class DefaultsRegistry final : public kiv::ui::ISettingsRegistry {
 public:
  kiv::Result<void> Register(kiv::SettingOwner& /*group*/) override { return kiv::Ok(); }
  bool Unregister(kiv::SettingOwner& /*group*/) override { return true; }
};

class Host final : public kiv::ui::IUIHost {
 public:
  kiv::ui::ISettingsRegistry* GetSettingsRegistry() override { return &registry_; }

 private:
  DefaultsRegistry registry_;
};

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

// The driver the module's first UI driver descriptor makes, started; null with a message.
std::unique_ptr<kiv::ui::IUIDriver> StartDriver(kiv::IDriverModule& drivers, Host& host) {
  for (const kiv::DriverDescriptor& d : drivers.Drivers()) {
    if (d.kind != kiv::DriverKind::UI || d.factory == nullptr) continue;
    // A UI driver's one base is IDriver: the same object.
    std::unique_ptr<kiv::ui::IUIDriver> driver(static_cast<kiv::ui::IUIDriver*>(d.factory().release()));
    if (!driver) break;
    if (auto r = driver->Initialize(host); !r) {
      Fail("Initialize", r.error());
      return nullptr;
    }
    return driver;
  }
  Fail("the module made no UI driver");
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  char file[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", file, sizeof file - 32);
  if (n <= 0) return Fail("cannot find the program's own file");
  file[n] = '\0';
  std::strcpy(std::strrchr(file, '/') + 1, "libkivui-sdl3.so");
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(dlerror());
  auto create = reinterpret_cast<kiv::CreateInterfaceFn>(dlsym(library, "KivCreateInterface"));
  if (create == nullptr) return Fail("no KivCreateInterface");
  auto* module = static_cast<kiv::IModule*>(create(kiv::IModule::kId.name, kiv::IModule::kId.version));
  auto* drivers =
      static_cast<kiv::IDriverModule*>(create(kiv::IDriverModule::kId.name, kiv::IDriverModule::kId.version));
  if (module == nullptr || drivers == nullptr) return Fail("the module lacks its interfaces");
  if (auto r = module->OnLoad(nullptr); !r) return Fail("OnLoad", r.error());
  if (auto r = module->OnStart(nullptr); !r) return Fail("OnStart", r.error());
  Host host;
  int code = 1;
  if (std::unique_ptr<kiv::ui::IUIDriver> driver = StartDriver(*drivers, host)) {
    code = driver->HasDisplay() ? Frames(*driver, frames) : Fail("no display");
    driver->Shutdown();
  }
  module->OnStop();
  module->OnUnload();
  dlclose(library);
  return code;
}
