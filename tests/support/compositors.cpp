#include "compositors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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
#ifndef KIV_WLINPUTMETHOD_PATH
#define KIV_WLINPUTMETHOD_PATH "kiv_wlinputmethod"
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

// For an error about a desktop that did not come up: whether its compositor ended meanwhile, and
// how (mutter has crashed at its start, in a thread of its own), or nothing while it runs.
std::string HowItEnded(Process& compositor) {
  if (compositor.Alive()) return "";
  const int code = compositor.Wait(0ms).value_or(-1);
  if (code > 128) return " (the compositor died of signal " + std::to_string(code - 128) + ")";
  return " (the compositor exited with " + std::to_string(code) + ")";
}

// A number as the input clients read it: no exponent, enough digits for a 1/256 step.
std::string Number(double v) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(4);
  out << v;
  return out.str();
}

// One line from fd, without its end; nullopt when none came by the deadline. while_waiting runs
// every few milliseconds meanwhile.
std::optional<std::string> ReadLine(int fd, Clock::time_point deadline,
                                    const std::function<void()>& while_waiting = {}) {
  std::string line;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    const int got = poll(&p, 1, static_cast<int>(std::min<long long>(left, while_waiting ? 5 : left)));
    if (got < 0) return std::nullopt;
    if (got == 0) {
      if (while_waiting) while_waiting();
      continue;
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

// `env` with `changes` in it: a name both have takes the value of `changes`.
Env WithReplaced(Env env, const Env& changes) {
  for (const auto& [name, value] : changes) {
    auto same = std::find_if(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; });
    if (same != env.end()) {
      same->second = value;
    } else {
      env.emplace_back(name, value);
    }
  }
  return env;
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
  // An Xwayland starts once the compositor is up, and on a busy machine (the sanitizer pass, many
  // desktops at once) took longer than a start without one is given.
  const auto deadline = started + options.startup_timeout * (options.xwayland ? 2 : 1);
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

  d->wayland_display_ = std::string("kiv-") + CompositorName(options.kind);
  ProcessOptions bus;
  bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + rt + "/bus"};
  bus.set_env = base;
  // Services of the test's own that it starts (a portal) are clients of this desktop.
  if (!options.bus_env.empty()) {
    bus.set_env = WithReplaced(base, {{"WAYLAND_DISPLAY", d->wayland_display_}});
    bus.set_env = WithReplaced(bus.set_env, options.bus_env);
  }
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
                 "--wayland-display=" + d->wayland_display_,
                 "--virtual-monitor",
                 std::to_string(options.width * scale) + "x" + std::to_string(options.height * scale)};
    // mutter starts its Xwayland at once, and says on which display.
    if (!options.xwayland) comp.argv.insert(comp.argv.begin() + 3, "--no-x11");
    // With an Xwayland, mutter's main thread then sets these four while its other threads run
    // (its dconf thread reads the environment): each one new to the environment grows its array,
    // and the array a reader walked is freed under it (mutter died of SIGSEGV in getenv at that
    // moment). Set already, each is only given its value.
    if (options.xwayland) {
      for (const char* name : {"GNOME_SETUP_DISPLAY", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
        comp.set_env.emplace_back(name, "");
      }
    }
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
    // kwin names its X display to the programs it starts once Xwayland is up: one writes it.
    if (options.xwayland) {
      std::ofstream(rt + "/x-display.sh") << "#!/bin/sh\necho \"$DISPLAY\" > '" << rt << "/x-display.new' && mv '" << rt
                                          << "/x-display.new' '" << rt << "/x-display'\n";
      std::filesystem::permissions(rt + "/x-display.sh", std::filesystem::perms::owner_all, error);
      comp.argv.insert(comp.argv.end(), {"--xwayland", rt + "/x-display.sh"});
    }
    // No focus-stealing prevention: a dialog that a loaded machine shows late (zenity) still
    // takes the focus, as on an idle one, instead of kwin keeping it on the window that had it.
    std::filesystem::create_directories(rt + "/.config", error);
    std::ofstream kwinrc(rt + "/.config/kwinrc");
    kwinrc << "[Windows]\nFocusStealingPreventionLevel=0\n";
    if (options.input_method) {
      // kwin starts its input method only while its virtual keyboard is on; it talks to the test
      // through two FIFOs, as kwin has its standard streams.
      kwinrc << "[Wayland]\nVirtualKeyboardEnabled=true\n";
      for (const char* fifo : {"/im-commands", "/im-answers"}) {
        if (mkfifo((rt + fifo).c_str(), 0600) != 0) {
          SetWhy(why, ErrnoText("mkfifo"));
          return nullptr;
        }
      }
      d->im_commands_ = open((rt + "/im-commands").c_str(), O_RDWR | O_CLOEXEC);
      d->im_answers_ = open((rt + "/im-answers").c_str(), O_RDWR | O_CLOEXEC);
      comp.argv.insert(comp.argv.end(), {"--inputmethod", KIV_WLINPUTMETHOD_PATH});
      comp.set_env.emplace_back("KIV_IM_COMMANDS", rt + "/im-commands");
      comp.set_env.emplace_back("KIV_IM_ANSWERS", rt + "/im-answers");
    }
    kwinrc.close();
    comp.set_env.emplace_back("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
    comp.set_env.emplace_back("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");
  }
  d->compositor_ = Process::Start(comp, &spawn_why);
  if (!d->compositor_ || !WaitForSocket(rt + "/" + d->wayland_display_, *d->compositor_, deadline)) {
    SetWhy(why, std::string(CompositorName(options.kind)) + " did not listen: " + spawn_why + Tail(d->log()));
    return nullptr;
  }

  // The X server before the input client: Xwayland 22 counts the seat's capability events while
  // it starts and waits for the count to come back to zero, and the devices that the input client
  // gives the seat meanwhile (keyboard, then pointer) took it below zero, where its start loops on
  // round trips for ever and it never answers an X client. Once it has started, it takes them as
  // any change of the seat.
  if (options.xwayland) {
    if (auto r = d->FindXwayland(deadline); !r) {
      SetWhy(why, r.message());
      return nullptr;
    }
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
  if (d->im_answers_ >= 0) {
    const std::optional<std::string> ready = ReadLine(d->im_answers_, deadline);
    if (ready != "ready") {
      SetWhy(why, "kwin's input method did not start: " + ready.value_or("(nothing)") + "\n" + Tail(d->log()));
      return nullptr;
    }
  }
  d->startup_time_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
  return d;
}

::testing::AssertionResult CompositorDesktop::FindXwayland(Clock::time_point deadline) {
  const std::string& rt = runtime_->path();
  constexpr std::string_view kMutterSays = "Using public X11 display ";
  for (;;) {
    if (kind_ == Compositor::Mutter) {
      // "Using public X11 display :0, (using :1 for managed services)"; the cookie is in the
      // runtime folder.
      const std::string text = log();
      const std::size_t at = text.find(kMutterSays);
      const std::size_t end = at == std::string::npos ? at : text.find(',', at);
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(rt, error)) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) x_authority_ = entry.path();
      }
      if (end != std::string::npos && !x_authority_.empty()) {
        x_display_ = text.substr(at + kMutterSays.size(), end - at - kMutterSays.size());
        break;
      }
    } else {
      x_display_ = ReadFile(rt + "/x-display");
      if (x_display_.find('\n') != std::string::npos) {
        x_display_.erase(x_display_.find('\n'));
        break;
      }
    }
    if (!compositor_->Alive() || Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << CompositorName(kind_) << " never named its X display"
                                           << HowItEnded(*compositor_) << ": " << Tail(log());
    }
    std::this_thread::sleep_for(10ms);
  }
  std::string why;
  if (x_display_.empty() || !detail::WaitForXServer(XEnv(), *compositor_, deadline, &why)) {
    return ::testing::AssertionFailure() << CompositorName(kind_) << "'s Xwayland '" << x_display_ << "'"
                                         << HowItEnded(*compositor_) << ": " << why << Tail(log());
  }
  return ::testing::AssertionSuccess();
}

