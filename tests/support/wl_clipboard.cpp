#include "wl_clipboard.h"

#include <thread>

#include "x_tools.h"  // kToolTimeout

namespace kiv::test {

using namespace std::chrono_literals;

namespace {

// wl-copy with SIGPIPE ignored (the disposition stays across exec): SDL 3.2.10 reads another
// client's selection with a 14 ms time-out and then closes its pipe; a wl-copy slower than that
// (on a busy machine) was killed by the write to the closed pipe, and the selection went with it.
// Ignoring it, wl-copy answers the next read, as most applications do.
ProcessOptions CopyOptions(const std::string& text, const Env& env, const std::string& folder) {
  ProcessOptions po;
  po.argv = {"sh", "-c", "trap '' PIPE; exec wl-copy --foreground --type 'text/plain;charset=utf-8' -- \"$0\"", text};
  po.set_env = env;
  po.unset_env = {"DISPLAY"};
  po.stderr_path = folder + "/wl-copy.log";
  return po;
}

}  // namespace

::testing::AssertionResult WaylandClipboard::Copy(const std::string& text, const std::function<void()>& while_waiting) {
  // Owned once wl-paste reads it back (wl-copy answers that read itself). Where the desktop has no
  // data-control protocol (mutter 43), wl-copy and wl-paste each map a surface and take the
  // selection with its keyboard focus; a wl-paste that takes the focus first makes the desktop
  // refuse wl-copy's selection, and wl-copy leaves. So wl-copy gets a moment first, and starts
  // again when it left.
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
  std::string seen, why;
  int starts = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (owners_.empty() || !owners_.back()->Alive()) {
      auto owner = Process::Start(CopyOptions(text, env_, folder_), &why);
      if (!owner) return ::testing::AssertionFailure() << "wl-copy: " << why;
      owners_.push_back(std::move(owner));
      ++starts;
      const auto settle = std::chrono::steady_clock::now() + 100ms;
      while (std::chrono::steady_clock::now() < settle) {
        if (while_waiting) while_waiting();
        std::this_thread::sleep_for(5ms);
      }
    }
    const std::optional<std::string> pasted = Paste(2s, while_waiting);
    if (pasted == text) return ::testing::AssertionSuccess();
    seen = pasted.value_or("(nothing)");
    std::this_thread::sleep_for(20ms);
  }
  return ::testing::AssertionFailure() << "wl-copy's text never became the selection (" << starts
                                       << " starts); wl-paste read: " << seen << ReadFile(folder_ + "/wl-copy.log");
}

std::optional<std::string> WaylandClipboard::Paste(std::chrono::milliseconds timeout,
                                                   const std::function<void()>& while_waiting) {
  RunOptions o;
  o.argv = {"wl-paste", "--no-newline"};
  o.timeout = timeout;
  o.set_env = env_;
  o.set_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  o.unset_env = {"DISPLAY"};
  o.while_waiting = while_waiting;
  const RunResult r = Run(o);
  if (r.exit_code != 0 || r.timed_out) return std::nullopt;
  return r.out;
}

std::vector<pid_t> WaylandClipboard::pids() const {
  std::vector<pid_t> out;
  for (const auto& owner : owners_) out.push_back(owner->pid());
  return out;
}

}  // namespace kiv::test
