// A host file that includes Xlib before the contract, as a host using the window's X11 handles
// does: it builds against the installed headers through ui/x11_native.h, and on an X server the
// handles it gets are the window's own (its connection's display name, its size).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ui/x11_native.h"

#include "host/module_loader.h"
#include "host/settings_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  auto module = kiv::host::LoadedModule::Load(KIVUI_SDL3_MODULE);
  if (!module) return 1;
  kiv::host::Configuration config;
  (void)config.Set("ui.sdl.video_driver=x11");
  kiv::host::SettingsRegistry registry(config);
  kiv::host::UIHost host(registry);
  auto driver = module->CreateUIDriver("sdl3");
  if (!driver || !driver.value()->Initialize(host)) return 2;
  kiv::ui::IUIDriver& d = *driver.value();
  kiv::ui::WindowDesc desc;
  desc.title = "xlib consumer";
  desc.width = 333;
  desc.height = 211;
  if (!d.OpenWindow(desc)) return 3;
  d.SetCursor(true, kiv::ui::x11::Cursor::Hand);  // the enum, through its Xlib-safe alias
  auto native = d.GetNativeWindow();
  if (!native || native.value().kind == kiv::ui::x11::kNoNativeWindow) return 4;
  Display* display = kiv::ui::x11::DisplayOf(native.value());
  const ::Window window = kiv::ui::x11::WindowOf(native.value());
  const char* wanted = std::getenv("DISPLAY");
  if (display == nullptr || window == None || wanted == nullptr) return 5;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 6;
  const kiv::ui::DrawableSize size = d.GetDrawableSize();
  std::printf("xlib consumer: display %s, window %lu, %dx%d (drawable %dx%d)\n", XDisplayString(display), window,
              attributes.width, attributes.height, size.width, size.height);
  const bool same = std::strcmp(XDisplayString(display), wanted) == 0 && attributes.width == size.width &&
                    attributes.height == size.height;
  d.Shutdown();
  return same ? 0 : 7;
}
