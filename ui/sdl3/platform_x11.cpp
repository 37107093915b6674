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
//
// On SDL 3.4 also the button copy filter. SDL 3.4 selects XInput2 button events on its windows
// for all devices, so each press or release of a pointer attached to the virtual core pointer
// arrives twice: once for the physical (slave) device and once for the master, with the same
// source device, button, server time and window. SDL folds the two only when the copies
// interleave (press, press, release, release: the second press of a button already down is
// dropped). When a press and its release reach the client together, as with a quick click or
// a touchpad tap, the slave's pair comes first and then the master's, and SDL reports two
// clicks for one. The filter, an X event hook, tells the copies apart exactly: the second XI2
// event with the same source, button, kind, time and window, from the other device, after the
// first already gave SDL a mouse event, is the copy, and SDL never sees it. A copy whose first
// event SDL ignored (it takes a slave's buttons only while its window has both focuses) is
// passed on, so SDL's own handling of it is unchanged. SDL 3.2 reports pointer buttons from
// the core protocol only, once: the filter is not installed there.
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>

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

// --- the button copy filter (SDL 3.4) ---------------------------------------------------------

struct ButtonEventKey {
  int kind = 0;  // XI_ButtonPress or XI_ButtonRelease
  int device = 0;
  int source = 0;
  int button = 0;
  Time time = 0;
  Window window = 0;
  bool used = false;

  [[nodiscard]] bool IsCopyOf(const ButtonEventKey& first) const {
    return first.used && first.kind == kind && first.device != device && first.source == source &&
           first.button == button && first.time == time && first.window == window;
  }
};

using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);

// All of it is touched on the UI thread only, which installs the filter, pumps SDL's events (so
// runs the hook) and removes it; the event watch, which any thread may run, marks the event
// only on the thread that is inside an XI2 button event.
struct CopyFilter {
  std::array<ButtonEventKey, 16> given{};  // XI2 button events that gave SDL a mouse event
  std::size_t next = 0;
  ButtonEventKey current;  // the XI2 button event SDL is handling, if any
  bool current_gave_event = false;
  Display* display = nullptr;
  int opcode = -1;
  QueryExtension query = nullptr;
  void* library = nullptr;
};
CopyFilter* g_filter = nullptr;
thread_local bool t_in_button_event = false;

int InputOpcode(CopyFilter& f, Display* display) {
  if (display != f.display) {
    int event = 0, error = 0;
    f.display = display;
    f.opcode = -1;
    if (f.query == nullptr || !f.query(display, "XInputExtension", &f.opcode, &event, &error)) f.opcode = -1;
  }
  return f.opcode;
}

// The previous XI2 event has been handled by now: keep it when it gave SDL a mouse event.
void SettleCurrent(CopyFilter& f) {
  if (f.current.used && f.current_gave_event) {
    f.given[f.next] = f.current;
    f.next = (f.next + 1) % f.given.size();
  }
  f.current = ButtonEventKey{};
  f.current_gave_event = false;
}

bool SDLCALL ButtonCopyHook(void* /*userdata*/, XEvent* event) {
  CopyFilter* f = g_filter;
  if (f == nullptr) return true;
  SettleCurrent(*f);
  t_in_button_event = false;
  if (event->type != GenericEvent) return true;
  const XGenericEventCookie& cookie = event->xcookie;
  if (cookie.data == nullptr || cookie.extension != InputOpcode(*f, cookie.display)) return true;
  if (cookie.evtype != XI_ButtonPress && cookie.evtype != XI_ButtonRelease) return true;
  const auto* xi = static_cast<const XIDeviceEvent*>(cookie.data);
  const ButtonEventKey key{cookie.evtype, xi->deviceid, xi->sourceid, xi->detail, xi->time, xi->event, true};
  for (ButtonEventKey& first : f->given) {
    if (key.IsCopyOf(first)) {
      first.used = false;  // one copy per event
      return false;
    }
  }
  f->current = key;
  t_in_button_event = true;
  return true;
}

bool SDLCALL ButtonEventWatch(void* /*userdata*/, SDL_Event* event) {
  if (!t_in_button_event || g_filter == nullptr) return true;
  CopyFilter* f = g_filter;
  switch (event->type) {
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL: f->current_gave_event = true; break;
    default: break;
  }
  return true;
}

bool SdlDoublesXInput2Buttons() { return SDL_GetVersion() >= SDL_VERSIONNUM(3, 4, 0); }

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

void InstallButtonCopyFilter() {
  if (!SdlDoublesXInput2Buttons() || g_filter != nullptr) return;
  auto* f = new CopyFilter();
  f->library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (f->library != nullptr) {
    f->query = reinterpret_cast<QueryExtension>(dlsym(f->library, "XQueryExtension"));  // NOLINT: symbol address
  }
  if (f->query == nullptr) {
    if (f->library != nullptr) dlclose(f->library);
    delete f;
    return;
  }
  g_filter = f;
  SDL_SetX11EventHook(&ButtonCopyHook, nullptr);
  SDL_AddEventWatch(&ButtonEventWatch, nullptr);
}

void RemoveButtonCopyFilter() {
  if (g_filter == nullptr) return;
  SDL_SetX11EventHook(nullptr, nullptr);
  SDL_RemoveEventWatch(&ButtonEventWatch, nullptr);
  dlclose(g_filter->library);
  delete g_filter;
  g_filter = nullptr;
  t_in_button_event = false;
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
