// kivhost as a host engineer or a CI job meets it: the checker on hostile module files, and
// the options and configuration files of every shape. Each case runs the real executable.
#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
// GCC 12 with the sanitizers takes std::regex's std::function members for maybe uninitialised:
// a false positive inside libstdc++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

struct Outcome {
  int code = -1;       // the exit code, or 128 + the signal
  std::string output;  // standard output and standard error, in the order written
};

Outcome RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));  // NOLINT: the child's copy
    std::vector<char*> argv;
    std::string host = KIV_HOST;
    argv.push_back(host.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT
    argv.push_back(nullptr);
    execv(KIV_HOST, argv.data());
    _exit(127);
  }
  close(fds[1]);
  Outcome o;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) o.output.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

std::string Hostile(const std::string& fault) {
  return std::string(KIV_HOSTILE_DIR) + "/libkiv_hostile_" + fault + ".so";
}

std::filesystem::path TempDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kiv-host-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const auto path = TempDir() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

class HostCli : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { std::filesystem::remove_all(TempDir()); }
};

// Every hostile module gets a verdict: a non-zero exit and a line naming the check it broke
// (or the one it was in when it crashed, ended the process or stalled).
TEST_F(HostCli, CheckerGivesAVerdictOnEveryHostileModule) {
  // A copy of the real module cut off in the middle of what the loader maps: its headers
  // promise code the file does not hold.
  std::ifstream real(KIV_MODULE_FILE, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  ASSERT_GE(bytes.size(), sizeof(header));
  std::memcpy(&header, bytes.data(), sizeof(header));
  uint64_t mapped_end = 0;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    ASSERT_LE(header.e_phoff + (i + 1) * sizeof(segment), bytes.size());
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(segment), sizeof(segment));
    if (segment.p_type == PT_LOAD) mapped_end = std::max<uint64_t>(mapped_end, segment.p_offset + segment.p_filesz);
  }
  ASSERT_GT(mapped_end, 0u);
  const std::string truncated = WriteFile("truncated.so", bytes.substr(0, mapped_end / 2));

  const std::string ended = "(crashed \\(SIG[A-Z]+\\)|exited \\(code [0-9]+\\))";
  struct Case {
    std::string file;
    std::string line;  // a regular expression one line of the output matches
  };
  std::vector<Case> cases = {
      {Hostile("exit_in_constructor"), "^FAIL  exited \\(code 0\\) during: the file loads as a shared library$"},
      {Hostile("abort_in_constructor"), "^FAIL  " + ended + " during: the file loads as a shared library$"},
      {Hostile("constructor_hangs"), "^FAIL  timed out after 2 s during: the file loads as a shared library$"},
      {truncated, "^FAIL  (the file loads as a shared library: cannot load|" + ended +
                      " during: the file loads as a shared library$)"},
      {Hostile("data_exports"), "^FAIL  export KivBuildIdentity is a function: a data symbol, not code$"},
      {Hostile("garbage_interface"), "^FAIL  " + ended + " during: IModule::Name is not empty and at most 256 bytes$"},
      {Hostile("null_vtable"), "^FAIL  " + ended + " during: IModule::Name is not empty and at most 256 bytes$"},
      {Hostile("unterminated_identity"),
       "^FAIL  " + ended + " during: build identity is N.N.N.N-dev.g and eight hex digits$"},
      {Hostile("enumerate_overrun"),
       "^FAIL  capacity 0 writes nothing and gives the full count: count 2 with a null array, 2 with an array; 64 "
       "element\\(s\\) written$"},
      {Hostile("enumerate_huge_count"),
       "^FAIL  capacity 0 writes nothing and gives the full count: count 4294967295 .*\\(a count must be 1 to "
       "1024\\)$"},
      {Hostile("enumerate_hangs"),
       "^FAIL  timed out after 2 s during: capacity 0 writes nothing and gives the full count$"},
      {Hostile("name_huge"), "^FAIL  IModule::Name is not empty and at most 256 bytes: a length of 1099511627776$"},
      {Hostile("drivers_huge"),
       "^FAIL  IDriverModule::Drivers lists at most 1024 descriptors: a count of 4294967295 \\(at most 1024 is "
       "plausible\\)$"},
      {Hostile("factory_throws"),
       "^FAIL  driver \"sdl3\": two factory calls give two distinct drivers: threw an exception: hostile factory$"},
      {Hostile("factory_hangs"),
       "^FAIL  timed out after 2 s during: driver \"sdl3\": two factory calls give two distinct drivers$"},
      {Hostile("onload_throws"), "^FAIL  IModule::OnLoad succeeds: threw an exception: hostile OnLoad$"},
      {Hostile("onload_fails"), "^FAIL  IModule::OnLoad succeeds: error: hostile OnLoad failure$"},
      {Hostile("dependencies"),
       "^FAIL  IModule::Dependencies is empty: kivhost provides no interfaces to depend on: lists "
       "\\{\"kiv::IRenderer\", 1\\}$"},
      {Hostile("interfaces_list_module"),
       "^FAIL  IModule::Interfaces does not list kiv::IModule: the export alone hands it out: lists "
       "\\{\"kiv::IModule\", 2\\}$"},
      {Hostile("abort_at_unload"),
       "^FAIL  " + ended + " during: the module unloads: its static destructors run cleanly$"},
      // Far past the capacity: still into the guard, not the checker's heap.
      {Hostile("enumerate_far_overrun"),
       "^FAIL  capacity 0 writes nothing and gives the full count: count 2 with a null array, 2 with an array; 5000 "
       "element\\(s\\) written$"},
      // Records the module writes on the checker's pipe break the order the parent knows.
      {Hostile("forge_records"),
       "^FAIL  records ended early: the checks not made: 'export KivBuildIdentity is a function' and those that "
       "follow$"},
      {Hostile("progress_forever"),
       "^FAIL  records out of order: 'still loading' began before 'the file loads as a shared library' gave its "
       "verdict$"},
      {Hostile("endless_record"),
       "^FAIL  a record of more than 16384 bytes came during: the file loads as a shared library$"},
      // The module's own unfinished line does not take the verdict with it.
      {Hostile("partial_line"), "FAIL  build identity is N.N.N.N-dev.g and eight hex digits: \"1.0\"$"},
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (Under a sanitizer the child has no memory limit: the shadow memory is beyond any.)
  cases.push_back({Hostile("allocates_unbounded"),
                   "^FAIL  ran out of memory \\(the child may use 4096 MiB\\) during: IModule::OnLoad succeeds$"});
#endif
  for (const Case& c : cases) {
    const Outcome o = RunHost({"check", "--timeout", "2", c.file});
    EXPECT_EQ(o.code, 1) << c.file << "\n" << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex(c.line, std::regex::multiline))) << c.file << "\n" << o.output;
    // The lines made before the fault are all there, printed as they were made (what the
    // module itself writes to standard error may come between them).
    const std::size_t checking = o.output.find("checking ");
    EXPECT_EQ(checking, 0u) << o.output;
    EXPECT_TRUE(o.output.find("\npass  ", checking) != std::string::npos ||
                o.output.find("\nFAIL  ", checking) != std::string::npos)
        << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex("^[0-9]+ passed, [1-9][0-9]* failed$", std::regex::multiline)))
        << o.output;
  }
}

