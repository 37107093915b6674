// `kivhost check MODULE`: verifies a module file against the SDK's boundary contract.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::host {

struct CheckLine {
  bool passed;
  std::string what;    // the rule checked
  std::string detail;  // what was seen
};

// Loads the file and runs every check; later checks are skipped (not listed) when an earlier
// one leaves nothing to check.
std::vector<CheckLine> CheckModule(const std::filesystem::path& file);

// Prints one line per check; returns the process exit code (0 when every check passed).
int PrintCheck(const std::vector<CheckLine>& lines);

}  // namespace kiv::host
