// The display support checked against the real thing: each test starts its own servers and
// drives a plain SDL3 window through them.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "display.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Not running: gone, or a zombie that whoever inherited it has not reaped yet.
bool NotRunning(pid_t pid) {
  // Signal 0 delivers nothing and only tests whether the PID exists. Any failure other than ESRCH,
  // such as EPERM, means the process is there, so its state is read from /proc next.
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' ends
  // it. The state letter is two characters on: in "123 (sleep) Z 1" the parenthesis is at 10 and
  // the Z at 12. An unreadable file leaves the line empty and counts as still running.
  auto close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'Z';
}

// Checks the process before the clock, so even a zero timeout gets one real look.
bool BecomesNotRunning(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!NotRunning(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class SdlVideo {
 public:
  explicit SdlVideo(const char* driver) {
    // SDL picks its video driver inside SDL_Init, so both hints have to be set before it.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver);
    // Window surfaces through XPutImage rather than Mesa's llvmpipe: quicker, and Mesa's own
    // allocations would otherwise show up as leaks under LeakSanitizer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ok_ = SDL_Init(SDL_INIT_VIDEO);
    // Copied at once, because a later SDL call may overwrite the message.
    if (!ok_) error_ = SDL_GetError();
  }
  // In the tests this object is declared after the scoped environment, so SDL shuts down before
  // the variables are put back.
  ~SdlVideo() { SDL_Quit(); }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = false;
  std::string error_;
};

// Gives 0 when the window has no such property, for example under a driver other than X11.
Xid X11Window(SDL_Window* w) {
  return static_cast<Xid>(SDL_GetNumberProperty(SDL_GetWindowProperties(w), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

// A failed ASSERT in here returns from this helper only; the calling test carries on.
void Paint(SDL_Window* w, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface* s = SDL_GetWindowSurface(w);
  ASSERT_NE(s, nullptr) << SDL_GetError();
  SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, r, g, b));
  SDL_UpdateWindowSurface(w);
}

// Throws away whatever is queued, so call it only where no later step waits for one of those
// events.
void DrainSdl() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {}
}

// Sorted by left edge, since SDL's own order need not follow position; callers can then compare
// with a list written left to right. A display whose bounds cannot be read is left out and shows
// up as a shorter list.
std::vector<Rect> DisplayBounds() {
  std::vector<Rect> out;
  int n = 0;
  SDL_DisplayID* ids = SDL_GetDisplays(&n);
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(ids[i], &r)) out.push_back({r.x, r.y, r.w, r.h});
  }
  SDL_free(ids);
  std::sort(out.begin(), out.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
  return out;
}

TEST(Process, RunReadsBothPipesAndKillsTheGroupOnTimeout) {
  // A megabyte on stderr before anything on stdout: reading the pipes one after the other
  // would deadlock once stderr's pipe is full.
  RunResult r = kiv::test::Run({"sh", "-c", "head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero; exit 7"}, 10s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out.size(), 1000000u);
  EXPECT_EQ(r.err.size(), 1000000u);

  const auto start = Clock::now();
  // The shell prints the PID of its background sleep and then waits for it, so the 300 ms limit
  // always strikes first. What was printed before that must still be in the result.
  RunResult t = kiv::test::Run({"sh", "-c", "sleep 30 & echo $!; wait"}, 300ms);
  EXPECT_TRUE(t.timed_out);
  // The sleep inherits the output pipe and would hold it open for 30 s; finishing within 3 s shows
  // that Run did not wait for it.
  EXPECT_LT(Clock::now() - start, 3s);
  const pid_t grandchild = std::atoi(t.out.c_str());
  // atoi gives 0 for empty output, and kill(0, 0) would ask about the test's own process group.
  ASSERT_GT(grandchild, 0) << t.out;
  EXPECT_TRUE(BecomesNotRunning(grandchild, 2s)) << "the child's own child outlived the timeout";

  // 127 is the shell's convention for a command that was not found.
  EXPECT_EQ(kiv::test::Run({"kiv-no-such-program"}, 1s).exit_code, 127);
}

TEST(XServer, StartsAndStopsOnlyWhatItStarted) {
  ProcessOptions sleeper;
  sleeper.argv = {"sleep", "60"};
  // An unrelated child of the test, which must survive the stopping of a server.
  auto bystander = Process::Start(sleeper);
  ASSERT_TRUE(bystander);
  std::string why;
  XServerOptions small;
  small.width = 640;
  small.height = 480;
  small.resources = {"Xft.dpi: 144"};
  auto a = XServer::Start(small, &why);
  ASSERT_TRUE(a) << why;
  auto b = XServer::Start({}, &why);
  ASSERT_TRUE(b) << why;
  EXPECT_NE(a->display(), b->display());

  // Window 0 stands for the root window here, so the capture has the size of the whole screen.
  auto root = CaptureWindow(a->display(), 0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->width, 640);
  EXPECT_EQ(root->height, 480);
  RunResult q = kiv::test::Run({"xrdb", "-query"}, 5s, {{"DISPLAY", a->display()}});
  EXPECT_NE(q.out.find("Xft.dpi:\t144"), std::string::npos) << q.out;

  // Read before Stop, because the check afterwards needs the PID of the process that was running.
  const pid_t server = a->server_pid();
  EXPECT_EQ(a->Stop(), 0) << "Xvfb exits 0 on SIGTERM; 137 means it had to be killed";
  EXPECT_TRUE(NotRunning(server));
  // Destroys an already stopped server; the checks below therefore cover the destructor as well as
  // Stop.
  a.reset();
  EXPECT_TRUE(bystander->Alive());
  auto other = CaptureWindow(b->display(), 0);
  ASSERT_TRUE(other) << "the other server went down too";
  // 1280 is the width that server b got from the default options.
  EXPECT_EQ(other->width, 1280);
}

TEST(XServer, OpenboxIsDetectedAsWindowManager) {
  std::string why;
  XServerOptions with_wm;
  with_wm.window_manager = true;
  auto x = XServer::Start(with_wm, &why);
  ASSERT_TRUE(x) << why;
  auto bare = XServer::Start({}, &why);
  ASSERT_TRUE(bare) << why;
  EXPECT_NE(x->wm_pid(), 0);
  EXPECT_EQ(bare->wm_pid(), 0);

  RunResult check = kiv::test::Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s, {{"DISPLAY", x->display()}});
  auto hash = check.out.find('#');
  ASSERT_NE(hash, std::string::npos) << check.out;
  // The root property names a window that the manager owns, and that window carries the manager's
  // name. From "window id # 0x40001" and a newline, hash + 2 skips "# " and the length stops
  // before the newline, leaving "0x40001".
  RunResult name =
      kiv::test::Run({"xprop", "-id", check.out.substr(hash + 2, check.out.find('\n') - hash - 2), "_NET_WM_NAME"}, 5s,
                     {{"DISPLAY", x->display()}});
  EXPECT_NE(name.out.find("\"Openbox\""), std::string::npos) << name.out;
  RunResult none = kiv::test::Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s, {{"DISPLAY", bare->display()}});
  EXPECT_EQ(none.out.find("window id"), std::string::npos) << none.out;
}

