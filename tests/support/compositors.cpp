#include "compositors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support_detail.h"
#include "x_tools.h"  // kToolTimeout

#ifndef KIV_WLINPUT_PATH
#define KIV_WLINPUT_PATH "kiv_wlinput"
#endif
#ifndef KIV_MUTTERINPUT_PATH
#define KIV_MUTTERINPUT_PATH "mutter_input.py"
#endif

namespace kiv::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

using detail::ErrnoText;
using detail::SetWhy;

// Debian's own Python, which has the GObject bindings (a Python of the user's PATH may not).
constexpr const char* kSystemPython = "/usr/bin/python3";
constexpr const char* kKwinBinary = "/usr/bin/kwin_wayland";

std::string Tail(const std::string& text, std::size_t max = 2000) {
  return text.size() > max ? "..." + text.substr(text.size() - max) : text;
}

bool SocketAccepts(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(s);
  return ok;
}

// Waits until the socket at path accepts, or the process ends, or the deadline passes.
bool WaitForSocket(const std::string& path, Process& owner, Clock::time_point deadline) {
  while (!SocketAccepts(path)) {
    if (!owner.Alive() || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A number as the input clients read it: no exponent, enough digits for a 1/256 step.
std::string Number(double v) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(4);
  out << v;
  return out.str();
}

}  // namespace

const char* CompositorName(Compositor c) { return c == Compositor::Mutter ? "mutter" : "kwin"; }

std::unique_ptr<InputClient> InputClient::Start(ProcessOptions options, Clock::time_point deadline, std::string* why) {
  int commands[2], answers[2];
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
  std::unique_ptr<InputClient> c(new InputClient());
  options.fds = {{commands[0], 0}, {answers[1], 1}};
  std::string spawn_why;
  c->process_ = Process::Start(options, &spawn_why);
  close(commands[0]);
  close(answers[1]);
  c->commands_ = commands[1];
  c->answers_ = answers[0];
  if (!c->process_) {
    SetWhy(why, options.argv[0] + ": " + spawn_why);
    return nullptr;
  }
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{c->answers_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[64];
    const ssize_t got = read(c->answers_, buf, sizeof buf);
    if (got <= 0) break;
    line.append(buf, static_cast<std::size_t>(got));
  }
  if (line != "ready\n") {
    SetWhy(why, "the input client did not give the seat its devices: " + line +
                    (options.stderr_path.empty() ? "" : ReadFile(options.stderr_path)));
    return nullptr;
  }
  return c;
}

InputClient::~InputClient() {
  if (commands_ >= 0) close(commands_);  // end of input: it leaves by itself
  if (process_) {
    process_->Wait(1s);
    process_.reset();
  }
  if (answers_ >= 0) close(answers_);
}

::testing::AssertionResult InputClient::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return ::testing::AssertionFailure() << "input " << command << ": " << ErrnoText("write");
  }
  std::string answer;
  const auto deadline = Clock::now() + kToolTimeout;
  while (answer.find('\n') == std::string::npos) {
    pollfd p{answers_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      return ::testing::AssertionFailure() << "input " << command << ": no answer in time";
    }
    char c = 0;
    if (read(answers_, &c, 1) != 1) return ::testing::AssertionFailure() << "input " << command << ": it ended";
    answer += c;
  }
  if (answer == "ok\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "input " << command << ": " << answer;
}

