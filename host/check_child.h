// The checker's child: runs the checks and writes their records for the parent on a handle of
// their own, never on standard output, which stays the module's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kiv::host {

// The memory the child may use (Linux: address space; Windows: committed memory). A module that
// asks for more gets a verdict that says so.
inline constexpr uint64_t kChildMemoryMiB = 4096;

#if defined(_WIN32)
// Started by the parent as "kivhost check --isolated-child HANDLE MODULE", HANDLE being the
// inherited write end of the records' pipe; returns the exit code (2 when HANDLE is not that).
int RunCheckChild(const std::filesystem::path& file, std::string_view record_handle);
#else
// Forked by the parent; writes the records on `record_fd` and ends the process.
[[noreturn]] void RunCheckChild(const std::filesystem::path& file, int record_fd);
#endif

}  // namespace kiv::host