TEST(SdlOnX11, WindowIsFoundDrivenAndAskedToClose) {
  std::string why;
  XServerOptions o;
  o.window_manager = true;
  auto x = XServer::Start(o, &why);
  ASSERT_TRUE(x) << why;
  const std::string& d = x->display();
  ScopedDisplayEnv env(d);
  SdlVideo sdl("x11");
  ASSERT_TRUE(sdl.ok()) << sdl.error();

  // The title ends in a UTF-8 "ü", so a helper that garbles non-ASCII names fails the search
  // below.
  const char* title = "kiv selftest \xc3\xbc";
  SDL_Window* w = SDL_CreateWindow(title, 320, 240, 0);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  const SDL_WindowID id = SDL_GetWindowID(w);
  // Read after the surface exists: with framebuffer acceleration SDL recreates the native
  // window for OpenGL, and the first id goes stale.
  Paint(w, 255, 0, 0);
  const Xid xid = X11Window(w);
  ASSERT_NE(xid, 0u);
  // The predicate ignores the event and asks for the window's current state. Focus matters later:
  // the key press passes 0 instead of this window's id.
  EXPECT_TRUE(PumpUntil([&](const SDL_Event&) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0; }, 5s));

  auto found = WaitForWindow(d, [&](const WindowInfo& i) { return i.name == title && i.pid == getpid(); });
  ASSERT_TRUE(found) << "the tree walk did not find the window";
  // Openbox wraps a client in a frame window of its own; the search has to give SDL's window, not
  // the frame.
  EXPECT_EQ(found->xid, xid);
  const Geometry g = WindowGeometry(d, xid);
  ASSERT_TRUE(g.known);
  EXPECT_TRUE(g.viewable);
  EXPECT_EQ(g.w, 320);
  EXPECT_EQ(g.h, 240);
  EXPECT_EQ(found->bounds, (Rect{g.x, g.y, g.w, g.h}));
  // An id that belongs to no window must come back as unknown, not as an X error that ends the
  // test.
  EXPECT_FALSE(WindowGeometry(d, 0x7ffffff).known);

  // What the screen shows, once SDL's image has reached the server.
  std::optional<Image> shot;
  const auto paint_deadline = Clock::now() + 3s;
  // Paints again on every round, since an image sent before the window is on screen can be lost.
  // The loop ends on a red centre pixel or at the deadline, and the last capture is what the
  // checks below judge.
  do {
    Paint(w, 255, 0, 0);
    DrainSdl();
    shot = CaptureWindow(d, xid);
  } while ((!shot || shot->at(160, 120) != Image::Pixel{255, 0, 0}) && Clock::now() < paint_deadline);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 320);
  EXPECT_EQ(shot->at(160, 120), (Image::Pixel{255, 0, 0}));
  auto dir = TempDir::Create("kiv-selftest");
  ASSERT_TRUE(dir);
  const std::string png = dir->path() + "/window.png";
  ASSERT_TRUE(Screenshot(d, xid, png));
  std::ifstream in(png, std::ios::binary);
  // 24 bytes reach the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // width and height, big-endian. 0x0140 is 320 and 0x00f0 is 240. A short read leaves zeros, so
  // the comparison fails but substr stays in range.
  std::string head(24, '\0');
  in.read(head.data(), 24);
  EXPECT_EQ(head.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xf0", 8));  // IHDR 320 x 240

  ASSERT_TRUE(XdoKey(d, 0, "a"));
  EXPECT_TRUE(PumpUntil(
      [&](const SDL_Event& e) {
        return e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_A && e.key.windowID == id;
      },
      5s))
      << "no key-down for scancode 4";

  // The pointer moves in root coordinates while SDL reports the click relative to the window, so
  // the event must say 160, 120 wherever the window was placed.
  const Point centre{g.x + 160, g.y + 120};
  ASSERT_TRUE(XdoMouseMove(d, centre.x, centre.y));
  EXPECT_EQ(MouseLocation(d), centre);
  ASSERT_TRUE(XdoClick(d, 1));
  EXPECT_TRUE(PumpUntil(
      [&](const SDL_Event& e) {
        return e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && e.button.button == 1 && e.button.windowID == id &&
               e.button.x == 160 && e.button.y == 120;
      },
      5s))
      << "no button-down at the window's centre";

  const std::string text = "kiv clipboard \xe2\x9c\x93";
  ASSERT_TRUE(SDL_SetClipboardText(text.c_str())) << SDL_GetError();
  // An X11 clipboard has no storage of its own: the owner answers each request. The owner is SDL
  // in this very process, so events must be pumped while the reader waits, or the read would time
  // out.
  EXPECT_EQ(ClipboardRead(d, 5s, [] { SDL_PumpEvents(); }), text);

  ASSERT_TRUE(SendDeleteWindow(d, xid));
  EXPECT_TRUE(PumpUntil(
      [&](const SDL_Event& e) { return e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && e.window.windowID == id; }, 5s));
  EXPECT_TRUE(WindowGeometry(d, xid).known) << "a close request must not destroy the window";
  SDL_DestroyWindow(w);
}