TEST_F(HostCli, CheckerPassesTheRealModuleAndSaysWhichChecksApply) {
  const Outcome o = RunHost({"check", KIV_MODULE_FILE});
  EXPECT_EQ(o.code, 0) << o.output;
  EXPECT_NE(o.output.find("note  UI-driver checks for driver \"sdl3\" (kind 3)"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("FAIL"), std::string::npos) << o.output;
  EXPECT_TRUE(std::regex_search(o.output, std::regex("^3[0-9] passed, 0 failed$", std::regex::multiline))) << o.output;
}

std::string StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? "" : text.substr(close + 2, 1);
}

// Gone, or a zombie waiting for whoever inherited it.
bool Gone(pid_t pid) {
  const std::string state = StateOf(pid);
  return state.empty() || state == "Z" || state == "X";
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds most) {
  const auto end = std::chrono::steady_clock::now() + most;
  while (!Gone(pid) && std::chrono::steady_clock::now() < end) usleep(10000);
  return Gone(pid);
}

pid_t ChildOf(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) return std::stoi(name);
  }
  return 0;
}

// Progress cannot stretch the check past its deadline, and nothing the check started outlives
// it: not what the module leaves behind, not the child when the checker itself is killed.
TEST_F(HostCli, CheckerEndsOnTimeAndLeavesNothingRunning) {
  {
    const Outcome o = RunHost({"check", "--timeout", "2", "--deadline", "3", Hostile("progress_slowly")});
    EXPECT_EQ(o.code, 1) << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex("^FAIL  timed out after 3 s in all during: export Kiv[A-Za-z]+ "
                                                       "is a function$",
                                                       std::regex::multiline)))
        << o.output;
  }
  struct Case {
    std::string fault;
    std::string line;
    int code;
  };
  const Case cases[] = {
      {"grandchild_escapes", "^3[0-9] passed, 0 failed$", 0},
      {"grandchild_holds_pipes", "^FAIL  crashed \\(SIGABRT\\) during: the file loads as a shared library$", 1},
  };
  for (const Case& c : cases) {
    const std::string pid_file = (TempDir() / (c.fault + ".pid")).string();
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = RunHost({"check", "--timeout", "20", Hostile(c.fault)}, {"KIV_HOSTILE_PID_FILE=" + pid_file});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.code, c.code) << c.fault << "\n" << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex(c.line, std::regex::multiline))) << c.fault << "\n" << o.output;
    // The verdict as soon as the child ends, not at the time-out.
    EXPECT_LT(took, std::chrono::seconds(10)) << c.fault;
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0) << c.fault;
    EXPECT_TRUE(Gone(pid)) << c.fault << ": process " << pid << " is still running";
    if (!Gone(pid)) kill(pid, SIGKILL);
  }
  {
    const pid_t host = fork();
    if (host == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(KIV_HOST, KIV_HOST, "check", "--timeout", "60", Hostile("constructor_hangs").c_str(), nullptr);
      _exit(127);
    }
    pid_t child = 0;
    for (int i = 0; i < 500 && child == 0; ++i) {
      child = ChildOf(host);
      if (child == 0) usleep(10000);
    }
    ASSERT_GT(child, 0);
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    EXPECT_TRUE(GoneWithin(child, std::chrono::seconds(5))) << "the checker's child " << child << " outlived it";
    if (!Gone(child)) kill(child, SIGKILL);
  }
}

