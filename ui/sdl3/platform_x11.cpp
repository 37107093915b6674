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
// Also the button route: which XInput2 copy of a pointer button event SDL acts on. SDL selects
// XInput2 button events on its windows for all devices, so each press or release of a pointer
// attached to a master arrives twice: once from the physical (slave) device, with the button
// as the device numbers it, and once from the master, with the button after the pointer's
// button map (what the core protocol reports, and what the user meant: on a left-handed map
// the physical left button is the secondary one).
// - SDL 3.2.10 takes only the slave copy and so reports the physical button, whatever the map
//   (src/video/x11/SDL_x11xinput2.c, "Discard events from Master devices").
// - SDL 3.4.14 takes both: the slave's only while its window has the mouse and keyboard focus,
//   mapped through the map by SDL itself, the master's always. It folds the two only when they
//   interleave (a press of a button already down is dropped); when a press and its release
//   reach the client together the slave's pair comes first, and one click is reported twice.
// The route adjusts the events as Xlib reads them, before SDL or any X11 event hook of the
// host's sees them, and needs no hook of SDL's (SDL keeps one, with no way to read it back, so
// taking it would lose the host's): Xlib's converter of XInputExtension events is wrapped on
// SDL's connection. The copy SDL acts on is the slave's, with its button put through the
// pointer's button map here, the way the server maps the master's copy: the master's copies
// are not always delivered. While a window manager's click-to-focus grab (openbox holds a
// synchronous one on each client window) keeps a press until the next click has begun, the X
// server (Xvfb 21.1) gives the master's copies of that click's release and of the next press
// to no client at all, while the slave's copies all arrive: openbox on a busy machine lost
// whole clicks that way. On SDL 3.2 the slave's copy is the one SDL takes anyway, so only its
// button changes. On SDL 3.4 the slave's copy is given the master's device id (SDL then takes
// it with or without the focus and does not map it a second time) and the master's copy is
// marked as emulated (SDL passes over such events), so a click is one press and one release.
// Wheel notches (buttons 4 to 7) stay on 3.4: SDL takes only the slave's. A button the map
// disables is passed over, as the server drops its master copy. Only slaves attached to a
// master are touched (a floating one sends no master copy), and no pen (SDL takes a pen's
// slave events only). Can go once SDL takes one copy with the mapped button itself.
//
// The map is read on a connection of the route's own: no request may be made on SDL's from
// inside Xlib's reading of it. Every client gets MappingNotify; once one is waiting there, the
// map is read again before the next button is mapped.
//
// The route also names a master's raw motion after the slave it came from, so that SDL reads its
// values by that slave's own axes (RouteRawMotion: mouse look on mutter's XWayland, SDL 3.2.10
// and 3.4.14). Can go once SDL reads the axes of each raw motion's source device itself.
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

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

// --- the button route -------------------------------------------------------------------------

using WireToCookie = Bool (*)(Display*, XGenericEventCookie*, xEvent*);
using SetWireToCookie = WireToCookie (*)(Display*, int, WireToCookie);
using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);
using InternAtom = Atom (*)(Display*, const char*, Bool);
using QueryDevice = XIDeviceInfo* (*)(Display*, int, int*);
using FreeDeviceInfo = void (*)(XIDeviceInfo*);
using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
using Flush = int (*)(Display*);
using OpenDisplay = Display* (*)(const char*);
using CloseDisplay = int (*)(Display*);
using DisplayName = char* (*)(Display*);
using Pending = int (*)(Display*);
using NextEvent = int (*)(Display*, XEvent*);
using GetPointerMapping = int (*)(Display*, unsigned char*, int);

// A reference on a library SDL loaded, held while the route uses it (SDL unloads its libraries
// when its video stops).
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {}
  ~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  template <typename F>
  F Find(const char* symbol) const {
    return handle_ != nullptr ? reinterpret_cast<F>(dlsym(handle_, symbol)) : nullptr;  // NOLINT: symbol address
  }

 private:
  void* handle_;
};

struct SlavePointer {
  int id = 0;
  int master = 0;
  bool pen = false;  // measures pressure: SDL takes its slave events only
};

constexpr std::size_t kMaxSlavePointers = 64;
constexpr std::size_t kMaxButtons = 256;  // the core protocol's button numbers are one byte

