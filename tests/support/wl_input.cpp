// kiv_wlinput: a Wayland client that gives the compositor's seat a real pointer, through
// wlroots' virtual-pointer protocol, and moves, clicks and scrolls it on command; and a
// keyboard that stays, through the virtual-keyboard protocol.
//
// A headless sway has no input devices of its own, so its seat has no pointer and no client
// ever sees a pointer event. This client makes one pointer device that lives as long as it runs
// (a device per action would take the pointer away from the seat between actions, and with it
// every button held, every pointer lock and the pointer focus). The keyboard types nothing
// itself (wtype does): it keeps the seat's keyboard capability from coming and going with each
// wtype, which clients see as the keyboard, and so their focus, lost and found again, and whose
// first keys can reach a client before it has its new wl_keyboard.
//
// One command a line on stdin; after each the client waits until the compositor has handled it
// (a round trip) and answers "ok" (or "error: ...") on stdout:
//   move X Y W H     to X,Y of an area W x H laid over the output (output pixels: W x H = the
//                    output's mode, whatever its scale)
//   motion DX DY     relative motion, in the compositor's logical units
//   button CODE 1|0  press or release a Linux button code (BTN_LEFT = 272)
//   wheel AXIS N     N notches on axis 0 (vertical, positive is down) or 1 (horizontal)
// It is "ready" on stdout once the seat has the pointer.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// zwp_virtual_keyboard_unstable_v1 (a wlroots protocol no Debian package ships), described here
// as far as this client uses it: the manager's one request, and the keyboard's keymap and
// destroy. The keyboard's requests keep their protocol opcodes: keymap 0, key 1, modifiers 2,
// destroy 3.
extern "C" const wl_interface zwp_virtual_keyboard_v1_interface;
const wl_interface* kKeyboardTypes[] = {
    &wl_seat_interface, &zwp_virtual_keyboard_v1_interface, nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message kManagerRequests[] = {{"create_virtual_keyboard", "on", kKeyboardTypes}};
const wl_message kKeyboardRequests[] = {{"keymap", "uhu", kKeyboardTypes + 2},
                                        {"key", "uuu", kKeyboardTypes + 2},
                                        {"modifiers", "uuuuu", kKeyboardTypes + 2},
                                        {"destroy", "", kKeyboardTypes + 2}};
extern "C" const wl_interface zwp_virtual_keyboard_manager_v1_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};
extern "C" const wl_interface zwp_virtual_keyboard_v1_interface = {"zwp_virtual_keyboard_v1", 1, 4,
                                                                   kKeyboardRequests,         0, nullptr};
constexpr uint32_t kKeyboardKeymap = 0;
constexpr uint32_t kKeyboardDestroy = 3;

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  uint32_t manager_version = 0;
  wl_proxy* keyboard_manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && g->output == nullptr) {
    g->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->manager_version = version < 2 ? version : 2;
    g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, g->manager_version));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g->keyboard_manager =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// A keyboard with the default layout: the compositor refuses a virtual keyboard that sends
// anything before its keymap, and a keymap is what makes it a keyboard of the seat.
wl_proxy* CreateKeyboard(wl_proxy* manager, wl_seat* seat) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  wl_proxy* keyboard = nullptr;
  const int fd = text ? memfd_create("kiv-keymap", MFD_CLOEXEC) : -1;
  const size_t size = text ? std::strlen(text) + 1 : 0;
  if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
    keyboard = wl_proxy_marshal_flags(manager, 0, &zwp_virtual_keyboard_v1_interface, 1, 0, seat, nullptr);
    wl_proxy_marshal_flags(keyboard, kKeyboardKeymap, nullptr, 1, 0, uint32_t{WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1}, fd,
                           static_cast<uint32_t>(size));
  }
  if (fd >= 0) close(fd);
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return keyboard;
}

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One command; false with `error` set when it is malformed.
bool Apply(zwlr_virtual_pointer_v1* pointer, const std::string& line, std::string& error) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  const uint32_t t = NowMs();
  if (verb == "move") {
    long x = -1, y = -1, w = 0, h = 0;
    if (!(in >> x >> y >> w >> h) || x < 0 || y < 0 || w <= 0 || h <= 0 || x > w || y > h) {
      error = "move X Y W H with 0 <= X <= W, 0 <= Y <= H";
      return false;
    }
    zwlr_virtual_pointer_v1_motion_absolute(pointer, t, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                            static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  } else if (verb == "motion") {
    double dx = 0, dy = 0;
    if (!(in >> dx >> dy)) {
      error = "motion DX DY";
      return false;
    }
    zwlr_virtual_pointer_v1_motion(pointer, t, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  } else if (verb == "button") {
    uint32_t code = 0;
    int pressed = -1;
    if (!(in >> code >> pressed) || (pressed != 0 && pressed != 1)) {
      error = "button CODE 1|0";
      return false;
    }
    zwlr_virtual_pointer_v1_button(pointer, t, code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  } else if (verb == "wheel") {
    uint32_t axis = 9;
    int notches = 0;
    if (!(in >> axis >> notches) || axis > 1 || notches == 0) {
      error = "wheel 0|1 N, N not 0";
      return false;
    }
    // 15 units a notch: what libinput reports for a wheel click.
    zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer, t, axis, wl_fixed_from_int(15 * notches), notches);
  } else {
    error = "unknown command '" + verb + "'";
    return false;
  }
  zwlr_virtual_pointer_v1_frame(pointer);
  return true;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kiv_wlinput: cannot connect to the Wayland display\n");
    return 2;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  wl_display_roundtrip(display);
  if (g.manager == nullptr || g.seat == nullptr) {
    std::fprintf(stderr, "kiv_wlinput: the compositor offers no %s\n",
                 g.seat == nullptr ? "seat" : "zwlr_virtual_pointer_manager_v1");
    return 3;
  }
  // Tied to the output, so that absolute positions cover that output rather than the layout.
  zwlr_virtual_pointer_v1* pointer =
      g.manager_version >= 2 && g.output != nullptr
          ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(g.manager, g.seat, g.output)
          : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
  wl_proxy* keyboard = g.keyboard_manager != nullptr ? CreateKeyboard(g.keyboard_manager, g.seat) : nullptr;
  if (keyboard == nullptr) {
    std::fprintf(stderr,
                 "kiv_wlinput: no keyboard: the compositor offers no zwp_virtual_keyboard_manager_v1, or no keymap\n");
    return 3;
  }
  if (wl_display_roundtrip(display) < 0) {
    std::fprintf(stderr, "kiv_wlinput: the compositor refused the pointer or the keyboard\n");
    return 4;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::string error;
    if (!Apply(pointer, line, error)) {
      std::cout << "error: " << error << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      std::cout << "error: the connection to the compositor broke" << std::endl;
      return 5;
    }
    std::cout << "ok" << std::endl;
  }
  wl_proxy_marshal_flags(keyboard, kKeyboardDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(g.manager);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
