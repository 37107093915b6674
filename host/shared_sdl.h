// What the host reads from SDL itself rather than through the driver.
//
// The assumption, stated once: kivhost and the module it loads share ONE SDL in the process.
// The module links SDL3 as a shared library and so does kivhost, so both resolve to the same
// copy, and SDL's state (the running video driver, its displays) is the module's. A host built
// against another SDL, or a module with SDL linked in statically, would read a second SDL that
// the module never started: these answers would then say "none". Nothing else in the host
// reaches past the contract; keep such reads here.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

namespace kiv::host::shared_sdl {

// The name of the video driver the module started, or null when SDL's video is not running.
const char* RunningVideoDriver();

// The names of the video drivers this SDL has, in its order (they need no start of SDL).
std::vector<std::string> VideoDrivers();

// The window's display as a number from 1 in SDL's display order, 0 when unknown.
int DisplayNumberOf(SDL_Window* window);

}  // namespace kiv::host::shared_sdl
