// While the driver runs on SDL's x11 driver, an Xlib error handler that lets BadWindow pass
// for the requests SDL makes about windows that can vanish under it: its wake-up messages,
// sent on a second connection, can reach the server after the window they address was
// destroyed, and coordinates may be asked of a window a window manager has just dropped.
// Xlib's default handler ends the process on such an error; every other error still goes to
// the handler that was there before.
#pragma once

namespace kiv::ui::sdl3::x11 {

// Counted: each Install is paired with one Remove; the first installs, the last restores.
void InstallErrorGuard();
void RemoveErrorGuard();

}  // namespace kiv::ui::sdl3::x11