TEST(FindWindows, SeesSdlsOwnX11MessageBox) {
  std::string why;
  XServerOptions o;
  o.window_manager = true;
  auto x = XServer::Start(o, &why);
  ASSERT_TRUE(x) << why;
  ScopedDisplayEnv env(x->display());
  // SDL draws its own box (rather than running zenity) only for a session that says it is X11,
  // and, from SDL 3.4 on, only when zenity cannot start: a zenity first on PATH that fails.
  ScopedEnv session({{"XDG_SESSION_TYPE", "x11"}});
  auto bin = TempDir::Create("kiv-nozenity", &why);
  ASSERT_TRUE(bin) << why;
  // The temporary stream closes at the end of this statement, so the script is complete before
  // anything runs it.
  std::ofstream(bin->path() + "/zenity") << "#!/bin/sh\nexit 1\n";
  std::filesystem::permissions(bin->path() + "/zenity", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // Put in front of the old PATH, not in place of it, so the other tools are still found.
  ScopedEnv no_zenity({{"PATH", bin->path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
  const char* title = "kiv box \xc3\xa4";
  const SDL_MessageBoxButtonData buttons[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 7, "Yes"},
                                               {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 8, "No"}};
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, title, "text", 2, buttons, nullptr};
  // Neither button has this value, so 7 at the end can only come from the Return button.
  int chosen = -2;
  bool shown = false;
  std::atomic<bool> done{false};
  // SDL_ShowMessageBox blocks until the box is answered, so it gets its own thread while this one
  // presses the keys.
  std::thread shower([&] {
    shown = SDL_ShowMessageBox(&box, &chosen);
    SDL_CleanupTLS();  // SDL frees a foreign thread's error buffer only when told to
    done = true;
  });
  auto found = WaitForWindow(x->display(), [&](const WindowInfo& w) { return w.name == title && w.viewable; });
  // Whatever happened, end the box so that the thread can be joined: Return to the focused box,
  // repeated until it is gone (a key that comes before the box listens is lost).
  const Xid target = found ? found->xid : 0;
  for (const auto until = Clock::now() + 20s; !done && Clock::now() < until; std::this_thread::sleep_for(300ms)) {
    if (target != 0) XdoActivate(x->display(), target);
    XdoKey(x->display(), 0, "Return");
  }
  // Joined before any ASSERT: returning early would destroy a joinable thread, which terminates
  // the process. The join also makes it safe to read `shown` and `chosen`, which are not atomic.
  shower.join();
  ASSERT_TRUE(found) << "the tree walk did not find the box";
  EXPECT_TRUE(shown) << SDL_GetError();
  EXPECT_EQ(chosen, 7);
}

TEST(ScopedDisplayEnv, SetsTheProcessAndSdlEnvironmentsAndRestoresThem) {
  // Known values on the outside, so that restoring them can be told from merely unsetting them.
  ScopedEnv before({{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", "wayland-before"}});
  // SDL keeps its own copy of the environment, which can differ from getenv's, so both are
  // checked.
  auto sdl_value = [](const char* name) {
    const char* v = SDL_GetEnvironmentVariable(SDL_GetEnvironment(), name);
    return std::string(v ? v : "(unset)");
  };
  DisplayEnvironment environment;
  environment.SetUp();
  ASSERT_NE(DisplayEnvironment::server(), nullptr);
  const std::string d = DisplayEnvironment::display();
  EXPECT_EQ(std::string(std::getenv("DISPLAY")), d);
  EXPECT_EQ(sdl_value("DISPLAY"), d);
  EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
  EXPECT_EQ(sdl_value("WAYLAND_DISPLAY"), "(unset)");
  EXPECT_EQ(sdl_value("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  {
    // The inner scope closes SDL's connection before TearDown takes the server away.
    SdlVideo sdl("x11");
    ASSERT_TRUE(sdl.ok()) << sdl.error();  // SDL opens the display it was given
  }
  environment.TearDown();
  EXPECT_EQ(DisplayEnvironment::server(), nullptr);
  EXPECT_EQ(std::string(std::getenv("DISPLAY")), ":4711");
  EXPECT_EQ(sdl_value("DISPLAY"), ":4711");
  EXPECT_EQ(sdl_value("WAYLAND_DISPLAY"), "wayland-before");
}

TEST(ThreeMonitorDesktop, SdlSeesThreeDisplaysSideBySide) {
  std::string why;
  auto desk = ThreeMonitorDesktop::Start(&why);
  ASSERT_TRUE(desk) << why;
  ScopedDisplayEnv env(desk->x_display());
  SdlVideo sdl("x11");
  ASSERT_TRUE(sdl.ok()) << sdl.error();
  EXPECT_EQ(DisplayBounds(), ThreeMonitorDesktop::ExpectedBounds());

  // A window centred on the third display lands there.
  int n = 0;
  SDL_DisplayID* ids = SDL_GetDisplays(&n);
  ASSERT_EQ(n, 3);
  SDL_DisplayID third = ids[0];
  // The third display is known by its left edge, not by its place in SDL's list. If none matches,
  // `third` stays the first one and the position check below fails.
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(ids[i], &r) && r.x == 1824) third = ids[i];
  }
  SDL_free(ids);
  // SDL_CreateWindow takes no position, so the window is created from properties.
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_CENTERED_DISPLAY(third));
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_CENTERED_DISPLAY(third));
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 200);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 100);
  SDL_Window* w = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  DrainSdl();
  const Geometry g = WindowGeometry(desk->x_display(), X11Window(w));
  ASSERT_TRUE(g.known);
  // Centring 200 x 100 on a 640 x 480 display leaves (640 - 200) / 2 = 220 and (480 - 100) / 2 =
  // 190; the display itself starts at x = 1824.
  EXPECT_EQ((Rect{g.x, g.y, g.w, g.h}), (Rect{1824 + 220, 190, 200, 100}));
  SDL_DestroyWindow(w);
}

