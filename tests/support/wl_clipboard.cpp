#include "wl_clipboard.h"

#include <thread>

#include "x_tools.h"  // kToolTimeout

namespace kiv::test {

using namespace std::chrono_literals;

::testing::AssertionResult WaylandClipboard::Copy(const std::string& text, const std::function<void()>& while_waiting) {
  ProcessOptions po;
  po.argv = {"wl-copy", "--foreground", "--type", "text/plain;charset=utf-8", "--", text};
  po.set_env = env_;
  po.unset_env = {"DISPLAY"};
  po.stderr_path = folder_ + "/wl-copy.log";
  std::string why;
  auto owner = Process::Start(po, &why);
  if (!owner) return ::testing::AssertionFailure() << "wl-copy: " << why;
  owners_.push_back(std::move(owner));
  // Owned once wl-paste reads it back (wl-copy answers that read itself).
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<std::string> pasted = Paste(2s, while_waiting);
    if (pasted == text) return ::testing::AssertionSuccess();
    seen = pasted.value_or("(nothing)");
    std::this_thread::sleep_for(20ms);
  }
  return ::testing::AssertionFailure() << "wl-copy's text never became the selection; wl-paste read: " << seen
                                       << ReadFile(folder_ + "/wl-copy.log");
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
