/*
 * Carries the checker's records from the child to the parent as lines of text and holds them to
 * the planned order. RecordWriter cleans, cuts and flushes each record. On the other side Feed
 * joins the bytes into lines, Handle splits a line and passes it on, and Begin, Verdict and End
 * compare it with what ExpectedChecks gives for the verdicts and facts in made_. The first breach
 * goes through Break, after which further input is ignored, and Finish must come last to print the
 * summary and give the exit code.
 */
#include "host/check_records.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "host/printable.h"

namespace kiv::host::records {
namespace {

// One line of at most `most` bytes, cut on a character's boundary.
std::string OneLine(std::string_view s, std::size_t most) {
  // Stepping back over continuation bytes keeps a character whole: "abcdé" is 6 bytes, so with a
  // limit of 5 the cut moves from 5 to 4 and leaves "abcd".
  if (s.size() > most) {
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut);
  }
  std::string out(s);
  // A newline would end the record early and a tab would split it in the wrong place, so both
  // become spaces.
  for (char& ch : out) ch = ch == '\n' || ch == '\t' || ch == '\r' ? ' ' : ch;
  return out;
}

// The child writes only printable text (what comes from the module is escaped before it is
// written): a control character is in no record of the checker's.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

std::string Quoted(std::string_view what) { return "'" + Printable(what, 200) + "'"; }

}  // namespace

void RecordWriter::Begin(std::string_view what) { Write('B', what, {}); }
void RecordWriter::Line(const CheckLine& line) { Write(line.passed ? 'P' : 'F', line.what, line.detail); }
void RecordWriter::Note(std::string_view text) { Write('N', text, {}); }
void RecordWriter::Fact(std::string_view key, std::string_view value) { Write('X', key, value); }
void RecordWriter::End() { Write('E', {}, {}); }

