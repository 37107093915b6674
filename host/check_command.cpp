#include "host/check_command.h"

#include <cstdio>
#include <system_error>

#include "host/check_child.h"
#include "host/module_loader.h"
#include "host/printable.h"

namespace kiv::host {
namespace {

// The module file as named. Windows: a relative name that is not in the working directory but
// is beside kivhost.exe is that one; Wine starts a program whose folder is longer than MAX_PATH
// in the Windows folder, and the folder the user typed the name in is lost.
std::filesystem::path ModuleFile(const std::filesystem::path& named) {
#if defined(_WIN32)
  std::error_code ec;
  if (named.is_relative() && !std::filesystem::exists(named, ec)) {
    const std::filesystem::path beside = ExecutablePath().parent_path() / named;
    if (std::filesystem::exists(beside, ec)) return beside;
  }
#endif
  return named;
}

}  // namespace

int RunCheckCommand(const CheckCommand& command) {
#if defined(_WIN32)
  if (!command.record_handle.empty()) return RunCheckChild(command.file, command.record_handle);
#endif
  const std::filesystem::path file = ModuleFile(command.file);
  std::printf("checking %s\n", Printable(PathText(file), 400).c_str());
  CheckOptions options = command.options;
  options.self = ExecutablePath();
  return RunIsolatedCheck(file, options);
}

}  // namespace kiv::host
