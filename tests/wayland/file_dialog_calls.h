// How the Wayland tests show a file dialog and check its answer, whichever back end SDL takes:
// from the UI thread, or from a worker while the UI thread pumps, with `answer` finding the
// dialog on the desktop and answering it from a thread of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dialogs/dialogs_support.h"
#include "tests/wayland/wayland_support.h"

namespace kiv::ui::sdl3::wayland_test {

using Paths = std::vector<std::filesystem::path>;
// GTK can take many seconds to show zenity on a loaded machine (the first dialog of a desktop most).
inline constexpr std::chrono::seconds kDialogDeadline{45};

// `returned`, when given, is set once the call has returned: an answer that presses keys
// again until the dialog has gone sees it.
inline Result<Paths> FileDialogOnTheUiThread(WaylandDesktop& d, const FileDialogRequest& request,
                                             const std::function<void()>& answer,
                                             std::atomic<bool>* returned = nullptr) {
  std::thread answerer(answer);
  test::detail::Watchdog watchdog(kDialogDeadline, d.pids());
  Result<Paths> r = d.driver().ShowFileDialog(request);
  if (returned != nullptr) returned->store(true);
  answerer.join();
  EXPECT_FALSE(watchdog.fired());
  return r;
}

// How the UI thread spends the worker's dialog.
enum class UiThread { Pumps, WaitsForTheWorker };

// nullopt: the call was still running at the deadline.
inline std::optional<Result<Paths>> FileDialogFromAWorker(WaylandDesktop& d, const FileDialogRequest& request,
                                                          std::function<void()> answer,
                                                          UiThread ui = UiThread::Pumps,
                                                          std::atomic<bool>* returned = nullptr) {
  test::BlockingCall options;
  options.answer = std::move(answer);
  // Waiting, the UI thread makes no SDL call at all, as one that joins the worker or waits on
  // its future.
  if (ui == UiThread::Pumps) options.while_waiting = [&d] { d.Pump(d.sink(), 0); };
  options.spare = d.pids();
  options.timeout = kDialogDeadline;
  return test::CallWithDeadline<Result<Paths>>(
      [&] {
        Result<Paths> r = d.driver().ShowFileDialog(request);
        if (returned != nullptr) returned->store(true);
        return r;
      },
      options);
}

// A chosen dialog gives the one file, a closed one nothing.
inline void ExpectAnswer(const Result<Paths>& r, bool chosen, const std::string& file) {
  ASSERT_TRUE(r.has_value()) << r.error().message;
  if (chosen) {
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().native(), file);
  } else {
    EXPECT_TRUE(r->empty()) << "a closed dialog chose nothing";
  }
}

}  // namespace kiv::ui::sdl3::wayland_test
