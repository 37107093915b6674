// Real displays for tests: X servers, window managers, Wayland compositors and the tools that
// drive them, each started by the test itself and ended by PID.
//
// Every wait has a deadline. Anything that talks to an X server runs in a child process
// (xdotool, xclip, setxkbmap, or our own kiv_xclient), so a stuck server costs a timeout,
// never a hung test, and an X error never takes the test process down.
//
// One header for all of it; each piece has its own: process.h, x_servers.h, x_tools.h,
// sdl_environment.h, sdl_pump.h.
#pragma once

#include "process.h"
#include "sdl_environment.h"
#include "sdl_pump.h"
#include "x_servers.h"
#include "x_tools.h"
