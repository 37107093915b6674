// A pointer and a keyboard for a wlroots compositor's seat, through wlroots' virtual-pointer
// protocol and the virtual-keyboard protocol: what the tests' kiv_wlinput and the latency
// benchmark's injector (bench/latency_wlinject.cpp) both set up. Plain C++ on libwayland and
// xkbcommon, so that the benchmark builds this file without the tests.
#pragma once

#include <wayland-client.h>

#include <cstdint>

struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

// zwp_virtual_keyboard_unstable_v1 (a wlroots protocol no Debian package ships), described in
// the .cpp as far as these clients use it.
extern "C" const wl_interface zwp_virtual_keyboard_manager_v1_interface;
extern "C" const wl_interface zwp_virtual_keyboard_v1_interface;

namespace kiv::test {

// The globals the two devices are made from, as the registry offers them.
struct VirtualDeviceGlobals {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
  uint32_t pointer_manager_version = 0;
  wl_proxy* keyboard_manager = nullptr;
};

// Binds the registry's global `name` into `g` when it is one of those (the first seat and the
// first output); false, binding nothing, for any other.
bool BindVirtualDeviceGlobal(VirtualDeviceGlobals& g, wl_registry* registry, uint32_t name, const char* interface,
                             uint32_t version);

// The seat's pointer, tied to the output where the manager allows it, so that absolute positions
// cover that output rather than the layout. Needs the seat and the pointer manager.
zwlr_virtual_pointer_v1* CreateVirtualPointer(const VirtualDeviceGlobals& g);

// A keyboard with the default layout: the compositor refuses a virtual keyboard that sends
// anything before its keymap, and a keymap is what makes it a keyboard of the seat. nullptr
// when no keymap could be made.
wl_proxy* CreateVirtualKeyboard(wl_proxy* manager, wl_seat* seat);

// A Linux key code (evdev) pressed or released, at `time_ms`.
void VirtualKeyboardKey(wl_proxy* keyboard, uint32_t time_ms, uint32_t code, bool pressed);

void DestroyVirtualKeyboard(wl_proxy* keyboard);

}  // namespace kiv::test
