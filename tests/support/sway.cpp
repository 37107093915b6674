/*
 * Runs a headless sway as a child process and drives it for one test. Start goes step by step,
 * each step leaning on the one before: a runtime folder, sway's config, sway itself, both of its
 * sockets accepting connections, the input helper on two pipes, and Xwayland if asked for. After
 * that, calls take one of three ways: a short-lived tool process through Tool, a one-line command
 * over the pipes through Pointer, or the clipboard object made on first use. All three reach sway
 * by the names WaylandEnv gives, which Start found in the runtime folder. The destructor ends the
 * helpers before sway and removes the folder last.
 */
#include "sway.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support_detail.h"

#ifndef KIV_WLINPUT_PATH
// A path defined by the build wins; the bare name is only the fallback.
#define KIV_WLINPUT_PATH "kiv_wlinput"
#endif

namespace kiv::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

using detail::ErrnoText;
using detail::SetWhy;

// Keeps the end of a log, where the reason for an exit usually stands: of 2500 characters the last
// 2000 stay, after "...".
std::string Tail(const std::string& text, std::size_t max = 2000) {
  return text.size() > max ? "..." + text.substr(text.size() - max) : text;
}

// True only if something listens at path: a socket file that nobody listens on refuses the
// connection. The connection is closed at once, since it is only a probe.
bool SocketAccepts(const std::string& path) {
  sockaddr_un addr{};
  // The path must fit with its closing zero byte, so a path exactly as long as sun_path is refused
  // too; the memcpy below copies size() + 1 bytes.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(s);
  return ok;
}

// The names sway's sockets got in dir: "wayland-N" and "sway-ipc.<uid>.<pid>.sock".
void FindSockets(const std::string& dir, std::string& wayland, std::string& ipc) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The lock file beside a Wayland socket ("wayland-1.lock") starts with the same prefix, but it
    // is a regular file and is skipped here.
    if (!entry.is_socket(ec)) continue;
    // The two results differ in form: WAYLAND_DISPLAY is a name looked up in XDG_RUNTIME_DIR, so
    // the bare name is kept, while SWAYSOCK needs the full path.
    if (name.rfind("wayland-", 0) == 0) wayland = name;
    if (name.rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
  }
}

// Empty fields are kept, so positions stay fixed: "a\t\tb" gives "a", "" and "b", and an empty
// line gives one empty field. The views point into the caller's line and last no longer than it
// does.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// sway's tree as lines of tab-separated fields, read by Python's JSON parser: every node with
// a client (a pid), tiled or floating.
constexpr const char* kTreeScript = R"(
import json, subprocess, sys
tree = json.loads(subprocess.run(['swaymsg', '-t', 'get_tree', '-r'], check=True, capture_output=True, timeout=8).stdout)
def clean(s):
    return (s or '').replace('\t', ' ').replace('\n', ' ')
def walk(node, floating):
    if node.get('pid'):
        r = node['rect']
        print('\t'.join(str(v) for v in [node['id'], node['pid'], clean(node.get('app_id')), clean(node.get('name')),
              r['x'], r['y'], r['width'], r['height'], int(bool(node.get('focused'))), int(floating),
              int(node.get('fullscreen_mode', 0) != 0), int(bool(node.get('visible')))]))
    for child in node.get('nodes', []):
        walk(child, floating)
    for child in node.get('floating_nodes', []):
        walk(child, True)
walk(tree, False)
)";

}  // namespace

