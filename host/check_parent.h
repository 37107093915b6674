// The checker's parent: runs the checks in a child process, watches it, and gives the verdict
// whatever the module does to the child (crashes it, ends it, stalls it, lies in its records).
#pragma once

#include <filesystem>

namespace kiv::host {

struct CheckOptions {
  double timeout_seconds = 10;   // for each step; a step that takes longer ends the check
  double deadline_seconds = 60;  // for the whole check, however the steps go
  // Windows: the executable to start as the checker's child ("kivhost check --isolated-child").
  std::filesystem::path self;
};

// Runs the checks in a child process and prints each line as it arrives, then the summary and,
// when the child did not finish, how it ended ("crashed (SIGSEGV) during: ...", "exited (code
// 0) during: ...", "timed out after N s during: ...", "timed out after N s in all during: ...",
// "ran out of memory ... during: ..."). The child is in a process group (Windows: a job) of its
// own, ends when this process ends, and everything it started is ended with it. Returns 0 only
// when every check the run makes ran, in order, and passed.
int RunIsolatedCheck(const std::filesystem::path& file, const CheckOptions& options);

}  // namespace kiv::host
