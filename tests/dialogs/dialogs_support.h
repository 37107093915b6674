// What the dialog tests share: a stand-in zenity, and a way to make a blocking dialog call
// that can be answered from outside and can never hang the test.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/display.h"

namespace kiv::test {

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A fake `zenity` first on PATH (for SDL and its children), told what to answer.
class FakeZenity {
 public:
  FakeZenity();
  // Prints `out` and exits with `exit_code` when asked for a dialog.
  void Answer(const std::string& out, int exit_code = 0);
  // The arguments of each dialog call so far, in order (the --version probes are not counted).
  [[nodiscard]] std::vector<std::vector<std::string>> Calls() const;
  [[nodiscard]] const std::string& dir() const { return dir_->path(); }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> env_;
};

// Options of a blocking call.
struct BlockingCall {
  // Runs on its own thread once the call has started (e.g. finds the dialog and answers it).
  std::function<void()> answer;
  // Runs on this thread every few milliseconds until the call returns (e.g. the UI's pump).
  std::function<void()> while_waiting;
  std::chrono::milliseconds timeout{20000};
  // Called when the call is past its deadline, to make it return (e.g. end the X server the
  // dialog is on). A call that still does not return soon after ends the test binary.
  std::function<void()> unstick;
};

namespace detail {
[[noreturn]] void AbandonStuckCall();
}

// Makes `call` on a thread of its own; nullopt (and a test failure) when it missed its deadline.
template <class T>
std::optional<T> CallWithDeadline(const std::function<T()>& call, const BlockingCall& options) {
  std::optional<T> result;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    result.emplace(call());
    done.store(true);
  });
  std::thread answerer;
  if (options.answer) answerer = std::thread(options.answer);

  auto wait_until = [&](std::chrono::steady_clock::time_point deadline) {
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
      if (options.while_waiting) options.while_waiting();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done.load();
  };
  bool in_time = wait_until(std::chrono::steady_clock::now() + options.timeout);
  if (!in_time) {
    ADD_FAILURE() << "the dialog call did not return within " << options.timeout.count() << " ms";
    if (options.unstick) options.unstick();
    if (!wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10))) detail::AbandonStuckCall();
  }
  if (answerer.joinable()) answerer.join();
  caller.join();
  if (!in_time) return std::nullopt;
  return result;
}

// An X server for dialogs, with its window manager.
std::unique_ptr<XServer> StartDialogServer();

// A call answered by `answer`; past its deadline, the server it shows on is ended.
BlockingCall AnsweredBy(std::function<void()> answer, const XServer& server);

}  // namespace kiv::test
