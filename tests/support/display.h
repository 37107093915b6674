// Real displays for tests: X servers, window managers, Wayland compositors and the tools that
// drive them, each started by the test itself and ended by PID.
//
// Every wait has a deadline. Anything that talks to an X server runs in a child process
// (xdotool, xclip, setxkbmap, or our own kiv_xclient), so a stuck server costs a timeout,
// never a hung test, and an X error never takes the test process down.
//
// How the helpers report failure, one way for each kind of helper: starting something (a server,
// a child process, a directory) gives null and says why in `*why`; running a tool to its end
// gives its RunResult (exit code, both outputs, whether it timed out); an action (a key, a
// click, a close request) gives a ::testing::AssertionResult to ASSERT on, with the tool's
// output in its message; a query gives nullopt, an empty list or a record marked unknown when it
// could not be answered.
//
// One header for all of it; each piece has its own: process.h, x_servers.h, x_tools.h,
// sdl_environment.h, sdl_pump.h.
#pragma once

#include "process.h"
#include "sdl_environment.h"
#include "sdl_pump.h"
#include "x_servers.h"
#include "x_tools.h"
