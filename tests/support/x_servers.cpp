/*
 * Starts X servers, openbox and weston as child processes for the tests and returns each one only
 * once it has shown that it is ready. X servers go through StartX, which picks a display number,
 * and StartXOn, which spawns the server and waits for it to report that number over a pipe. The
 * desktops are layered on this: a plain Xvfb may host weston or Xephyr, and Xwayland runs as a
 * client of weston. Each start turns its timeout into one deadline that its later steps share, and
 * a failing step fills `why` and gives up the whole start. Teardown runs the other way, clients
 * before the servers they are connected to.
 */
#include "x_servers.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "support_detail.h"
#include "x_tools.h"

namespace kiv::test {
namespace {

using namespace detail;

// Something listens on the Unix socket at path.
bool SocketAccepts(const std::string& path) {
  sockaddr_un addr{};
  // The path must fit with its terminating NUL: with a sun_path of 108 bytes, 107 characters pass
  // and 108 do not.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return false;
  // A socket file can exist before anyone listens on it, or after its server died; only a
  // successful connect shows a listener.
  return connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

// A running server and its display name in the form ":100".
struct StartedX {
  std::unique_ptr<Process> process;
  std::string display;
};

// The tests' own X servers take display numbers from 100 up: compositors look for a free number
// for their Xwayland among the low ones (wlroots among the first 33 only), and a suite running
// many cases at once, each with its X servers, would otherwise take them all.
constexpr int kFirstTestDisplay = 100;
// The range is 100 to 999.
constexpr int kTestDisplays = 900;
// How many numbers may be lost to other servers before StartX gives up.
constexpr int kDisplayTries = 32;

// Either the lock file or the socket marks a number as used, even if a dead server left it behind.
// With the error_code overloads a failed lookup reads as "not there" instead of throwing.
bool DisplayInUse(int number) {
  std::error_code ec;
  const std::string n = std::to_string(number);
  return std::filesystem::exists("/tmp/.X" + n + "-lock", ec) || std::filesystem::exists("/tmp/.X11-unix/X" + n, ec);
}

// Only number_taken makes StartX try another number; `failed` ends the search.
enum class Outcome { started, number_taken, failed };

// Starts an X server on display `number`; it writes the number to the descriptor given with
// -displayfd once it accepts connections. A server that exits because another one took the
// number first (its lock) is told apart from one that failed.
Outcome StartXOn(std::vector<std::string> argv, int number, const Env& set_env, const std::vector<std::string>& unset_env,
                 const std::string& log, Clock::time_point deadline, std::optional<StartedX>& out, std::string* why) {
  Fd read_end, write_end;
  if (!MakePipe(read_end, write_end)) {
    SetWhy(why, ErrnoText("pipe"));
    return Outcome::failed;
  }
  const std::string name = argv.front();
  // The display must follow the program name: {"Xvfb", "-screen", ...} becomes {"Xvfb", ":100",
  // "-displayfd", "3", "-screen", ...}.
  argv.insert(argv.begin() + 1, {":" + std::to_string(number), "-displayfd", "3"});
  ProcessOptions po;
  po.argv = argv;
  po.set_env = set_env;
  po.unset_env = unset_env;
  po.stdout_path = po.stderr_path = log;
  // The child sees the pipe's write end as descriptor 3, the number given to -displayfd above.
  po.fds = {{write_end.get(), 3}};
  std::string spawn_why;
  auto process = Process::Start(po, &spawn_why);
  // This process must drop its own copy of the write end; while it is open, a dying server would
  // never show up as EOF on the read end.
  write_end.Reset();
  if (!process) {
    SetWhy(why, name + ": " + spawn_why);
    return Outcome::failed;
  }
  std::string reported;
  for (;;) {
    pollfd p{read_end.get(), POLLIN, 0};
    // Waits at most 50 ms at a time, so that the deadline below is checked even while the server
    // stays silent.
    int left = static_cast<int>(std::min<long long>(MsLeft(deadline), 50));
    int n = poll(&p, 1, left);
    if (n > 0) {
      char buf[32];
      ssize_t got = read(read_end.get(), buf, sizeof buf);
      if (got > 0) reported.append(buf, static_cast<size_t>(got));
      // The number can arrive in pieces; only the newline shows that it is complete.
      if (reported.find('\n') != std::string::npos) break;
      if (got == 0) {
        // EOF with no number: the server closed the descriptor, which it does only when dying.
        process->Wait(milliseconds(2000));
        // The server has had time to exit, so a lock or socket still there is taken to be that of
        // another server which won the number. `why` stays untouched here, as StartX goes on to
        // the next number.
        if (DisplayInUse(number)) return Outcome::number_taken;
        SetWhy(why, name + " exited before taking a display: " + Tail(log));
        return Outcome::failed;
      }
    } else if (n < 0 && errno != EINTR) {
      SetWhy(why, ErrnoText("poll"));
      return Outcome::failed;
    }
    // Reached after a timeout, an interrupted poll and an incomplete read alike, so none of them
    // can stretch the wait past the deadline.
    if (Clock::now() >= deadline) {
      process->Stop();
      SetWhy(why, name + " did not report a display in time: " + Tail(log));
      return Outcome::failed;
    }
  }
  // Cuts the newline and what follows it: "100\n" gives the display ":100".
  reported.erase(reported.find('\n'));
  out = StartedX{std::move(process), ":" + reported};
  return Outcome::started;
}

// Starts an X server (Xvfb, Xephyr, Xwayland) on a free display of the tests' range. Test
// processes start at numbers spread by their PID, so those running at once seldom meet; one
// that loses a number to another takes the next free one.
std::optional<StartedX> StartX(const std::vector<std::string>& argv, const Env& set_env,
                               const std::vector<std::string>& unset_env, const std::string& log,
                               Clock::time_point deadline, std::string* why) {
  // PID 12345 starts at 100 + 12345 % 900 = 745.
  int number = kFirstTestDisplay + static_cast<int>(getpid() % kTestDisplays);
  for (int tries = 0; tries < kDisplayTries; ++tries) {
    // Stops after one full turn of the range, so a machine with every number in use cannot loop
    // here forever.
    for (int skipped = 0; DisplayInUse(number) && skipped < kTestDisplays; ++skipped) {
      // Steps to the next number and wraps within the range: 745 goes to 746, and 999 to 100 + 900
      // % 900 = 100.
      number = kFirstTestDisplay + (number + 1 - kFirstTestDisplay) % kTestDisplays;
    }
    std::optional<StartedX> started;
    switch (StartXOn(argv, number, set_env, unset_env, log, deadline, started, why)) {
      case Outcome::started: return started;
      case Outcome::failed: return std::nullopt;
      // Leaves only the switch. The next round finds the number in use and moves on from it.
      case Outcome::number_taken: break;
    }
  }
  // A lost number sets no reason of its own, so it is given here.
  SetWhy(why, argv.front() + ": every display number tried was taken by another server: " + Tail(log));
  return std::nullopt;
}

}  // namespace

// Probes the server by running the tests' X client until it exits with 0. The deadline and the
// owner are checked after a try, so at least one try is made even when the time is already up.
bool detail::WaitForXServer(const Env& x_env, Process& owner, Clock::time_point deadline, std::string* why) {
  std::string last;
  for (;;) {
    RunOptions o;
    o.argv = {XClientPath(), "tree"};
    // Long enough for a server that starts on its first client (mutter's Xwayland): a try cut
    // short ends that client while the server is still coming up.
    o.timeout = milliseconds(std::clamp<long long>(MsLeft(deadline), 1, 5000));
    o.set_env = x_env;
    const bool has_auth =
        std::any_of(x_env.begin(), x_env.end(), [](const auto& kv) { return kv.first == "XAUTHORITY"; });
    // Without an XAUTHORITY of its own in x_env, the server must not be tried with the one this
    // process inherited.
    if (!has_auth) o.unset_env = {"XAUTHORITY"};
    const RunResult r = Run(o);
    if (r.exit_code == 0) return true;
    last = r.err;
    // Once the owner is dead no further try can succeed, so the wait ends before the deadline.
    if (!owner.Alive() || Clock::now() >= deadline) {
      SetWhy(why, "the X server never answered: " + last);
      return false;
    }
    SleepMs(20);
  }
}

namespace {

// Starts openbox and returns it only after the X client's wm-check has passed. `dir` receives its
// configuration, cache and log.
std::unique_ptr<Process> StartOpenbox(const std::string& display, const std::string& dir, Clock::time_point deadline,
                                      std::string* why) {
  ProcessOptions po;
  po.argv = {"openbox", "--sm-disable"};
  // Its own config and cache dirs: no user's rc.xml changes how the tests' windows behave.
  std::filesystem::create_directories(dir + "/config");
  std::filesystem::create_directories(dir + "/cache");
  po.set_env = {{"DISPLAY", display},
                {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                {"XDG_CONFIG_HOME", dir + "/config"},
                {"XDG_CACHE_HOME", dir + "/cache"}};
  po.unset_env = {"WAYLAND_DISPLAY"};
  po.stdout_path = po.stderr_path = dir + "/openbox.log";
  std::string spawn_why;
  auto wm = Process::Start(po, &spawn_why);
  if (!wm) {
    SetWhy(why, "openbox: " + spawn_why);
    return nullptr;
  }
  // Ready once it owns WM_S0, its _NET_SUPPORTING_WM_CHECK window points at itself and it has
  // managed a probe window: a window the test maps any earlier can wait forever for its map,
  // and SDL_CreateWindow waits for that without a deadline.
  long long left = MsLeft(deadline);
  // The check gets the remaining time as its own limit and Run allows 2 s more: with 8000 ms left,
  // Run cuts it off at 10000 ms. This lets the check time out by itself and say what was missing,
  // which goes into `why`.
  RunResult r =
      Run({XClientPath(), "wm-check", std::to_string(left)}, milliseconds(left + 2000), {{"DISPLAY", display}});
  // A passed check is not enough: openbox itself must still be running.
  if (r.exit_code != 0 || !wm->Alive()) {
    SetWhy(why, "openbox did not take over " + display + ": " + r.err + (wm->Alive() ? "" : " (openbox exited)") + " " +
                    Tail(dir + "/openbox.log"));
    return nullptr;
  }
  return wm;
}

}  // namespace

std::unique_ptr<Process> StartWindowManager(const std::string& display, const std::string& dir,
                                            milliseconds timeout, std::string* why) {
  return StartOpenbox(display, dir, Clock::now() + timeout, why);
}

std::unique_ptr<XServer> XServer::Start(const XServerOptions& options, std::string* why) {
  const auto deadline = Clock::now() + options.startup_timeout;
  std::unique_ptr<XServer> x(new XServer());
  // The directory comes first because the server's log and the resources file are written into it.
  x->dir_ = TempDir::Create("kiv-xvfb", why);
  if (!x->dir_) return nullptr;
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
  // With -noreset the server keeps its state when its last client leaves. Otherwise the resources
  // that xrdb merges below would be lost as soon as xrdb disconnects.
  std::vector<std::string> argv = {"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  auto started = StartX(argv, {}, {}, x->dir_->path() + "/xvfb.log", deadline, why);
  if (!started) return nullptr;
  x->server_ = std::move(started->process);
  x->display_ = started->display;

  if (!options.resources.empty()) {
    std::string text;
    for (const auto& line : options.resources) text += line + "\n";
    const std::string file = x->dir_->path() + "/resources";
    if (!WriteFile(file, text)) {
      SetWhy(why, ErrnoText("write resources"));
      return nullptr;
    }
    std::vector<std::string> xrdb = {"xrdb", "-nocpp", "-merge", file};
    // Keeps the timeout at 1 ms or more when the deadline has already passed.
    RunResult r = OnDisplay(x->display_, xrdb, milliseconds(std::max<long long>(MsLeft(deadline), 1)));
    if (r.exit_code != 0) {
      SetWhy(why, Describe(xrdb, r));
      return nullptr;
    }
  }
  if (options.window_manager) {
    x->wm_ = StartOpenbox(x->display_, x->dir_->path(), deadline, why);
    if (!x->wm_) return nullptr;
  }
  return x;
}

XServer::~XServer() { Stop(); }

// The window manager goes first, while its display still exists. Returns the server's result, or
// -1 when no server was started. The destructor calls this again after an explicit Stop, so
// Process::Stop has to bear a second call.
int XServer::Stop() {
  if (wm_) wm_->Stop();
  return server_ ? server_->Stop() : -1;
}

// Both pids are 0 when the process was never started, as for a server without a window manager.
pid_t XServer::server_pid() const { return server_ ? server_->pid() : 0; }
pid_t XServer::wm_pid() const { return wm_ ? wm_->pid() : 0; }
// The log lies in the temporary directory, so read it while this object still exists.
std::string XServer::server_log() const { return ReadFile(dir_->path() + "/xvfb.log"); }

namespace {
// The plain Xvfb that hosts a nested server (weston's x11 back end, Xephyr).
std::unique_ptr<XServer> StartHostServer(int width, int height, std::chrono::milliseconds timeout, std::string* why) {
  // Only size and timeout are set; everything else keeps the defaults of XServerOptions.
  XServerOptions host;
  host.width = width;
  host.height = height;
  host.startup_timeout = timeout;
  return XServer::Start(host, why);
}
}  // namespace

std::unique_ptr<WestonDesktop> WestonDesktop::Start(const WestonDesktopOptions& options, std::string* why) {
  using Backend = WestonDesktopOptions::Backend;
  const auto deadline = Clock::now() + options.startup_timeout;
  // front() below needs at least one element.
  if (options.outputs.empty()) {
    SetWhy(why, "weston needs at least one output");
    return nullptr;
  }
  std::unique_ptr<WestonDesktop> d(new WestonDesktop());
  // The x11 back end opens its outputs as windows on this host, so the host must be up before
  // weston starts.
  if (options.backend == Backend::kX11) {
    d->host_ = StartHostServer(options.host_width, options.host_height, options.startup_timeout, why);
    if (!d->host_) return nullptr;
  }
  d->runtime_ = TempDir::Create("kiv-xdg-runtime", why);
  if (!d->runtime_) return nullptr;
  const std::string& rt = d->runtime_->path();
  // The same name can serve several desktops at once, since each has its own runtime directory for
  // the socket.
  d->wayland_display_ = "wayland-kiv";

  // No idle lock and no panel: the outputs' whole area belongs to the test's windows.
  std::string ini = "[core]\nidle-time=0\n\n[shell]\nlocking=false\npanel-position=none\n";
  // Used by the headless back end alone, which gets this one output and ignores any others in the
  // options.
  const WestonOutput& first = options.outputs.front();
  std::vector<std::string> argv = {"weston",
                                   "--use-pixman",
                                   "--idle-time=0",
                                   "--socket=" + d->wayland_display_,
                                   "--config=" + rt + "/weston.ini",
                                   "--log=" + rt + "/weston.log"};
  Env env = {{"XDG_RUNTIME_DIR", rt}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  // With either of these inherited, weston or its children could end up talking to the compositor
  // of the desktop that runs the tests.
  std::vector<std::string> unset = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
  if (options.backend == Backend::kX11) {
    argv.push_back("--backend=x11-backend.so");
    argv.push_back("--output-count=" + std::to_string(options.outputs.size()));
    // Weston's x11 back end names its outputs X1, X2 and so on, and each section must match one: a
    // second output of 800 x 600 at scale 2 gives name=X2, mode=800x600, scale=2.
    for (size_t i = 0; i < options.outputs.size(); ++i) {
      const WestonOutput& o = options.outputs[i];
      ini += "\n[output]\nname=X" + std::to_string(i + 1) + "\nmode=" + std::to_string(o.width) + "x" +
             std::to_string(o.height) + "\nscale=" + std::to_string(o.scale) + "\n";
    }
    env.push_back({"DISPLAY", d->host_->display()});
  } else {
    argv.push_back("--backend=headless-backend.so");
    argv.push_back("--width=" + std::to_string(first.width));
    argv.push_back("--height=" + std::to_string(first.height));
    argv.push_back("--scale=" + std::to_string(first.scale));
    unset.push_back("DISPLAY");
  }
  // Must be written before weston starts, as it reads its configuration while starting.
  if (!WriteFile(rt + "/weston.ini", ini)) {
    SetWhy(why, ErrnoText("write weston.ini"));
    return nullptr;
  }
  ProcessOptions po;
  po.argv = argv;
  po.set_env = env;
  po.unset_env = unset;
  po.stdout_path = po.stderr_path = rt + "/weston-stderr.log";
  std::string spawn_why;
  d->weston_ = Process::Start(po, &spawn_why);
  if (!d->weston_) {
    SetWhy(why, "weston: " + spawn_why);
    return nullptr;
  }
  const std::string socket = rt + "/" + d->wayland_display_;
  // Polls by connecting, since weston takes a moment to create its socket and listen; an exit of
  // weston ends the wait early.
  while (!SocketAccepts(socket)) {
    if (!d->weston_->Alive() || Clock::now() >= deadline) {
      SetWhy(why, std::string("weston ") + (d->weston_->Alive() ? "did not listen in time" : "exited") + ": " +
                      Tail(rt + "/weston.log") + Tail(po.stdout_path));
      return nullptr;
    }
    SleepMs(10);
  }
  // Xwayland is itself a Wayland client, so it can start only now that weston accepts connections.
  // It gets weston's display and no inherited DISPLAY.
  if (options.xwayland) {
    auto started = StartX({"Xwayland", "-rootless", "-nolisten", "tcp", "-noreset"},
                          {{"WAYLAND_DISPLAY", d->wayland_display_}, {"XDG_RUNTIME_DIR", rt}}, {"DISPLAY"},
                          rt + "/xwayland.log", deadline, why);
    if (!started) return nullptr;
    d->xwayland_ = std::move(started->process);
    d->x_display_ = started->display;
  }
  return d;
}

// Each process ends before the one it is connected to: Xwayland, then weston, then the host X
// server. The runtime directory goes last because it holds weston's socket and the logs.
WestonDesktop::~WestonDesktop() {
  xwayland_.reset();
  weston_.reset();
  host_.reset();
  runtime_.reset();
}

const std::string& WestonDesktop::runtime_dir() const { return runtime_->path(); }
// Empty for the headless back end, which has no host.
std::string WestonDesktop::host_display() const { return host_ ? host_->display() : ""; }
Env WestonDesktop::WaylandEnv() const {
  return {{"WAYLAND_DISPLAY", wayland_display_}, {"XDG_RUNTIME_DIR", runtime_->path()}};
}
pid_t WestonDesktop::weston_pid() const { return weston_ ? weston_->pid() : 0; }
std::string WestonDesktop::weston_log() const { return ReadFile(runtime_->path() + "/weston.log"); }

std::unique_ptr<ThreeMonitorDesktop> ThreeMonitorDesktop::Start(std::string* why) {
  WestonDesktopOptions o;
  o.backend = WestonDesktopOptions::Backend::kX11;
  // ExpectedBounds must be kept in step with these sizes and their order.
  o.outputs = {{1024, 768, 1}, {800, 600, 2}, {640, 480, 1}};
  o.xwayland = true;
  auto d = WestonDesktop::Start(o, why);
  if (!d) return nullptr;
  return std::unique_ptr<ThreeMonitorDesktop>(new ThreeMonitorDesktop(std::move(d)));
}

std::vector<Rect> ThreeMonitorDesktop::ExpectedBounds() {
  // The outputs stand side by side, each starting where the one before it ends: 0, 1024 and 1024 +
  // 800 = 1824. The second counts as 800 x 600 in spite of its scale of 2.
  return {{0, 0, 1024, 768}, {1024, 0, 800, 600}, {1824, 0, 640, 480}};
}

std::unique_ptr<NestedXephyr> NestedXephyr::Start(const XephyrOptions& options, std::string* why) {
  const auto deadline = Clock::now() + options.startup_timeout;
  std::unique_ptr<NestedXephyr> n(new NestedXephyr());
  // Xephyr shows its screen in a window on this host, so the host has to be running first. The
  // host has no share in the options' window manager, which is started on the nested display
  // below.
  n->host_ = StartHostServer(options.host_width, options.host_height, options.startup_timeout, why);
  if (!n->host_) return nullptr;
  n->dir_ = TempDir::Create("kiv-xephyr", why);
  if (!n->dir_) return nullptr;
  // DISPLAY here is the host's, where Xephyr is a client; the number it serves itself comes from
  // StartX and becomes display_.
  auto started =
      StartX({"Xephyr", "-screen", std::to_string(options.width) + "x" + std::to_string(options.height), "-nolisten",
              "tcp", "-noreset"},
             {{"DISPLAY", n->host_->display()}}, {"WAYLAND_DISPLAY"}, n->dir_->path() + "/xephyr.log", deadline, why);
  if (!started) return nullptr;
  n->xephyr_ = std::move(started->process);
  n->display_ = started->display;
  if (options.window_manager) {
    n->wm_ = StartOpenbox(n->display_, n->dir_->path(), deadline, why);
    if (!n->wm_) return nullptr;
  }
  return n;
}

// openbox ends before Xephyr and Xephyr before its host, so none of them loses its display while
// running. The directory with their logs is a member and goes after this body.
NestedXephyr::~NestedXephyr() {
  wm_.reset();
  xephyr_.reset();
  host_.reset();
}

pid_t NestedXephyr::xephyr_pid() const { return xephyr_ ? xephyr_->pid() : 0; }

}  // namespace kiv::test
