#include "host/check_command.h"

#include <cstdio>

#include "host/check_child.h"
#include "host/module_loader.h"
#include "host/printable.h"

namespace kiv::host {

int RunCheckCommand(const CheckCommand& command) {
#if defined(_WIN32)
  if (command.isolated_child) return RunCheckChild(command.file);
#endif
  std::printf("checking %s\n", Printable(PathText(command.file), 400).c_str());
  CheckOptions options = command.options;
  options.self = ExecutablePath();
  return RunIsolatedCheck(command.file, options);
}

}  // namespace kiv::host
