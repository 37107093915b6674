/*
 * Drives and inspects an X display by turning each request into a command line for xdotool,
 * setxkbmap, xclip or the program at XClientPath(). Nearly all of them go through OnDisplay, which
 * runs one child to its end under a deadline; StartLateReplay instead hands back a child that is
 * still running. Actions end in an AssertionResult carrying the command and its outcome, while
 * queries parse the child's output and report failure as nullopt, an empty list or known = false.
 * No state is kept between calls, so what one call did is visible to the next through the X server
 * alone.
 */
#include "x_tools.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "support_detail.h"

namespace kiv::test {

// The display travels in the run options, so the test process's own DISPLAY stays as it is and one
// test can address several servers in turn.
RunResult detail::OnDisplay(const std::string& display, const std::vector<std::string>& argv, milliseconds timeout,
                            const std::function<void()>& while_waiting) {
  RunOptions o;
  o.argv = argv;
  o.timeout = timeout;
  o.set_env = {{"DISPLAY", display}};
  o.while_waiting = while_waiting;
  return Run(o);
}

// Accepts binary P6 with 8-bit samples, whose pixel bytes can be copied straight into Image::rgb.
// Bytes after the last pixel are ignored.
std::optional<Image> detail::ParsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // A number that fails to parse is left at 0, as are those after it, so this test also rejects a
  // cut-off or malformed header without asking for the stream's state.
  if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255) return std::nullopt;
  size_t offset = static_cast<size_t>(in.tellg()) + 1;  // one whitespace byte after maxval
  // For "P6", "2 1" and "255", each ended by a newline, tellg is 10, offset 11 and size 2 * 1 * 3
  // = 6, so at least 17 bytes are needed. Widening before the multiplication keeps the product out
  // of int.
  size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  if (data.size() < offset + size) return std::nullopt;
  Image img;
  img.width = w;
  img.height = h;
  img.rgb.assign(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + size));
  return img;
}

