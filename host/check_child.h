// The checker's child: runs the checks and writes their records for the parent.
#pragma once

#include <filesystem>

namespace kiv::host {

#if defined(_WIN32)
// Started by the parent as "kivhost check --isolated-child MODULE"; returns the exit code.
int RunCheckChild(const std::filesystem::path& file);
#else
// Forked by the parent; writes the records on `record_fd` and ends the process.
[[noreturn]] void RunCheckChild(const std::filesystem::path& file, int record_fd);
#endif

}  // namespace kiv::host
