// kiv_xclient: the X client that the display helpers run as a child process, so that a server
// that hangs costs the caller a deadline and an X error never reaches the test process: a real
// XDND v5 drag source, the small Xlib queries the helpers make, screenshots, a window
// manager's late click-to-focus grab, and the start of every child the helpers spawn. Its
// commands are the table kCommands at the end.
//
// Exit codes: 0 done, 1 timed out or refused, 2 usage or no display, 3 no such window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image_encode.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_x_error = 0;

int RecordError(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

// True if no X error happened since the last call.
bool Clean(Display* d) {
  XSync(d, False);
  bool ok = g_x_error == 0;
  g_x_error = 0;
  return ok;
}

Window ParseXid(const char* s) { return static_cast<Window>(std::strtoul(s, nullptr, 0)); }

Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

// One 32-bit property value of the given type, or 0.
unsigned long CardinalProp(Display* d, Window w, Atom prop, Atom type) {
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, type, &actual, &format, &n, &after, &data) == Success && data &&
      actual == type && format == 32 && n == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

bool HasProp(Display* d, Window w, Atom prop) {
  Atom actual = None;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, w, prop, 0, 0, False, AnyPropertyType, &actual, &format, &n, &after, &data);
  if (data) XFree(data);
  return actual != None;
}

std::string Name(Display* d, Window w) {
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, A(d, "_NET_WM_NAME"), 0, 4096, False, A(d, "UTF8_STRING"), &actual, &format, &n, &after,
                         &data) == Success &&
      data && format == 8) {
    name.assign(reinterpret_cast<char*>(data), n);
  }
  if (data) XFree(data);
  if (!name.empty()) return name;
  XTextProperty text{};
  if (XGetWMName(d, w, &text) && text.value) {
    name.assign(reinterpret_cast<char*>(text.value), text.nitems);
    XFree(text.value);
  }
  return name;
}

std::string ClassName(Display* d, Window w) {
  XClassHint hint{};
  std::string out;
  if (XGetClassHint(d, w, &hint)) {
    if (hint.res_class) out = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return out;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int map_state = IsUnmapped;
  bool override_redirect = false;
};

bool GetBox(Display* d, Window w, Box* box) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || !Clean(d)) return false;
  Window child;
  if (!XTranslateCoordinates(d, w, a.root, 0, 0, &box->x, &box->y, &child) || !Clean(d)) return false;
  box->w = a.width;
  box->h = a.height;
  box->map_state = a.map_state;
  box->override_redirect = a.override_redirect;
  return true;
}

