// `kivhost check MODULE`: verifies a module file against the SDK's boundary contract.
//
// The general contract is checked for every module (its exports, interface discovery, the
// module interface and its hooks, and the descriptors of a driver module); the UI-driver checks
// run for each UI driver the module offers. This file is the checks themselves, run in the
// calling process; check_parent.h runs them in a child process, so that a module that crashes,
// ends the process or never returns still gets a verdict.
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

// Receives the checker's progress as it is made.
class CheckReport {
 public:
  virtual ~CheckReport() = default;
  // The checker is about to call into the module for `what`.
  virtual void Begin(std::string_view what) = 0;
  virtual void Line(const CheckLine& line) = 0;
  // Not a verdict: what the checks that follow cover.
  virtual void Note(std::string_view text) = 0;
  // Not a verdict: something the module gave that decides which checks follow (see check_plan.h).
  virtual void Fact(std::string_view /*key*/, std::string_view /*value*/) {}
};

// The form of a build identity: four dot-separated decimal numbers, "-dev.g", then exactly
// eight hexadecimal digits.
bool IsBuildIdentity(std::string_view text);

// Lengths and counts the checker (and the loader) accept from a module; a module that reports
// more is broken, and nothing is copied from it.
inline constexpr std::size_t kLongestModuleText = 256;

// Loads the file and runs every check in this process, reporting each as it is made, ending
// with the unloading of the file. Checks that need what an earlier one failed to give (the
// file, the exports, the interfaces, a factory) are not run.
void CheckModule(const std::filesystem::path& file, CheckReport& report);
// The same, collected.
std::vector<CheckLine> CheckModule(const std::filesystem::path& file);

// Prints one verdict line ("pass  what: detail" or "FAIL  ...") and flushes it.
void PrintLine(const CheckLine& line);

// Prints one line per check and a summary; returns the process exit code: 0 when there was
// at least one check and every check passed, else 1.
int PrintCheck(const std::vector<CheckLine>& lines);

}  // namespace kiv::host
