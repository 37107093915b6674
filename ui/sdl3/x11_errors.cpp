#include "ui/sdl3/x11_errors.h"

#if defined(__linux__) && __has_include(<X11/Xlib.h>)
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

namespace kiv::ui::sdl3::x11 {
namespace {

using Handler = int (*)(Display*, XErrorEvent*);
using SetHandler = Handler (*)(Handler);

std::mutex g_lock;
int g_installs = 0;
Handler g_previous = nullptr;
SetHandler g_set = nullptr;
void* g_library = nullptr;  // our own reference: SDL unloads libX11 when its video stops

int Guard(Display* display, XErrorEvent* error) {
  const bool vanished_window = error->error_code == BadWindow &&
                               (error->request_code == X_SendEvent || error->request_code == X_TranslateCoords);
  if (vanished_window) return 0;
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

// SDL loads libX11 itself; the driver takes a reference on the copy already in the process and
// holds it while its handler is installed, past the point where SDL lets the library go.
SetHandler FindSetHandler() {
  g_library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (g_library == nullptr) return nullptr;
  auto* set = reinterpret_cast<SetHandler>(dlsym(g_library, "XSetErrorHandler"));  // NOLINT: symbol address
  if (set == nullptr) {
    dlclose(g_library);
    g_library = nullptr;
  }
  return set;
}

}  // namespace

void InstallErrorGuard() {
  std::lock_guard guard(g_lock);
  if (g_installs++ > 0) return;
  g_set = FindSetHandler();
  if (g_set != nullptr) g_previous = g_set(&Guard);
}

void RemoveErrorGuard() {
  std::lock_guard guard(g_lock);
  if (g_installs == 0 || --g_installs > 0) return;
  if (g_set == nullptr) return;
  // Give the previous handler back only if ours is still the one in force.
  const Handler current = g_set(g_previous);
  if (current != &Guard) g_set(current);
  g_set = nullptr;
  g_previous = nullptr;
  dlclose(g_library);
  g_library = nullptr;
}

}  // namespace kiv::ui::sdl3::x11

#else

namespace kiv::ui::sdl3::x11 {
void InstallErrorGuard() {}
void RemoveErrorGuard() {}
}  // namespace kiv::ui::sdl3::x11

#endif