// run and report keep the checker's caps and catch what the module throws.
TEST_F(HostCli, RunRefusesHostileModulesWithAnError) {
  struct Case {
    std::string fault;
    std::string message;
  };
  const Case cases[] = {
      {"onload_throws", "kivhost: IModule::OnLoad threw an exception: hostile OnLoad"},
      {"onload_fails", "kivhost: IModule::OnLoad failed: hostile OnLoad failure"},
      {"drivers_huge", "lists 4294967295 drivers, more than 1024"},
      {"enumerate_overrun", "writes past the array it is given to list its interfaces"},
      {"enumerate_huge_count", "lists 4294967295 interfaces (a module lists 1 to 1024)"},
      {"factory_throws", "driver 'sdl3' of '" + Hostile("factory_throws") +
                             "' could not be created: the factory threw an exception: hostile factory"},
      {"data_exports", "is not a kiv module: export KivBuildIdentity is not a function"},
      {"enumerate_far_overrun", "writes past the array it is given to list its interfaces"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"run", "report"}) {
      std::vector<std::string> args = {command, "--module", Hostile(c.fault), "--set", "ui.sdl.video_driver=dummy"};
      if (std::string(command) == "run") args.insert(args.end(), {"--frames", "1", "--quiet"});
      const Outcome o = RunHost(args);
      EXPECT_EQ(o.code, 1) << command << " " << c.fault << "\n" << o.output;
      EXPECT_NE(o.output.find(c.message), std::string::npos) << command << " " << c.fault << "\n" << o.output;
    }
  }
}

