// Pumping SDL's events in a test, with a deadline.
#pragma once

#include <SDL3/SDL.h>

#include <chrono>
#include <functional>

namespace kiv::test {

// Every wait here polls SDL rather than waiting in it: SDL's x11 wait sends itself wake-ups
// over a second connection, and one still in flight when a window goes makes Xlib end the
// process at SDL_QuitSubSystem (BadWindow) in a test that has no driver, and so no error guard.

// Pumps SDL until `done` holds; false when the deadline passed first.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Pumps SDL events until match returns true or the timeout passes; match sees each event while
// its data is valid (copy drop and text strings inside it). One pass of SDL_PollEvent can miss
// an event that was just queued, so this keeps pumping rather than polling once.
bool PumpUntil(const std::function<bool(const SDL_Event&)>& match, std::chrono::milliseconds timeout);
// Pumps for the whole duration, handing every event to seen.
void PumpFor(std::chrono::milliseconds duration, const std::function<void(const SDL_Event&)>& seen);

}  // namespace kiv::test
