// Programs on the Linux side of Wine. A Windows program cannot start xdotool or the XDND drag
// source itself, so run-under-wine.sh serves requests dropped in a folder it names in
// KIV_WINE_AGENT_DIR: one file per request with one argument per line, answered with the
// program's output and exit code.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test::wine {

struct LinuxResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// The Windows name of a path of the Linux file system (Wine's drive Z: is its root).
std::filesystem::path WindowsPath(std::string_view unix_path);

// The Linux folder the agent serves, empty when the program runs without it.
std::string AgentDir();

// Runs `argv` (its first element "xdotool" or "xclient") on the test's X display, calling
// `meanwhile` (when given) every few milliseconds until the answer is in: a program that talks
// to a window of the test, such as a drag source, needs the window's thread to go on pumping.
// Empty when there is no agent or it has not answered within `timeout`.
std::optional<LinuxResult> RunOnLinux(const std::vector<std::string>& argv, const std::function<void()>& meanwhile = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(40));

}  // namespace kiv::test::wine
