/*
 * Runs X servers, a Wayland compositor, a window manager and small command-line tools as child
 * processes for tests, and turns the tools' results into gtest assertions or parsed values. Both
 * the blocking Run and the long-lived Process start their child through Spawn, in a process group
 * of its own, so a timeout or a Stop can signal the whole group. The desktop classes start a
 * server before its clients and stop the clients first. A failed start gives a null pointer or an
 * empty optional, with the reason in why. The scopes near the end change this process's own
 * environment, so that code under test finds the started display.
 */
#include "display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

#ifndef KIV_XCLIENT_PATH
// Applies when the build does not define the path; a non-empty KIV_XCLIENT in the environment
// still takes precedence at run time, see XClientPath.
#define KIV_XCLIENT_PATH "kiv_xclient"
#endif

namespace kiv::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Clamped at zero because poll would take a negative timeout as "wait for ever". The cast
// truncates, so 0.9 ms left already counts as 0.
long long MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? left : 0;
}

void SleepMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// A null why means that the caller does not want the text.
void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// Reports errno as it stands at the call, so it belongs directly after the call that failed.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Moves fd above the range a child's descriptors are mapped to, close-on-exec, so that the
// dup2 actions of a spawn never overwrite one of their own sources.
int HighFd(int fd) {
  if (fd < 0) return fd;
  // Takes the lowest free descriptor from 64 up. On failure the result is -1 and the original is
  // closed all the same, so the caller must not use fd again in either case.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 64);
  close(fd);
  return high;
}

// Owns one descriptor, with -1 for none. It cannot be copied, since two owners would close the
// same number twice, the second time perhaps after it had been given out again.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Without an argument this only closes. Closing a pipe's write end early in this way is what
  // lets the read end reach EOF.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// If only one of the two moves fails, the other end is already held by its Fd and is closed there.
bool MakePipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.Reset(HighFd(p[0]));
  write_end.Reset(HighFd(p[1]));
  return read_end.get() >= 0 && write_end.get() >= 0;
}

