/*
 * Hands a command line to a helper on the Linux side through files and waits for the answer. A
 * request and its answer share a base name and differ by extension: .tmp while being written, .req
 * when complete, .rc for the exit code and .out for the output. The calling thread polls for .rc
 * until the deadline.
 */
#include "tests/windows/linux_agent.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kiv::test::wine {
namespace {

std::atomic<int> next_request{0};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// "/tmp/a" becomes "Z:\tmp\a". The bytes are read as UTF-8, so names outside ASCII survive.
std::filesystem::path WindowsPath(std::string_view unix_path) {
  std::string path = "Z:";
  for (const char c : unix_path) path.push_back(c == '/' ? '\\' : c);
  return std::filesystem::u8path(path);
}

std::string AgentDir() {
  const char* dir = std::getenv("KIV_WINE_AGENT_DIR");
  return dir != nullptr ? dir : "";
}

std::optional<LinuxResult> RunOnLinux(const std::vector<std::string>& argv, const std::function<void()>& meanwhile,
                                      std::chrono::milliseconds timeout) {
  const std::string dir = AgentDir();
  if (dir.empty() || argv.empty()) return std::nullopt;
  // Process id and counter keep requests apart: r120-0, then r120-1.
  const std::filesystem::path base =
      WindowsPath(dir) / ("r" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next_request++));
  {
    std::ofstream out(base.string() + ".tmp", std::ios::binary);
    for (const std::string& arg : argv) out << arg << '\n';
  }
  // The agent takes only whole requests: the name changes once the file is written.
  std::filesystem::rename(base.string() + ".tmp", base.string() + ".req");

  // Only .rc is awaited, so .out must be complete before .rc appears.
  const std::filesystem::path rc_file = base.string() + ".rc";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(rc_file)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    // A callback replaces the sleep and so sets the polling pace.
    if (meanwhile) meanwhile();
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  LinuxResult result;
  result.exit_code = std::atoi(ReadAll(rc_file).c_str());
  result.output = ReadAll(base.string() + ".out");
  return result;
}

}  // namespace kiv::test::wine