TEST_F(HostCli, BadOptionsAndFilesAreNamed) {
  const std::string dir = TempDir().string();
  const std::string long_value(100000, 'v');
  struct Case {
    std::vector<std::string> args;  // "{file}": the case's file
    std::string file;               // the file's bytes (none when empty)
    int code;
    std::string found;           // a regular expression the output matches
    std::string not_found = {};  // one it does not match (none when empty)
    std::vector<std::string> env = {};
  };
  const std::string dummy = "ui.sdl.video_driver=dummy";
  const std::vector<std::string> run = {"run", "--frames", "1", "--quiet"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = run;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const Case cases[] = {
      // Files that cannot be read, or are too large to be a configuration.
      {{"run", "--config", dir}, "", 2, "cannot read configuration file '.*': it is a directory$"},
      {{"run", "--config", "/dev/zero"},
       "",
       2,
       "cannot read configuration file '/dev/zero': it is not a regular file$"},
      {{"run", "--config", dir + "/missing.conf"},
       "",
       2,
       "cannot read configuration file '.*missing.conf': no such file$"},
      {{"run", "--config", "{file}"}, std::string(2 << 20, '#'), 2, "it is larger than 1048576 bytes$"},
      // Numbers are read strictly.
      {{"run", "--frames", "abc"}, "", 2, "--frames takes a whole number from 1 to 1000000000, not 'abc'"},
      {{"run", "--frames", "4294967296"},
       "",
       2,
       "--frames takes a whole number from 1 to 1000000000, not '4294967296'"},
      {{"run", "--frames", "10x"}, "", 2, "--frames takes a whole number .*, not '10x'"},
      {{"run", "--frames", "-5"}, "", 2, "--frames takes a whole number .*, not '-5'"},
      {{"run", "--frames", "0"}, "", 2, "--frames takes a whole number .*, not '0'"},
      {{"run", "--frames", " 7"}, "", 2, "--frames takes a whole number .*, not ' 7'"},
      {{"check", "--timeout", "0"}, "", 2, "--timeout takes seconds, more than 0 and at most 3600, not '0'"},
      {{"check", "--timeout", "1e9"}, "", 2, "--timeout takes seconds, .*, not '1e9'"},
      // The file format: a byte-order mark, CR line ends, CR LF, tabs and inline comments.
      {with({"--config", "{file}"}), "\xEF\xBB\xBFui.sdl.video_driver = dummy\n", 0, "^video driver: dummy$"},
      {with({"--config", "{file}"}), "# old Mac\r[ui.sdl]\rvideo_driver = dummy\r", 0, "^video driver: dummy$"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver\t=\tdummy\r\n", 0, "^video driver: dummy$"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver = dummy  # headless here\n", 0, "^video driver: dummy$"},
      // A mark past the first one is text, and is shown, not left invisible.
      {with({"--config", "{file}"}),
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "ui.sdl.video_driver = dummy\n",
       1, "^kivhost: unknown setting '\\\\u\\{FEFF\\}ui.sdl.video_driver'$"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver = x11\n\nui.sdl.video_driver = dummy\n", 2,
       ":3: 'ui.sdl.video_driver' is set again \\(first on line 1\\)$"},
      {with({"--set", dummy, "--set", "ui.sdl.video_driver=x11"}), "", 2, "--set: 'ui.sdl.video_driver' is set twice$"},
      // --set trims the key and the value alike, as a file does.
      {with({"--set", " ui.sdl.video_driver = dummy "}), "", 0, "^video driver: dummy$"},
      // Values that cannot be a setting: named with the reason, escaped, shortened.
      {with({"--config", "{file}"}), std::string("ui.sdl.video_driver = dum\0my\n", 29), 2,
       ":1: the text contains a NUL byte, found 'ui.sdl.video_driver = dum\\\\0my'$"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver = \xFF\x1B[31m\n", 2,
       ":1: the text is not valid UTF-8, found 'ui.sdl.video_driver = \\\\xFF\\\\x1B\\[31m'$"},
      {with({"--set", "ui.sdl.video_driver=\xFF"}), "", 2,
       "--set: the text is not valid UTF-8, found 'ui.sdl.video_driver=\\\\xFF'$"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver = " + std::string(8000, 'v') + "\n", 2,
       ":1: the line is longer than 4096 bytes$",
       "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"},
      {with({"--set", "ui.sdl.video_driver=" + long_value}), "", 2, "--set: the assignment is longer than 4096 bytes$",
       "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"},
      // Arguments a command does not use are refused, naming the ones it does.
      {{"run", "extra"}, "", 2, "'run' takes no arguments, not 'extra'"},
      {{"report", "one", "two"}, "", 2, "'report' takes no arguments, not 'one'"},
      {{"check", KIV_MODULE_FILE, "again"}, "", 2, "check takes one MODULE, not also 'again'"},
      {{"check", "--set", "bogus.key=1"},
       "",
       2,
       "--set is not an option of 'check' \\(its options: --module, --timeout, --deadline\\)"},
      {{"check", "--config", "{file}"}, "a.b = c\n", 2, "--config is not an option of 'check'"},
      {{"report", "--frames", "3"},
       "",
       2,
       "--frames is not an option of 'report' \\(its options: --module, --config, --set, --headless-fallback, "
       "--json\\)"},
      {{"run", "--json"}, "", 2, "--json is not an option of 'run'"},
      {{"bogus"}, "", 2, "unknown command 'bogus'"},
      // The checker's child is started by the checker alone, and only where it is a program.
      {{"check", "--isolated-child", KIV_MODULE_FILE}, "", 2, "unknown option '--isolated-child'"},
      {{"--help"}, "", 0, "^  --deadline SECONDS     check: the longest the whole check may take"},
      {{"run", "--\x1B[2J"}, "", 2, "unknown option '--\\\\x1B\\[2J'"},
      {{"check", KIV_MODULE_FILE},
       "",
       0,
       "^kivhost: warning: KIV_LOG: 'loud', 'ui=shout' not understood and ignored; the forms are LEVEL or "
       "CATEGORY=LEVEL, separated by commas, with LEVEL one of off, none, all, trace, debug, verbose, info, warning, "
       "error, fatal$",
       "",
       {"KIV_LOG=loud,ui=shout,warning"}},
      // The largest numbers the help allows are taken (the run then stops at the missing module,
      // after the options were read); one past is refused.
      {{"run", "--frames", "1000000000", "--module", "/nonexistent/m.so"},
       "",
       1,
       "^kivhost: module file '/nonexistent/m.so' does not exist$"},
      {{"run", "--frames", "1000000001"},
       "",
       2,
       "--frames takes a whole number from 1 to 1000000000, not '1000000001'"},
      {{"check", "--timeout", "3600", "/nonexistent/m.so"}, "", 1, "^FAIL  the file loads as a shared library: "},
      {{"check", "--timeout", "3600.001", "/nonexistent/m.so"}, "", 2, "--timeout takes seconds, .*, not '3600.001'"},
      // One rule for repeated options: only --config and --set add; any other comes once.
      {with({"--frames", "2"}), "", 2,
       "^kivhost: --frames is given twice \\(only --config and --set may be repeated\\)"},
      {with({"--quiet"}), "", 2, "^kivhost: --quiet is given twice"},
      {{"run", "--module", KIV_MODULE_FILE, "--module", KIV_MODULE_FILE}, "", 2, "^kivhost: --module is given twice"},
      {{"check", "--timeout", "2", "--timeout", "3", KIV_MODULE_FILE}, "", 2, "^kivhost: --timeout is given twice"},
      {{"check", "--module", "/a.so", "/b.so"},
       "",
       2,
       "^kivhost: check takes its MODULE once: --module '/a.so' and '/b.so' both name it"},
      // A comment after a section header.
      {with({"--config", "{file}"}), "[ui.sdl]  # the driver\nvideo_driver = dummy\n", 0, "^video driver: dummy$"},
      // A video driver name SDL does not have is an error naming SDL's names, before anything
      // starts; unless the host asks for the driver's own fallback (headless, with a warning).
      {with({"--set", "ui.sdl.video_driver=\"dummy\""}), "", 1,
       "^kivhost: invalid value '\"dummy\"' for setting 'ui.sdl.video_driver': SDL has no video driver '\"dummy\"' "
       "\\(it has [a-z0-9, ]*dummy[a-z0-9, ]*; --headless-fallback runs headless instead\\)$",
       "SDL video driver"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver = dummy ; x\n", 1,
       "SDL has no video driver 'dummy ; x' \\(it has .*\\)$", "SDL video driver"},
      {with({"--config", "{file}"}), "ui.sdl.video_driver == dummy\n", 1, "SDL has no video driver '= dummy' ",
       "SDL video driver"},
      {with({"--set", "ui.sdl.video_driver=dummy,nonsense"}), "", 1, "SDL has no video driver 'nonsense' "},
      {with({"--set", "ui.sdl.video_driver=nonsense", "--headless-fallback"}), "", 0,
       "^\\[warning\\] ui: no video driver, running headless: nonsense not available$"},
      // Log lines carry configured values: escaped like every text from outside.
      {with({"--set", "ui.sdl.video_driver=x\x1B]0;owned\x07\x1B[2K", "--headless-fallback"}), "", 0,
       "^\\[info\\] ui: video driver asked for: x\\\\x1B\\]0;owned\\\\x07\\\\x1B\\[2K ", "\x1B"},
      // Unknown keys: all of them, before the driver starts anything.
      {with({"--set", "a.b=1", "--set", "c.d=2", "--set", dummy}), "", 1, "^kivhost: unknown settings 'a.b', 'c.d'$",
       "SDL video driver"},
      {with({"--set", "ui.sdl.vdriver=1", "--set", "render.vsync=on"}), "", 1,
       "^kivhost: unknown settings 'render.vsync', 'ui.sdl.vdriver'$", "SDL video driver"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = WriteFile("case-" + std::to_string(++n) + ".conf", c.file);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "{file}") a = file;
    }
    std::string shown;
    for (const std::string& a : args) shown += " " + a.substr(0, 60);
    const Outcome o = RunHost(args, c.env);
    EXPECT_EQ(o.code, c.code) << shown << "\n" << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex(c.found, std::regex::multiline))) << shown << "\n" << o.output;
    if (!c.not_found.empty()) {
      EXPECT_FALSE(std::regex_search(o.output, std::regex(c.not_found))) << shown << "\n" << o.output;
    }
    EXPECT_LT(o.output.size(), 4000u) << shown << ": a message stays short";
  }
}