// Every early return destroys d, and the destructor copes with a half-built desktop, so a failure
// at any step also ends what was started before it. On failure the result is null and the reason
// goes to why.
std::unique_ptr<SwayDesktop> SwayDesktop::Start(const SwayOptions& options, std::string* why) {
  // An Xwayland starts once sway is up: on a busy machine it takes longer than sway alone.
  const auto deadline = Clock::now() + options.startup_timeout * (options.xwayland ? 2 : 1);
  if (options.scale < 1 || options.width <= 0 || options.height <= 0) {
    SetWhy(why, "sway needs a positive output size and a whole scale of at least 1");
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<SwayDesktop> d(new SwayDesktop());
  d->width_ = options.width;
  d->height_ = options.height;
  d->runtime_ = TempDir::Create("kiv-sway", why);
  if (!d->runtime_) return nullptr;
  const std::string& rt = d->runtime_->path();

  // sway will not run as root: as root, the folder is handed to "nobody", who runs it.
  const bool as_root = geteuid() == 0;
  const passwd* nobody = as_root ? getpwnam("nobody") : nullptr;
  if (as_root) {
    if (nobody == nullptr || chown(rt.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || chmod(rt.c_str(), 0700) != 0) {
      SetWhy(why, ErrnoText("hand the runtime folder to nobody"));
      return nullptr;
    }
  }
  std::ostringstream config;
  config << "output HEADLESS-1 resolution " << options.width << "x" << options.height << " scale " << options.scale
         << "\n"
         // Exact window sizes; focus moves only when a test moves it; no X server on the side.
         << "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\nmouse_warping none\n"
         << (options.xwayland ? "xwayland enable\n" : "xwayland disable\n");
  for (const std::string& line : options.config) config << line << "\n";
  {
    // The block closes the stream, and so flushes it, before sway is started on the file.
    std::ofstream out(rt + "/config");
    out << config.str();
    if (!out) {
      SetWhy(why, ErrnoText("write sway's config"));
      return nullptr;
    }
  }
  ProcessOptions po;
  // env replaces itself with sway, so the PID stays the one that was spawned. The WLR_ settings
  // give wlroots an output in memory, let it start with no input devices, and have it render in
  // software.
  po.argv = {"env",
             "HOME=" + rt,
             "XDG_RUNTIME_DIR=" + rt,
             "WLR_BACKENDS=headless",
             "WLR_LIBINPUT_NO_DEVICES=1",
             "WLR_RENDERER=pixman",
             "sway",
             "-c",
             rt + "/config"};
  // setpriv changes user and execs, so the PID is sway's own (runuser would stay as its parent
  // and wait two seconds after passing a SIGTERM on). The user change clears the parent-death
  // signal the spawn asked for: it is asked for again.
  if (as_root) {
    // This goes in front of "env", so the whole command line runs as the new user. nobody cannot
    // be null here: the check on as_root above has returned in that case.
    po.argv.insert(po.argv.begin(),
                   {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups", "--pdeathsig", "TERM", "--"});
  }
  // The names of a desktop around the test must not reach sway or the programs it starts.
  po.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK", "I3SOCK"};
  po.set_env = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  po.stdout_path = po.stderr_path = rt + "/sway.log";
  std::string spawn_why;
  d->sway_ = Process::Start(po, &spawn_why);
  if (!d->sway_) {
    SetWhy(why, "sway: " + spawn_why);
    return nullptr;
  }
  for (;;) {
    // The names are looked up afresh on each round, as the two sockets may appear at different
    // times. A socket file exists before its owner listens, so both must also accept a connection
    // before a client is started.
    FindSockets(rt, d->wayland_display_, d->sway_socket_);
    if (!d->wayland_display_.empty() && !d->sway_socket_.empty() && SocketAccepts(rt + "/" + d->wayland_display_) &&
        SocketAccepts(d->sway_socket_)) {
      break;
    }
    // A sway that has exited ends the wait at once, with its log, instead of using up the whole
    // deadline.
    if (!d->sway_->Alive() || Clock::now() >= deadline) {
      SetWhy(why,
             std::string("sway ") + (d->sway_->Alive() ? "did not listen in time" : "exited") + ": " + Tail(d->log()));
      return nullptr;
    }
    std::this_thread::sleep_for(10ms);
  }

  // The seat's pointer and keyboard.
  int commands[2], answers[2];
  // Close-on-exec keeps these ends out of the other children. If one of them held a copy of the
  // command pipe's write end, closing it in the destructor would not give the helper its end of
  // input.
  if (pipe2(commands, O_CLOEXEC) != 0) {
    SetWhy(why, ErrnoText("pipe"));
    return nullptr;
  }
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    SetWhy(why, ErrnoText("pipe"));
    return nullptr;
  }
  ProcessOptions input;
  input.argv = {KIV_WLINPUT_PATH};
  // WaylandEnv is complete only now, after the loop above has found both sockets.
  input.set_env = d->WaylandEnv();
  input.unset_env = {"DISPLAY"};
  input.stderr_path = rt + "/wlinput.log";
  input.fds = {{commands[0], 0}, {answers[1], 1}};
  d->input_ = Process::Start(input, &spawn_why);
  // The helper has its own copies of these two ends. While this process kept answers[1] open, a
  // read of the answers would never report that the helper had ended. They are closed before the
  // result is checked, so a failed start closes them too.
  close(commands[0]);
  close(answers[1]);
  // From here on the destructor closes the two remaining ends, also on the return just below.
  d->input_commands_ = commands[1];
  d->input_answers_ = answers[0];
  if (!d->input_) {
    SetWhy(why, "kiv_wlinput: " + spawn_why);
    return nullptr;
  }
  std::string line;
  // The greeting may come in pieces, "rea" and then "dy\n", so reads are joined until a newline. A
  // time-out, an error or the helper's end leaves the line incomplete, and the comparison below
  // then fails.
  while (line.find('\n') == std::string::npos) {
    pollfd p{d->input_answers_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[64];
    const ssize_t got = read(d->input_answers_, buf, sizeof buf);
    if (got <= 0) break;
    line.append(buf, static_cast<std::size_t>(got));
  }
  if (line != "ready\n") {
    SetWhy(why, "kiv_wlinput did not give the seat its devices: " + line + ReadFile(rt + "/wlinput.log"));
    return nullptr;
  }
  if (options.xwayland) {
    if (auto r = d->StartXwayland(deadline); !r) {
      SetWhy(why, r.message());
      return nullptr;
    }
  }
  return d;
}

// sway names its X display only to what it starts: a command of its own writes it to a file,
// after granting this process's user access (Xwayland under sway admits its own user only).
::testing::AssertionResult SwayDesktop::StartXwayland(Clock::time_point deadline) {
  // The effective user is the one whose X clients need access; sway itself may run as another
  // user.
  const passwd* me = getpwuid(geteuid());
  if (me == nullptr) return ::testing::AssertionFailure() << ErrnoText("getpwuid");
  const std::string file = runtime_->path() + "/x-display";
  const std::string script = runtime_->path() + "/x-display.sh";
  {
    // The name is written to ".new" and then renamed, so the loop below sees either no file or a
    // whole line, never half of one. The script is handed to sh, so it needs no execute
    // permission.
    std::ofstream out(script);
    out << "xhost +si:localuser:" << me->pw_name << " > '" << file << ".log' 2>&1\n"
        << "echo \"$DISPLAY\" > '" << file << ".new' && mv '" << file << ".new' '" << file << "'\n";
    if (!out) return ::testing::AssertionFailure() << ErrnoText("write the display script");
  }
  // Success here means that sway accepted the command, not that the script has finished; hence the
  // wait for its file.
  if (auto r = Command("exec sh " + script); !r) return r;
  // The newline marks the answer as there. echo writes one even if DISPLAY is empty, so that case
  // leaves the loop too and is caught below as an empty name.
  while ((x_display_ = ReadFile(file)).find('\n') == std::string::npos) {
    if (!sway_->Alive() || Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "sway never named its X display: " << ReadFile(file + ".log") << Tail(log());
    }
    std::this_thread::sleep_for(10ms);
  }
  // ":0\n" becomes ":0", the form that XEnv passes on.
  x_display_.erase(x_display_.find('\n'));
  std::string why;
  if (x_display_.empty() || !detail::WaitForXServer(XEnv(), *sway_, deadline, &why)) {
    return ::testing::AssertionFailure() << "sway's Xwayland '" << x_display_ << "': " << why
                                         << ReadFile(file + ".log") << Tail(log());
  }
  return ::testing::AssertionSuccess();
}

// The order matters: the clients go while sway still runs, and the folder goes last because the
// sockets and logs lie in it. Each member is tested or reset harmlessly when unset, since Start
// may have given up early.
SwayDesktop::~SwayDesktop() {
  bus_.reset();  // its process group: the services it started too
  if (clipboard_) clipboard_->EndOwners();
  if (input_commands_ >= 0) close(input_commands_);  // end of input: it leaves by itself
  if (input_) {
    // The helper gets up to a second to leave on the end of its input before its Process is
    // dropped.
    input_->Wait(1s);
    input_.reset();
  }
  // Closed only after the helper is gone, as a write to a pipe without a reader would raise
  // SIGPIPE in it.
  if (input_answers_ >= 0) close(input_answers_);
  sway_.reset();
  runtime_.reset();
}

const std::string& SwayDesktop::runtime_dir() const { return runtime_->path(); }

Env SwayDesktop::WaylandEnv() const {
  return {{"WAYLAND_DISPLAY", wayland_display_}, {"XDG_RUNTIME_DIR", runtime_->path()}, {"SWAYSOCK", sway_socket_}};
}

pid_t SwayDesktop::sway_pid() const { return sway_ ? sway_->pid() : 0; }

bool SwayDesktop::Alive() const { return sway_ && sway_->Alive(); }

std::vector<pid_t> SwayDesktop::pids() const {
  std::vector<pid_t> out;
  // The helper or the bus may not exist, so null entries are left out.
  for (const Process* p : {sway_.get(), input_.get(), bus_.get()}) {
    if (p != nullptr) out.push_back(p->pid());
  }
  if (clipboard_) {
    for (const pid_t owner : clipboard_->pids()) out.push_back(owner);
  }
  return out;
}

// One bus per desktop: a second call is refused and the first bus stays. A start that fails leaves
// bus_ empty, so the call can be made again.
std::optional<std::string> SwayDesktop::StartSessionBus(const Env& env, const std::string& folder, std::string* why) {
  if (bus_) {
    SetWhy(why, "the desktop has its session bus already");
    return std::nullopt;
  }
  const std::string socket = runtime_->path() + "/session-bus";
  ProcessOptions po;
  // env -C: the services inherit the bus's working folder.
  po.argv = {"env", "-C", folder, "dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket};
  po.set_env = WaylandEnv();
  po.set_env.insert(po.set_env.end(), env.begin(), env.end());
  po.unset_env = {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  po.stdout_path = po.stderr_path = runtime_->path() + "/session-bus.log";
  std::string spawn_why;
  bus_ = Process::Start(po, &spawn_why);
  if (!bus_) {
    SetWhy(why, "dbus-daemon: " + spawn_why);
    return std::nullopt;
  }
  const auto deadline = Clock::now() + kToolTimeout;
  // The address is handed out only once the bus accepts connections, so a client can use it
  // straight away.
  while (!SocketAccepts(socket)) {
    if (!bus_->Alive() || Clock::now() >= deadline) {
      SetWhy(why, "the session bus never listened: " + Tail(ReadFile(runtime_->path() + "/session-bus.log")));
      bus_.reset();
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
  return "unix:path=" + socket;
}

std::string SwayDesktop::log() const { return ReadFile(runtime_->path() + "/sway.log"); }

// The common way to run a tool against this sway. The tool gets no session bus, even after
// StartSessionBus.
RunResult SwayDesktop::Tool(const std::vector<std::string>& argv, milliseconds timeout,
                            const std::function<void()>& while_waiting) {
  RunOptions o;
  o.argv = argv;
  o.timeout = timeout;
  o.set_env = WaylandEnv();
  o.set_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  o.unset_env = {"DISPLAY"};
  o.while_waiting = while_waiting;
  return Run(o);
}

::testing::AssertionResult SwayDesktop::Command(const std::string& command) {
  // "--" keeps a command that starts with a dash from being read as an option, and -r asks for the
  // raw JSON that the next check searches.
  const std::vector<std::string> argv = {"swaymsg", "-r", "--", command};
  const RunResult r = Tool(argv);
  // One string may hold several sway commands, each with its own result, so a single "success":
  // false fails the whole call.
  if (r.exit_code == 0 && r.out.find("\"success\": false") == std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(argv, r) << " " << r.out;
}

::testing::AssertionResult SwayDesktop::SetScale(int scale) {
  // width_ and height_ stay as they are: they count the mode's pixels, which a scale does not
  // change, and PointerTo relies on them.
  return Command("output HEADLESS-1 scale " + std::to_string(scale));
}

// An empty result means either no windows or a failed query; WaitForWindow treats both alike and
// asks again.
std::vector<SwayWindow> SwayDesktop::Windows() {
  std::vector<SwayWindow> windows;
  const RunResult r = Tool({"python3", "-c", kTreeScript});
  if (r.exit_code != 0) return windows;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The fields are views into line, so the strings must be copied into w before the next getline
    // overwrites it.
    const auto f = SplitTabs(line);
    // The script prints 12 fields for a window and turns tabs and newlines in names into spaces,
    // so a title cannot shift the columns. A field added there needs a change here.
    if (f.size() != 12) continue;
    // stol throws on text that is no number; the script wraps its flags in int(), so they arrive
    // as 0 or 1 and not as "False".
    auto num = [&](std::size_t i) { return std::stol(std::string(f[i])); };
    SwayWindow w;
    w.id = num(0);
    w.pid = static_cast<int>(num(1));
    w.app_id = f[2];
    w.name = f[3];
    w.rect = {static_cast<int>(num(4)), static_cast<int>(num(5)), static_cast<int>(num(6)), static_cast<int>(num(7))};
    w.focused = num(8) != 0;
    w.floating = num(9) != 0;
    w.fullscreen = num(10) != 0;
    w.visible = num(11) != 0;
    windows.push_back(std::move(w));
  }
  return windows;
}

// The windows are looked at before the clock, so even a zero timeout gets one look. A query under
// way is not cut short by this deadline.
std::optional<SwayWindow> SwayDesktop::WaitForWindow(const std::function<bool(const SwayWindow&)>& match,
                                                     milliseconds timeout, const std::function<void()>& while_waiting) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (const SwayWindow& w : Windows()) {
      if (match(w)) return w;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    const auto pause = Clock::now() + 20ms;
    // About 20 ms pass between queries. while_waiting runs at least once in each pause and again
    // until it is over, with no sleep added; without it the pause is made of 5 ms sleeps.
    do {
      if (while_waiting) while_waiting();
      else std::this_thread::sleep_for(5ms);
    } while (Clock::now() < pause);
  }
}

::testing::AssertionResult SwayDesktop::Wtype(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"wtype"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = Tool(argv);
  if (r.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(argv, r);
}

::testing::AssertionResult SwayDesktop::Pointer(const std::string& command) {
  // One line goes out and one line comes back before the call returns, so commands take effect in
  // the order of the calls.
  const std::string line = command + "\n";
  if (write(input_commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return ::testing::AssertionFailure() << "kiv_wlinput " << command << ": " << ErrnoText("write");
  }
  std::string answer;
  const auto deadline = Clock::now() + kToolTimeout;
  while (answer.find('\n') == std::string::npos) {
    pollfd p{input_answers_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      return ::testing::AssertionFailure() << "kiv_wlinput " << command << ": no answer in time";
    }
    // Reading byte by byte stops exactly at the newline and takes nothing beyond this answer. A
    // read of 0 bytes means that the helper has ended.
    char c = 0;
    if (read(input_answers_, &c, 1) != 1) {
      return ::testing::AssertionFailure()
             << "kiv_wlinput " << command << ": it ended " << ReadFile(runtime_->path() + "/wlinput.log");
    }
    answer += c;
  }
  if (answer == "ok\n") return ::testing::AssertionSuccess();
  // Any answer other than "ok" is the helper's own account of the failure and is passed on.
  return ::testing::AssertionFailure() << "kiv_wlinput " << command << ": " << answer;
}

::testing::AssertionResult SwayDesktop::PointerTo(int x, int y) {
  // The position travels with the mode's size: on 1280x800, PointerTo(640, 400) sends "move 640
  // 400 1280 800", the middle of the output. At scale 2 that is the logical position 320, 200.
  return Pointer("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width_) + " " +
                 std::to_string(height_));
}

::testing::AssertionResult SwayDesktop::PointerMotion(double dx, double dy) {
  // The stream writes six significant digits at most and drops trailing zeros: 0.5 stays "0.5",
  // and 1234.567 goes out as "1234.57".
  std::ostringstream s;
  s << "motion " << dx << " " << dy;
  return Pointer(s.str());
}

::testing::AssertionResult SwayDesktop::Button(int linux_code, bool pressed) {
  // The left button, BTN_LEFT, is 272: "button 272 1" presses it and "button 272 0" lets it go.
  return Pointer("button " + std::to_string(linux_code) + (pressed ? " 1" : " 0"));
}

::testing::AssertionResult SwayDesktop::Click(int linux_code) {
  // The press is answered before the release is sent. If the press fails, no release follows.
  if (auto r = Button(linux_code, true); !r) return r;
  return Button(linux_code, false);
}

::testing::AssertionResult SwayDesktop::Wheel(int axis, int notches) {
  return Pointer("wheel " + std::to_string(axis) + " " + std::to_string(notches));
}

::testing::AssertionResult SwayDesktop::Key(int linux_code, bool pressed) {
  // Press and release are separate calls, so a test can hold one key while it sends others; it
  // must send the release itself.
  return Pointer("key " + std::to_string(linux_code) + (pressed ? " 1" : " 0"));
}

std::optional<Image> SwayDesktop::Capture() {
  // "-" makes grim write the picture to its standard output, so the image comes back in r.out
  // without a file.
  const RunResult r = Tool({"grim", "-t", "ppm", "-"});
  if (r.exit_code != 0) return std::nullopt;
  return detail::ParsePpm(r.out);
}

::testing::AssertionResult SwayDesktop::Screenshot(const std::string& png_path) {
  const std::vector<std::string> argv = {"grim", "-t", "png", png_path};
  const RunResult r = Tool(argv);
  if (r.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(argv, r);
}

WaylandClipboard& SwayDesktop::Clipboard() {
  // The environment is handed over once, at first use. The same object then serves every later
  // copy and paste, because it holds the wl-copy processes that own the selection.
  if (!clipboard_) clipboard_.emplace(WaylandEnv(), runtime_->path());
  return *clipboard_;
}

::testing::AssertionResult SwayDesktop::ClipboardCopy(const std::string& text,
                                                      const std::function<void()>& while_waiting) {
  return Clipboard().Copy(text, while_waiting);
}

std::optional<std::string> SwayDesktop::ClipboardPaste(milliseconds timeout,
                                                       const std::function<void()>& while_waiting) {
  return Clipboard().Paste(timeout, while_waiting);
}

}  // namespace kiv::test
