#include "host/check_records.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "host/printable.h"

namespace kiv::host::records {
namespace {

std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = ch == '\n' || ch == '\t' || ch == '\r' ? ' ' : ch;
  return out;
}

}  // namespace

void RecordWriter::Begin(std::string_view what) { Write('B', what, {}); }
void RecordWriter::Line(const CheckLine& line) { Write(line.passed ? 'P' : 'F', line.what, line.detail); }
void RecordWriter::Note(std::string_view text) { Write('N', text, {}); }
void RecordWriter::End() { Write('E', {}, {}); }

void RecordWriter::Write(char kind, std::string_view what, std::string_view detail) {
  const std::string text = fmt::format("{} {}\t{}\n", kind, OneLine(what), OneLine(detail));
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void RecordReader::Feed(std::string_view bytes) {
  pending_ += bytes;
  std::size_t nl;
  while ((nl = pending_.find('\n')) != std::string::npos) {
    Handle(std::string_view(pending_).substr(0, nl));
    pending_.erase(0, nl + 1);
  }
}

bool RecordReader::TakeProgress() { return std::exchange(progress_, false); }

int RecordReader::Finish(bool clean, const std::string& how) {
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

void RecordReader::Handle(std::string_view record) {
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

}  // namespace kiv::host::records