TEST(WestonDesktop, HeadlessWestonServesSdlWaylandDriver) {
  std::string why;
  WestonDesktopOptions o;
  o.outputs = {{800, 600, 1}};
  auto desk = WestonDesktop::Start(o, &why);
  ASSERT_TRUE(desk) << why;
  // A Wayland client looks for the socket by name inside the runtime directory, so both are
  // needed.
  ScopedWaylandEnv env(desk->wayland_display(), desk->runtime_dir());
  SdlVideo sdl("wayland");
  ASSERT_TRUE(sdl.ok()) << sdl.error();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "wayland");
  EXPECT_EQ(DisplayBounds(), (std::vector<Rect>{{0, 0, 800, 600}}));
  // No window surface: on Wayland it always goes through Mesa.
  SDL_Window* w = SDL_CreateWindow("kiv wayland", 200, 100, 0);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  EXPECT_TRUE(PumpUntil(
      [&](const SDL_Event& e) { return e.type == SDL_EVENT_WINDOW_EXPOSED && e.window.windowID == SDL_GetWindowID(w); },
      5s));
  SDL_DestroyWindow(w);
}

TEST(NestedXephyr, OffersSeveralFullscreenModesAndSwitches) {
  std::string why;
  auto xephyr = NestedXephyr::Start({}, &why);
  ASSERT_TRUE(xephyr) << why;
  {
    ScopedDisplayEnv env(xephyr->display());
    SdlVideo sdl("x11");
    ASSERT_TRUE(sdl.ok()) << sdl.error();
    int count = 0;
    // The pointers and the modes share one allocation: a single SDL_free releases them, and no
    // mode may be read after it.
    SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(SDL_GetPrimaryDisplay(), &count);
    ASSERT_NE(modes, nullptr) << SDL_GetError();
    EXPECT_GT(count, 1);
    bool has_800x600 = false;
    for (int i = 0; i < count; ++i) has_800x600 |= modes[i]->w == 800 && modes[i]->h == 600;
    EXPECT_TRUE(has_800x600);
    SDL_free(modes);
  }
  // The switch itself, without SDL: SDL 3.2.10 leaks its display data when it sees the mode
  // change under it (X11_FillXRandRDisplayInfo), which LeakSanitizer would pin on this test.
  const Env on_xephyr = {{"DISPLAY", xephyr->display()}};
  ASSERT_EQ(kiv::test::Run({"xrandr", "-s", "800x600"}, 5s, on_xephyr).exit_code, 0);
  // A second xrandr asks the server again, so the check does not rest on the exit code of the
  // switch.
  RunResult r = kiv::test::Run({"xrandr"}, 5s, on_xephyr);
  EXPECT_NE(r.out.find("current 800 x 600"), std::string::npos) << r.out;
}

