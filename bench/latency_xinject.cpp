// The latency benchmark's x11 injector: real input through XTest on the X server in DISPLAY,
// each event stamped just before XTestFake*Event and flushed at once (bench/latency_inject.h).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>

#include "bench/latency_inject.h"

namespace {

// Returning keeps the injector running after an X error, where Xlib's default handler would end
// the process. Xlib ignores the value returned.
int OnXError(Display* display, XErrorEvent* e) {
  char text[256];
  XGetErrorText(display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "kiv_latency_xinject: X error: %s\n", text);
  return 0;
}

class XTestDevice final : public kiv::bench::InputDevice {
 public:
  explicit XTestDevice(Display* display) : display_(display), key_(XKeysymToKeycode(display, XK_a)) {}

  // Places side by side, 640 x 480 each (the programs' window size), on a screen of 1920 x 1080
  // or more: no window covers another, so no turn exposes one.
  bool Place(const kiv::bench::LatencyPage& page, int slot, std::string& why) override {
    XWindowAttributes a{};
    if (!Attributes(page, a, why)) return false;
    // Three columns, 640 apart, and rows 540 apart: slot 4 goes to 640, 540. Slots 0 to 5 fit on
    // 1920 x 1080.
    XMoveWindow(display_, static_cast<Window>(page.window.load()), slot % 3 * 640, slot / 3 * 540);
    XSync(display_, False);
    return true;
  }
  bool Focus(const kiv::bench::LatencyPage& page, int /*x*/, int /*y*/, std::string& why) override {
    XWindowAttributes a{};
    if (!Attributes(page, a, why)) return false;
    const auto window = static_cast<Window>(page.window.load());
    Window child = 0;
    // The window's centre in root coordinates, which absolute XTest motion takes. Move reuses x_
    // and y_, so Focus comes before it.
    XTranslateCoordinates(display_, window, a.root, a.width / 2, a.height / 2, &x_, &y_, &child);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(display_, -1, x_, y_, CurrentTime);
    XSync(display_, False);
    return true;
  }
  void Key(bool down) override {
    XTestFakeKeyEvent(display_, key_, down ? True : False, CurrentTime);
    // XFlush sends the request without the round trip XSync would add to each event.
    XFlush(display_);
  }
  void Button(bool down) override {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
  }
  void Move(int step) override {
    // Steps alternate between x_ and x_ + 1, so consecutive ones change the pointer's position; an
    // even step returns to where Focus put it.
    XTestFakeMotionEvent(display_, -1, x_ + (step & 1), y_, CurrentTime);
    XFlush(display_);
  }
  void Idle() override {
    // XNextEvent blocks on an empty queue, so XPending is asked before each call. The events are
    // dropped.
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
    }
  }

 private:
  // Zero is rejected before any request is made. For a window that is gone, the error passes
  // through OnXError and the call then returns 0, so `why` is set in both cases.
  bool Attributes(const kiv::bench::LatencyPage& page, XWindowAttributes& a, std::string& why) {
    const auto window = static_cast<Window>(page.window.load());
    if (window != 0 && XGetWindowAttributes(display_, window, &a) != 0) return true;
    why = "the program named no X window";
    return false;
  }

  Display* display_;
  KeyCode key_;
  int x_ = 0, y_ = 0;
};

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kiv_latency_xinject: cannot open the display\n");
    return 2;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "kiv_latency_xinject: the X server has no XTEST\n");
    return 3;
  }
  XSetErrorHandler(OnXError);
  XTestDevice device(display);
  const int code = kiv::bench::ServeCommands(device);
  // The device only borrows the connection and its destructor makes no X call, so closing comes
  // after the last command.
  XCloseDisplay(display);
  return code;
}
