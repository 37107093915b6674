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

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/sdl3/log.h"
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

namespace wayland {
namespace {

using LogFunc = void (*)(const char* format, va_list args);
using SetLogHandler = void (*)(LogFunc handler);

// The texts already written, by hash: fixed storage, since the handler can run until the
// process ends and the module's allocations are all to be back when its driver is gone.
std::mutex g_log_lock;
bool g_routed = false;
std::array<uint64_t, 64> g_seen{};
std::size_t g_seen_count = 0;

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// libwayland-client's messages, which it would write to stderr: each distinct one once, as a
// warning of the driver's log. Its "error: " prefix goes; the level says it.
void ToDriverLog(const char* format, va_list args) {
  char buffer[512];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::string text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  constexpr std::string_view kPrefix = "error: ";
  if (text.compare(0, kPrefix.size(), kPrefix) == 0) text.erase(0, kPrefix.size());
  {
    std::lock_guard guard(g_log_lock);
    const uint64_t hash = Fnv1a(text);
    const auto seen_end = g_seen.begin() + static_cast<std::ptrdiff_t>(g_seen_count);
    if (std::find(g_seen.begin(), seen_end, hash) != seen_end) return;
    if (g_seen_count < g_seen.size()) g_seen[g_seen_count++] = hash;  // past that, every text is written
  }
  Warning(messages::kWaylandClientLog, text);
}

}  // namespace

void RouteClientLog() {
  std::lock_guard guard(g_log_lock);
  if (g_routed) return;  // once per process
  g_routed = true;
  // Loaded already: by the host (its handler stays) or by an SDL started before the driver.
  if (void* loaded = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD); loaded != nullptr) {
    dlclose(loaded);
    return;
  }
  // Our own reference, never dropped: SDL unloads the library when its video stops, and the
  // handler must stay in the copy SDL loads next time.
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;  // no Wayland on this machine: nothing will complain
  auto* set = reinterpret_cast<SetLogHandler>(dlsym(library, "wl_log_set_handler_client"));  // NOLINT: symbol address
  if (set != nullptr) set(&ToDriverLog);
}

}  // namespace wayland

}  // namespace kiv::ui::sdl3
