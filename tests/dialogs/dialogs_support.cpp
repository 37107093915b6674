/*
 * Keeps tests of blocking dialogs from hanging, and plays the user who answers them. Fork handlers
 * and a few counters hold back a fork while a fenced thread is at work; the handlers are
 * registered when a thread first enters the fence. The fake zenity talks to the test through files
 * in one temporary directory, which is put first on PATH. The watchdog waits on its own thread
 * and, past the deadline, kills child processes so that the stuck call returns; if that does not
 * help, it ends the whole process.
 */
#include "tests/dialogs/dialogs_support.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv::test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream closes at the end of the statement, so the content is on file before a
// process started next reads it.
void Spill(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The fork fence: threads inside, forks waiting or under way, and this thread's nesting. Each side
// writes its mark, then reads the other's (all sequentially consistent), so of a thread entering
// and a fork starting at once at least one sees the other.
std::atomic<int> g_inside{0};
std::atomic<int> g_forking{0};
thread_local int t_depth = 0;

void EnterFence() {
  for (;;) {
    g_inside.fetch_add(1);
    if (g_forking.load() == 0) return;
    // The mark has to be withdrawn before waiting: the fork waits for g_inside to reach 0 while
    // this thread waits for g_forking, and neither would move.
    g_inside.fetch_sub(1);
    while (g_forking.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LeaveFence() { g_inside.fetch_sub(1); }

// A fork made from inside (a box the UI thread's pump shows) steps out for it.
void BeforeFork() {
  // Raised before the wait below, so that threads arriving now turn back and the count can drain.
  g_forking.fetch_add(1);
  if (t_depth > 0) LeaveFence();
  while (g_inside.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void AfterForkInParent() {
  // Adds the mark directly, because EnterFence would wait for g_forking, which this very thread
  // has yet to lower.
  if (t_depth > 0) g_inside.fetch_add(1);
  g_forking.fetch_sub(1);
}

// The child has only the thread that forked.
void AfterForkInChild() {
  // The copied count may include threads that do not exist in the child, and nobody would ever
  // take their marks back.
  g_inside.store(t_depth > 0 ? 1 : 0);
  g_forking.store(0);
}

void InstallFence() {
  static const bool installed = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
  if (!installed) ADD_FAILURE() << "pthread_atfork failed";
}

}  // namespace

ForkFence::Inside::Inside() {
  InstallFence();
  // Only the step from 0 to 1 enters; going from 1 to 2 just counts.
  if (t_depth++ == 0) EnterFence();
}

ForkFence::Inside::~Inside() {
  if (--t_depth == 0) LeaveFence();
}

void ForkFence::Sleep(std::chrono::milliseconds duration) {
  if (t_depth == 0) {
    std::this_thread::sleep_for(duration);
    return;
  }
  LeaveFence();
  std::this_thread::sleep_for(duration);
  // Can block until a fork under way is over, so the whole sleep may last longer than `duration`.
  EnterFence();
}

std::optional<WindowInfo> WaitForDialogWindow(const std::string& display,
                                              const std::function<bool(const WindowInfo&)>& match,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const WindowInfo& w : FindWindows(display))
      if (match(w)) return w;
    // Checked after a look at the windows, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ForkFence::Sleep(std::chrono::milliseconds(20));
  }
}

FakeZenity::FakeZenity() {
  std::string why;
  dir_ = TempDir::Create("kiv-zenity", &why);
  if (!dir_) {
    ADD_FAILURE() << why;
    return;
  }
  const std::string script = dir_->path() + "/zenity";
  Spill(script, Slurp(KIV_FAKE_ZENITY));
  // A file written through a stream is not executable, and the PATH search needs it to be.
  chmod(script.c_str(), 0755);
  const char* path = std::getenv("PATH");
  env_ = std::make_unique<ScopedEnv>(std::vector<std::pair<std::string, std::optional<std::string>>>{
      {"PATH", dir_->path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}, {"KIV_ZENITY_DIR", dir_->path()}});
}

void FakeZenity::Answer(const std::string& out, int exit_code) {
  Spill(dir_->path() + "/reply", out);
  Spill(dir_->path() + "/exit", std::to_string(exit_code));
}

void FakeZenity::MakeUnusable() { Spill(dir_->path() + "/unusable", ""); }

std::vector<std::vector<std::string>> FakeZenity::Calls() const {
  std::vector<std::vector<std::string>> calls;
  for (int n = 1;; ++n) {
    const std::string file = dir_->path() + "/args." + std::to_string(n);
    if (!std::filesystem::exists(file)) break;
    std::vector<std::string> args;
    std::istringstream in(Slurp(file));
    // Arguments end in a NUL, so they may contain newlines or be empty: "--title", NUL, NUL reads
    // as "--title" and "".
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    calls.push_back(std::move(args));
  }
  return calls;
}

namespace detail {

void KillDialogChildren(const std::vector<pid_t>& spare) {
  const std::string self = std::to_string(getpid());
  // The kernel lists children under the thread that created them, so every thread's entry is read,
  // not just this one's.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + self + "/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) {
      if (std::find(spare.begin(), spare.end(), child) == spare.end()) kill(child, SIGKILL);
    }
  }
}

void AbandonStuckCall() {
  KillDialogChildren({});
  std::fprintf(stderr, "a dialog call is stuck past its deadline; ending the test binary\n");
  std::fflush(stderr);
  // Skips destructors and exit handlers, which could wait on the stuck thread; hence the children
  // are killed and stderr flushed by hand above.
  std::_Exit(3);
}

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::vector<pid_t> spare)
    : thread_([this, timeout, spare = std::move(spare)] {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, timeout, [this] { return disarmed_; })) return;
        // Set before the kill, so that a call which returns because of it is already known to have
        // timed out.
        fired_.store(true);
        std::fprintf(stderr, "dialog call past its deadline: ending the dialog processes\n");
        KillDialogChildren(spare);
        if (!wake_.wait_for(hold, std::chrono::seconds(10), [this] { return disarmed_; })) AbandonStuckCall();
      }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Changed under the lock; otherwise the notification could fall between the thread's check and
    // its sleep and be lost.
    disarmed_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace detail

::testing::AssertionResult PressOnWindow(const std::string& display, Xid window, const std::string& keys) {
  // Without the activation no key is sent, as it would go to whichever window has the focus.
  if (auto r = XdoActivate(display, window); !r) return r;
  return XdoKey(display, 0, keys);
}

std::unique_ptr<XServer> StartDialogServer() {
  std::string why;
  XServerOptions options;
  options.window_manager = true;
  auto server = XServer::Start(options, &why);
  if (!server) ADD_FAILURE() << "no X server: " << why;
  return server;
}

BlockingCall AnsweredBy(std::function<void()> answer, const XServer& server) {
  BlockingCall call;
  call.answer = std::move(answer);
  call.fenced_answer = true;
  // The process ids are read now, so the server must already be running.
  call.spare = {server.server_pid(), server.wm_pid()};
  return call;
}

}  // namespace kiv::test
