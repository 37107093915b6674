// The smallest whole host of the kivui-sdl3 module, built against the installed package only:
// load the module, take its two interfaces, run its hooks, create and start the UI driver, open
// the window, pump with a listener, wake the pump from another thread, show a message box from a
// worker, draw a frame each pass of the loop (SDL's renderer, or OpenGL), then undo it all in reverse
// order. See docs/host-guide.md for the rules behind each step.
//
//   minimal_host [--module FILE] [--set group.key=value]... [--frames N] [--draw renderer|opengl|none]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>

#include "host/module_loader.h"
#include "host/settings_registry.h"
#include "module/interfaces.h"
#include "ui/driver.h"

namespace {

using namespace std::chrono_literals;

// Called on the UI thread, from inside PumpEvents. Records live only for the call: copy what
// is needed later. Queries of the driver are fine here; PumpEvents is not.
struct Listener final : kiv::ui::IUIEventSink {
  explicit Listener(const kiv::ui::IUIDriver& d) : driver(d) {}
  void OnEvent(const kiv::ui::UIEvent& event) override {
    ++events;
    using Kind = kiv::ui::UIEventKind;
    if (event.kind == Kind::CloseRequested) close_requested = true;
    if (event.kind == Kind::FocusChanged && !driver.HasFocus()) ++focus_lost;
    if (event.kind == Kind::Minimized || event.kind == Kind::Restored) ++minimized_or_restored;
  }
  void OnInput(const kiv::ui::InputEvent&) override { ++inputs; }
  const kiv::ui::IUIDriver& driver;
  int events = 0;
  int inputs = 0;
  int focus_lost = 0;
  int minimized_or_restored = 0;
  bool close_requested = false;
};

// Draws into the driver's window through its SDL_Window, with the SDL the module uses. A Wayland
// window is shown only once it has drawn. The module makes the window for OpenGL where SDL draws
// with it, so neither way remakes the window: the native handle stays valid.
class Frames {
 public:
  Frames(SDL_Window* window, const std::string& how) : window_(window) {
    if (how == "renderer") renderer_ = SDL_CreateRenderer(window, nullptr);  // SDL's choice
    if (how == "opengl") context_ = SDL_GL_CreateContext(window);
    if (how != "none" && renderer_ == nullptr && context_ == nullptr) error_ = SDL_GetError();
  }
  ~Frames() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (context_ != nullptr) SDL_GL_DestroyContext(context_);
  }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  std::string Name() const {
    if (renderer_ != nullptr) return std::string("renderer ") + SDL_GetRendererName(renderer_);
    if (context_ != nullptr) return "opengl";
    return error_.empty() ? "none" : "failed (" + error_ + ")";
  }
  void Draw() {
    if (renderer_ != nullptr) {
      SDL_SetRenderDrawColor(renderer_, 24, 40, 64, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
    } else if (context_ != nullptr) {
      using ClearColor = void (*)(float, float, float, float);
      using Clear = void (*)(unsigned);
      auto clear_color = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
      auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
      clear_color(0.1f, 0.15f, 0.25f, 1.0f);
      clear(0x4000);  // GL_COLOR_BUFFER_BIT
      SDL_GL_SwapWindow(window_);
    }
  }

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_GLContext context_ = nullptr;
  std::string error_;
};

int Fail(const char* step, const kiv::Error& error) {
  std::fprintf(stderr, "minimal_host: %s: %s\n", step, error.message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The module beside the executable, as in a shipped folder; else the install's, for a host
  // run where it was built (KIVUI_SDL3_MODULE, from find_package(kivui-sdl3) or pkg-config).
  std::filesystem::path file = kiv::host::DefaultModulePath();
  if (std::error_code ec; !std::filesystem::exists(file, ec)) file = KIVUI_SDL3_MODULE;
  kiv::host::Configuration config;  // "group.key" = value, as --set gives it
  int frames = 30;
  std::string draw = "renderer";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--module") {
      file = argv[i + 1];
    } else if (option == "--draw") {
      draw = argv[i + 1];
    } else if (option == "--frames") {
      frames = std::atoi(argv[i + 1]);
    } else if (auto set = config.Set(argv[i + 1]); option != "--set" || !set) {
      std::fprintf(stderr,
                   "usage: minimal_host [--module FILE] [--set group.key=value]... [--frames N]"
                   " [--draw renderer|opengl|none]\n");
      return 2;
    }
  }

  // 1. Load the file and take its two interfaces through KivCreateInterface (exact versions).
  auto library = kiv::host::SharedLibrary::Open(file);
  if (!library) return Fail("load", library.error());
  auto exports = kiv::host::ResolveExports(*library, file);
  if (!exports) return Fail("exports", exports.error());
  auto* module =
      static_cast<kiv::IModule*>(exports->create_interface(kiv::IModule::kId.name, kiv::IModule::kId.version));
  auto* drivers = static_cast<kiv::IDriverModule*>(
      exports->create_interface(kiv::IDriverModule::kId.name, kiv::IDriverModule::kId.version));
  if (module == nullptr || drivers == nullptr) return Fail("interfaces", {kiv::ErrorCode::NotFound, "missing", 0});
  std::printf("module: %s %s\n", module->Name().str().c_str(), exports->build_identity());