// The route's own connection, for the pointer's button map.
struct MapConnection {
  Display* display = nullptr;
  CloseDisplay close = nullptr;
  Pending pending = nullptr;
  NextEvent next = nullptr;
  GetPointerMapping get = nullptr;
};

// What the route knows, all of it fixed storage: the wrapped converter can be called for as long
// as SDL's connection lives, also after the route came off when someone wrapped it in turn.
struct RouteState {
  std::atomic<WireToCookie> previous{nullptr};  // the converter wrapped; set while ours may be called
  std::atomic<bool> active{false};
  std::atomic<bool> sdl_takes_both{false};  // SDL 3.4 and later
  std::mutex lock;                          // the tables, read by the converter inside Xlib
  std::array<SlavePointer, kMaxSlavePointers> slaves{};
  std::size_t slave_count = 0;
  MapConnection map_connection;
  std::array<unsigned char, kMaxButtons> map{};  // button n is map[n - 1]
  int map_size = 0;                              // 0: none read, buttons as the device numbers them
};
RouteState g_route;

// Installs, removes and refreshes happen on the thread that started the driver.
struct RouteOwner {
  std::mutex lock;
  int holders = 0;
  std::thread::id thread;
  std::optional<LoadedLibrary> x11;
  std::optional<LoadedLibrary> xi;
  Display* display = nullptr;  // SDL's connection, known once SDL has a window
  int opcode = -1;
};
RouteOwner g_owner;

bool FindSlave(int id, SlavePointer& found) {
  std::lock_guard guard(g_route.lock);
  const auto end = g_route.slaves.begin() + static_cast<std::ptrdiff_t>(g_route.slave_count);
  const auto it = std::find_if(g_route.slaves.begin(), end, [&](const SlavePointer& s) { return s.id == id; });
  if (it == end) return false;
  found = *it;
  return true;
}

// X's buttons 4 to 7 are wheel notches. SDL 3.4 takes those from the slave's copy only.
constexpr bool IsWheelButton(int button) { return button >= 4 && button <= 7; }

// Reads the map again when a MappingNotify waits on the route's own connection (it gets no
// other events); called with the tables' lock held.
void FollowMapChanges() {
  MapConnection& c = g_route.map_connection;
  if (c.display == nullptr) return;
  bool changed = g_route.map_size == 0;
  while (c.pending(c.display) > 0) {
    XEvent event;
    c.next(c.display, &event);
    changed = changed || (event.type == MappingNotify && event.xmapping.request == MappingPointer);
  }
  if (changed) g_route.map_size = c.get(c.display, g_route.map.data(), static_cast<int>(g_route.map.size()));
}

// The button the server gives the master's copy of the device's `button`: 0 when the map
// disables it.
int MappedButton(int button) {
  std::lock_guard guard(g_route.lock);
  FollowMapChanges();
  if (button < 1 || button > g_route.map_size) return button;
  return g_route.map[static_cast<std::size_t>(button - 1)];
}

void RouteButtonEvent(XIDeviceEvent& xi) {
  SlavePointer slave;
  // A floating device, one not known yet, or a pen: as SDL has it.
  if (!FindSlave(xi.sourceid, slave) || slave.pen) return;
  const bool takes_both = g_route.sdl_takes_both.load();
  if (xi.deviceid != xi.sourceid) {  // the master's copy: SDL 3.2 passes over it itself
    if (takes_both && !IsWheelButton(xi.detail)) xi.flags |= XIPointerEmulated;
    return;
  }
  const int button = MappedButton(xi.detail);
  if (takes_both && IsWheelButton(button)) return;
  if (button == 0) {  // disabled by the map: passed over, as the server drops the master's copy
    if (takes_both) {
      xi.flags |= XIPointerEmulated;
    } else {
      xi.deviceid = slave.master;
    }
    return;
  }
  xi.detail = button;
  if (takes_both) xi.deviceid = slave.master;
}

// A master's raw motion is named after its slave. SDL reads a raw motion's axes as the device
// it names has them, learnt once: for a master, from whichever slave drove it then. Xwayland has
// two slaves, an absolute pointer (the compositor's pointer position) and a relative one (its
// motions); once an absolute motion came first (mutter with a tablet, a touch screen or a remote
// desktop), SDL took each relative motion for a position and reported the difference of two
// motions. Each slave's own axes say what its values are.
void RouteRawMotion(XIRawEvent& raw) {
  SlavePointer slave;
  if (raw.deviceid != raw.sourceid && FindSlave(raw.sourceid, slave)) raw.deviceid = raw.sourceid;
}

