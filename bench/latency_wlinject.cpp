// The latency benchmark's Wayland injector: a virtual pointer (wlroots' virtual-pointer protocol)
// and a virtual keyboard on the compositor's seat, each event stamped just before its request
// and flushed at once (bench/latency_inject.h). The same devices as the tests' kiv_wlinput
// (tests/support/wl_input.cpp), kept for the whole run so that the seat's pointer and keyboard
// do not come and go between programs.
//
//   kiv_latency_wlinject WIDTH HEIGHT    the output's mode, for absolute pointer positions
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/latency_inject.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// zwp_virtual_keyboard_unstable_v1, described as far as this client uses it (no Debian package
// ships it): the manager's one request; the keyboard's keymap, key and destroy.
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

namespace {

constexpr uint32_t kKeyboardKeymap = 0;
constexpr uint32_t kKeyboardKey = 1;
constexpr uint32_t kKeyboardDestroy = 3;
constexpr uint32_t kKeyA = 30;        // evdev KEY_A
constexpr uint32_t kButtonLeft = 0x110;  // evdev BTN_LEFT

struct Globals {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  uint32_t pointers_version = 0;
  wl_proxy* keyboards = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && g->output == nullptr) {
    g->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->pointers_version = version < 2 ? version : 2;
    g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, g->pointers_version));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g->keyboards =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// A keyboard with the default layout: the compositor takes no key before a keymap.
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

uint32_t NowMs() { return static_cast<uint32_t>(kiv::bench::MonotonicNs() / 1000000); }

class VirtualDevices final : public kiv::bench::InputDevice {
 public:
  VirtualDevices(wl_display* display, zwlr_virtual_pointer_v1* pointer, wl_proxy* keyboard, uint32_t width,
                 uint32_t height)
      : display_(display), pointer_(pointer), keyboard_(keyboard), width_(width), height_(height) {}

  // The compositor focuses the window the pointer enters (its configuration says so): x,y is
  // in that window, in output pixels.
  bool Focus(const kiv::bench::LatencyPage& /*page*/, int x, int y, std::string& why) override {
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width_ || static_cast<uint32_t>(y) >= height_) {
      why = "a place on the output is needed";
      return false;
    }
    x_ = static_cast<uint32_t>(x);
    y_ = static_cast<uint32_t>(y);
    Move(0);
    if (wl_display_get_error(display_) != 0) {
      why = "the connection to the compositor broke";
      return false;
    }
    return true;
  }
  void Key(bool down) override {
    wl_proxy_marshal_flags(keyboard_, kKeyboardKey, nullptr, 1, 0, NowMs(), kKeyA,
                           uint32_t{down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED});
    Flush();
  }
  void Button(bool down) override {
    zwlr_virtual_pointer_v1_button(pointer_, NowMs(), kButtonLeft,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    Flush();
  }
  void Move(int step) override {
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), x_ + static_cast<uint32_t>(step & 1), y_, width_,
                                            height_);
    zwlr_virtual_pointer_v1_frame(pointer_);
    Flush();
  }
  // Reads what the compositor sent, if anything, without waiting for more.
  void Idle() override {
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    wl_display_dispatch_pending(display_);
  }

 private:
  // Everything written, now. Each flush is a message of its own on the socket, which a burst's
  // thousand fill before the compositor has read them: then it waits until the socket takes more
  // (a request made while libwayland's buffer is full would end the connection).
  void Flush() {
    while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
      pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
      poll(&p, 1, 1000);
    }
  }

  wl_display* display_;
  zwlr_virtual_pointer_v1* pointer_;
  wl_proxy* keyboard_;
  uint32_t width_, height_;
  uint32_t x_ = 0, y_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiv_latency_wlinject WIDTH HEIGHT\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kiv_latency_wlinject: cannot connect to the Wayland display\n");
    return 2;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  wl_display_roundtrip(display);
  if (g.pointers == nullptr || g.keyboards == nullptr || g.seat == nullptr) {
    std::fprintf(stderr, "kiv_latency_wlinject: the compositor offers no seat, virtual pointer or virtual keyboard\n");
    return 3;
  }
  zwlr_virtual_pointer_v1* pointer =
      g.pointers_version >= 2 && g.output != nullptr
          ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(g.pointers, g.seat, g.output)
          : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
  wl_proxy* keyboard = CreateKeyboard(g.keyboards, g.seat);
  if (keyboard == nullptr || wl_display_roundtrip(display) < 0) {
    std::fprintf(stderr, "kiv_latency_wlinject: the compositor refused the pointer or the keyboard\n");
    return 4;
  }
  VirtualDevices device(display, pointer, keyboard, static_cast<uint32_t>(std::atoi(argv[1])),
                        static_cast<uint32_t>(std::atoi(argv[2])));
  const int code = kiv::bench::ServeCommands(device);
  wl_proxy_marshal_flags(keyboard, kKeyboardDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return code;
}
