// `kivhost check MODULE`: verifies a module file against the SDK's boundary contract.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::host {

struct CheckLine {
  bool passed;
  std::string what;    // the rule checked
  std::string detail;  // what was seen
};

// The form of a build identity: four dot-separated decimal numbers, "-dev.g", then exactly
// eight hexadecimal digits.
bool IsBuildIdentity(std::string_view text);

// Loads the file and runs every check. Checks that need what an earlier one failed to give
// (the file, the exports, the interfaces, a factory) are not listed.
std::vector<CheckLine> CheckModule(const std::filesystem::path& file);

// Prints one line per check and a summary; returns the process exit code: 0 when there was
// at least one check and every check passed, else 1.
int PrintCheck(const std::vector<CheckLine>& lines);

}  // namespace kiv::host