Bool RouteConverter(Display* display, XGenericEventCookie* cookie, xEvent* wire) {
  const WireToCookie previous = g_route.previous.load();
  if (previous == nullptr || !previous(display, cookie, wire)) return False;
  if (!g_route.active.load() || cookie->data == nullptr) return True;
  if (cookie->evtype == XI_ButtonPress || cookie->evtype == XI_ButtonRelease) {
    RouteButtonEvent(*static_cast<XIDeviceEvent*>(cookie->data));
  } else if (cookie->evtype == XI_RawMotion) {
    RouteRawMotion(*static_cast<XIRawEvent*>(cookie->data));
  }
  return True;
}

bool MeasuresPressure(const XIDeviceInfo& device, Atom pressure) {
  if (pressure == None) return false;
  for (int i = 0; i < device.num_classes; ++i) {
    const XIAnyClassInfo* c = device.classes[i];
    if (c->type == XIValuatorClass && reinterpret_cast<const XIValuatorClassInfo*>(c)->label == pressure) return true;
  }
  return false;
}

// The slave pointers and their masters, read on the owner's thread; the table's lock is taken
// only to store them, never around a call into Xlib (the converter takes it inside Xlib's).
void RefreshSlaves() {
  if (g_owner.display == nullptr) return;
  const auto query = g_owner.xi->Find<QueryDevice>("XIQueryDevice");
  const auto free_info = g_owner.xi->Find<FreeDeviceInfo>("XIFreeDeviceInfo");
  const auto intern = g_owner.x11->Find<InternAtom>("XInternAtom");
  if (query == nullptr || free_info == nullptr || intern == nullptr) return;
  int count = 0;
  XIDeviceInfo* devices = query(g_owner.display, XIAllDevices, &count);
  if (devices == nullptr) return;
  const Atom pressure = intern(g_owner.display, "Abs Pressure", True);
  std::array<SlavePointer, kMaxSlavePointers> slaves{};
  std::size_t n = 0;
  for (int i = 0; i < count && n < slaves.size(); ++i) {
    const XIDeviceInfo& d = devices[i];
    if (d.use == XISlavePointer) slaves[n++] = {d.deviceid, d.attachment, MeasuresPressure(d, pressure)};
  }
  free_info(devices);
  std::lock_guard guard(g_route.lock);
  g_route.slaves = slaves;
  g_route.slave_count = n;
}

// SDL adds and removes its mice as XInputExtension's device hierarchy changes (a pointer
// plugged in, floated, attached): the table follows.
bool SDLCALL DevicesWatch(void* /*userdata*/, SDL_Event* event) {
  if (event->type != SDL_EVENT_MOUSE_ADDED && event->type != SDL_EVENT_MOUSE_REMOVED) return true;
  // SDL may hold its watch list's lock here, which Install takes under ours: never wait.
  std::unique_lock guard(g_owner.lock, std::try_to_lock);
  if (guard && g_owner.holders > 0 && std::this_thread::get_id() == g_owner.thread) RefreshSlaves();
  return true;
}

// Without it the buttons stay as the device numbers them.
void OpenMapConnection(Display* sdl_display) {
  const auto name = g_owner.x11->Find<DisplayName>("XDisplayString");
  const auto open = g_owner.x11->Find<OpenDisplay>("XOpenDisplay");
  MapConnection c{nullptr, g_owner.x11->Find<CloseDisplay>("XCloseDisplay"), g_owner.x11->Find<Pending>("XPending"),
                  g_owner.x11->Find<NextEvent>("XNextEvent"), g_owner.x11->Find<GetPointerMapping>("XGetPointerMapping")};
  if (name == nullptr || open == nullptr || c.close == nullptr || c.pending == nullptr || c.next == nullptr ||
      c.get == nullptr) {
    return;
  }
  c.display = open(name(sdl_display));
  if (c.display == nullptr) return;
  std::lock_guard guard(g_route.lock);
  g_route.map_connection = c;
  g_route.map_size = 0;
  FollowMapChanges();
}

void CloseMapConnection() {
  MapConnection c;
  {
    std::lock_guard guard(g_route.lock);
    c = std::exchange(g_route.map_connection, MapConnection{});
    g_route.map_size = 0;
  }
  if (c.display != nullptr) c.close(c.display);
}