// Copies this process's environment without the names in set or unset, then appends set. Filtering
// first matters: with a name present twice, the child could find the inherited value before the
// new one. A name in both lists ends up set.
std::vector<std::string> BuildEnv(const Env& set, const std::vector<std::string>& unset) {
  auto replaced = [&](std::string_view name) {
    for (const auto& [k, v] : set)
      if (k == name) return true;
    for (const auto& k : unset)
      if (k == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    // An entry without '=' is compared as a whole, because find then returns npos.
    if (!replaced(kv.substr(0, kv.find('=')))) env.emplace_back(kv);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

// The pointers lead into strings, which must outlive the result and stay unchanged meanwhile. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// argv[0] searched on PATH with the child's environment, so that a missing program fails at
// once, in the caller, rather than as an exit code of the exec helper.
std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env) {
  // A name with a slash is taken as a path and not looked up.
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  // rfind with position 0 is a prefix test. A PATH in the child's environment replaces the default
  // list entirely.
  for (const auto& kv : env)
    if (kv.rfind("PATH=", 0) == 0) path = kv.substr(5);
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    // "/a::/b" gives "/a", "" and "/b"; the empty piece stands for the current directory, as it
    // does in a shell.
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

std::string XClientPath();

// Starts argv in a new process group, with default signal dispositions and an empty signal
// mask (whatever the test process blocks or ignores) and only the mapped descriptors open.
//
// posix_spawn, not fork: it reports a failed exec itself, where fork needs a pipe that the exec
// closes, and SDL forks children of its own that never exec (its X11 message box); one forked
// at the wrong moment inherits that pipe and the wait for its EOF never ends. The child is
// started through "kiv_xclient exec", which asks for SIGTERM when the thread that started it
// dies and then execs the program: a test killed at its timeout takes its servers with it
// instead of leaving them running on the machine.
int Spawn(const std::vector<std::string>& argv, const Env& set_env,
          const std::vector<std::string>& unset_env, const std::vector<std::pair<int, int>>& fds,
          pid_t* pid) {
  // The result is 0 or an errno value, handed back the way posix_spawn does it; *pid has a meaning
  // only with 0.
  if (argv.empty()) return EINVAL;
  std::vector<std::string> env = BuildEnv(set_env, unset_env);
  const std::string program = ResolveProgram(argv.front(), env);
  if (program.empty()) return ENOENT;
  // For {"xdotool", "key"} the command becomes: kiv_xclient exec <our PID> /usr/bin/xdotool
  // xdotool key. The resolved path and the caller's own argv[0] are both passed on.
  std::vector<std::string> args = {XClientPath(), "exec", std::to_string(getpid()), program};
  args.insert(args.end(), argv.begin(), argv.end());
  // The pointer lists are made after the last change to args and env, since a later insertion
  // could move the strings they point into.
  std::vector<char*> c_args = CStrings(args);
  std::vector<char*> c_env = CStrings(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Targets 0, 1, 2 and 3 make the child close everything from 4 up. Starting at 2 spares the
  // standard streams even when nothing is mapped.
  int highest = 2;
  for (const auto& [from, to] : fds) {
    posix_spawn_file_actions_adddup2(&actions, from, to);  // sources are all above 63
    highest = std::max(highest, to);
  }
  // File actions run in the order they were added, so this has to follow the dup2 actions; run
  // earlier, it would close their sources.
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Zero asks for a new group whose ID is the child's PID, which is why callers can signal the
  // group as -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  int rc = posix_spawn(pid, c_args[0], &actions, &attr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Follows the shell's convention for signals: a child killed by SIGKILL (9) gives 128 + 9 = 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps pid, which has been sent SIGKILL; a process in uninterruptible sleep can take a while.
bool ReapWithin(pid_t pid, milliseconds limit, int* status) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    // Does not block, so that limit holds even if the process never goes away. The deadline is
    // tested after this call, so a limit of zero still makes one attempt.
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    // An error other than an interruption, such as the PID not being our child, would not go away
    // by trying again.
    if (r < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    SleepMs(2);
  }
}

// Gives the end of a file, where a failing program's last words are. A file of 5000 bytes yields
// "..." and bytes 3000 to 4999. A file that cannot be opened yields an empty string, so callers
// can append the result to a message without a test.
std::string Tail(const std::string& path, size_t max_bytes = 2000) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (all.size() > max_bytes) all = "..." + all.substr(all.size() - max_bytes);
  return all;
}

// The limit is larger than a file can be, so nothing is cut and no dots are added.
std::string ReadFile(const std::string& path) { return Tail(path, std::string::npos / 2); }

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

// An empty KIV_XCLIENT counts as unset. The variable is read on each call, so a change takes
// effect with the next child.
std::string XClientPath() {
  const char* override_path = std::getenv("KIV_XCLIENT");
  return override_path && *override_path ? override_path : KIV_XCLIENT_PATH;
}

// Something listens on the Unix socket at path.
bool SocketAccepts(const std::string& path) {
  sockaddr_un addr{};
  // The terminating null has to fit as well: with the 108 bytes that Linux gives sun_path, a path
  // may have at most 107.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The connection is only a probe; s closes it on return.
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return false;
  return connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

// Owns the running server: dropping process stops it. display has the ":N" form that the DISPLAY
// variable takes.
struct StartedX {
  std::unique_ptr<Process> process;
  std::string display;
};

// Starts an X server (Xvfb, Xephyr, Xwayland) that chooses a free display itself and writes
// its number to the descriptor given with -displayfd once it accepts connections; several
// test runs on one machine therefore never race for a number.
std::optional<StartedX> StartX(std::vector<std::string> argv, const Env& set_env,
                               const std::vector<std::string>& unset_env, const std::string& log,
                               Clock::time_point deadline, std::string* why) {
  Fd read_end, write_end;
  if (!MakePipe(read_end, write_end)) {
    SetWhy(why, ErrnoText("pipe"));
    return std::nullopt;
  }
  const std::string name = argv.front();
  // The 3 must agree with the descriptor that po.fds maps the pipe's write end to.
  argv.insert(argv.begin() + 1, {"-displayfd", "3"});
  ProcessOptions po;
  po.argv = argv;
  po.set_env = set_env;
  po.unset_env = unset_env;
  po.stdout_path = po.stderr_path = log;
  po.fds = {{write_end.get(), 3}};
  std::string spawn_why;
  auto process = Process::Start(po, &spawn_why);
  // Our copy of the write end has to go before the loop starts. While it is open, a server that
  // dies would never cause an EOF here, and the loop would run to its deadline.
  write_end.Reset();
  if (!process) {
    SetWhy(why, name + ": " + spawn_why);
    return std::nullopt;
  }
  std::string number;
  for (;;) {
    pollfd p{read_end.get(), POLLIN, 0};
    // Waits at most 50 ms at a time and not past the deadline. The minimum also keeps the value
    // well within int before the cast.
    int left = static_cast<int>(std::min<long long>(MsLeft(deadline), 50));
    int n = poll(&p, 1, left);
    if (n > 0) {
      char buf[32];
      ssize_t got = read(read_end.get(), buf, sizeof buf);
      if (got > 0) number.append(buf, static_cast<size_t>(got));
      // The number can arrive in pieces: a "1" may be the start of "12", and only the newline says
      // that it is complete.
      if (number.find('\n') != std::string::npos) break;
      if (got == 0) {
        // EOF with no number: the server closed the descriptor, which it does only when dying.
        process->Wait(milliseconds(2000));
        SetWhy(why, name + " exited before taking a display: " + Tail(log));
        return std::nullopt;
      }
    } else if (n < 0 && errno != EINTR) {
      SetWhy(why, ErrnoText("poll"));
      return std::nullopt;
    }
    if (Clock::now() >= deadline) {
      // Stopped before the log is read, so that the message can include what the server writes
      // while it shuts down.
      process->Stop();
      SetWhy(why, name + " did not report a display in time: " + Tail(log));
      return std::nullopt;
    }
  }
  // Drops the newline and anything after it, so "12\n" becomes the display ":12".
  number.erase(number.find('\n'));
  return StartedX{std::move(process), ":" + number};
}

std::unique_ptr<Process> StartOpenbox(const std::string& display, const std::string& dir,
                                      Clock::time_point deadline, std::string* why) {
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
  // With 3000 ms left, the helper is handed 3000 and Run waits up to 5000. The extra time lets the
  // helper finish and explain itself in r.err before Run would kill it.
  RunResult r = Run({XClientPath(), "wm-check", std::to_string(left)}, milliseconds(left + 2000),
                    {{"DISPLAY", display}});
  // A successful check alone is not enough, since openbox may have exited since. On the failure
  // path wm goes out of scope, which stops openbox if it is still running.
  if (r.exit_code != 0 || !wm->Alive()) {
    SetWhy(why, "openbox did not take over " + display + ": " + r.err +
                    (wm->Alive() ? "" : " (openbox exited)") + " " + Tail(dir + "/openbox.log"));
    return nullptr;
  }
  return wm;
}

// Only the end is trimmed; leading space stays.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Turns backslash-t and backslash-n back into tab and newline. Before any other character the
// backslash is just dropped, so a doubled one gives one. A single backslash at the very end is
// kept.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Keeps empty fields: "a", tab, tab, "b" gives three fields, and an empty line gives one. The
// number of fields can therefore tell a whole row from a broken one. The views point into the
// caller's text and must not outlive it.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// DISPLAY is set for the child only. This process's environment stays as it is, so a test can
// address another display than the one it runs on.
RunResult OnDisplay(const std::string& display, const std::vector<std::string>& argv,
                    milliseconds timeout = kToolTimeout,
                    const std::function<void()>& while_waiting = {}) {
  RunOptions o;
  o.argv = argv;
  o.timeout = timeout;
  o.set_env = {{"DISPLAY", display}};
  o.while_waiting = while_waiting;
  return Run(o);
}

::testing::AssertionResult Succeeds(const std::string& display,
                                    const std::vector<std::string>& argv,
                                    milliseconds timeout = kToolTimeout) {
  RunResult r = OnDisplay(display, argv, timeout);
  // Both are tested because a child can exit with 0 in the moment between the last check and the
  // kill; it then has code 0 although timed_out is set.
  if (r.exit_code == 0 && !r.timed_out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "on " << display << ": " << Describe(argv, r);
}

// Accepts binary P6 data with one byte per channel and nothing else. A comment in the header makes
// the number parsing fail and so gives nullopt.
std::optional<Image> ParsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255) return std::nullopt;
  // For the header "P6\n2 1\n255\n" tellg gives 10, just after maxval, so the pixels start at 11.
  // They take 2 * 1 * 3 = 6 bytes, and data must have at least 17.
  size_t offset = static_cast<size_t>(in.tellg()) + 1;  // one whitespace byte after maxval
  size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  // Data cut short is refused, while bytes after the last pixel are ignored.
  if (data.size() < offset + size) return std::nullopt;
  Image img;
  img.width = w;
  img.height = h;
  img.rgb.assign(data.begin() + static_cast<long>(offset),
                 data.begin() + static_cast<long>(offset + size));
  return img;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Processes

RunResult Run(const std::vector<std::string>& argv, milliseconds timeout, const Env& extra_env) {
  RunOptions o;
  o.argv = argv;
  o.timeout = timeout;
  o.set_env = extra_env;
  return Run(o);
}

// Runs a child to its end while one loop reads its output, looks for its exit, calls while_waiting
// and watches the deadline. Both pipes are read during the run, because a child with much output
// would otherwise block on a full pipe and never exit. An exit code of 127 is also used for a
// child that could not be started, and -1 for one that could not be reaped after being killed.
RunResult Run(const RunOptions& options) {
  RunResult result;
  Fd out_r, out_w, err_r, err_w;
  Fd null_in(HighFd(open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!MakePipe(out_r, out_w) || !MakePipe(err_r, err_w) || null_in.get() < 0) {
    result.exit_code = 127;
    result.err = ErrnoText("pipe");
    return result;
  }
  pid_t pid = 0;
  int rc = Spawn(options.argv, options.set_env, options.unset_env,
                 {{null_in.get(), 0}, {out_w.get(), 1}, {err_w.get(), 2}}, &pid);
  // Only the child's side may hold the write ends from here on. With ours still open the reads
  // would not reach EOF, and each run would last until the 200 ms grace period below is over.
  out_w.Reset();
  err_w.Reset();
  null_in.Reset();
  if (rc != 0) {
    result.exit_code = 127;
    result.err = "cannot start " +
                 (options.argv.empty() ? std::string("(nothing)") : options.argv.front()) + ": " +
                 std::strerror(rc);
    return result;
  }
  // The inner read loop goes on until the pipe is empty. A blocking read would hang there, past
  // the deadline and without calling while_waiting.
  fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
  fcntl(err_r.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + options.timeout;
  // With a callback the loop wakes at least every 5 ms, since the child may be waiting for events
  // that only the callback handles in this process.
  const int slice = options.while_waiting ? 5 : 50;
  bool exited = false;
  int status = 0;
  Clock::time_point exited_at{};
  std::string* sinks[2] = {&result.out, &result.err};
  Fd* fds[2] = {&out_r, &err_r};
  for (;;) {
    pollfd p[2];
    nfds_t n = 0;
    // Maps a poll slot back to its stream: once stdout is closed, stderr sits in slot 0 but
    // index[0] is 1, so its data still goes to result.err.
    int index[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i]->get() >= 0) {
        index[n] = i;
        p[n++] = {fds[i]->get(), POLLIN, 0};
      }
    }
    // When both pipes are closed there is nothing to watch, and poll merely sleeps for one slice
    // between checks of the child.
    poll(n ? p : nullptr, n, slice);
    for (nfds_t k = 0; k < n; ++k) {
      // A closed write end can show up as POLLHUP without POLLIN. The read must still run then, as
      // it is what finds the EOF and closes our end.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = index[k];
      char buf[65536];
      for (;;) {
        ssize_t got = read(fds[i]->get(), buf, sizeof buf);
        if (got > 0) {
          sinks[i]->append(buf, static_cast<size_t>(got));
          continue;
        }
        // EAGAIN means empty for now, and an interrupted read is repeated in the next round. EOF
        // or any other error ends this stream.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) fds[i]->Reset();
        break;
      }
    }
    // An exit does not end the loop by itself, because output written just before it may still be
    // in the pipes. After the first success the PID is reaped and must not be waited for again.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      exited_at = Clock::now();
    }
    if (options.while_waiting) options.while_waiting();
    const bool drained = out_r.get() < 0 && err_r.get() < 0;
    // A child that left a daemon holding its pipes (xclip -i does) still counts as done.
    if (exited && (drained || Clock::now() - exited_at > milliseconds(200))) break;
    if (!exited && Clock::now() >= deadline) {
      result.timed_out = true;
      // The negative PID reaches the whole group, including helpers the child started. The second
      // call covers a child that has moved to another group.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      if (!ReapWithin(pid, milliseconds(5000), &status)) {
        result.exit_code = -1;
        return result;
      }
      exited = true;
      break;
    }
  }
  result.exit_code = ExitCode(status);
  return result;
}

// Gives text such as "xdotool key a: exit 1, stderr: ...". Arguments are joined with spaces and
// not quoted, so the result is for reading and not for running. Of stderr only the first 2000
// bytes are used.
std::string Describe(const std::vector<std::string>& argv, const RunResult& r) {
  std::string s;
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
  s += r.timed_out ? ": timed out" : ": exit " + std::to_string(r.exit_code);
  if (!r.err.empty()) s += ", stderr: " + Trim(r.err.substr(0, 2000));
  return s;
}

// Starts a child that runs until Stop or the destructor. Its input is /dev/null, and its output
// goes to the given files, or to /dev/null where a path is empty.
std::unique_ptr<Process> Process::Start(const ProcessOptions& options, std::string* why) {
  auto open_log = [](const std::string& path) {
    if (path.empty()) return HighFd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    // Opened for appending, so writers that share the file do not overwrite each other, and an
    // existing log is continued.
    return HighFd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  };
  Fd null_in(HighFd(open("/dev/null", O_RDONLY | O_CLOEXEC)));
  Fd out(open_log(options.stdout_path));
  // Equal paths, including two empty ones, need just one descriptor; err_fd then refers to the one
  // that out holds.
  Fd err(options.stderr_path == options.stdout_path ? -1 : open_log(options.stderr_path));
  const int err_fd = err.get() >= 0 ? err.get() : out.get();
  if (null_in.get() < 0 || out.get() < 0 || err_fd < 0) {
    SetWhy(why, ErrnoText("open log"));
    return nullptr;
  }
  std::vector<std::pair<int, int>> fds = {{null_in.get(), 0}, {out.get(), 1}, {err_fd, 2}};
  std::vector<std::unique_ptr<Fd>> copies;  // high copies, so no mapping overwrites a source
  for (const auto& [from, to] : options.fds) {
    // The caller's descriptor stays open and remains the caller's to close. The copy is closed
    // when this function returns, by which time the child has its own.
    copies.push_back(std::make_unique<Fd>(fcntl(from, F_DUPFD_CLOEXEC, 64)));
    if (copies.back()->get() < 0) {
      SetWhy(why, ErrnoText("dup"));
      return nullptr;
    }
    fds.emplace_back(copies.back()->get(), to);
  }
  pid_t pid = 0;
  int rc = Spawn(options.argv, options.set_env, options.unset_env, fds, &pid);
  if (rc != 0) {
    SetWhy(why, "cannot start " +
                    (options.argv.empty() ? std::string("(nothing)") : options.argv.front()) +
                    ": " + std::strerror(rc));
    return nullptr;
  }
  return std::unique_ptr<Process>(new Process(pid));
}

// An early return in one of the Start functions therefore also ends the children started up to
// then.
Process::~Process() { Stop(); }

// The child is only looked at, never reaped, until Stop: while it stays a zombie its PID, and
// so its process group's ID, cannot be reused by an unrelated process we would then signal.
bool Process::Alive() {
  if (reaped_) return false;
  // Zeroed because waitid succeeds with WNOHANG whether or not the child has exited; si_pid still
  // being 0 is what tells that it runs.
  siginfo_t info{};
  // WNOWAIT leaves the exit status in place for Stop to collect.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    reaped_ = true;  // not our child any more: somebody else reaped it
    return false;
  }
  return info.si_pid == 0;
}

// An empty result means that the child is still running, and it is left alone. Once it has exited,
// Stop collects its code and also ends what remains of its group.
std::optional<int> Process::Wait(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Alive()) {
    if (Clock::now() >= deadline) return std::nullopt;
    SleepMs(2);
  }
  return Stop();
}

