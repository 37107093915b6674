// What the dialog tests share: a stand-in zenity, and a way to make a blocking dialog call
// that can be answered from outside and can never hang the test (nor hang SDL's forked box).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>

#include "tests/support/display.h"

namespace kiv::test {

// A fake `zenity` first on PATH (for SDL and its children), told what to answer.
class FakeZenity {
 public:
  FakeZenity();
  // Prints `out` and exits with `exit_code` when asked for a dialog.
  void Answer(const std::string& out, int exit_code = 0);
  // Fails from now on as a zenity that cannot start would (its --version probe fails), which
  // makes SDL draw its own X11 box where it would otherwise try zenity first (SDL 3.4).
  void MakeUnusable();
  // The arguments of each dialog call so far, in order (the --version probes are not counted).
  [[nodiscard]] std::vector<std::vector<std::string>> Calls() const;
  [[nodiscard]] const std::string& dir() const { return dir_->path(); }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> env_;
};

// SDL 3.2 draws its own X11 box in a child that it forks and that does not exec: the child goes
// on with malloc and Xlib. glibc's fork makes its own malloc safe for that; the AddressSanitizer
// allocator of g++ 12 is not, and a child forked while another thread held one of its locks waits
// for that lock for ever (seen: the box stuck in malloc inside XCreateFontSet before its window
// was mapped, or inside XLookupKeysym at the first key, while the answering thread looked for
// it). So the test's own threads beside a blocking call (the UI thread's pump, an answer made
// for it) run inside this fence: a fork of this process waits until none of them is inside, and
// they step out only to sleep (Sleep). SDL spawns zenity with posix_spawn, which never waits.
class ForkFence {
 public:
  // This thread is inside while it lives; nested ones count once.
  class Inside {
   public:
    Inside();
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
  };
  // Sleeps outside the fence when this thread is inside, so that a fork can pass meanwhile.
  static void Sleep(std::chrono::milliseconds duration);
};

// Polls FindWindows until one matches, as WaitForWindow does, sleeping outside the fence.
std::optional<WindowInfo> WaitForDialogWindow(const std::string& display,
                                              const std::function<bool(const WindowInfo&)>& match,
                                              std::chrono::milliseconds timeout = kToolTimeout);

// Options of a blocking call.
struct BlockingCall {
  // Runs on its own thread once the call has started (e.g. finds the dialog and answers it).
  std::function<void()> answer;
  // The answer runs inside the fork fence: it then waits only with ForkFence::Sleep or
  // WaitForDialogWindow, or a box that SDL forks meanwhile waits for it.
  bool fenced_answer = false;
  // Runs on this thread every few milliseconds until the call returns (e.g. the UI's pump),
  // inside the fork fence.
  std::function<void()> while_waiting;
  std::chrono::milliseconds timeout{20000};
  // Processes to spare when a call past its deadline is made to return: the X server and the
  // window manager the test still needs.
  std::vector<pid_t> spare;
};

namespace detail {
// Kills every child process of this one except `spare`: SDL's forked X11 box and the zenity it
// runs are children, and killing them is what makes a stuck dialog call return.
void KillDialogChildren(const std::vector<pid_t>& spare);
[[noreturn]] void AbandonStuckCall();

// Ends a stuck call from a thread of its own, so that a stuck `while_waiting` cannot stop it.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds timeout, std::vector<pid_t> spare);
  ~Watchdog();  // disarms it
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  [[nodiscard]] bool fired() const { return fired_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};
}  // namespace detail

// Makes `call` on a thread of its own; nullopt (and a test failure) when it missed its deadline.
template <class T>
std::optional<T> CallWithDeadline(const std::function<T()>& call, const BlockingCall& options) {
  std::optional<T> result;
  std::atomic<bool> done{false};
  std::optional<detail::Watchdog> watchdog;
  std::thread caller, answerer;
  {
    // Starting threads allocates: the call's box is not forked meanwhile.
    const ForkFence::Inside starting;
    watchdog.emplace(options.timeout, options.spare);
    caller = std::thread([&] {
      result.emplace(call());
      // SDL's memory for this thread is the host's to free as the thread ends (the module leaves
      // it, with the host's own values in it, alone).
      SDL_CleanupTLS();
      done.store(true);
    });
    if (options.answer) {
      answerer = std::thread([&] {
        if (options.fenced_answer) {
          const ForkFence::Inside answering;
          options.answer();
        } else {
          options.answer();
        }
        // A thread's end frees its memory: not while the call can still fork.
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
    }
  }
  while (!done.load()) {
    if (options.while_waiting) {
      const ForkFence::Inside pumping;
      options.while_waiting();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  caller.join();
  if (answerer.joinable()) answerer.join();
  const bool fired = watchdog->fired();
  watchdog.reset();
  if (fired) {
    ADD_FAILURE() << "the dialog call did not return within " << options.timeout.count() << " ms";
    return std::nullopt;
  }
  return result;
}

// Presses `keys` as the user would: the window activated through the window manager, then real
// key events (XTEST) to the focused window. Toolkits such as GTK ignore keys sent to a window
// with XSendEvent, so a dialog is never answered that way.
::testing::AssertionResult PressOnWindow(const std::string& display, Xid window, const std::string& keys);

// An X server for dialogs, with its window manager.
std::unique_ptr<XServer> StartDialogServer();

// A call answered by `answer`, inside the fork fence, sparing the server it shows on and its
// window manager.
BlockingCall AnsweredBy(std::function<void()> answer, const XServer& server);

}  // namespace kiv::test