// Wraps the converter on SDL's connection; called with the owner's lock held.
void AttachTo(Display* display) {
  if (display == nullptr || g_owner.display != nullptr) return;
  const auto set = g_owner.x11->Find<SetWireToCookie>("XESetWireToEventCookie");
  const auto query = g_owner.x11->Find<QueryExtension>("XQueryExtension");
  if (set == nullptr || query == nullptr || g_owner.xi->Find<QueryDevice>("XIQueryDevice") == nullptr) return;
  int opcode = 0, event = 0, error = 0;
  if (!query(display, "XInputExtension", &opcode, &event, &error)) return;
  if (g_route.previous.load() != nullptr) return;  // still wrapped by an earlier route: leave it
  const WireToCookie previous = set(display, opcode, &RouteConverter);
  if (previous == nullptr) {  // XInputExtension never set up on this connection: no XInput2 events
    set(display, opcode, nullptr);
    return;
  }
  g_route.previous.store(previous);
  g_owner.display = display;
  g_owner.opcode = opcode;
  RefreshSlaves();
  OpenMapConnection(display);
  g_route.active.store(true);
}

void Detach() {
  g_route.active.store(false);
  if (g_owner.display == nullptr) return;
  const auto set = g_owner.x11->Find<SetWireToCookie>("XESetWireToEventCookie");
  const WireToCookie current = set(g_owner.display, g_owner.opcode, g_route.previous.load());
  if (current == &RouteConverter) {
    g_route.previous.store(nullptr);
  } else {
    // Wrapped in turn by someone else: theirs stays in force, and ours stays in their chain,
    // passing every event on unchanged.
    set(g_owner.display, g_owner.opcode, current);
  }
  g_owner.display = nullptr;
  g_owner.opcode = -1;
  CloseMapConnection();
  std::lock_guard guard(g_route.lock);
  g_route.slave_count = 0;
}