namespace {

using namespace detail;

// Backslash-t and backslash-n become tab and newline; any other escaped character stands for
// itself, so a doubled backslash gives one. A lone backslash at the very end is kept.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Empty fields are kept, so columns hold their positions: "a", two tabs and "b" give three fields,
// and an empty line gives one. The views point into line's storage, which must outlive them.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

::testing::AssertionResult Succeeds(const std::string& display, const std::vector<std::string>& argv,
                                    milliseconds timeout = kToolTimeout) {
  // A run that timed out is a failure whatever its exit code says.
  RunResult r = OnDisplay(display, argv, timeout);
  if (r.exit_code == 0 && !r.timed_out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "on " << display << ": " << Describe(argv, r);
}

}  // namespace

::testing::AssertionResult XdoKey(const std::string& display, Xid window, const std::string& keys) {
  std::vector<std::string> argv = {"xdotool", "key"};
  if (window) argv.insert(argv.end(), {"--window", std::to_string(window)});
  std::istringstream in(keys);
  // Keys are split at whitespace and become separate arguments, so "ctrl+a Delete" is two strokes,
  // sent in that order by one xdotool run.
  for (std::string k; in >> k;) argv.push_back(k);
  return Succeeds(display, argv);
}

::testing::AssertionResult XdoType(const std::string& display, Xid window, const std::string& text, int delay_ms) {
  std::vector<std::string> argv = {"xdotool", "type", "--delay", std::to_string(delay_ms)};
  if (window) argv.insert(argv.end(), {"--window", std::to_string(window)});
  // "--" ends the options, so text that starts with a dash is typed and not parsed.
  argv.insert(argv.end(), {"--", text});
  return Succeeds(display, argv);
}

::testing::AssertionResult XdoClick(const std::string& display, int button) {
  return Succeeds(display, {"xdotool", "click", std::to_string(button)});
}

::testing::AssertionResult XdoClicks(const std::string& display, int button, int count, int delay_ms) {
  return Succeeds(display, {"xdotool", "click", "--repeat", std::to_string(count), "--delay", std::to_string(delay_ms),
                            std::to_string(button)});
}

::testing::AssertionResult XdoButton(const std::string& display, int button, bool down) {
  return Succeeds(display, {"xdotool", down ? "mousedown" : "mouseup", std::to_string(button)});
}

::testing::AssertionResult XdoMouseMove(const std::string& display, int x, int y) {
  // With --sync xdotool waits for the pointer to move before it exits, so a click sent next lands
  // at the new position.
  return Succeeds(display, {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

::testing::AssertionResult XdoMouseMoveRelative(const std::string& display, int dx, int dy) {
  // "--" is needed for negative distances: -5 would otherwise be read as an option.
  return Succeeds(display, {"xdotool", "mousemove_relative", "--sync", "--", std::to_string(dx), std::to_string(dy)});
}

::testing::AssertionResult XdoWindowSize(const std::string& display, Xid window, int w, int h) {
  return Succeeds(display, {"xdotool", "windowsize", std::to_string(window), std::to_string(w), std::to_string(h)});
}

::testing::AssertionResult XdoMinimize(const std::string& display, Xid window) {
  return Succeeds(display, {"xdotool", "windowminimize", std::to_string(window)});
}

::testing::AssertionResult XdoActivate(const std::string& display, Xid window) {
  return Succeeds(display, {"xdotool", "windowactivate", std::to_string(window)});
}

std::optional<Point> MouseLocation(const std::string& display) {
  RunResult r = OnDisplay(display, {"xdotool", "getmouselocation", "--shell"});
  if (r.exit_code != 0) return std::nullopt;
  // Optionals tell a missing line from a real coordinate of 0.
  std::optional<int> x, y;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
  }
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

::testing::AssertionResult SendDeleteWindow(const std::string& display, Xid window) {
  return Succeeds(display, {XClientPath(), "delete", std::to_string(window)});
}

Geometry WindowGeometry(const std::string& display, Xid window) {
  Geometry g;
  RunResult r = OnDisplay(display, {XClientPath(), "geometry", std::to_string(window)});
  if (r.exit_code != 0) return g;
  std::istringstream in(r.out);
  std::string known;
  int mapped = 0, viewable = 0;
  // Expects the word "known" and six numbers, as in "known 10 20 640 480 1 0": at 10,20, 640x480,
  // mapped but not viewable. If a later number is missing, the earlier ones are already in g, so
  // callers must check known before using the rest.
  if (in >> known && known == "known" && in >> g.x >> g.y >> g.w >> g.h >> mapped >> viewable) {
    g.known = true;
    g.mapped = mapped != 0;
    g.viewable = viewable != 0;
  }
  return g;
}

// A failed run gives an empty list, just as a display without windows does.
std::vector<WindowInfo> FindWindows(const std::string& display) {
  std::vector<WindowInfo> out;
  RunResult r = OnDisplay(display, {XClientPath(), "tree"});
  if (r.exit_code != 0) return out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    auto f = SplitTabs(line);
    // Split first, unescape afterwards: a tab inside a class or name arrives escaped, so it cannot
    // add a column. Lines with another field count are skipped.
    if (f.size() != 10) continue;
    // Base 0 takes decimal as well as 0x-prefixed hex. The copy to a string supplies the
    // terminating null that a view into the line lacks.
    auto num = [](std::string_view s) { return std::strtol(std::string(s).c_str(), nullptr, 0); };
    WindowInfo w;
    w.xid = static_cast<Xid>(std::strtoul(std::string(f[0]).c_str(), nullptr, 0));
    w.pid = static_cast<int>(num(f[1]));
    w.bounds = {static_cast<int>(num(f[2])), static_cast<int>(num(f[3])), static_cast<int>(num(f[4])),
                static_cast<int>(num(f[5]))};
    w.viewable = num(f[6]) != 0;
    w.override_redirect = num(f[7]) != 0;
    w.wm_class = Unescape(f[8]);
    w.name = Unescape(f[9]);
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<WindowInfo> WaitForWindow(const std::string& display, const std::function<bool(const WindowInfo&)>& match,
                                        milliseconds timeout) {
  // The deadline is checked after a listing, so even a zero timeout looks once, and a listing
  // under way is not cut short by it.
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // With several matches the first in FindWindows' order wins, which is the lowest in the stack.
    for (const auto& w : FindWindows(display))
      if (match(w)) return w;
    if (Clock::now() >= deadline) return std::nullopt;
    SleepMs(20);
  }
}

::testing::AssertionResult SetKeyboardLayout(const std::string& display, const std::string& layout) {
  return Succeeds(display, {"setxkbmap", "-display", display, layout});
}

std::optional<std::string> ClipboardRead(const std::string& display, milliseconds timeout,
                                         const std::function<void()>& while_waiting) {
  // An owner that has just claimed the clipboard may not have flushed that to the server yet
  // (SDL does so on its next pump), so "nobody owns it" is retried until the deadline.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (while_waiting) while_waiting();
    // Each try gets just the time that is left, but at least 1 ms, so xclip is run once even with
    // a zero timeout. If a 500 ms read fails after 40 ms, the next try starts after the 10 ms
    // pause with about 450 ms.
    const long long left = MsLeft(deadline);
    RunResult r = OnDisplay(display, {"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"},
                            milliseconds(std::max<long long>(left, 1)), while_waiting);
    if (r.exit_code == 0 && !r.timed_out) return r.out;
    // A timed-out run has used up all the remaining time, so there is nothing left for a retry.
    if (r.timed_out || Clock::now() >= deadline) return std::nullopt;
    SleepMs(10);
  }
}

Image::Pixel Image::at(int x, int y) const {
  // x and y must lie inside the image. At width 4, pixel 1,2 starts at byte (2 * 4 + 1) * 3 = 27.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Comparison stops at the smaller image's edge: for widths 10 and 8 and r spanning columns 6 to 9,
// just 6 and 7 are compared. A result of 0 therefore doesn't prove equal sizes; compare those
// separately.
int DifferingPixels(const Image& a, const Image& b, Rect r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h && y < a.height && y < b.height; ++y) {
    for (int x = r.x; x < r.x + r.w && x < a.width && x < b.width; ++x) n += a.at(x, y) == b.at(x, y) ? 0 : 1;
  }
  return n;
}

std::optional<Image> CaptureWindow(const std::string& display, Xid window) {
  RunResult r = OnDisplay(display, {XClientPath(), "capture", std::to_string(window)});
  if (r.exit_code != 0) return std::nullopt;
  return ParsePpm(r.out);
}

::testing::AssertionResult Screenshot(const std::string& display, Xid window, const std::string& path) {
  return Succeeds(display, {XClientPath(), "screenshot", std::to_string(window), path});
}

std::string FileUri(const std::string& absolute_path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  // Bytes are taken as unsigned so that those from 0x80 up give valid indices into hex: 0xC3
  // becomes "%C3", from 0xC3 >> 4 = 12 and 0xC3 & 15 = 3. UTF-8 names are thus encoded byte by
  // byte.
  for (unsigned char c : absolute_path) {
    // Spelled-out ranges keep the result independent of the locale, unlike isalnum.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

::testing::AssertionResult XdndDropFile(const std::string& display, Xid target, const std::vector<std::string>& uris,
                                        milliseconds timeout, const std::function<void()>& while_waiting) {
  std::vector<std::string> argv = {XClientPath(), "xdnd-drop", std::to_string(target), std::to_string(timeout.count())};
  argv.insert(argv.end(), uris.begin(), uris.end());
  // The client is given the timeout itself and its run 3 seconds more, 13000 ms for the default
  // 10000, leaving it time to report its own failure before the run is cut off.
  RunResult r = OnDisplay(display, argv, timeout + milliseconds(3000), while_waiting);
  if (r.exit_code == 0 && !r.timed_out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "on " << display << ": " << Describe(argv, r);
}

std::unique_ptr<Process> StartLateReplay(const std::string& display, Xid window, milliseconds delay, const TempDir& dir,
                                         std::string* why) {
  ProcessOptions po;
  po.argv = {XClientPath(), "late-replay", std::to_string(window), std::to_string(delay.count()),
             std::to_string(kToolTimeout.count() * 3)};
  po.set_env = {{"DISPLAY", display}};
  // Both streams share one log, so the text awaited below and any error message end up in the same
  // place.
  po.stdout_path = po.stderr_path = dir.path() + "/late-replay.log";
  std::unique_ptr<Process> child = Process::Start(po, why);
  if (!child) return nullptr;
  // Waiting for this word closes the gap between the child's start and its grab; a click sent in
  // between would go through unheld.
  if (!WaitForFileText(po.stdout_path, "grabbed", kToolTimeout)) {
    if (why != nullptr) *why = "late-replay never grabbed: " + ReadFile(po.stdout_path);
    return nullptr;
  }
  return child;
}

}  // namespace kiv::test
