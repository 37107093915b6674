/*
 * Describes the virtual-keyboard protocol by hand and uses it, next to the generated
 * virtual-pointer code, to give a compositor's seat a pointer and a keyboard. A client passes each
 * registry global to the bind function, which fills one VirtualDeviceGlobals; the create functions
 * need those proxies, so they come after a round trip. Keyboard requests are marshalled by opcode
 * against the tables below, so table order, signatures and argument lists must agree. Nothing here
 * waits for the compositor: the caller's flush or round trip sends what is queued.
 */
#include "wl_virtual_devices.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// The manager's one request, and the keyboard's keymap, key and destroy; the keyboard's
// requests keep their protocol opcodes: keymap 0, key 1, modifiers 2, destroy 3.
namespace {
// The first two entries type the arguments of create_virtual_keyboard, a seat and the new
// keyboard. The five nulls from index 2 on serve the other requests, whose arguments are not
// objects; modifiers, with five, is the longest.
const wl_interface* kKeyboardTypes[] = {
    &wl_seat_interface, &zwp_virtual_keyboard_v1_interface, nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message kManagerRequests[] = {{"create_virtual_keyboard", "on", kKeyboardTypes}};
// A request's place in this array is its opcode, so modifiers stays although nothing here sends
// it: without it destroy would move from 3 to 2. In the signatures u is an unsigned integer and h
// a file descriptor.
const wl_message kKeyboardRequests[] = {{"keymap", "uhu", kKeyboardTypes + 2},
                                        {"key", "uuu", kKeyboardTypes + 2},
                                        {"modifiers", "uuuuu", kKeyboardTypes + 2},
                                        {"destroy", "", kKeyboardTypes + 2}};
constexpr uint32_t kKeyboardKeymap = 0;
constexpr uint32_t kKeyboardKey = 1;
constexpr uint32_t kKeyboardDestroy = 3;
}  // namespace

// Version 1 with one request and no events; the request count must match the array's length.
extern "C" const wl_interface zwp_virtual_keyboard_manager_v1_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};
extern "C" const wl_interface zwp_virtual_keyboard_v1_interface = {"zwp_virtual_keyboard_v1", 1, 4,
                                                                   kKeyboardRequests,         0, nullptr};

namespace kiv::test {

bool BindVirtualDeviceGlobal(VirtualDeviceGlobals& g, wl_registry* registry, uint32_t name, const char* interface,
                             uint32_t version) {
  // Later seats and outputs fall through to the final else and return false, so a true for a seat
  // means it was bound just now.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && g.seat == nullptr) {
    g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && g.output == nullptr) {
    g.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    // Binding above the offered version is a protocol error, so an offer of 1 stays 1 and an offer
    // of 3 becomes 2.
    g.pointer_manager_version = version < 2 ? version : 2;
    g.pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, g.pointer_manager_version));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g.keyboard_manager =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else {
    return false;
  }
  return true;
}

zwlr_virtual_pointer_v1* CreateVirtualPointer(const VirtualDeviceGlobals& g) {
  // The request that names an output exists only from version 2 on.
  return g.pointer_manager_version >= 2 && g.output != nullptr
             ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(g.pointer_manager, g.seat, g.output)
             : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointer_manager, g.seat);
}

// Each step runs only if the one before it succeeded, and every path reaches the cleanup below,
// whose calls accept null.
wl_proxy* CreateVirtualKeyboard(wl_proxy* manager, wl_seat* seat) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  wl_proxy* keyboard = nullptr;
  const int fd = text ? memfd_create("kiv-keymap", MFD_CLOEXEC) : -1;
  // The size counts the terminating NUL, which the keymap format expects in the file.
  const size_t size = text ? std::strlen(text) + 1 : 0;
  // A short write counts as a failure, so a truncated keymap is never sent.
  if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
    // The null after the seat holds the place of the new object's id, which libwayland fills in.
    keyboard = wl_proxy_marshal_flags(manager, 0, &zwp_virtual_keyboard_v1_interface, 1, 0, seat, nullptr);
    wl_proxy_marshal_flags(keyboard, kKeyboardKeymap, nullptr, 1, 0, uint32_t{WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1}, fd,
                           static_cast<uint32_t>(size));
  }
  // libwayland duplicates the descriptor when it marshals the keymap request, so this copy can go
  // before anything is flushed.
  if (fd >= 0) close(fd);
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return keyboard;
}

void VirtualKeyboardKey(wl_proxy* keyboard, uint32_t time_ms, uint32_t code, bool pressed) {
  wl_proxy_marshal_flags(keyboard, kKeyboardKey, nullptr, 1, 0, time_ms, code,
                         uint32_t{pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED});
}

void DestroyVirtualKeyboard(wl_proxy* keyboard) {
  // The flag frees the proxy along with sending the request, so the pointer must not be used
  // afterwards.
  wl_proxy_marshal_flags(keyboard, kKeyboardDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace kiv::test
