// The records the checker's child writes and its parent reads, one a line:
// "B what" (a step begins), "P what<TAB>detail", "F what<TAB>detail", "N text", and "E" once
// every check ran. Internal to the checker.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "host/check.h"

namespace kiv::host::records {

// The child's side.
class RecordWriter final : public CheckReport {
 public:
  explicit RecordWriter(std::FILE* out) : out_(out) {}
  void Begin(std::string_view what) override;
  void Line(const CheckLine& line) override;
  void Note(std::string_view text) override;
  void End();

 private:
  void Write(char kind, std::string_view what, std::string_view detail);
  std::FILE* out_;
};

// The parent's side: prints each record as it arrives and keeps what the verdict needs.
class RecordReader {
 public:
  void Feed(std::string_view bytes);
  // A step began since the last call: the time-out starts again.
  bool TakeProgress();
  [[nodiscard]] bool Ended() const { return ended_; }
  [[nodiscard]] const std::string& During() const { return during_; }

  // Prints the line that says how the child ended, when it did not finish cleanly, and the
  // summary; returns the exit code.
  int Finish(bool clean, const std::string& how);

 private:
  void Handle(std::string_view record);
  std::string pending_;
  std::string during_;
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  bool ended_ = false;
  bool progress_ = false;
};

}  // namespace kiv::host::records