// The client window inside a window manager's frame: the first descendant with WM_STATE.
Window ClientOf(Display* d, Window w, Atom wm_state, int depth = 0) {
  if (HasProp(d, w, wm_state)) return w;
  if (depth > 4) return None;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = None;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && found == None; ++i) found = ClientOf(d, children[i], wm_state, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

// Wakes the window manager: a client message to its own check window reaches only its owner.
void Nudge(Display* d, Window wm_window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = wm_window;
  ev.xclient.message_type = A(d, "KIV_WAKE_UP");
  ev.xclient.format = 32;
  XSendEvent(d, wm_window, False, NoEventMask, &ev);
  XFlush(d);
}

// A window manager that owns the selection may still be starting up. Openbox reads events
// into a queue of its own while it starts and then sleeps on the X socket: a MapRequest that
// landed in that queue waits for the next X event, and SDL_CreateWindow waits for the map
// without a deadline. So it counts as ready only once it has managed a window of ours, woken
// up as often as needed.
bool ManagesAProbe(Display* d, Window wm_window, Clock::time_point deadline) {
  const Atom wm_state = A(d, "WM_STATE");
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XStoreName(d, probe, "kiv window manager probe");
  XMapWindow(d, probe);
  bool managed = false;
  while (!(managed = HasProp(d, probe, wm_state)) && Clock::now() < deadline) {
    Nudge(d, wm_window);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return managed;
}

int WmCheck(Display* d, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const Window root = DefaultRootWindow(d);
  const Atom check_atom = A(d, "_NET_SUPPORTING_WM_CHECK");
  const Atom selection = A(d, ("WM_S" + std::to_string(DefaultScreen(d))).c_str());
  for (;;) {
    if (XGetSelectionOwner(d, selection) != None) {
      Window check = CardinalProp(d, root, check_atom, XA_WINDOW);
      if (check && CardinalProp(d, check, check_atom, XA_WINDOW) == check && Clean(d)) {
        if (!ManagesAProbe(d, check, deadline)) {
          std::fprintf(stderr, "the window manager did not manage a window within %d ms\n", timeout_ms);
          return 1;
        }
        std::printf("%s\n", Name(d, check).c_str());
        return 0;
      }
    }
    Clean(d);
    if (Clock::now() >= deadline) {
      std::fprintf(stderr, "no window manager took over within %d ms\n", timeout_ms);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Geometry(Display* d, Window w) {
  Box b;
  if (!GetBox(d, w, &b)) {
    std::printf("unknown\n");
    return 0;
  }
  std::printf("known %d %d %d %d %d %d\n", b.x, b.y, b.w, b.h, b.map_state != IsUnmapped ? 1 : 0,
              b.map_state == IsViewable ? 1 : 0);
  return 0;
}

int Tree(Display* d) {
  const Atom wm_state = A(d, "WM_STATE");
  const Atom pid_atom = A(d, "_NET_WM_PID");
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 1;
  for (unsigned int i = 0; i < n; ++i) {
    Box frame;
    if (!GetBox(d, children[i], &frame)) continue;  // gone while we looked
    Window client = ClientOf(d, children[i], wm_state);
    if (!Clean(d)) continue;
    if (client == None) client = children[i];
    Box b;
    if (!GetBox(d, client, &b)) continue;
    std::string name = Name(d, client);
    std::string cls = ClassName(d, client);
    unsigned long pid = CardinalProp(d, client, pid_atom, XA_CARDINAL);
    if (!Clean(d)) continue;
    std::printf("%lu\t%lu\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%s\n", client, pid, b.x, b.y, b.w, b.h,
                b.map_state == IsViewable && frame.map_state == IsViewable ? 1 : 0, frame.override_redirect ? 1 : 0,
                Escape(cls).c_str(), Escape(name).c_str());
  }
  if (children) XFree(children);
  return 0;
}

int Delete(Display* d, Window w) {
  Box b;
  if (!GetBox(d, w, &b)) {
    std::fprintf(stderr, "no window 0x%lx\n", w);
    return 3;
  }
  const Atom protocols = A(d, "WM_PROTOCOLS");
  const Atom del = A(d, "WM_DELETE_WINDOW");
  Atom* list = nullptr;
  int count = 0;
  bool takes_delete = false;
  if (XGetWMProtocols(d, w, &list, &count)) {
    for (int i = 0; i < count; ++i) takes_delete |= list[i] == del;
    XFree(list);
  }
  if (!takes_delete) {
    std::fprintf(stderr, "window 0x%lx does not take WM_DELETE_WINDOW\n", w);
    return 1;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(del);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  if (!Clean(d)) {
    std::fprintf(stderr, "sending to 0x%lx failed\n", w);
    return 3;
  }
  return 0;
}

// ---- pixels

using Pixels = kiv::test::RgbImage;

int ShiftOf(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

unsigned char Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long v = (pixel & mask) >> ShiftOf(mask);
  unsigned long max = mask >> ShiftOf(mask);
  return static_cast<unsigned char>(v * 255 / max);
}

// Reads from the root, not the window: what the screen shows, whatever the window's depth or
// the window manager's frame, and a window partly off screen does not make XGetImage fail.
int Grab(Display* d, Window w, Pixels* out) {
  const Window root = DefaultRootWindow(d);
  Box screen;
  if (!GetBox(d, root, &screen)) return 2;
  Box b = screen;
  if (w != 0 && w != root && !GetBox(d, w, &b)) {
    std::fprintf(stderr, "no window 0x%lx\n", w);
    return 3;
  }
  int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
  int x1 = std::min(b.x + b.w, screen.w), y1 = std::min(b.y + b.h, screen.h);
  if (x1 <= x0 || y1 <= y0) {
    std::fprintf(stderr, "window 0x%lx is off screen\n", w);
    return 1;
  }
  XImage* img =
      XGetImage(d, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (!img || !Clean(d)) {
    if (img) XDestroyImage(img);
    std::fprintf(stderr, "XGetImage failed\n");
    return 1;
  }
  Visual* v = DefaultVisual(d, DefaultScreen(d));
  out->w = x1 - x0;
  out->h = y1 - y0;
  out->rgb.resize(static_cast<size_t>(out->w) * static_cast<size_t>(out->h) * 3);
  size_t i = 0;
  for (int y = 0; y < out->h; ++y) {
    for (int x = 0; x < out->w; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      out->rgb[i++] = Channel(p, v->red_mask);
      out->rgb[i++] = Channel(p, v->green_mask);
      out->rgb[i++] = Channel(p, v->blue_mask);
    }
  }
  XDestroyImage(img);
  return 0;
}

int Capture(Display* d, Window w) {
  Pixels p;
  if (int rc = Grab(d, w, &p)) return rc;
  std::string s = kiv::test::EncodePpm(p);
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() ? 0 : 1;
}

int ScreenshotTo(Display* d, Window w, const std::string& path) {
  Pixels p;
  if (int rc = Grab(d, w, &p)) return rc;
  bool ppm = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0;
  std::string s = ppm ? kiv::test::EncodePpm(p) : kiv::test::EncodePng(p);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  ok &= std::fclose(f) == 0;
  return ok ? 0 : 1;
}

// ---- XDND

struct Xdnd {
  Display* d;
  Window source, target;
  Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, uri_list, targets;
};

void SendXdnd(const Xdnd& x, Atom type, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = x.d;
  ev.xclient.window = x.target;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(x.source);
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(x.d, x.target, False, NoEventMask, &ev);
  XFlush(x.d);
}

void ServeSelection(const Xdnd& x, const XSelectionRequestEvent& r, const std::string& data) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = x.d;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  Atom property = r.property != None ? r.property : r.target;  // obsolete clients send None
  if (r.selection == x.selection && r.target == x.uri_list) {
    XChangeProperty(x.d, r.requestor, property, x.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  } else if (r.selection == x.selection && r.target == x.targets) {
    Atom list[2] = {x.targets, x.uri_list};
    XChangeProperty(x.d, r.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list),
                    2);
  } else {
    property = None;
  }
  reply.xselection.property = property;
  XSendEvent(x.d, r.requestor, False, NoEventMask, &reply);
  XFlush(x.d);
}

// The next event, or false once the deadline has passed.
bool NextEvent(Display* d, Clock::time_point deadline, XEvent* ev) {
  while (!XPending(d)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
  }
  XNextEvent(d, ev);
  return true;
}

int XdndDrop(Display* d, Window target, int timeout_ms, const std::vector<std::string>& uris) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Xdnd x{d,
         None,
         target,
         A(d, "XdndAware"),
         A(d, "XdndEnter"),
         A(d, "XdndPosition"),
         A(d, "XdndStatus"),
         A(d, "XdndLeave"),
         A(d, "XdndDrop"),
         A(d, "XdndFinished"),
         A(d, "XdndSelection"),
         A(d, "XdndActionCopy"),
         A(d, "text/uri-list"),
         A(d, "TARGETS")};
  std::string data;
  for (const auto& u : uris) data += u + "\r\n";

  Box b;
  if (!GetBox(d, target, &b)) {
    std::fprintf(stderr, "no window 0x%lx\n", target);
    return 3;
  }
  const unsigned long version = CardinalProp(d, target, x.aware, XA_ATOM);
  Clean(d);
  if (version < 3) {
    std::fprintf(stderr, "window 0x%lx is not XdndAware (version %lu)\n", target, version);
    return 1;
  }
  const long use_version = static_cast<long>(std::min<unsigned long>(version, 5));

  x.source = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, x.source, PropertyChangeMask);
  // A real server timestamp for the selection and the messages: a zero-length append to a
  // property of our own window comes back as a PropertyNotify carrying one.
  const Atom stamp = A(d, "KIV_XDND_TIMESTAMP");
  XChangeProperty(d, x.source, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  Time now = CurrentTime;
  XEvent ev;
  while (now == CurrentTime) {
    if (!NextEvent(d, deadline, &ev)) {
      std::fprintf(stderr, "no timestamp from the server\n");
      return 1;
    }
    if (ev.type == PropertyNotify && ev.xproperty.atom == stamp) now = ev.xproperty.time;
  }
  XSetSelectionOwner(d, x.selection, x.source, now);
  if (XGetSelectionOwner(d, x.selection) != x.source) {
    std::fprintf(stderr, "could not own XdndSelection\n");
    return 1;
  }

  const long cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  SendXdnd(x, x.enter, use_version << 24, static_cast<long>(x.uri_list), None, None);
  SendXdnd(x, x.position, 0, (cx << 16) | cy, static_cast<long>(now), static_cast<long>(x.action_copy));
  bool dropped = false;
  for (;;) {
    if (!NextEvent(d, deadline, &ev)) {
      std::fprintf(stderr, "%s within %d ms\n", dropped ? "no XdndFinished" : "no XdndStatus", timeout_ms);
      if (!dropped) SendXdnd(x, x.leave, 0, 0, 0, 0);
      return 1;
    }
    if (ev.type == SelectionRequest) {
      ServeSelection(x, ev.xselectionrequest, data);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == x.status && !dropped) {
      if (!(ev.xclient.data.l[1] & 1)) {
        SendXdnd(x, x.leave, 0, 0, 0, 0);
        std::fprintf(stderr, "the target refused the drop\n");
        return 1;
      }
      SendXdnd(x, x.drop, 0, static_cast<long>(now), 0, 0);
      dropped = true;
    } else if (ev.type == ClientMessage && ev.xclient.message_type == x.finished) {
      // Version 5 says whether the target took the data; older targets only say they are done.
      bool accepted = use_version < 5 || (ev.xclient.data.l[1] & 1);
      if (!accepted) std::fprintf(stderr, "the target finished without taking the drop\n");
      XDestroyWindow(d, x.source);
      return accepted ? 0 : 1;
    }
  }
}

// A window manager whose click-to-focus grab lets a press go only once the next click has
// begun, as a busy one does: each press on the window is held by a synchronous grab and
// replayed DELAY_MS after the server reports the next press (a raw XInput2 event of the
// physical device, which no grab of the master holds back), or 300 ms later if none comes.
// Prints "grabbed" once the grab is in force. Runs until it is ended, or TIMEOUT_MS.
int LateReplay(Display* d, Window window, int delay_ms, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
    std::fprintf(stderr, "no XInputExtension\n");
    return 1;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllDevices, sizeof bits, bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XGrabButton(d, AnyButton, AnyModifier, window, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None, None);
  if (!Clean(d)) {
    std::fprintf(stderr, "the grab was refused (another client holds one there)\n");
    return 1;
  }
  std::puts("grabbed");
  std::fflush(stdout);
  Time held = 0;  // the press the grab holds, by its time
  auto replay = [&] {
    XAllowEvents(d, ReplayPointer, held);
    XFlush(d);
    held = 0;
  };
  while (Clock::now() < deadline) {
    XEvent ev;
    const auto wait_until = held != 0 ? std::min(deadline, Clock::now() + std::chrono::milliseconds(300)) : deadline;
    if (!NextEvent(d, wait_until, &ev)) {
      if (held != 0) replay();
      continue;
    }
    if (ev.type == ButtonPress) {
      held = ev.xbutton.time;
    } else if (ev.type == GenericEvent && ev.xcookie.extension == opcode && XGetEventData(d, &ev.xcookie)) {
      const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
      const bool next_click = ev.xcookie.evtype == XI_RawButtonPress && held != 0 && raw->time > held;
      XFreeEventData(d, &ev.xcookie);
      if (next_click) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        replay();
      }
    }
  }
  return 1;
}

// The display helpers start every child through here: PR_SET_PDEATHSIG survives the exec, and
// posix_spawn, which the helpers need, cannot set it itself.
int ExecWithParentDeathSignal(char** args) {
  const pid_t parent = static_cast<pid_t>(std::atol(args[0]));
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 127;  // the parent died before prctl took effect
  execv(args[1], args + 2);
  std::fprintf(stderr, "cannot run %s: %s\n", args[1], std::strerror(errno));
  return 127;
}

struct Command {
  const char* name;
  const char* arguments;   // as the usage line shows them
  int min_args, max_args;  // after the command's name; max -1: no limit
  bool needs_display;
  int (*run)(Display* d, char** args, int count);
  const char* what;
};

constexpr Command kCommands[] = {
    {"wm-check", "TIMEOUT_MS", 1, 1, true, [](Display* d, char** a, int) { return WmCheck(d, std::atoi(a[0])); },
     "waits until a window manager manages windows; prints its name"},
    {"geometry", "XID", 1, 1, true, [](Display* d, char** a, int) { return Geometry(d, ParseXid(a[0])); },
     "\"known X Y W H MAPPED VIEWABLE\" or \"unknown\""},
    {"tree", "", 0, 0, true, [](Display* d, char**, int) { return Tree(d); },
     "one line per top-level window, tab-separated"},
    {"delete", "XID", 1, 1, true, [](Display* d, char** a, int) { return Delete(d, ParseXid(a[0])); },
     "WM_PROTOCOLS / WM_DELETE_WINDOW client message"},
    {"capture", "XID", 1, 1, true, [](Display* d, char** a, int) { return Capture(d, ParseXid(a[0])); },
     "the window's pixels as PPM on stdout (0: root)"},
    {"screenshot", "XID PATH", 2, 2, true,
     [](Display* d, char** a, int) { return ScreenshotTo(d, ParseXid(a[0]), a[1]); },
     "the same as PNG, or PPM if PATH ends in .ppm"},
    {"xdnd-drop", "XID TIMEOUT_MS URI...", 3, -1, true,
     [](Display* d, char** a, int n) {
       return XdndDrop(d, ParseXid(a[0]), std::atoi(a[1]), std::vector<std::string>(a + 2, a + n));
     },
     "drags the URIs onto the window and drops them; 0 if it accepted the drop"},
    {"late-replay", "XID DELAY_MS TIMEOUT_MS", 3, 3, true,
     [](Display* d, char** a, int) { return LateReplay(d, ParseXid(a[0]), std::atoi(a[1]), std::atoi(a[2])); },
     "holds each press on the window with a synchronous grab until DELAY_MS into the next click"},
    {"exec", "PARENT_PID PROGRAM ARGV0 ARG...", 3, -1, false,
     [](Display*, char** a, int) { return ExecWithParentDeathSignal(a); },
     "runs PROGRAM with SIGTERM due when PARENT_PID's spawning thread dies (needs no display)"},
};

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const Command& c : kCommands)
    std::fprintf(stderr, "  kiv_xclient %s %s\n      %s\n", c.name, c.arguments, c.what);
  return 2;
}

const Command* Find(const std::string& name, int count) {
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    const bool fits = count >= c.min_args && (c.max_args < 0 || count <= c.max_args);
    return fits ? &c : nullptr;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const Command* command = Find(argv[1], argc - 2);
  if (command == nullptr) return Usage();
  if (!command->needs_display) return command->run(nullptr, argv + 2, argc - 2);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "cannot open display %s\n", name ? name : "(unset)");
    return 2;
  }
  XSetErrorHandler(RecordError);
  const int rc = command->run(d, argv + 2, argc - 2);
  XCloseDisplay(d);
  std::fflush(stdout);
  return rc;
}
