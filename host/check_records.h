// The records the checker's child writes and its parent reads, one a line:
// "B what" (a step begins), "P what<TAB>detail", "F what<TAB>detail", "N text", and "E" once
// every check ran. Internal to the checker.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "host/check.h"
#include "host/printable.h"

namespace kiv::host {

// Prints one verdict line and flushes it.
void PrintLine(const CheckLine& line);

namespace records {

class RecordWriter final : public CheckReport {
 public:
  explicit RecordWriter(std::FILE* out) : out_(out) {}
  void Begin(std::string_view what) override { Write('B', what, {}); }
  void Line(const CheckLine& line) override { Write(line.passed ? 'P' : 'F', line.what, line.detail); }
  void Note(std::string_view text) override { Write('N', text, {}); }
  void End() { Write('E', {}, {}); }

 private:
  static std::string OneLine(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = ch == '\n' || ch == '\t' || ch == '\r' ? ' ' : ch;
    return out;
  }
  void Write(char kind, std::string_view what, std::string_view detail) {
    const std::string text = fmt::format("{} {}\t{}\n", kind, OneLine(what), OneLine(detail));
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
  std::FILE* out_;
};

// The parent's side: prints each record as it arrives and keeps what the verdict needs.
class RecordReader {
 public:
  void Feed(std::string_view bytes) {
    pending_ += bytes;
    std::size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
      Handle(std::string_view(pending_).substr(0, nl));
      pending_.erase(0, nl + 1);
    }
  }
  // A step began since the last call: the time-out starts again.
  bool TakeProgress() { return std::exchange(progress_, false); }
  [[nodiscard]] bool Ended() const { return ended_; }
  [[nodiscard]] const std::string& During() const { return during_; }

  // Prints the line that says how the child ended, when it did not finish cleanly, and the
  // summary; returns the exit code.
  int Finish(bool clean, const std::string& how) {
    if (!pending_.empty()) Handle(pending_);
    pending_.clear();
    if (!ended_ || !clean) {
      ++failed_;
      std::printf("FAIL  %s during: %s\n", how.c_str(), during_.empty() ? "starting the check" : during_.c_str());
    }
    std::printf("%zu passed, %zu failed\n", passed_, failed_);
    std::fflush(stdout);
    return clean && ended_ && failed_ == 0 && passed_ > 0 ? 0 : 1;
  }

 private:
  void Handle(std::string_view record) {
    const std::size_t tab = record.find('\t');
    const std::string what(record.substr(std::min<std::size_t>(2, record.size()),
                                         tab == std::string_view::npos ? std::string_view::npos : tab - 2));
    const std::string detail(tab == std::string_view::npos ? std::string_view{} : record.substr(tab + 1));
    const char kind = record.size() >= 2 && record[1] == ' ' ? record[0] : '?';
    switch (kind) {
      case 'B':
        during_ = what;
        progress_ = true;
        break;
      case 'P':
      case 'F':
        (kind == 'P' ? passed_ : failed_) += 1;
        PrintLine({kind == 'P', what, detail});
        break;
      case 'N':
        std::printf("note  %s\n", what.c_str());
        std::fflush(stdout);
        break;
      case 'E':
        if (!ended_) during_ = "exiting after the checks";
        ended_ = true;
        break;
      default:  // the module's own output to the child's standard output
        std::printf("%s\n", Printable(record, 300).c_str());
        std::fflush(stdout);
    }
  }
  std::string pending_;
  std::string during_;
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  bool ended_ = false;
  bool progress_ = false;
};

}  // namespace records

}  // namespace kiv::host
