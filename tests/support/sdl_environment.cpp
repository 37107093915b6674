/*
 * Changes environment variables for a scope, in the C runtime and in SDL's copy, and puts them
 * back when it ends. On top of that sits a test run's shared X server. SetUp starts it and then
 * points DISPLAY at it; the static accessors reach it through a global pointer, which is null
 * outside a successful run.
 */
#include "sdl_environment.h"

#include <SDL3/SDL.h>

#include <cstdlib>

namespace kiv::test {

namespace {
void SetBoth(const std::string& name, const std::optional<std::string>& value) {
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
    // Read before the change, so a name listed twice saves its original value first and the
    // changed one second.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    SetBoth(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  // Newest first, so that for a name listed twice the original value is written last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) SetBoth(it->first, it->second);
}

ScopedDisplayEnv::ScopedDisplayEnv(const std::string& x_display)
    : ScopedEnv(
          {{"DISPLAY", x_display}, {"WAYLAND_DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}) {}

ScopedWaylandEnv::ScopedWaylandEnv(const std::string& wayland_display, const std::string& runtime_dir)
    : ScopedEnv({{"WAYLAND_DISPLAY", wayland_display},
                 {"XDG_RUNTIME_DIR", runtime_dir},
                 {"DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                 {"SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0"}}) {}

namespace {
DisplayEnvironment* g_display_environment = nullptr;
}

void DisplayEnvironment::SetUp() {
  std::string why;
  server_ = XServer::Start(options_, &why);
  // A failure returns from SetUp here, leaving the global pointer null.
  ASSERT_TRUE(server_) << "no X server for this test run: " << why;
  env_ = std::make_unique<ScopedDisplayEnv>(server_->display());
  g_display_environment = this;
}

void DisplayEnvironment::TearDown() {
  g_display_environment = nullptr;
  // DISPLAY is restored before the server it names goes away.
  env_.reset();
  server_.reset();
}

XServer* DisplayEnvironment::server() { return g_display_environment ? g_display_environment->server_.get() : nullptr; }

std::string DisplayEnvironment::display() {
  XServer* s = server();
  return s ? s->display() : "";
}

}  // namespace kiv::test
