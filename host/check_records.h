// The records the checker's child writes and its parent reads, one a line on a handle of their
// own (never the child's standard output, which is the module's):
//   "B what" a check begins, "P what<TAB>detail" it passed, "F what<TAB>detail" it failed,
//   "N text" a note, "X key<TAB>value" a fact the order of the checks depends on, "M" the child
//   ran out of memory, and "E" once every check ran.
// The parent knows the order of the checks (check_plan.h): a record out of that order, a line
// that is no record, or one longer than kLongestRecord ends the run with a failure naming it.
// Internal to the checker.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "host/check.h"
#include "host/check_plan.h"

namespace kiv::host::records {

inline constexpr std::size_t kLongestRecord = 16384;
// The child cuts what it writes to fit, with room to spare.
inline constexpr std::size_t kLongestName = 2048;
inline constexpr std::size_t kLongestDetail = 8192;
inline constexpr char kOutOfMemory[] = "M \t\n";

// The child's side.
class RecordWriter final : public CheckReport {
 public:
  explicit RecordWriter(std::FILE* out) : out_(out) {}
  void Begin(std::string_view what) override;
  void Line(const CheckLine& line) override;
  void Note(std::string_view text) override;
  void Fact(std::string_view key, std::string_view value) override;
  void End();

 private:
  void Write(char kind, std::string_view what, std::string_view detail);
  std::FILE* out_;
};

// The parent's side: prints each record as it arrives and keeps what the verdict needs.
class RecordReader {
 public:
  void Feed(std::string_view bytes);
  // A step began since the last call: the step's time-out starts again.
  bool TakeProgress();
  [[nodiscard]] bool Ended() const { return ended_; }
  // The records broke the rules: the failure is printed and the run is over.
  [[nodiscard]] bool Broken() const { return broken_; }
  [[nodiscard]] bool OutOfMemory() const { return out_of_memory_; }
  [[nodiscard]] const std::string& During() const { return during_; }

  // Prints the line that says how the child ended, when it did not finish cleanly (and the
  // records did not break the rules, which says it already), and the summary; returns the exit
  // code.
  int Finish(bool clean, const std::string& how);

 private:
  void Handle(std::string_view record);
  void Begin(const std::string& what);
  void Verdict(bool passed, const std::string& what, const std::string& detail);
  void End();
  void Break(const std::string& failure);
  std::string pending_;
  std::string during_;
  plan::Progress made_;
  bool begun_ = false;  // a check began and has no verdict yet
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  bool ended_ = false;
  bool broken_ = false;
  bool out_of_memory_ = false;
  bool progress_ = false;
};

}  // namespace kiv::host::records
