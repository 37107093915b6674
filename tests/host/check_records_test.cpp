// The checker's parent reading a child's records: the order of the checks is known, so a
// stream that skips, repeats, reorders or ends early is a failure naming what was due, and what
// is no record of the checker's is not taken for one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/check_plan.h"
#include "host/check_records.h"

namespace {

using namespace kiv::host;

// Builds record streams as text, feeds them to a fresh RecordReader and compares the returned code
// and the captured standard output with what each case expects. A record is one line: a letter, a
// space, the check's name, a tab, then the end of line. B begins a check, P or F gives its
// verdict, and E ends the stream. The names come from the plan, so streams and expected messages
// use the same wording as the checker.
std::string Begin(const std::string& what) { return "B " + what + "\t\n"; }
std::string Pass(const std::string& what) { return "P " + what + "\t\n"; }
// The two records of one finished check: Made("x", false) gives "B x\t\nF x\t\n".
std::string Made(const std::string& what, bool passed = true) {
  return Begin(what) + (passed ? "P " : "F ") + what + "\t\n";
}

struct Case {
  const char* name;
  std::string stream;
  // Matched as a substring, so a case may leave off the end of a long or escaped line.
  std::string line;  // a line the parent prints ("" for none beyond the verdicts)
  int code;
};

TEST(CheckRecords, TheParentKnowsTheOrderOfTheChecks) {
  const std::string loads = plan::kLoads;
  const std::string first_export = plan::Export("KivBuildIdentity");
  const std::string second_export = plan::Export("KivCreateInterface");
  // One missing export does not stop the other two from being checked, but the stream then goes
  // straight to the unloading, with no identity or capacity checks between.
  const std::string exports_fail =
      Made(first_export, false) + Made(second_export) + Made(plan::Export("KivEnumerateInterfaces"));
  // The code is 1 throughout: the first two streams keep the order but hold a failed check, the
  // others break the protocol. The last stream has 20000 bytes and no line end, so the limit of
  // 16384 must act without waiting for one.
  const Case cases[] = {
      {"a file that does not load, and nothing after it", Made(loads, false) + "E \t\n", "", 1},
      {"a missing export, then the unloading", Made(loads) + exports_fail + Made(plan::kUnloads) + "E \t\n", "", 1},
      {"a skipped check", Made(loads) + Begin(second_export),
       "FAIL  records out of order: '" + second_export + "' began where '" + first_export + "' was due", 1},
      {"a repeated check", Made(loads) + Begin(loads),
       "FAIL  records out of order: '" + loads + "' began where '" + first_export + "' was due", 1},
      {"a check after the last", Made(loads, false) + Begin(first_export),
       "FAIL  records out of order: '" + first_export + "' began after the last check", 1},
      {"a verdict without its beginning", Pass(loads),
       "FAIL  records out of order: a verdict for '" + loads + "' came where no verdict was due", 1},
      {"a verdict for another check", Begin(loads) + Pass(first_export),
       "FAIL  records out of order: a verdict for '" + first_export + "' came where the verdict for '" + loads +
           "' was due",
       1},
      {"an end before the checks are made", Made(loads) + "E \t\n",
       "FAIL  records ended early: the checks not made: '" + first_export + "' and those that follow", 1},
      {"an end during a check", Begin(loads) + "E \t\n", "FAIL  records ended early: '" + loads + "' gave no verdict",
       1},
      {"a check before what decides it",
       Made(loads) + Made(first_export) + Made(second_export) + Made(plan::Export("KivEnumerateInterfaces")) +
           Made(plan::kIdentity) + Made(plan::kCapacityZero) + Begin(plan::kFullCount),
       "FAIL  records out of order: '" + std::string(plan::kFullCount) +
           "' began before what decides the checks that follow",
       1},
      {"records after the end", Made(loads, false) + "E \t\n" + Pass(loads),
       "FAIL  records out of order: 'P " + loads + "\\t' came after the end of the checks", 1},
      {"a line that is no record", Begin(loads) + "[vendor] hello\n",
       "FAIL  a line that is not one of the checker's records came during: " + loads + ": '[vendor] hello'", 1},
      {"a record that would write to the terminal", Begin(loads) + "P " + loads + "\x1B]0;pwned\x07\t\n",
       "FAIL  a line that is not one of the checker's records came during: " + loads, 1},
      {"a record without end", Begin(loads) + std::string(20000, 'A'),
       "FAIL  a record of more than 16384 bytes came during: " + loads, 1},
  };
  for (const Case& c : cases) {
    // A new reader per case, since its place in the order and any unfinished line last from one
    // Feed to the next.
    records::RecordReader reader;
    testing::internal::CaptureStdout();
    // Fed in pieces, as a pipe gives them.
    for (std::size_t i = 0; i < c.stream.size(); i += 7) reader.Feed(std::string_view(c.stream).substr(i, 7));
    // The child's end is described as a clean exit, which must not turn a broken stream into a
    // pass.
    const int code = reader.Finish(true, "exited (code 0)");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code) << c.name << "\n" << out;
    if (!c.line.empty()) {
      EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
    } else {
      // The messages for order, early end and foreign lines all contain "records", so its absence
      // shows that a well-ordered stream with failed checks drew none of them.
      EXPECT_EQ(out.find("records"), std::string::npos) << c.name << "\n" << out;
    }
  }
}

}  // namespace