// Asks with SIGTERM, waits up to grace, then uses SIGKILL. It can be called repeatedly: after the
// first time the stored exit code is returned and no signal is sent.
int Process::Stop(milliseconds grace) {
  if (reaped_) return exit_code_;
  if (Alive()) {
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    auto deadline = Clock::now() + grace;
    while (Alive() && Clock::now() < deadline) SleepMs(2);
  }
  // Alive may just have found that the child is no longer ours. Its PID could then belong to
  // another process and must not be signalled.
  if (reaped_) return exit_code_;
  // Whatever is left of the group (helpers the child started, or the child itself if it
  // ignored SIGTERM) goes now, while the unreaped leader still holds the group's ID.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  // SIGKILL does not change the status of a child that had already exited, so its own exit code is
  // what is stored.
  if (ReapWithin(pid_, milliseconds(5000), &status)) exit_code_ = ExitCode(status);
  // Set even if reaping did not succeed in time, so that no later call signals the PID; exit_code_
  // then keeps its earlier value.
  reaped_ = true;
  return exit_code_;
}

std::unique_ptr<TempDir> TempDir::Create(const std::string& prefix, std::string* why) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so afterwards templ holds the real path. An empty TMPDIR
  // counts as unset.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(templ.data())) {  // mkdtemp makes it 0700
    SetWhy(why, ErrnoText("mkdtemp"));
    return nullptr;
  }
  return std::unique_ptr<TempDir>(new TempDir(templ));
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code is used because a destructor must not throw; a directory that
  // cannot be removed stays behind.
  std::filesystem::remove_all(path_, ec);
}