TEST(Xdnd, DroppedFilesArriveAsDecodedPaths) {
  EXPECT_EQ(FileUri("/data/a b.txt"), "file:///data/a%20b.txt");
  std::string why;
  auto x = XServer::Start({}, &why);
  ASSERT_TRUE(x) << why;
  ScopedDisplayEnv env(x->display());
  SdlVideo sdl("x11");
  ASSERT_TRUE(sdl.ok()) << sdl.error();
  SDL_Window* w = SDL_CreateWindow("kiv drop target", 320, 240, 0);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  const Xid xid = X11Window(w);
  ASSERT_TRUE(PumpUntil([&](const SDL_Event&) { return WindowGeometry(x->display(), xid).viewable; }, 5s));

  // The second literal is split because a hex escape takes every hex digit that follows: "\x9f"
  // directly before "e" would be read as \x9fe.
  const std::vector<std::string> paths = {"/data/a b.txt",
                                          "/tmp/kiv drop/Gr\xc3\xbc\xc3\x9f"
                                          "e \xc3\xa9.txt"};
  std::vector<std::string> files;
  bool begun = false, complete = false;
  // Shared by both phases, during the drop and after it, so no event is lost between them.
  auto collect = [&](const SDL_Event& e) {
    if (e.type == SDL_EVENT_DROP_BEGIN) begun = true;
    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data) files.emplace_back(e.drop.data);
    if (e.type == SDL_EVENT_DROP_COMPLETE) complete = true;
    return complete;
  };
  // The drop is a dialogue in which the target must answer the source. The target is SDL in this
  // process, so the callback keeps polling, and it collects because polled events are gone from
  // the queue.
  EXPECT_TRUE(XdndDropFile(x->display(), xid, {FileUri(paths[0]), FileUri(paths[1])}, 10s, [&] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) collect(e);
  }));
  // If the callback has already seen the completion, no second one will come, and waiting for it
  // would only run into the timeout.
  EXPECT_TRUE(complete || PumpUntil(collect, 5s));
  EXPECT_TRUE(begun);
  EXPECT_EQ(files, paths);
  SDL_DestroyWindow(w);
}

}  // namespace
}  // namespace kiv::test
