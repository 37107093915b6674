// The latency benchmark's Wayland injector: a virtual pointer (wlroots' virtual-pointer protocol)
// and a virtual keyboard on the compositor's seat, each event stamped just before its request
// and flushed at once (bench/latency_inject.h). The same devices as the tests' kiv_wlinput, made
// by the same code (tests/support/wl_virtual_devices.h), kept for the whole run so that the
// seat's pointer and keyboard do not come and go between programs.
//
//   kiv_latency_wlinject WIDTH HEIGHT    the output's mode, for absolute pointer positions
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bench/latency_inject.h"
#include "tests/support/wl_virtual_devices.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr uint32_t kKeyA = 30;           // evdev KEY_A
constexpr uint32_t kButtonLeft = 0x110;  // evdev BTN_LEFT

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  kiv::test::BindVirtualDeviceGlobal(*static_cast<kiv::test::VirtualDeviceGlobals*>(data), registry, name, interface,
                                     version);
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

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
    kiv::test::VirtualKeyboardKey(keyboard_, NowMs(), kKeyA, down);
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
  kiv::test::VirtualDeviceGlobals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  wl_display_roundtrip(display);
  if (g.pointer_manager == nullptr || g.keyboard_manager == nullptr || g.seat == nullptr) {
    std::fprintf(stderr, "kiv_latency_wlinject: the compositor offers no seat, virtual pointer or virtual keyboard\n");
    return 3;
  }
  zwlr_virtual_pointer_v1* pointer = kiv::test::CreateVirtualPointer(g);
  wl_proxy* keyboard = kiv::test::CreateVirtualKeyboard(g.keyboard_manager, g.seat);
  if (keyboard == nullptr || wl_display_roundtrip(display) < 0) {
    std::fprintf(stderr, "kiv_latency_wlinject: the compositor refused the pointer or the keyboard\n");
    return 4;
  }
  VirtualDevices device(display, pointer, keyboard, static_cast<uint32_t>(std::atoi(argv[1])),
                        static_cast<uint32_t>(std::atoi(argv[2])));
  const int code = kiv::bench::ServeCommands(device);
  kiv::test::DestroyVirtualKeyboard(keyboard);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return code;
}
