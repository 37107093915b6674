// What the display support's own files share; not for tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "x_tools.h"

namespace kiv::test::detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline long long MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? left : 0;
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

inline void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

inline std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Moves fd above the range a child's descriptors are mapped to, close-on-exec, so that the
// dup2 actions of a spawn never overwrite one of their own sources.
inline int HighFd(int fd) {
  if (fd < 0) return fd;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 64);
  close(fd);
  return high;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

inline bool MakePipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.Reset(HighFd(p[0]));
  write_end.Reset(HighFd(p[1]));
  return read_end.get() >= 0 && write_end.get() >= 0;
}

inline std::string Tail(const std::string& path, size_t max_bytes = 2000) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (all.size() > max_bytes) all = "..." + all.substr(all.size() - max_bytes);
  return all;
}

inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

// Image from binary PPM (P6, maxval 255), as xwd | convert and grim give it; nullopt if malformed.
std::optional<Image> ParsePpm(const std::string& data);

// kiv_xclient: $KIV_XCLIENT, else the one this build made.
std::string XClientPath();

// argv with DISPLAY set, to completion or the timeout.
RunResult OnDisplay(const std::string& display, const std::vector<std::string>& argv,
                    milliseconds timeout = kToolTimeout, const std::function<void()>& while_waiting = {});

// Waits until the X server that `x_env` (DISPLAY, XAUTHORITY) names answers a client, while
// `owner` (the compositor that runs it) lives and the deadline has not passed.
bool WaitForXServer(const Env& x_env, Process& owner, Clock::time_point deadline, std::string* why);

}  // namespace kiv::test::detail
