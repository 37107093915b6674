#include "tests/dialogs/dialogs_support.h"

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

void Spill(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

FakeZenity::FakeZenity() {
  std::string why;
  dir_ = TempDir::Create("kiv-zenity", &why);
  if (!dir_) {
    ADD_FAILURE() << why;
    return;
  }
  const std::string script = dir_->path() + "/zenity";
  Spill(script, Slurp(KIV_FAKE_ZENITY));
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
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    calls.push_back(std::move(args));
  }
  return calls;
}

namespace detail {

void KillDialogChildren(const std::vector<pid_t>& spare) {
  const std::string self = std::to_string(getpid());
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
  std::_Exit(3);
}

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::vector<pid_t> spare)
    : thread_([this, timeout, spare = std::move(spare)] {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, timeout, [this] { return disarmed_; })) return;
        fired_.store(true);
        std::fprintf(stderr, "dialog call past its deadline: ending the dialog processes\n");
        KillDialogChildren(spare);
        if (!wake_.wait_for(hold, std::chrono::seconds(10), [this] { return disarmed_; })) AbandonStuckCall();
      }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    disarmed_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace detail

::testing::AssertionResult PressOnWindow(const std::string& display, Xid window, const std::string& keys) {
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
  call.spare = {server.server_pid(), server.wm_pid()};
  return call;
}

}  // namespace kiv::test
