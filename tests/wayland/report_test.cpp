// What a host's user reads from kivhost around Wayland: no stream of libwayland complaints where
// there is no Wayland session, and the report of a real sway at scale 2.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sway.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

RunResult Host(const std::vector<std::string>& args, const Env& env, const std::vector<std::string>& unset) {
  RunOptions o;
  o.argv = {KIV_HOST_EXE};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeout = 20s;
  o.set_env = env;
  o.set_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.set_env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  o.unset_env = unset;
  return kiv::test::Run(o);
}

TEST(WaylandQuiet, WithoutARuntimeFolderTheHostSaysItOnce) {
  // SDL probes Wayland on every start of its video subsystem: once at Initialize, again for
  // each query the report makes; libwayland-client complained on stderr each time.
  const std::string line =
      "[warning] ui: Wayland client library: XDG_RUNTIME_DIR is invalid or not set in the environment.";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"report"}, {"report", "--json"}, {"run", "--frames", "3"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const RunResult r =
        Host(args, {}, {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SDL_VIDEO_DRIVER"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Occurrences(r.err, line), 1u) << r.err;
    EXPECT_EQ(Occurrences(r.err + r.out, "error: XDG_RUNTIME_DIR"), 0u) << r.err;
  }
}

TEST(WaylandQuiet, ReportOfSwayAtScale2) {
  std::string why;
  SwayOptions options;
  options.scale = 2;
  auto sway = SwayDesktop::Start(options, &why);
  ASSERT_TRUE(sway) << why;
  const RunResult r = Host({"report", "--json"}, sway->WaylandEnv(), {"DISPLAY", "SDL_VIDEO_DRIVER"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Occurrences(r.err, "Wayland client library"), 0u) << "nothing to complain about: " << r.err;
  // An independent JSON parser reads it back. SDL gives the output's logical size, and on
  // Wayland a content scale of 1 whatever the output's scale (the scale is the window's pixel
  // density there).
  const std::string script =
      "import json,sys\n"
      "d=json.loads(sys.argv[1])\n"
      "assert d['video_driver']=='wayland', d\n"
      "assert d['native_window']=='Wayland', d\n"
      "m=d['monitors']\n"
      "assert [(x['x'],x['y'],x['width'],x['height']) for x in m]==[(0,0,640,400)], m\n";
  const RunResult check = kiv::test::Run({"python3", "-c", script, r.out}, 10s);
  EXPECT_EQ(check.exit_code, 0) << check.err << r.out;
}

}  // namespace
}  // namespace kiv::test
