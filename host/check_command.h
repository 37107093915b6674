// `kivhost check [MODULE]`: the command as the command line gives it.
#pragma once

#include <filesystem>
#include <string>

#include "host/check_parent.h"

namespace kiv::host {

struct CheckCommand {
  std::filesystem::path file;  // the module file to check
  CheckOptions options;
  std::string record_handle;  // Windows: this process is the checker's child, writing on this handle
};

// Prints "checking FILE", runs the checks in a child process and gives the exit code.
int RunCheckCommand(const CheckCommand& command);

}  // namespace kiv::host
