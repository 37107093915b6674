#include "host/check_command.h"

#include <cstdio>

#include "host/check_child.h"
#include "host/module_loader.h"
#include "host/printable.h"

namespace kiv::host {

int RunCheckCommand(const CheckCommand& command) {
#if defined(_WIN32)
  if (!command.record_handle.empty()) return RunCheckChild(command.file, command.record_handle);
#endif
  std::printf("checking %s\n", Printable(PathText(command.file), 400).c_str());
  CheckOptions options = command.options;
  options.self = ExecutablePath();
  return RunIsolatedCheck(command.file, options);
}

}  // namespace kiv::host