  // 2. The module's hooks, in this order; OnStop and OnUnload mirror them at the end.
  if (auto r = module->OnLoad(nullptr); !r) return Fail("OnLoad", r.error());
  if (auto r = module->OnStart(nullptr); !r) return Fail("OnStart", r.error());

  {
    // 3. The factory of the UI driver "sdl3". The host owns the driver; it is an IUIDriver.
    const kiv::DriverDescriptor* sdl3 = nullptr;
    for (const kiv::DriverDescriptor& d : drivers->Drivers()) {
      if (d.kind == kiv::DriverKind::UI && d.name.view() == "sdl3") sdl3 = &d;
    }
    if (sdl3 == nullptr) return Fail("factory", {kiv::ErrorCode::NotFound, "no UI driver sdl3", 0});
    std::unique_ptr<kiv::ui::IUIDriver> driver(static_cast<kiv::ui::IUIDriver*>(sdl3->factory().release()));

    // 4. Initialize on the thread that becomes the UI thread. The driver registers its settings
    // group ("ui.sdl") with our registry, which applies the configured values.
    kiv::host::SettingsRegistry registry(config);
    kiv::host::UIHost host(registry);
    if (auto r = driver->Initialize(host); !r) return Fail("Initialize", r.error());
    std::printf("driver: %s HasDisplay=%d\n", driver->Name().str().c_str(), driver->HasDisplay() ? 1 : 0);

    // 5. The window. Headless this fails with SDL's text; the host goes on without one.
    kiv::ui::WindowDesc desc;
    desc.title = "minimal host";
    desc.width = 480;
    desc.height = 320;
    if (auto r = driver->OpenWindow(desc); r) {
      const kiv::ui::DrawableSize size = driver->GetDrawableSize();
      std::printf("window: %dx%d\n", size.width, size.height);
    } else {
      std::printf("window: none (%s)\n", r.error().message.c_str());
    }
    auto native = driver->GetNativeWindow();  // fails without a window
    std::unique_ptr<Frames> drawing;
    if (native) drawing = std::make_unique<Frames>(native->sdl_window, draw);
    if (drawing) std::printf("drawing: %s\n", drawing->Name().c_str());

    // 6. A worker shows a message box once the first frames are drawn; the UI thread keeps
    // pumping meanwhile.
    std::atomic<bool> box_may_start{false};
    std::atomic<bool> box_done{false};
    std::thread worker([&] {
      while (!box_may_start) std::this_thread::sleep_for(5ms);
      const std::vector<std::string> buttons = {"OK"};
      auto r = driver->ShowMessageBox(kiv::ui::MessageBoxKind::Info, "minimal host box", "Hello from a worker thread",
                                      buttons);
      if (r) std::printf("message box: button %d\n", r.value());
      else std::printf("message box: failed (%s)\n", r.error().message.c_str());
      box_done = true;
    });

    // 7. The frame loop: one pump per frame, 16 ms at most, until a quit, a close request, or
    // the frames are done and the box has been answered.
    Listener listener(*driver);
    bool running = true;
    for (int frame = 0; running && !listener.close_requested && (frame < frames || !box_done); ++frame) {
      running = driver->PumpEvents(listener, 16);
      if (drawing) drawing->Draw();
      if (frame + 1 >= std::min(frames, 20) && !box_may_start) {
        std::printf("before the box: focus lost: %d, minimised or restored: %d\n", listener.focus_lost,
                    listener.minimized_or_restored);
        box_may_start = true;
      }
    }
    box_may_start = true;  // a quit or close before: the worker still ends
    if (native) {
      auto now = driver->GetNativeWindow();
      std::printf("native window: %s\n", now && now->window == native->window ? "kept" : "changed");
    }

    // 8. Another thread ends a waiting pump early. Headless there is nothing to wake: Wake is
    // false, and the pump waits out its time-out.
    std::atomic<bool> asked{false};
    std::atomic<bool> woke{false};
    std::thread waker([&] {
      std::this_thread::sleep_for(100ms);
      asked = true;
      woke = driver->Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    for (bool after_wake = false; running && !after_wake && std::chrono::steady_clock::now() - start < 1000ms;) {
      running = driver->PumpEvents(listener, 1000);
      after_wake = asked;  // an earlier return was some other event: wait again
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    waker.join();
    std::printf("wake: %s after %lld ms\n", woke ? "true" : "false", static_cast<long long>(waited.count()));
    worker.join();
    std::printf("events: %d, inputs: %d\n", listener.events, listener.inputs);

    // 9. Close, shut down, destroy the driver before the module's hooks end.
    drawing.reset();  // before the window it draws into
    driver->CloseWindow();
    driver->Shutdown();
  }
  module->OnStop();
  module->OnUnload();
  // 10. `library` unloads the file as it goes; the module stays mapped until the process exits.
  std::printf("done\n");
  return 0;
}
