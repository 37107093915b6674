// A Wayland desktop's clipboard from outside, for the test desktops (sway, mutter, kwin): wl-copy
// owns the selection until the desktop ends or something else takes it; wl-paste reads it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace kiv::test {

class WaylandClipboard {
 public:
  // `env`: the desktop's WAYLAND_DISPLAY and XDG_RUNTIME_DIR; `folder`: where wl-copy's log goes.
  WaylandClipboard(Env env, std::string folder) : env_(std::move(env)), folder_(std::move(folder)) {}

  // Checks with wl-paste that the text became the selection; until wl-copy has taken it the
  // previous owner answers, so an SDL window of this process pumps in while_waiting.
  ::testing::AssertionResult Copy(const std::string& text, const std::function<void()>& while_waiting);
  // nullopt: nothing readable in time. while_waiting runs meanwhile (an SDL window of this process
  // that owns the selection must pump to answer).
  std::optional<std::string> Paste(std::chrono::milliseconds timeout, const std::function<void()>& while_waiting);
  // The wl-copy processes still owning a selection.
  std::vector<pid_t> pids() const;
  void EndOwners() { owners_.clear(); }

 private:
  Env env_;
  std::string folder_;
  std::vector<std::unique_ptr<Process>> owners_;
};

}  // namespace kiv::test