// What the loader says when a file cannot be loaded: the reason whole, the path shortened,
// and what the system loader leaves out (a binary for another machine, a loop of links).
TEST_F(HostCli, LoadErrorsKeepTheirReason) {
  std::ifstream real(KIV_MODULE_FILE, std::ios::binary);
  std::string other((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  ASSERT_GT(other.size(), 20u);
  const uint16_t ours = static_cast<uint16_t>(static_cast<unsigned char>(other[18]) | (other[19] << 8));
  const uint16_t theirs = ours == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  other[18] = static_cast<char>(theirs & 0xFF);
  other[19] = static_cast<char>(theirs >> 8);
  const std::string foreign = WriteFile("libforeign.so", other);
  const std::string machine = theirs == EM_AARCH64 ? "AArch64" : "x86-64";

  const auto deep = TempDir() / std::string(90, 'd') / std::string(90, 'e') / std::string(90, 'f');
  std::filesystem::create_directories(deep);
  const std::string text = (deep / "libtext.so").string();
  std::ofstream(text) << std::string(200, 't') << "\n";  // long enough for the loader to read a header

  const auto loop = TempDir() / "libloop.so";
  std::filesystem::create_symlink(TempDir() / "libloop2.so", loop);
  std::filesystem::create_symlink(loop, TempDir() / "libloop2.so");

  struct Case {
    std::string file;
    std::string line;  // the whole error line, as a regular expression
  };
  const Case cases[] = {
      {foreign, "^kivhost: cannot load '" + foreign + "': it is built for " + machine +
                    " \\(ELF, 64-bit\\), and kivhost for [^;]+; the system loader says: .+$"},
      {text, "^kivhost: cannot load '" + TempDir().string() + "/d+\\.\\.\\.f+/libtext\\.so': invalid ELF header$"},
      {loop.string(), "^kivhost: cannot load '" + loop.string() + "': " + std::strerror(ELOOP) + "$"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunHost({"run", "--module", c.file, "--quiet", "--frames", "1"});
    EXPECT_EQ(o.code, 1) << c.file << "\n" << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex(c.line, std::regex::multiline))) << c.line << "\n" << o.output;
    EXPECT_LT(o.output.size(), 400u) << o.output;
  }
  // The checker's line keeps the whole reason too.
  const std::string deep_foreign = (deep / "libforeign.so").string();
  std::filesystem::copy_file(foreign, deep_foreign);
  const Outcome checked = RunHost({"check", deep_foreign});
  EXPECT_EQ(checked.code, 1) << checked.output;
  EXPECT_TRUE(std::regex_search(
      checked.output, std::regex("^FAIL  the file loads as a shared library: cannot load '" + TempDir().string() +
                                     "/d+\\.\\.\\.f+/libforeign\\.so': it is built for " + machine +
                                     " \\(ELF, 64-bit\\), and kivhost for [^;]+; the system loader says: .+$",
                                 std::regex::multiline)))
      << checked.output;
}

// Every way out of run or report pairs the module's hooks that succeeded: OnStop for OnStart,
// OnUnload for OnLoad, in that order, whatever ended the run.
TEST_F(HostCli, EveryWayOutPairsTheModulesHooks) {
  const std::string traced = std::string(KIV_HOSTILE_DIR) + "/libkiv_traced.so";
  const std::string start_fails = std::string(KIV_HOSTILE_DIR) + "/libkiv_traced_onstart_fails.so";
  const std::string all = "traced: OnLoad\ntraced: OnStart\ntraced: OnStop\ntraced: OnUnload\n";
  struct Case {
    std::string module;
    std::vector<std::string> extra;
    int code;
    std::string hooks;  // the trace lines, in order
  };
  const Case cases[] = {
      {traced, {"--set", "ui.sdl.video_driver=dummy"}, 0, all},
      {traced, {"--set", "ui.sdl.no_such_key=1"}, 1, all},          // refused before the driver starts
      {traced, {"--set", "ui.sdl.video_driver=nonsense"}, 1, all},  // Initialize refused
      {start_fails, {"--set", "ui.sdl.video_driver=dummy"}, 1, "traced: OnLoad\ntraced: OnStart\ntraced: OnUnload\n"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"run", "report"}) {
      std::vector<std::string> args = {command, "--module", c.module};
      if (std::string(command) == "run") args.insert(args.end(), {"--frames", "1", "--quiet"});
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const Outcome o = RunHost(args);
      EXPECT_EQ(o.code, c.code) << command << " " << c.extra.back() << "\n" << o.output;
      std::string hooks;
      std::istringstream lines(o.output);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("traced: ", 0) == 0) hooks += line + "\n";
      }
      EXPECT_EQ(hooks, c.hooks) << command << " " << c.extra.back() << "\n" << o.output;
    }
  }
}

