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
//   key CODE 1|0     press or release a Linux key code (evdev), on the keyboard that stays
// It is "ready" on stdout once the seat has the pointer.
//
// On kwin, which has neither of wlroots' protocols, the same client drives kwin's fake-input
// protocol instead (offered with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1): its one device is a
// pointer and a keyboard at once, and absolute positions are in the desktop's logical units:
//   at X Y           the pointer to X,Y (logical units; "move" is refused there)
// It is "ready" there once the seat shows both a pointer and a keyboard: kwin gives the seat the
// fake device only once it has sent something, so a zero motion and a Shift tap come first.
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "fake-input-client-protocol.h"
#include "wl_virtual_devices.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

constexpr uint32_t kKeyShiftLeft = 42;  // evdev KEY_LEFTSHIFT

namespace {

using kiv::test::VirtualDeviceGlobals;

struct Globals {
  VirtualDeviceGlobals devices;  // wlroots' pointer and the virtual keyboard
  org_kde_kwin_fake_input* fake_input = nullptr;
  uint32_t seat_capabilities = 0;
};

void OnSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  static_cast<Globals*>(data)->seat_capabilities = capabilities;
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (kiv::test::BindVirtualDeviceGlobal(g->devices, registry, name, interface, version)) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) wl_seat_add_listener(g->devices.seat, &kSeatListener, g);
  } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    g->fake_input =
        static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// "CODE 1|0" of a button or key command.
bool ReadPress(std::istringstream& in, uint32_t& code, bool& pressed) {
  int state = -1;
  if (!(in >> code >> state) || (state != 0 && state != 1)) return false;
  pressed = state == 1;
  return true;
}

// "AXIS N" of a wheel command: axis 0 or 1, N notches, not 0.
bool ReadWheel(std::istringstream& in, uint32_t& axis, int& notches) {
  return (in >> axis >> notches) && axis <= 1 && notches != 0;
}

// One command on kwin's fake input; false with `error` set when it is malformed.
bool ApplyFake(org_kde_kwin_fake_input* fake, const std::string& line, std::string& error) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  uint32_t code = 0;
  bool pressed = false;
  if (verb == "at") {
    double x = -1, y = -1;
    if (!(in >> x >> y) || x < 0 || y < 0) {
      error = "at X Y with X, Y >= 0";
      return false;
    }
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
  } else if (verb == "motion") {
    double dx = 0, dy = 0;
    if (!(in >> dx >> dy)) {
      error = "motion DX DY";
      return false;
    }
    org_kde_kwin_fake_input_pointer_motion(fake, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  } else if (verb == "button" || verb == "key") {
    if (!ReadPress(in, code, pressed)) {
      error = verb + " CODE 1|0";
      return false;
    }
    if (verb == "button") {
      org_kde_kwin_fake_input_button(fake, code,
                                     pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      org_kde_kwin_fake_input_keyboard_key(fake, code,
                                           pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }
  } else if (verb == "wheel") {
    uint32_t axis = 9;
    int notches = 0;
    if (!ReadWheel(in, axis, notches)) {
      error = "wheel 0|1 N, N not 0";
      return false;
    }
    // kwin's fake axis has no notches, only a distance; SDL counts 10 units of it a notch.
    org_kde_kwin_fake_input_axis(fake, axis, wl_fixed_from_int(10 * notches));
  } else {
    error = "unknown command '" + verb + "' (kwin's fake input)";
    return false;
  }
  return true;
}

// One command; false with `error` set when it is malformed.
bool Apply(zwlr_virtual_pointer_v1* pointer, wl_proxy* keyboard, const std::string& line, std::string& error) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  const uint32_t t = NowMs();
  if (verb == "key") {
    uint32_t code = 0;
    bool pressed = false;
    if (!ReadPress(in, code, pressed)) {
      error = "key CODE 1|0";
      return false;
    }
    kiv::test::VirtualKeyboardKey(keyboard, t, code, pressed);
    return true;
  }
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
    bool pressed = false;
    if (!ReadPress(in, code, pressed)) {
      error = "button CODE 1|0";
      return false;
    }
    zwlr_virtual_pointer_v1_button(pointer, t, code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  } else if (verb == "wheel") {
    uint32_t axis = 9;
    int notches = 0;
    if (!ReadWheel(in, axis, notches)) {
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

// "ready", then each command applied and answered once the compositor has handled it (a round
// trip); 5 when the connection broke.
int Serve(wl_display* display, const std::function<bool(const std::string&, std::string&)>& apply) {
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::string error;
    if (!apply(line, error)) {
      std::cout << "error: " << error << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      std::cout << "error: the connection to the compositor broke" << std::endl;
      return 5;
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}

int RunFakeInput(wl_display* display, Globals& g) {
  org_kde_kwin_fake_input_authenticate(g.fake_input, "kiv tests", "input for the tests");
  org_kde_kwin_fake_input_pointer_motion(g.fake_input, wl_fixed_from_int(0), wl_fixed_from_int(0));
  org_kde_kwin_fake_input_keyboard_key(g.fake_input, kKeyShiftLeft, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(g.fake_input, kKeyShiftLeft, WL_KEYBOARD_KEY_STATE_RELEASED);
  constexpr uint32_t kBoth = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((g.seat_capabilities & kBoth) != kBoth) {
    if (wl_display_roundtrip(display) < 0 || std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "kiv_wlinput: kwin's seat never got the fake pointer and keyboard (capabilities %u)\n",
                   g.seat_capabilities);
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int code = Serve(display, [&](const std::string& line, std::string& error) {
    return ApplyFake(g.fake_input, line, error);
  });
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(g.fake_input));
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return code;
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
  const VirtualDeviceGlobals& d = g.devices;
  if (d.pointer_manager == nullptr && d.seat != nullptr && g.fake_input != nullptr) return RunFakeInput(display, g);
  if (d.pointer_manager == nullptr || d.seat == nullptr) {
    std::fprintf(stderr, "kiv_wlinput: the compositor offers no %s\n",
                 d.seat == nullptr ? "seat" : "zwlr_virtual_pointer_manager_v1");
    return 3;
  }
  zwlr_virtual_pointer_v1* pointer = kiv::test::CreateVirtualPointer(d);
  wl_proxy* keyboard =
      d.keyboard_manager != nullptr ? kiv::test::CreateVirtualKeyboard(d.keyboard_manager, d.seat) : nullptr;
  if (keyboard == nullptr) {
    std::fprintf(stderr,
                 "kiv_wlinput: no keyboard: the compositor offers no zwp_virtual_keyboard_manager_v1, or no keymap\n");
    return 3;
  }
  if (wl_display_roundtrip(display) < 0) {
    std::fprintf(stderr, "kiv_wlinput: the compositor refused the pointer or the keyboard\n");
    return 4;
  }
  const int code = Serve(display, [&](const std::string& line, std::string& error) {
    return Apply(pointer, keyboard, line, error);
  });
  if (code != 0) return code;  // the connection is gone: nothing to destroy on it
  kiv::test::DestroyVirtualKeyboard(keyboard);
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(d.pointer_manager);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