void RecordWriter::Write(char kind, std::string_view what, std::string_view detail) {
  // The longest text this makes is 2 + 2048 + 1 + 8192 = 10243 bytes before the newline, well
  // under kLongestRecord.
  const std::string text =
      fmt::format("{} {}\t{}\n", kind, OneLine(what, kLongestName), OneLine(detail, kLongestDetail));
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void RecordReader::Feed(std::string_view bytes) {
  // Each byte is looked at once: a record is searched for its end only in what is new.
  while (!bytes.empty() && !broken_) {
    const std::size_t nl = bytes.find('\n');
    const std::string_view part = bytes.substr(0, nl);
    // The length is tested before the bytes are added, so pending_ never grows past kLongestRecord
    // even when no newline comes.
    if (pending_.size() + part.size() > kLongestRecord) {
      pending_.clear();
      Break(fmt::format("a record of more than {} bytes came during: {}", kLongestRecord,
                        during_.empty() ? "starting the check" : during_));
      return;
    }
    pending_ += part;
    if (nl == std::string_view::npos) return;
    Handle(pending_);
    pending_.clear();
    bytes.remove_prefix(nl + 1);
  }
}

bool RecordReader::TakeProgress() { return std::exchange(progress_, false); }

int RecordReader::Finish(bool clean, const std::string& how) {
  pending_.clear();  // a record cut short by the child's end is no record
  // A child that ended badly after its last record still counts as a failure. After a break
  // nothing is added, since Break has already printed and counted one.
  if (!broken_ && (!ended_ || !clean)) {
    ++failed_;
    std::printf("FAIL  %s during: %s\n", how.c_str(), during_.empty() ? "starting the check" : during_.c_str());
  }
  std::printf("%zu passed, %zu failed\n", passed_, failed_);
  std::fflush(stdout);
  // At least one passed check is required, so a run that checked nothing does not return 0.
  return clean && ended_ && !broken_ && failed_ == 0 && passed_ > 0 ? 0 : 1;
}

void RecordReader::Break(const std::string& failure) {
  if (broken_) return;
  broken_ = true;
  ++failed_;
  std::printf("FAIL  %s\n", failure.c_str());
  std::fflush(stdout);
}

void RecordReader::Handle(std::string_view record) {
  if (broken_) return;
  const char kind = record.size() >= 2 && record[1] == ' ' ? record[0] : '?';
  const std::size_t tab = record.find('\t');
  if (kind == '?' || HasControl(record) ||
      (tab != std::string_view::npos && record.find('\t', tab + 1) != record.npos)) {
    Break(fmt::format("a line that is not one of the checker's records came during: {}: {}",
                      during_.empty() ? "starting the check" : during_, Quoted(record)));
    return;
  }
  const std::string what(record.substr(2, tab == std::string_view::npos ? std::string_view::npos : tab - 2));
  const std::string detail(tab == std::string_view::npos ? std::string_view{} : record.substr(tab + 1));
  // This stands before the switch, so even a note or a fact after "E" breaks the run.
  if (ended_) {
    Break(fmt::format("records out of order: {} came after the end of the checks", Quoted(record)));
    return;
  }
  switch (kind) {
    case 'B': Begin(what); break;
    case 'P':
    case 'F': Verdict(kind == 'P', what, detail); break;
    case 'N':
      std::printf("note  %s\n", what.c_str());
      std::fflush(stdout);
      break;
    // Values of one key are kept in order of arrival, the order in which the walk takes them.
    case 'X': made_.facts[what].push_back(detail); break;
    case 'M': out_of_memory_ = true; break;
    case 'E': End(); break;
    default:
      Break(fmt::format("a line that is not one of the checker's records came during: {}: {}",
                        during_.empty() ? "starting the check" : during_, Quoted(record)));
  }
}

void RecordReader::Begin(const std::string& what) {
  if (begun_) {
    Break(fmt::format("records out of order: {} began before {} gave its verdict", Quoted(what), Quoted(during_)));
    return;
  }
  const plan::Expected due = plan::ExpectedChecks(made_);
  const std::size_t next = made_.verdicts.size();
  // The plan names at most one check beyond the verdicts. If it names none, the order is either
  // complete or waiting for a fact, which the child has to send before it begins the check that
  // depends on it.
  if (next >= due.checks.size()) {
    Break(fmt::format("records out of order: {} began {}", Quoted(what),
                      due.complete ? "after the last check" : "before what decides the checks that follow"));
    return;
  }
  if (due.checks[next] != what) {
    Break(fmt::format("records out of order: {} began where {} was due", Quoted(what), Quoted(due.checks[next])));
    return;
  }
  begun_ = true;
  during_ = what;
  progress_ = true;
}

void RecordReader::Verdict(bool passed, const std::string& what, const std::string& detail) {
  if (!begun_ || what != during_) {
    Break(fmt::format("records out of order: a verdict for {} came where {}", Quoted(what),
                      begun_ ? "the verdict for " + Quoted(during_) + " was due" : "no verdict was due"));
    return;
  }
  begun_ = false;
  // The verdict is stored before the next record is handled, because the plan for the next check
  // is worked out from it.
  made_.verdicts.push_back(passed);
  (passed ? passed_ : failed_) += 1;
  PrintLine({passed, what, detail});
}

void RecordReader::End() {
  if (begun_) {
    Break(fmt::format("records ended early: {} gave no verdict", Quoted(during_)));
    return;
  }
  const plan::Expected due = plan::ExpectedChecks(made_);
  // If the child ends after only kLoads passed, the message names 'export KivBuildIdentity is a
  // function' "and those that follow". When the plan waits for a fact there is no name to give,
  // and it says "those due".
  if (!due.complete || due.checks.size() > made_.verdicts.size()) {
    std::string missing;
    for (std::size_t i = made_.verdicts.size(); i < due.checks.size(); ++i) {
      missing += (missing.empty() ? "" : ", ") + Quoted(due.checks[i]);
    }
    Break(fmt::format("records ended early: the checks not made: {}{}", missing.empty() ? "those due" : missing,
                      due.complete ? "" : " and those that follow"));
    return;
  }
  ended_ = true;
  // From here on a crash or time-out is reported as happening during the exit, not during the last
  // check.
  during_ = "exiting after the checks";
}

}  // namespace kiv::host::records