// Locales come from the environment, in whatever bytes it holds: the JSON stays valid UTF-8.
TEST_F(HostCli, ReportJsonIsValidUTF8WhateverTheLocale) {
  const Outcome o = RunHost({"report", "--json", "--set", "ui.sdl.video_driver=dummy"},
                            {"LANGUAGE=d\xFF\xFE:fr_FR", "LANG=C", "LC_ALL=", "LC_MESSAGES="});
  ASSERT_EQ(o.code, 0) << o.output;
  const std::string json = o.output.substr(o.output.find('{'));
  EXPECT_TRUE(kiv::string::IsValidUTF8(json)) << json;
  EXPECT_NE(json.find("\\ufffd"), std::string::npos) << json;
  EXPECT_NE(json.find("\"language\": \"fr\""), std::string::npos) << json;
}

// Locales are the desktop's text: a terminal control in one (ESC, or the C1 CSI U+009B) is
// shown escaped in the report's text and its JSON, never sent to the terminal.
TEST_F(HostCli, ReportShowsLocalesEscaped) {
  const std::vector<std::string> env = {
      "LANGUAGE=fr\x1B[2J:\xC2\x9B"
      "31m_DE",
      "LANG=C", "LC_ALL=", "LC_MESSAGES="};
  struct Case {
    bool json;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {false, {"\n  fr\\x1B[2J\n", "\n  \\u{009B}31m_DE\n"}},
      {true, {"{\"language\": \"fr\\u001b[2J\"", "{\"language\": \"\\u009b31m\", \"country\": \"DE\"}"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"report", "--set", "ui.sdl.video_driver=dummy"};
    if (c.json) args.push_back("--json");
    const Outcome o = RunHost(args, env);
    ASSERT_EQ(o.code, 0) << o.output;
    for (const std::string& s : c.shown) EXPECT_NE(o.output.find(s), std::string::npos) << s << "\n" << o.output;
    EXPECT_EQ(o.output.find('\x1B'), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("\xC2\x9B"), std::string::npos) << o.output;
  }
}

}  // namespace