// ---------------------------------------------------------------------------------------------
// X servers

std::unique_ptr<XServer> XServer::Start(const XServerOptions& options, std::string* why) {
  // One deadline covers the server, the resources and the window manager, so time spent on one
  // step is missing from the next.
  const auto deadline = Clock::now() + options.startup_timeout;
  std::unique_ptr<XServer> x(new XServer());
  x->dir_ = TempDir::Create("kiv-xvfb", why);
  if (!x->dir_) return nullptr;
  const std::string screen = std::to_string(options.width) + "x" +
                             std::to_string(options.height) + "x" + std::to_string(options.depth);
  // By default an X server resets when its last client disconnects. The tools here connect one
  // after another, and with a reset in between, the resources merged below would be lost; -noreset
  // prevents that.
  std::vector<std::string> argv = {"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  auto started = StartX(argv, {}, {}, x->dir_->path() + "/xvfb.log", deadline, why);
  if (!started) return nullptr;
  // x owns the server from here on, so the early returns below stop it through the destructor.
  x->server_ = std::move(started->process);
  x->display_ = started->display;

  // Loaded before the window manager and the test's own clients start, since programs commonly
  // read the resources only once, at startup.
  if (!options.resources.empty()) {
    std::string text;
    for (const auto& line : options.resources) text += line + "\n";
    const std::string file = x->dir_->path() + "/resources";
    if (!WriteFile(file, text)) {
      SetWhy(why, ErrnoText("write resources"));
      return nullptr;
    }
    // With -nocpp the lines are taken as written, without a pass through the C preprocessor.
    std::vector<std::string> xrdb = {"xrdb", "-nocpp", "-merge", file};
    RunResult r =
        OnDisplay(x->display_, xrdb, milliseconds(std::max<long long>(MsLeft(deadline), 1)));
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

// The window manager is a client of the server and goes first. The result is the server's exit
// code, or -1 if no server was ever started.
int XServer::Stop() {
  if (wm_) wm_->Stop();
  return server_ ? server_->Stop() : -1;
}

pid_t XServer::server_pid() const { return server_ ? server_->pid() : 0; }
pid_t XServer::wm_pid() const { return wm_ ? wm_->pid() : 0; }
std::string XServer::server_log() const { return ReadFile(dir_->path() + "/xvfb.log"); }

namespace {
// The plain Xvfb that hosts a nested server (weston's x11 back end, Xephyr).
std::unique_ptr<XServer> StartHostServer(int width, int height, std::chrono::milliseconds timeout,
                                         std::string* why) {
  XServerOptions host;
  host.width = width;
  host.height = height;
  // Counted from this call, independently of the caller's own deadline, which goes on running
  // meanwhile.
  host.startup_timeout = timeout;
  return XServer::Start(host, why);
}
}  // namespace

std::unique_ptr<WestonDesktop> WestonDesktop::Start(const WestonDesktopOptions& options,
                                                    std::string* why) {
  using Backend = WestonDesktopOptions::Backend;
  const auto deadline = Clock::now() + options.startup_timeout;
  if (options.outputs.empty()) {
    SetWhy(why, "weston needs at least one output");
    return nullptr;
  }
  std::unique_ptr<WestonDesktop> d(new WestonDesktop());
  if (options.backend == Backend::kX11) {
    d->host_ = StartHostServer(options.host_width, options.host_height, options.startup_timeout, why);
    if (!d->host_) return nullptr;
  }
  // Serves as XDG_RUNTIME_DIR, which is meant to be accessible to its owner only; mkdtemp's 0700
  // provides for that. It also holds the socket, the configuration and the logs.
  d->runtime_ = TempDir::Create("kiv-xdg-runtime", why);
  if (!d->runtime_) return nullptr;
  const std::string& rt = d->runtime_->path();
  // A fixed name is enough, because each desktop has a runtime directory of its own and the socket
  // lies in there.
  d->wayland_display_ = "wayland-kiv";

  // No idle lock and no panel: the outputs' whole area belongs to the test's windows.
  std::string ini = "[core]\nidle-time=0\n\n[shell]\nlocking=false\npanel-position=none\n";
  // Used by the headless branch only, which sets up this one output; the X11 branch goes through
  // them all.
  const WestonOutput& first = options.outputs.front();
  std::vector<std::string> argv = {"weston",
                                   "--use-pixman",
                                   "--idle-time=0",
                                   "--socket=" + d->wayland_display_,
                                   "--config=" + rt + "/weston.ini",
                                   "--log=" + rt + "/weston.log"};
  Env env = {{"XDG_RUNTIME_DIR", rt}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  std::vector<std::string> unset = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
  if (options.backend == Backend::kX11) {
    argv.push_back("--backend=x11-backend.so");
    argv.push_back("--output-count=" + std::to_string(options.outputs.size()));
    for (size_t i = 0; i < options.outputs.size(); ++i) {
      const WestonOutput& o = options.outputs[i];
      // The x11 back end names its outputs X1, X2 and so on, hence i + 1. An output of 800x600
      // with scale 2 at index 1 gives a section with name=X2, mode=800x600 and scale=2.
      ini += "\n[output]\nname=X" + std::to_string(i + 1) + "\nmode=" + std::to_string(o.width) +
             "x" + std::to_string(o.height) + "\nscale=" + std::to_string(o.scale) + "\n";
    }
    env.push_back({"DISPLAY", d->host_->display()});
  } else {
    argv.push_back("--backend=headless-backend.so");
    argv.push_back("--width=" + std::to_string(first.width));
    argv.push_back("--height=" + std::to_string(first.height));
    argv.push_back("--scale=" + std::to_string(first.scale));
    unset.push_back("DISPLAY");
  }
  // Has to be in place before weston starts, as it is read at startup.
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
  // Readiness is tested by connecting. The socket's file being there would not yet show that
  // anything listens on it.
  while (!SocketAccepts(socket)) {
    if (!d->weston_->Alive() || Clock::now() >= deadline) {
      SetWhy(why, std::string("weston ") +
                      (d->weston_->Alive() ? "did not listen in time" : "exited") + ": " +
                      Tail(rt + "/weston.log") + Tail(po.stdout_path));
      return nullptr;
    }
    SleepMs(10);
  }
  if (options.xwayland) {
    // Xwayland is itself a Wayland client, so it can start only now that weston accepts
    // connections. It finds weston through the two variables set here and reports its display
    // number through the same pipe as the other servers.
    auto started = StartX({"Xwayland", "-rootless", "-nolisten", "tcp", "-noreset"},
                          {{"WAYLAND_DISPLAY", d->wayland_display_}, {"XDG_RUNTIME_DIR", rt}},
                          {"DISPLAY"}, rt + "/xwayland.log", deadline, why);
    if (!started) return nullptr;
    d->xwayland_ = std::move(started->process);
    d->x_display_ = started->display;
  }
  return d;
}

WestonDesktop::~WestonDesktop() {
  // Clients go before what they are connected to: Xwayland, then weston, then the host server that
  // weston may draw on. The directory goes last because it holds their socket and logs. After a
  // start that failed halfway some of these are null, and reset does nothing.
  xwayland_.reset();
  weston_.reset();
  host_.reset();
  runtime_.reset();
}

const std::string& WestonDesktop::runtime_dir() const { return runtime_->path(); }
// Empty with the headless back end, which has no host server.
std::string WestonDesktop::host_display() const { return host_ ? host_->display() : ""; }
Env WestonDesktop::WaylandEnv() const {
  // A client needs both values, since a plain display name is looked up inside the runtime
  // directory.
  return {{"WAYLAND_DISPLAY", wayland_display_}, {"XDG_RUNTIME_DIR", runtime_->path()}};
}
pid_t WestonDesktop::weston_pid() const { return weston_ ? weston_->pid() : 0; }
std::string WestonDesktop::weston_log() const { return ReadFile(runtime_->path() + "/weston.log"); }

std::unique_ptr<ThreeMonitorDesktop> ThreeMonitorDesktop::Start(std::string* why) {
  WestonDesktopOptions o;
  o.backend = WestonDesktopOptions::Backend::kX11;
  o.outputs = {{1024, 768, 1}, {800, 600, 2}, {640, 480, 1}};
  o.xwayland = true;
  auto d = WestonDesktop::Start(o, why);
  if (!d) return nullptr;
  return std::unique_ptr<ThreeMonitorDesktop>(new ThreeMonitorDesktop(std::move(d)));
}

// The outputs stand side by side, so each x is the sum of the widths before it: 0, 1024, and 1024
// + 800 = 1824. The sizes repeat those in Start and have to be changed together with them. The
// middle output's scale of 2 does not alter its size here.
std::vector<Rect> ThreeMonitorDesktop::ExpectedBounds() {
  return {{0, 0, 1024, 768}, {1024, 0, 800, 600}, {1824, 0, 640, 480}};
}

std::unique_ptr<NestedXephyr> NestedXephyr::Start(const XephyrOptions& options, std::string* why) {
  const auto deadline = Clock::now() + options.startup_timeout;
  std::unique_ptr<NestedXephyr> n(new NestedXephyr());
  n->host_ = StartHostServer(options.host_width, options.host_height, options.startup_timeout, why);
  if (!n->host_) return nullptr;
  n->dir_ = TempDir::Create("kiv-xephyr", why);
  if (!n->dir_) return nullptr;
  // DISPLAY names the host that Xephyr draws on; the number of the display it offers itself comes
  // back through StartX.
  auto started = StartX(
      {"Xephyr", "-screen", std::to_string(options.width) + "x" + std::to_string(options.height),
       "-nolisten", "tcp", "-noreset"},
      {{"DISPLAY", n->host_->display()}}, {"WAYLAND_DISPLAY"}, n->dir_->path() + "/xephyr.log",
      deadline, why);
  if (!started) return nullptr;
  n->xephyr_ = std::move(started->process);
  n->display_ = started->display;
  if (options.window_manager) {
    // Manages the windows inside Xephyr, not those on the host.
    n->wm_ = StartOpenbox(n->display_, n->dir_->path(), deadline, why);
    if (!n->wm_) return nullptr;
  }
  return n;
}

NestedXephyr::~NestedXephyr() {
  // The order is window manager, Xephyr, host, each a client of the next. dir_ is left to the
  // member destructors, which run after this body, so the logs outlive the processes writing them.
  wm_.reset();
  xephyr_.reset();
  host_.reset();
}

pid_t NestedXephyr::xephyr_pid() const { return xephyr_ ? xephyr_->pid() : 0; }

// ---------------------------------------------------------------------------------------------
// Input and inspection

::testing::AssertionResult XdoKey(const std::string& display, Xid window, const std::string& keys) {
  std::vector<std::string> argv = {"xdotool", "key"};
  // Window 0 stands for none; xdotool then sends the keys to whatever has the focus.
  if (window) argv.insert(argv.end(), {"--window", std::to_string(window)});
  std::istringstream in(keys);
  // Splits at whitespace, so "ctrl+a Delete" becomes two arguments, pressed one after the other.
  for (std::string k; in >> k;) argv.push_back(k);
  return Succeeds(display, argv);
}

::testing::AssertionResult XdoType(const std::string& display, Xid window, const std::string& text,
                                   int delay_ms) {
  std::vector<std::string> argv = {"xdotool", "type", "--delay", std::to_string(delay_ms)};
  if (window) argv.insert(argv.end(), {"--window", std::to_string(window)});
  // The "--" ends the options, so that a text such as "-5" is typed and not parsed.
  argv.insert(argv.end(), {"--", text});
  return Succeeds(display, argv);
}

::testing::AssertionResult XdoClick(const std::string& display, int button) {
  return Succeeds(display, {"xdotool", "click", std::to_string(button)});
}

::testing::AssertionResult XdoMouseMove(const std::string& display, int x, int y) {
  // With --sync the tool returns only after the pointer has moved, so a click sent next lands at
  // the new place.
  return Succeeds(display,
                  {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

::testing::AssertionResult XdoMouseMoveRelative(const std::string& display, int dx, int dy) {
  // The "--" lets negative offsets through, which would otherwise look like options.
  return Succeeds(display, {"xdotool", "mousemove_relative", "--sync", "--", std::to_string(dx),
                            std::to_string(dy)});
}

::testing::AssertionResult XdoWindowSize(const std::string& display, Xid window, int w, int h) {
  return Succeeds(display, {"xdotool", "windowsize", std::to_string(window), std::to_string(w),
                            std::to_string(h)});
}

::testing::AssertionResult XdoMinimize(const std::string& display, Xid window) {
  return Succeeds(display, {"xdotool", "windowminimize", std::to_string(window)});
}

::testing::AssertionResult XdoActivate(const std::string& display, Xid window) {
  // Goes through the window manager, so it has no use on a display without one.
  return Succeeds(display, {"xdotool", "windowactivate", std::to_string(window)});
}

std::optional<Point> MouseLocation(const std::string& display) {
  RunResult r = OnDisplay(display, {"xdotool", "getmouselocation", "--shell"});
  if (r.exit_code != 0) return std::nullopt;
  // Optionals keep a pointer at 0 apart from a missing line; both coordinates must have been found
  // for a result.
  std::optional<int> x, y;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
  }
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

::testing::AssertionResult SendDeleteWindow(const std::string& display, Xid window) {
  return Succeeds(display, {XClientPath(), "delete", std::to_string(window)});
}

// Expects a line such as "known 10 20 640 480 1 1". known is set only after all six numbers were
// read. A shorter line can leave some of them filled in, so callers must look at known first.
Geometry WindowGeometry(const std::string& display, Xid window) {
  Geometry g;
  RunResult r = OnDisplay(display, {XClientPath(), "geometry", std::to_string(window)});
  if (r.exit_code != 0) return g;
  std::istringstream in(r.out);
  std::string known;
  int mapped = 0, viewable = 0;
  if (in >> known && known == "known" && in >> g.x >> g.y >> g.w >> g.h >> mapped >> viewable) {
    g.known = true;
    g.mapped = mapped != 0;
    g.viewable = viewable != 0;
  }
  return g;
}

// An empty list can mean no windows but also that the tool failed.
std::vector<WindowInfo> FindWindows(const std::string& display) {
  std::vector<WindowInfo> out;
  RunResult r = OnDisplay(display, {XClientPath(), "tree"});
  if (r.exit_code != 0) return out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    auto f = SplitTabs(line);
    // A row has ten fields: window, PID, x, y, width, height, viewable, override-redirect, class
    // and name. Tabs inside the last two are expected in escaped form, which is why Unescape runs
    // only after the split.
    if (f.size() != 10) continue;
    // Base 0 accepts decimal and hexadecimal, so "31" and "0x1f" both give 31. The copy into a
    // string supplies the terminating null that a view lacks.
    auto num = [](std::string_view s) { return std::strtol(std::string(s).c_str(), nullptr, 0); };
    WindowInfo w;
    w.xid = static_cast<Xid>(std::strtoul(std::string(f[0]).c_str(), nullptr, 0));
    w.pid = static_cast<int>(num(f[1]));
    w.bounds = {static_cast<int>(num(f[2])), static_cast<int>(num(f[3])),
                static_cast<int>(num(f[4])), static_cast<int>(num(f[5]))};
    w.viewable = num(f[6]) != 0;
    w.override_redirect = num(f[7]) != 0;
    w.wm_class = Unescape(f[8]);
    w.name = Unescape(f[9]);
    out.push_back(std::move(w));
  }
  return out;
}

// Looks at least once, even with a timeout of zero, and returns the first match in the tool's
// order. Each look is a child process limited by kToolTimeout and not by timeout, so the wait can
// last longer than asked.
std::optional<WindowInfo> WaitForWindow(const std::string& display,
                                        const std::function<bool(const WindowInfo&)>& match,
                                        milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    for (const auto& w : FindWindows(display))
      if (match(w)) return w;
    if (Clock::now() >= deadline) return std::nullopt;
    SleepMs(20);
  }
}

::testing::AssertionResult SetKeyboardLayout(const std::string& display,
                                             const std::string& layout) {
  return Succeeds(display, {"setxkbmap", "-display", display, layout});
}

std::optional<std::string> ClipboardRead(const std::string& display, milliseconds timeout,
                                         const std::function<void()>& while_waiting) {
  // An owner that has just claimed the clipboard may not have flushed that to the server yet
  // (SDL does so on its next pump), so "nobody owns it" is retried until the deadline.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Gives an owner in this process the chance to flush its claim before the first attempt, and
    // again before each retry.
    if (while_waiting) while_waiting();
    const long long left = MsLeft(deadline);
    RunResult r =
        OnDisplay(display, {"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"},
                  milliseconds(std::max<long long>(left, 1)), while_waiting);
    if (r.exit_code == 0 && !r.timed_out) return r.out;
    // A timeout is not retried, since that attempt already had all the time that was left. This is
    // what happens when the owner lives in this process and no while_waiting answers xclip's
    // request.
    if (r.timed_out || Clock::now() >= deadline) return std::nullopt;
    SleepMs(10);
  }
}

// Rows lie one after another without padding, three bytes to a pixel: with a width of 4, pixel (1,
// 2) starts at (2 * 4 + 1) * 3 = 27. x and y must lie inside the image.
Image::Pixel Image::at(int x, int y) const {
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// The picture comes back through the helper's standard output, so no temporary file is needed.
std::optional<Image> CaptureWindow(const std::string& display, Xid window) {
  RunResult r = OnDisplay(display, {XClientPath(), "capture", std::to_string(window)});
  if (r.exit_code != 0) return std::nullopt;
  return ParsePpm(r.out);
}

::testing::AssertionResult Screenshot(const std::string& display, Xid window,
                                      const std::string& path) {
  return Succeeds(display, {XClientPath(), "screenshot", std::to_string(window), path});
}

std::string FileUri(const std::string& absolute_path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, because a negative char would make c >> 4 negative and index before the table; the
  // byte 0xC3 becomes "%C3".
  for (unsigned char c : absolute_path) {
    // Written as ranges because isalnum depends on the locale.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

::testing::AssertionResult XdndDropFile(const std::string& display, Xid target,
                                        const std::vector<std::string>& uris, milliseconds timeout,
                                        const std::function<void()>& while_waiting) {
  std::vector<std::string> argv = {XClientPath(), "xdnd-drop", std::to_string(target),
                                   std::to_string(timeout.count())};
  argv.insert(argv.end(), uris.begin(), uris.end());
  // The extra 3000 ms let the helper reach its own limit and report the reason. while_waiting lets
  // a target window in this process answer the drop meanwhile.
  RunResult r = OnDisplay(display, argv, timeout + milliseconds(3000), while_waiting);
  if (r.exit_code == 0 && !r.timed_out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "on " << display << ": " << Describe(argv, r);
}

// ---------------------------------------------------------------------------------------------
// Environment

namespace {
void SetBoth(const std::string& name, const std::optional<std::string>& value) {
  // SDL keeps its own copy of the environment, which later setenv calls do not reach, so both are
  // changed. An empty optional removes the variable, which differs from setting it to an empty
  // string.
  SDL_Environment* sdl_env = SDL_GetEnvironment();
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
    if (sdl_env) SDL_SetEnvironmentVariable(sdl_env, name.c_str(), value->c_str(), true);
  } else {
    unsetenv(name.c_str());
    if (sdl_env) SDL_UnsetEnvironmentVariable(sdl_env, name.c_str());
  }
}
}  // namespace

ScopedEnv::ScopedEnv(const EnvChanges& changes) {
  for (const auto& [name, value] : changes) {
    const char* old = std::getenv(name.c_str());
    // Copied before the change, as the pointer from getenv may not survive it. A variable that was
    // absent is noted as such, to be removed again later.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    SetBoth(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  // Backwards, so that a name changed twice ends at its first value: with A at 0, then set to 1
  // and 2, the saved values are 0 and 1, restored as 1 and then 0.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) SetBoth(it->first, it->second);
}

// WAYLAND_DISPLAY is removed so that a toolkit that prefers Wayland does not bypass the X server
// under test.
ScopedDisplayEnv::ScopedDisplayEnv(const std::string& x_display)
    : ScopedEnv({{"DISPLAY", x_display},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}) {}

// The counterpart for Wayland: without DISPLAY, a client that cannot reach the compositor has no X
// server to fall back to.
ScopedWaylandEnv::ScopedWaylandEnv(const std::string& wayland_display,
                                   const std::string& runtime_dir)
    : ScopedEnv({{"WAYLAND_DISPLAY", wayland_display},
                 {"XDG_RUNTIME_DIR", runtime_dir},
                 {"DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}) {}

namespace {
// Not owning. It is set only between a successful SetUp and TearDown, and the static accessors go
// through it.
DisplayEnvironment* g_display_environment = nullptr;
}

void DisplayEnvironment::SetUp() {
  std::string why;
  server_ = XServer::Start(options_, &why);
  // A failed ASSERT returns from SetUp, so the pointer below stays null and server() keeps
  // returning null.
  ASSERT_TRUE(server_) << "no X server for this test run: " << why;
  env_ = std::make_unique<ScopedDisplayEnv>(server_->display());
  g_display_environment = this;
}

void DisplayEnvironment::TearDown() {
  // The reverse of SetUp: first nobody can get at the server any more, then the old environment
  // returns, and only then does the server stop.
  g_display_environment = nullptr;
  env_.reset();
  server_.reset();
}

XServer* DisplayEnvironment::server() {
  return g_display_environment ? g_display_environment->server_.get() : nullptr;
}

std::string DisplayEnvironment::display() {
  XServer* s = server();
  return s ? s->display() : "";
}

// ---------------------------------------------------------------------------------------------
// SDL event pumping

bool PumpUntil(const std::function<bool(const SDL_Event&)>& match, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  SDL_Event e;
  for (;;) {
    // The queue is emptied before the time is checked, so events already waiting count even with a
    // timeout of zero. Events seen before the match are used up, and later ones stay queued.
    while (SDL_PollEvent(&e))
      if (match(e)) return true;
    long long left = MsLeft(deadline);
    if (left == 0) return false;
    // A null event makes SDL wait without taking anything out of the queue, so the poll above
    // still gets the event.
    SDL_WaitEventTimeout(nullptr, static_cast<Sint32>(std::min<long long>(left, 10)));
  }
}

void PumpFor(milliseconds duration, const std::function<void(const SDL_Event&)>& seen) {
  // The callback never reports a match, so PumpUntil runs for the full duration and hands each
  // event to seen.
  PumpUntil(
      [&](const SDL_Event& e) {
        seen(e);
        return false;
      },
      duration);
}

}  // namespace kiv::test