Display* DisplayOf(SDL_Window* window) {
  return static_cast<Display*>(
      SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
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

void InstallButtonCopyFilter() {
  std::lock_guard guard(g_owner.lock);
  if (g_owner.holders++ > 0) return;
  g_owner.thread = std::this_thread::get_id();
  g_owner.x11.emplace("libX11.so.6");
  g_owner.xi.emplace("libXi.so.6");
  g_route.sdl_takes_both.store(SDL_GetVersion() >= SDL_VERSIONNUM(3, 4, 0));
  SDL_AddEventWatch(&DevicesWatch, nullptr);
}

void AttachButtonCopyFilter(SDL_Window* window) {
  std::lock_guard guard(g_owner.lock);
  if (g_owner.holders > 0 && window != nullptr) AttachTo(DisplayOf(window));
}

void RemoveButtonCopyFilter() {
  std::lock_guard guard(g_owner.lock);
  if (g_owner.holders == 0 || --g_owner.holders > 0) return;
  SDL_RemoveEventWatch(&DevicesWatch, nullptr);
  Detach();
  g_owner.xi.reset();
  g_owner.x11.reset();
}

void SetUtf8Title(SDL_Window* window, const char* title) {
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  auto* display = static_cast<Display*>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
  const auto xid = static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (display == nullptr || xid == 0) return;  // not on x11
  const LoadedLibrary x11("libX11.so.6");
  const auto intern = x11.Find<InternAtom>("XInternAtom");
  const auto change = x11.Find<ChangeProperty>("XChangeProperty");
  const auto flush = x11.Find<Flush>("XFlush");
  if (intern == nullptr || change == nullptr || flush == nullptr) return;
  const Atom name = intern(display, "_NET_WM_NAME", False);
  const Atom utf8 = intern(display, "UTF8_STRING", False);
  const auto length = static_cast<int>(std::strlen(title));  // the driver keeps titles to a few MiB
  change(display, xid, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title), length);
  flush(display);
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

namespace {

struct wl_display;
struct wl_event_queue;
using CreateQueue = wl_event_queue* (*)(wl_display*);
using RoundtripQueue = int (*)(wl_display*, wl_event_queue*);
using DestroyQueue = void (*)(wl_event_queue*);
using Roundtrip = int (*)(wl_display*);

constexpr std::chrono::milliseconds kShowWakeupPeriod{250};

// The round trips of one SDL_ShowWindow, on a queue no one else reads, so none of SDL's events
// is dispatched here: they are only read into SDL's own queue, which ends libdecor's wait.
struct ShowWakeupThread {
  void* library = nullptr;  // our reference to the libwayland-client SDL loaded
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  RoundtripQueue roundtrip = nullptr;
  DestroyQueue destroy = nullptr;
  std::mutex lock;
  std::condition_variable stop_asked;
  bool stop = false;
  std::thread thread;

  void Run() {
    std::unique_lock hold(lock);
    while (!stop_asked.wait_for(hold, kShowWakeupPeriod, [this] { return stop; })) {
      hold.unlock();
      const bool connected = roundtrip(display, queue) >= 0;
      hold.lock();
      if (!connected) return;  // the connection is gone: SDL's wait ends with it
    }
  }
};

bool SdlShowsThroughLibdecorWait() { return SDL_GetVersion() >= SDL_VERSIONNUM(3, 4, 0); }

}  // namespace

void* StartShowWakeup(const char* video_driver) {
  if (video_driver == nullptr || std::strcmp(video_driver, "wayland") != 0) return nullptr;
  if (!SdlShowsThroughLibdecorWait()) return nullptr;
  auto* display = static_cast<wl_display*>(
      SDL_GetPointerProperty(SDL_GetGlobalProperties(), SDL_PROP_GLOBAL_VIDEO_WAYLAND_WL_DISPLAY_POINTER, nullptr));
  if (display == nullptr) return nullptr;
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  auto* create = reinterpret_cast<CreateQueue>(dlsym(library, "wl_display_create_queue"));  // NOLINT: symbol address
  auto* roundtrip = reinterpret_cast<RoundtripQueue>(dlsym(library, "wl_display_roundtrip_queue"));  // NOLINT
  auto* destroy = reinterpret_cast<DestroyQueue>(dlsym(library, "wl_event_queue_destroy"));          // NOLINT
  wl_event_queue* queue = create != nullptr && roundtrip != nullptr && destroy != nullptr ? create(display) : nullptr;
  if (queue == nullptr) {
    dlclose(library);
    return nullptr;
  }
  try {
    auto* wakeup = new ShowWakeupThread();
    wakeup->library = library;
    wakeup->display = display;
    wakeup->queue = queue;
    wakeup->roundtrip = roundtrip;
    wakeup->destroy = destroy;
    wakeup->thread = std::thread([wakeup] { wakeup->Run(); });
    return wakeup;
  } catch (...) {  // no thread or no memory: the show goes ahead as SDL has it
    destroy(queue);
    dlclose(library);
    return nullptr;
  }
}

void StopShowWakeup(void* handle) {
  auto* wakeup = static_cast<ShowWakeupThread*>(handle);
  if (wakeup == nullptr) return;
  {
    const std::lock_guard hold(wakeup->lock);
    wakeup->stop = true;
  }
  wakeup->stop_asked.notify_all();
  wakeup->thread.join();
  wakeup->destroy(wakeup->queue);
  dlclose(wakeup->library);
  delete wakeup;
}

namespace {

// wl_display_roundtrip of the libwayland-client SDL loaded, looked up at the first close on
// Wayland (SDL's display exists then, so the library is in the process). Our reference is never
// dropped, as the log route's is not: SDL unloads the library when its video stops, and the
// address must stay good for the copy SDL finds next time, which is then the same one.
Roundtrip SdlsRoundtrip() {
  static const Roundtrip roundtrip = []() -> Roundtrip {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto* found = reinterpret_cast<Roundtrip>(dlsym(library, "wl_display_roundtrip"));  // NOLINT: symbol address
    if (found == nullptr) dlclose(library);
    return found;
  }();
  return roundtrip;
}

}  // namespace

void ReadAnswersBeforeClose(const char* video_driver) {
  if (video_driver == nullptr || std::strcmp(video_driver, "wayland") != 0) return;
  auto* display = static_cast<wl_display*>(
      SDL_GetPointerProperty(SDL_GetGlobalProperties(), SDL_PROP_GLOBAL_VIDEO_WAYLAND_WL_DISPLAY_POINTER, nullptr));
  if (display == nullptr) return;
  // On the UI thread, SDL's own: SDL's window destruction makes the same round trip.
  const Roundtrip roundtrip = SdlsRoundtrip();
  if (roundtrip != nullptr) (void)roundtrip(display);  // a lost connection: SDL's close meets it as before
}

}  // namespace wayland

}  // namespace kiv::ui::sdl3