std::unique_ptr<CompositorDesktop> CompositorDesktop::Start(const CompositorOptions& options, std::string* why) {
  const auto started = Clock::now();
  const auto deadline = started + options.startup_timeout;
  const bool mutter = options.kind == Compositor::Mutter;
  if (options.width <= 0 || options.height <= 0 || options.scale < 1 ||
      (mutter && options.scale != std::floor(options.scale))) {
    SetWhy(why, "a desktop needs a positive size and a scale of at least 1 (a whole one on mutter)");
    return nullptr;
  }
  std::unique_ptr<CompositorDesktop> d(new CompositorDesktop());
  d->kind_ = options.kind;
  d->scale_ = options.scale;
  d->width_ = options.width;
  d->height_ = options.height;
  d->runtime_ = TempDir::Create(std::string("kiv-") + CompositorName(options.kind), why);
  if (!d->runtime_) return nullptr;
  const std::string& rt = d->runtime_->path();
  // Nothing of the test's own session reaches the desktop; its configuration stays in its folder.
  const std::vector<std::string> unset = {
      "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY",       "DBUS_SESSION_BUS_ADDRESS",
      "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "SWAYSOCK"};
  const Env base = {{"XDG_RUNTIME_DIR", rt}, {"HOME", rt}};
  std::string spawn_why;

  ProcessOptions bus;
  bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + rt + "/bus"};
  bus.set_env = base;
  bus.unset_env = unset;
  bus.stdout_path = bus.stderr_path = rt + "/bus.log";
  d->bus_ = Process::Start(bus, &spawn_why);
  if (!d->bus_ || !WaitForSocket(rt + "/bus", *d->bus_, deadline)) {
    SetWhy(why, "dbus-daemon: " + spawn_why + ReadFile(rt + "/bus.log"));
    return nullptr;
  }
  d->bus_address_ = "unix:path=" + rt + "/bus";
  Env env = base;
  env.emplace_back("DBUS_SESSION_BUS_ADDRESS", d->bus_address_);

  ProcessOptions comp;
  comp.set_env = env;
  comp.unset_env = unset;
  comp.stdout_path = comp.stderr_path = rt + "/compositor.log";
  d->wayland_display_ = std::string("kiv-") + CompositorName(options.kind);
  if (mutter) {
    ProcessOptions pw;
    pw.argv = {"pipewire"};
    pw.set_env = env;
    pw.unset_env = unset;
    pw.stdout_path = pw.stderr_path = rt + "/pipewire.log";
    d->pipewire_ = Process::Start(pw, &spawn_why);
    if (!d->pipewire_ || !WaitForSocket(rt + "/pipewire-0", *d->pipewire_, deadline)) {
      SetWhy(why, "pipewire: " + spawn_why + ReadFile(rt + "/pipewire.log"));
      return nullptr;
    }
    const int scale = static_cast<int>(options.scale);
    comp.argv = {"mutter",
                 "--headless",
                 "--wayland",
                 "--no-x11",
                 "--wayland-display=" + d->wayland_display_,
                 "--virtual-monitor",
                 std::to_string(options.width * scale) + "x" + std::to_string(options.height * scale)};
  } else {
    // A copy without the binary's file capability, which a container refuses; it must keep its
    // name, by which kwin finds its own Qt platform plugin.
    std::error_code error;
    std::filesystem::create_directories(rt + "/bin", error);
    std::filesystem::copy_file(kKwinBinary, rt + "/bin/kwin_wayland", error);
    if (error) {
      SetWhy(why, std::string("copy ") + kKwinBinary + ": " + error.message());
      return nullptr;
    }
    comp.argv = {rt + "/bin/kwin_wayland",
                 "--virtual",
                 "--width",
                 std::to_string(options.width),
                 "--height",
                 std::to_string(options.height),
                 "--scale",
                 Number(options.scale),
                 "--socket",
                 d->wayland_display_,
                 "--no-lockscreen",
                 "--no-kactivities"};
    // No focus-stealing prevention: a dialog that a loaded machine shows late (zenity) still
    // takes the focus, as on an idle one, instead of kwin keeping it on the window that had it.
    std::filesystem::create_directories(rt + "/.config", error);
    std::ofstream(rt + "/.config/kwinrc") << "[Windows]\nFocusStealingPreventionLevel=0\n";
    comp.set_env.emplace_back("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
    comp.set_env.emplace_back("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");
  }
  d->compositor_ = Process::Start(comp, &spawn_why);
  if (!d->compositor_ || !WaitForSocket(rt + "/" + d->wayland_display_, *d->compositor_, deadline)) {
    SetWhy(why, std::string(CompositorName(options.kind)) + " did not listen: " + spawn_why + Tail(d->log()));
    return nullptr;
  }

  // The input client; its first round trip also waits for a compositor that listens before it
  // answers (kwin).
  ProcessOptions input;
  input.set_env = d->WaylandEnv();
  input.set_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", d->bus_address_);
  input.unset_env = {"DISPLAY"};
  input.stderr_path = rt + "/input.log";
  if (mutter) {
    input.argv = {kSystemPython, KIV_MUTTERINPUT_PATH, Number(options.scale)};
  } else {
    input.argv = {KIV_WLINPUT_PATH};
  }
  d->input_ = InputClient::Start(input, deadline, why);
  if (!d->input_) {
    if (why) *why += "\n" + Tail(d->log());
    return nullptr;
  }
  d->startup_time_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
  return d;
}

CompositorDesktop::~CompositorDesktop() {
  if (clipboard_) clipboard_->EndOwners();
  input_.reset();
  compositor_.reset();
  pipewire_.reset();
  bus_.reset();
  runtime_.reset();
}

const std::string& CompositorDesktop::runtime_dir() const { return runtime_->path(); }

Env CompositorDesktop::WaylandEnv() const {
  return {{"WAYLAND_DISPLAY", wayland_display_}, {"XDG_RUNTIME_DIR", runtime_->path()}};
}

std::vector<pid_t> CompositorDesktop::pids() const {
  std::vector<pid_t> out;
  for (const Process* p : {bus_.get(), pipewire_.get(), compositor_.get()}) {
    if (p != nullptr) out.push_back(p->pid());
  }
  if (input_) out.push_back(input_->pid());
  if (clipboard_) {
    for (const pid_t owner : clipboard_->pids()) out.push_back(owner);
  }
  return out;
}

bool CompositorDesktop::Alive() const { return compositor_ && compositor_->Alive(); }

std::string CompositorDesktop::log() const { return ReadFile(runtime_->path() + "/compositor.log"); }

::testing::AssertionResult CompositorDesktop::PointerAt(double x, double y) {
  // mutter measures absolute motion in its screen-cast stream, which has the monitor's pixels.
  const double unit = kind_ == Compositor::Mutter ? scale_ : 1;
  return input_->Send("at " + Number(x * unit) + " " + Number(y * unit));
}

::testing::AssertionResult CompositorDesktop::PointerMotion(double dx, double dy) {
  return input_->Send("motion " + Number(dx) + " " + Number(dy));
}

::testing::AssertionResult CompositorDesktop::Button(int linux_code, bool pressed) {
  return input_->Send("button " + std::to_string(linux_code) + (pressed ? " 1" : " 0"));
}

::testing::AssertionResult CompositorDesktop::Click(int linux_code) {
  if (auto r = Button(linux_code, true); !r) return r;
  return Button(linux_code, false);
}

::testing::AssertionResult CompositorDesktop::Wheel(int axis, int notches) {
  return input_->Send("wheel " + std::to_string(axis) + " " + std::to_string(notches));
}

::testing::AssertionResult CompositorDesktop::Key(int linux_code, bool pressed) {
  return input_->Send("key " + std::to_string(linux_code) + (pressed ? " 1" : " 0"));
}

WaylandClipboard& CompositorDesktop::Clipboard() {
  if (!clipboard_) clipboard_.emplace(WaylandEnv(), runtime_->path());
  return *clipboard_;
}

::testing::AssertionResult CompositorDesktop::ClipboardCopy(const std::string& text,
                                                            const std::function<void()>& while_waiting) {
  return Clipboard().Copy(text, while_waiting);
}

std::optional<std::string> CompositorDesktop::ClipboardPaste(milliseconds timeout,
                                                             const std::function<void()>& while_waiting) {
  return Clipboard().Paste(timeout, while_waiting);
}

}  // namespace kiv::test
