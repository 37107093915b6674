// Linux and the BSDs, where SDL runs on its x11 or wayland driver: no top-level windows of ours
// to minimise, SDL's one-button box, and the Xlib error guard.
//
// While the driver runs on SDL's x11 driver, the guard lets BadWindow pass for the requests SDL
// makes about windows that can vanish under it: its wake-up messages, sent on a second
// connection, can reach the server after the window they address was destroyed, and
// coordinates may be asked of a window a window manager has just dropped. Xlib's default
// handler ends the process on such an error; every other error still goes to the handler that
// was there before.
//
// Needed with SDL 3.2.10, and 3.4.14 still sends its wake-ups with XSendEvent on that second
// connection and no error handler of its own (X11_SendWakeupEvent, src/video/x11/
// SDL_x11events.c). It can go once SDL ignores BadWindow for its own requests itself.
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

#include "ui/sdl3/platform.h"

namespace kiv::ui::sdl3 {
namespace {

class X11Platform final : public IPlatform {};

using Handler = int (*)(Display*, XErrorEvent*);
using SetHandler = Handler (*)(Handler);

std::mutex g_lock;
int g_installs = 0;
Handler g_previous = nullptr;
SetHandler g_set = nullptr;
// Our own reference: SDL (3.2 and 3.4) unloads libX11 when its video stops, and a host may
// still hold the handler SDL replaced. Goes with the guard.
void* g_library = nullptr;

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

IPlatform& NativePlatform() {
  static X11Platform platform;
  return platform;
}

namespace x11 {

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

}  // namespace x11

}  // namespace kiv::ui::sdl3