Env CompositorDesktop::XEnv() const {
  Env env = {{"DISPLAY", x_display_}};
  if (!x_authority_.empty()) env.emplace_back("XAUTHORITY", x_authority_);
  return env;
}

CompositorDesktop::~CompositorDesktop() {
  if (clipboard_) clipboard_->EndOwners();
  input_.reset();
  compositor_.reset();
  pipewire_.reset();
  bus_.reset();
  if (im_commands_ >= 0) close(im_commands_);
  if (im_answers_ >= 0) close(im_answers_);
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

::testing::AssertionResult CompositorDesktop::Keysym(unsigned keysym, bool pressed) {
  if (kind_ != Compositor::Mutter) return ::testing::AssertionFailure() << "keysyms are mutter's";
  return input_->Send("keysym " + std::to_string(keysym) + (pressed ? " 1" : " 0"));
}

::testing::AssertionResult CompositorDesktop::CommitText(const std::string& utf8,
                                                         const std::function<void()>& while_waiting) {
  if (im_commands_ < 0) return ::testing::AssertionFailure() << "no input method: kwin with input_method only";
  const std::string line = "commit " + utf8 + "\n";
  if (write(im_commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return ::testing::AssertionFailure() << ErrnoText("write");
  }
  const std::optional<std::string> answer = ReadLine(im_answers_, Clock::now() + kToolTimeout, while_waiting);
  if (answer == "ok") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "input method: " << answer.value_or("no answer in time");
}

std::optional<std::string> CompositorDesktop::KwinScript(const std::string& body, std::string* why,
                                                         const std::function<void()>& while_waiting) {
  if (kind_ != Compositor::Kwin) {
    SetWhy(why, "scripts are kwin's");
    return std::nullopt;
  }
  const std::string name = "kiv-script-" + std::to_string(++scripts_);
  const std::string path = runtime_->path() + "/" + name + ".js";
  // kwin logs a script's print() on its standard error, after "js: ".
  std::ofstream(path) << "print(\"" << name << ": \" + (function() {\n" << body << "\n})());\n";
  auto gdbus = [&](const std::string& object, const std::string& method, std::vector<std::string> args) {
    RunOptions o;
    o.argv = {"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", object, "--method", method};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeout = kToolTimeout;
    o.set_env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    o.while_waiting = while_waiting;
    return Run(o);
  };
  const RunResult loaded = gdbus("/Scripting", "org.kde.kwin.Scripting.loadScript", {path, name});
  // "(3,)": the script's number, which is also its object's path.
  const std::size_t open = loaded.out.find('('), comma = loaded.out.find(',');
  const std::string id =
      open < comma && comma != std::string::npos ? loaded.out.substr(open + 1, comma - open - 1) : "";
  if (loaded.exit_code != 0 || id.empty() || id[0] == '-') {
    SetWhy(why, "kwin did not load the script: " + loaded.out + loaded.err);
    return std::nullopt;
  }
  const RunResult ran = gdbus("/" + id, "org.kde.kwin.Script.run", {});
  const std::string mark = "js: " + name + ": ";
  const auto deadline = Clock::now() + kToolTimeout;
  std::optional<std::string> answer;
  while (ran.exit_code == 0 && !answer && Clock::now() < deadline) {
    const std::string text = log();
    if (const std::size_t at = text.find(mark); at != std::string::npos) {
      const std::size_t from = at + mark.size();
      answer = text.substr(from, text.find('\n', from) - from);
    } else {
      if (while_waiting) while_waiting();
      std::this_thread::sleep_for(5ms);
    }
  }
  gdbus("/Scripting", "org.kde.kwin.Scripting.unloadScript", {name});
  if (!answer) SetWhy(why, "the script never answered: " + ran.err + Tail(log()));
  return answer;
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
