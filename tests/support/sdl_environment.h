// The environment SDL starts in: variables set in both the C runtime and SDL's own copy, and a
// test binary's shared X server.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "x_servers.h"

namespace kiv::test {

// Sets (value) or unsets (nullopt) variables in both the C runtime's environment and SDL's own
// copy of it, which SDL takes once and does not refresh; restores both on destruction.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvChanges& changes);
  // ScopedEnv env({{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}});
  explicit ScopedEnv(std::initializer_list<EnvChanges::value_type> changes) : ScopedEnv(EnvChanges(changes)) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  EnvChanges saved_;
};

// DISPLAY for SDL's x11 driver; no WAYLAND_DISPLAY; no session bus to autolaunch.
class ScopedDisplayEnv : public ScopedEnv {
 public:
  explicit ScopedDisplayEnv(const std::string& x_display);
};

// WAYLAND_DISPLAY and XDG_RUNTIME_DIR for SDL's wayland driver on weston; no DISPLAY; no
// session bus; and no libdecor. weston draws no decorations itself, so SDL shows a window
// through libdecor there (its fallback, without a plugin here). On SDL 3.4.14, SDL_ShowWindow's
// wait for the first configure inside libdecor's dispatch never returned for about 1 window in
// 100 (3 of 270, 30 tests at a time); without libdecor 0 of 90, and on SDL 3.2.10 0 of 90. The
// weston tests are about the module, not decorations (sway decorates itself and has its own).
class ScopedWaylandEnv : public ScopedEnv {
 public:
  ScopedWaylandEnv(const std::string& wayland_display, const std::string& runtime_dir);
};

// A test binary's shared X server, set as DISPLAY for the whole run:
//   kiv::test::XServerOptions options;
//   options.window_manager = true;
//   ::testing::AddGlobalTestEnvironment(new kiv::test::DisplayEnvironment(options));
// A server that cannot start fails the run.
class DisplayEnvironment : public ::testing::Environment {
 public:
  explicit DisplayEnvironment(XServerOptions options = {}) : options_(std::move(options)) {}
  void SetUp() override;
  void TearDown() override;
  static XServer* server();  // the running one, or null
  static std::string display();

 private:
  XServerOptions options_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<ScopedDisplayEnv> env_;
};

}  // namespace kiv::test
