// What the Wayland tests share: a desktop of their own (one per test process) at a given scale
// (sway, or GNOME's mutter or KDE's kwin), the driver started on SDL's wayland driver with its
// window open and drawn (a Wayland window is mapped, focused and given input only once it has
// committed a buffer), pumping that keeps it drawn, and the desktop's input for the cases that
// run on each desktop.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/events/events_support.h"
#include "tests/support/compositors.h"
#include "tests/support/display.h"
#include "tests/support/sway.h"
#include "ui/sdl3/log.h"

namespace kiv::ui::sdl3::wayland_test {

using namespace std::chrono_literals;
using events_test::SameBytes;
using test::RecordingSink;

// On GNOME, SDL draws the window's decorations through libdecor's cairo plugin, whose fonts
// (pango, fontconfig) keep caches for the life of the process: LeakSanitizer's lines for the
// binaries whose cases run there.
inline constexpr const char* kLibdecorPluginLeaks = "leak:libdecor-cairo.so\nleak:libfontconfig.so\n";

// The colour the desktop draws its window in, on every pump.
inline constexpr test::Image::Pixel kWindowColour{40, 60, 90};
inline constexpr int kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112, kBtnSide = 0x113, kBtnExtra = 0x114;

// Takes a reference on every shared library mapped into the process, so none is unloaded
// before the end. SDL unloads Mesa's OpenGL libraries when its video stops, and LeakSanitizer
// cannot name blocks those leave behind once their library is gone (nor can a suppression).
inline void KeepLoadedLibraries() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    (void)dlopen(line.c_str() + slash, RTLD_NOW | RTLD_NOLOAD);
  }
}

// Whether this build runs under AddressSanitizer, whose pass repeats the suite at about half the
// speed: the cases that repeat a crash-prone sequence many times run fewer rounds there (one
// round is what a memory fault needs; the plain passes keep the full counts).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// The desktop a case runs on, and its output's scale.
enum class Desktop { Sway, Mutter, Kwin };
struct DesktopCase {
  Desktop desktop = Desktop::Sway;
  double scale = 1;
  // The desktop with its Xwayland, and the video driver left to SDL, as a host gets it: SDL then
  // picks x11 on XWayland wherever the compositor lacks wp_fifo_v1.
  bool sdl_picks = false;
};
// "x2" on sway (the names its cases always had), "mutter_x2", "kwin_x1_5"; "sdl_picks_mutter_x2".
inline std::string CaseName(const DesktopCase& c) {
  std::string scale = std::to_string(c.scale);
  scale.erase(scale.find_last_not_of('0') + 1);
  if (scale.back() == '.') scale.pop_back();
  for (char& ch : scale) {
    if (ch == '.') ch = '_';
  }
  const char* names[] = {"", "mutter_", "kwin_"};
  return (c.sdl_picks ? "sdl_picks_" : "") + (names[static_cast<int>(c.desktop)] + std::string("x") + scale);
}
inline std::string CaseParamName(const ::testing::TestParamInfo<DesktopCase>& info) { return CaseName(info.param); }
inline void PrintTo(const DesktopCase& c, std::ostream* os) { *os << CaseName(c); }

// The Linux key codes of the key names wtype takes, for desktops typed into through key codes.
inline const std::map<std::string, int>& LinuxKeyCodes() {
  static const std::map<std::string, int> codes = [] {
    std::map<std::string, int> m = {
        {"Escape", 1},    {"F4", 62},        {"Return", 28},    {"KP_Enter", 96}, {"Home", 102},     {"F5", 63},
        {"Shift_L", 42},  {"Shift_R", 54},   {"Control_L", 29}, {"Control_R", 97}, {"Alt_L", 56},
        {"Super_L", 125}, {"shift", 42},     {"ctrl", 29},     {"alt", 56},       {"logo", 125}};
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int first[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; rows[r][i] != '\0'; ++i) m[std::string(1, rows[r][i])] = first[r] + i;
    }
    return m;
  }();
  return codes;
}

// The characters beside the letters that TypeText presses on a US keymap, by Linux key code.
struct TypedKey {
  char ch;
  int code;
  bool shift;
};
inline constexpr TypedKey kTypedKeys[] = {
    {'1', 2, false},  {'2', 3, false},  {'3', 4, false},  {'4', 5, false},  {'5', 6, false},  {'6', 7, false},
    {'7', 8, false},  {'8', 9, false},  {'9', 10, false}, {'0', 11, false}, {'-', 12, false}, {'_', 12, true},
    {'=', 13, false}, {'.', 52, false}, {'/', 53, false}, {' ', 57, false}, {'#', 4, true},   {'~', 41, true},
    {',', 51, false}, {'+', 13, true}};

// A session bus for the desktop: its services' variables and working folder.
struct SessionBus {
  test::Env env;
  std::string folder;
};

// What a case asks of its desktop beyond the desktop itself.
struct DesktopNeeds {
  test::SwayOptions sway;  // sway's own options
  // The driver sees a session bus of the desktop's (on mutter and kwin the desktop's own, which
  // it needs itself), whose services get bus->env; without it, none.
  std::optional<SessionBus> bus;
  bool input_method = false;  // kwin: the test's input method, which TypeText commits through
};

class WaylandDesktop {
 public:
  // Starts sway at `scale` (output 1280x800 pixels) and the driver with a 320x240 window. The
  // driver sees no session bus, or, with `bus`, one of the desktop's own.
  ::testing::AssertionResult Start(int scale, test::SwayOptions options = {},
                                   const std::optional<SessionBus>& bus = std::nullopt) {
    std::string why;
    options.scale = scale;
    scale_ = scale;
    sway_ = test::SwayDesktop::Start(options, &why);
    if (!sway_) return ::testing::AssertionFailure() << why;
    std::string bus_address = "disabled:";
    if (bus) {
      std::optional<std::string> address = sway_->StartSessionBus(bus->env, bus->folder, &why);
      if (!address) return ::testing::AssertionFailure() << why;
      bus_address = *address;
    }
    // Before SDL starts: it connects to the session bus once per process.
    env_ = std::make_unique<test::ScopedEnv>(test::EnvChanges{{"WAYLAND_DISPLAY", sway_->wayland_display()},
                                                              {"XDG_RUNTIME_DIR", sway_->runtime_dir()},
                                                              {"SWAYSOCK", std::nullopt},
                                                              {"DISPLAY", std::nullopt},
                                                              {"DBUS_SESSION_BUS_ADDRESS", bus_address}});
    started_ = std::make_unique<events_test::Started>("wayland", true);
    if (!started_->initialized || !started_->opened)
      return ::testing::AssertionFailure() << "the driver did not open its window";
    if (std::string(SDL_GetCurrentVideoDriver()) != "wayland") {
      return ::testing::AssertionFailure() << "video driver " << SDL_GetCurrentVideoDriver();
    }
    renderer_ = SDL_CreateRenderer(started_->Window(), nullptr);
    if (renderer_ == nullptr) return ::testing::AssertionFailure() << "no renderer: " << SDL_GetError();
    KeepLoadedLibraries();
    auto shown = sway_->WaitForWindow([](const test::SwayWindow& w) { return w.pid == getpid() && w.focused; },
                                      test::kToolTimeout, [&] { Pump(sink_, 10); });
    if (!shown) return ::testing::AssertionFailure() << "the window never appeared focused in sway's tree";
    if (!PumpUntil([&] { return driver().HasFocus(); })) return ::testing::AssertionFailure() << "no focus";
    PumpFor(100ms);
    sink_.Clear();
    return ::testing::AssertionSuccess();
  }
  // The case's desktop: sway at a whole scale as above, or mutter or kwin (logical 1280x800),
  // with what the case needs of it.
  ::testing::AssertionResult Start(const DesktopCase& c, const DesktopNeeds& needs = {}) {
    if (c.sdl_picks) {
      scale_ = c.scale;
      return StartAsSdlPicks(c);
    }
    if (c.desktop == Desktop::Sway) {
      scale_ = c.scale;
      return Start(static_cast<int>(c.scale), needs.sway, needs.bus);
    }
    if (auto started = StartDesktop(c, needs); !started) return started;
    return StartDriver();
  }
  // mutter or kwin alone, for a case whose driver starts later (in a child process of the test).
  ::testing::AssertionResult StartDesktop(const DesktopCase& c, const DesktopNeeds& needs = {}) {
    scale_ = c.scale;
    std::string why;
    test::CompositorOptions options;
    options.kind = c.desktop == Desktop::Mutter ? test::Compositor::Mutter : test::Compositor::Kwin;
    options.scale = c.scale;
    options.input_method = needs.input_method && c.desktop == Desktop::Kwin;
    if (needs.bus) options.bus_env = needs.bus->env;
    driver_sees_bus_ = needs.bus.has_value();
    compositor_ = test::CompositorDesktop::Start(options, &why);
    if (!compositor_) return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
  }
  // The driver on the desktop StartDesktop started, its window open, drawn and focused.
  ::testing::AssertionResult StartDriver() {
    const std::string bus_address = driver_sees_bus_ ? compositor_->bus_address() : "disabled:";
    env_ = std::make_unique<test::ScopedEnv>(test::EnvChanges{{"WAYLAND_DISPLAY", compositor_->wayland_display()},
                                                              {"XDG_RUNTIME_DIR", compositor_->runtime_dir()},
                                                              {"SWAYSOCK", std::nullopt},
                                                              {"DISPLAY", std::nullopt},
                                                              {"DBUS_SESSION_BUS_ADDRESS", bus_address}});
    started_ = std::make_unique<events_test::Started>("wayland", true);
    if (!started_->initialized || !started_->opened)
      return ::testing::AssertionFailure() << "the driver did not open its window";
    if (std::string(SDL_GetCurrentVideoDriver()) != "wayland") {
      return ::testing::AssertionFailure() << "video driver " << SDL_GetCurrentVideoDriver();
    }
    renderer_ = SDL_CreateRenderer(started_->Window(), nullptr);
    if (renderer_ == nullptr) return ::testing::AssertionFailure() << "no renderer: " << SDL_GetError();
    KeepLoadedLibraries();
    return AwaitFocus();
  }
  // Closes the driver's window as a host does, its renderer left to SDL until after the close
  // (SDL destroys it with the window), then freed.
  void CloseWindow() {
    driver().CloseWindow();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  // The desktop with its Xwayland, WAYLAND_DISPLAY and DISPLAY both set, SDL_VIDEO_DRIVER unset
  // and the driver's video_driver empty: the driver SDL starts by itself, recorded as the test's
  // property "sdl_video_driver", is x11 (none of these compositors offers wp_fifo_v1). The window
  // is then an X window, which sway and kwin show at the compositor's logical size.
  ::testing::AssertionResult StartAsSdlPicks(const DesktopCase& c) {
    std::string why;
    test::Env x_env;
    std::string wayland_display, runtime_dir;
    if (c.desktop == Desktop::Sway) {
      test::SwayOptions options;
      options.scale = static_cast<int>(c.scale);
      options.xwayland = true;
      sway_ = test::SwayDesktop::Start(options, &why);
      if (!sway_) return ::testing::AssertionFailure() << why;
      x_env = sway_->XEnv();
      wayland_display = sway_->wayland_display();
      runtime_dir = sway_->runtime_dir();
    } else {
      test::CompositorOptions options;
      options.kind = c.desktop == Desktop::Mutter ? test::Compositor::Mutter : test::Compositor::Kwin;
      options.scale = c.scale;
      options.xwayland = true;
      compositor_ = test::CompositorDesktop::Start(options, &why);
      if (!compositor_) return ::testing::AssertionFailure() << why;
      x_env = compositor_->XEnv();
      wayland_display = compositor_->wayland_display();
      runtime_dir = compositor_->runtime_dir();
    }
    test::EnvChanges changes = {{"WAYLAND_DISPLAY", wayland_display},
                                {"XDG_RUNTIME_DIR", runtime_dir},
                                {"SWAYSOCK", std::nullopt},
                                {"SDL_VIDEO_DRIVER", std::nullopt},
                                {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    std::optional<std::string> authority;  // none of the test's own, whatever the desktop needs
    for (const auto& [name, value] : x_env) {
      if (name == "XAUTHORITY") authority = value;
      else changes.emplace_back(name, value);
    }
    changes.emplace_back("XAUTHORITY", authority);
    env_ = std::make_unique<test::ScopedEnv>(changes);
    test::LogCapture log;
    started_ = std::make_unique<events_test::Started>("", true);
    if (!started_->initialized || !started_->opened)
      return ::testing::AssertionFailure() << "the driver did not open its window";
    const std::string picked = SDL_GetCurrentVideoDriver();
    ::testing::Test::RecordProperty("sdl_video_driver", picked);
    const int version = SDL_GetVersion();
    std::printf("SDL %d.%d.%d picked the video driver %s\n", SDL_VERSIONNUM_MAJOR(version),
                SDL_VERSIONNUM_MINOR(version), SDL_VERSIONNUM_MICRO(version), picked.c_str());
    if (picked != "x11") return ::testing::AssertionFailure() << "SDL picked " << picked << ", not x11 (XWayland)";
    // The driver's start says so.
    const std::size_t said = log.Count(log::Level::Info, messages::kVideoDriverXwayland);
    if (said != 1) return ::testing::AssertionFailure() << "the start said " << said << " times that x11 is XWayland";
    xwayland_ = true;
    // sway and kwin give Xwayland the logical desktop (an X window there is scaled up); mutter 43
    // lays its monitors out in pixels, and X windows keep them.
    window_pixel_ = c.desktop == Desktop::Mutter ? 1 : c.scale;
    renderer_ = SDL_CreateRenderer(started_->Window(), nullptr);
    if (renderer_ == nullptr) return ::testing::AssertionFailure() << "no renderer: " << SDL_GetError();
    KeepLoadedLibraries();
    if (sway_) {
      auto shown = sway_->WaitForWindow([](const test::SwayWindow& w) { return w.pid == getpid() && w.focused; },
                                        test::kToolTimeout, [&] { Pump(sink_, 10); });
      if (!shown) return ::testing::AssertionFailure() << "the window never appeared focused in sway's tree";
    }
    if (!PumpUntil([&] { return driver().HasFocus(); }, 10s)) return ::testing::AssertionFailure() << "no focus";
    PumpFor(100ms);
    sink_.Clear();
    return ::testing::AssertionSuccess();
  }
  ~WaylandDesktop() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    started_.reset();
    env_.reset();
    sway_.reset();
    compositor_.reset();
  }

  bool OnSway() const { return sway_ != nullptr; }
  // Whether the desktop's compositor still runs, and what it logged.
  bool DesktopAlive() const { return sway_ ? sway_->Alive() : compositor_->Alive(); }
  std::string DesktopLogTail() const {
    const std::string log = sway_ ? sway_->log() : compositor_->log();
    return log.size() > 2000 ? "..." + log.substr(log.size() - 2000) : log;
  }
  // The driver's window opened again after CloseWindow, drawn and focused.
  ::testing::AssertionResult OpenWindow() {
    if (!started_->Open(test::TestWindow("kiv events test"))) return ::testing::AssertionFailure() << "not opened";
    renderer_ = SDL_CreateRenderer(started_->Window(), nullptr);
    if (renderer_ == nullptr) return ::testing::AssertionFailure() << "no renderer: " << SDL_GetError();
    if (!PumpUntil([&] { return driver().HasFocus(); }, 10s)) return ::testing::AssertionFailure() << "no focus";
    sink_.Clear();
    return ::testing::AssertionSuccess();
  }
  // The desktop's own processes, which a test that ends stray children spares.
  std::vector<pid_t> pids() const { return sway_ ? sway_->pids() : compositor_->pids(); }
  double scale() const { return scale_; }
  // Output pixels per window pixel: 1 for a Wayland window and for an X window on mutter; the
  // scale for an X window on sway and kwin, which size it in their logical units.
  double window_pixel() const { return window_pixel_; }
  // Window pixels per logical unit of the compositor (its motion, its pointer's stops).
  double pixels_per_unit() const { return scale_ / window_pixel_; }
  bool OnXwayland() const { return xwayland_; }
  // The output's size in pixels.
  test::Point OutputPixels() const {
    if (sway_) return {sway_->width(), sway_->height()};
    return {static_cast<int>(compositor_->width() * scale_), static_cast<int>(compositor_->height() * scale_)};
  }
  test::SwayDesktop& sway() { return *sway_; }
  test::CompositorDesktop& compositor() { return *compositor_; }

  // The desktop's input, for cases that run on each desktop. Absolute positions are in output
  // pixels (logical position × scale).
  ::testing::AssertionResult PointerTo(int x, int y) {
    if (sway_) return sway_->PointerTo(x, y);
    return compositor_->PointerAt(x / scale_, y / scale_);
  }
  ::testing::AssertionResult PointerMotion(double dx, double dy) {
    return sway_ ? sway_->PointerMotion(dx, dy) : compositor_->PointerMotion(dx, dy);
  }
  ::testing::AssertionResult Click(int code) { return sway_ ? sway_->Click(code) : compositor_->Click(code); }
  ::testing::AssertionResult Wheel(int axis, int notches) {
    return sway_ ? sway_->Wheel(axis, notches) : compositor_->Wheel(axis, notches);
  }
  // wtype's arguments: on sway wtype itself; elsewhere the same keys pressed by key code (names
  // of LinuxKeyCodes() only; "-M"/"-m" press and release the modifier's key).
  // An X window on XWayland reads keys by their code, which wtype's keymap of its own changes:
  // there sway's keys go by code too.
  ::testing::AssertionResult Type(const std::vector<std::string>& args) {
    if (sway_ && !xwayland_) return sway_->Wtype(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      const bool flag = a == "-P" || a == "-p" || a == "-k" || a == "-M" || a == "-m";
      const std::string name = flag && i + 1 < args.size() ? args[++i] : a;
      const auto code = LinuxKeyCodes().find(name);
      if (code == LinuxKeyCodes().end()) return ::testing::AssertionFailure() << "no key code for '" << name << "'";
      const bool press = a != "-p" && a != "-m", release = a != "-P" && a != "-M";
      if (press) {
        if (auto r = Key(code->second, true); !r) return r;
      }
      if (release) {
        if (auto r = Key(code->second, false); !r) return r;
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Text as the desktop types it: wtype on sway; on kwin its input method's text (started with
  // `input_method`); on mutter a keysym a character (its RemoteDesktop keysyms; Latin-1 keysyms
  // are the code points, the others 0x1000000 + it), which reach only keys of its keymap.
  ::testing::AssertionResult TypeText(const std::string& utf8) {
    if (sway_) return sway_->Wtype({utf8});
    if (compositor_->kind() == test::Compositor::Kwin) {
      return compositor_->CommitText(utf8, [&] { Pump(sink_, 0); });
    }
    for (const uint32_t cp : CodePoints(utf8)) {
      const unsigned keysym = cp < 0x100 ? cp : 0x1000000u + cp;
      if (auto r = compositor_->Keysym(keysym, true); !r) return r;
      if (auto r = compositor_->Keysym(keysym, false); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  static std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    const char* text = utf8.c_str();
    std::size_t left = utf8.size();
    while (left > 0) out.push_back(SDL_StepUTF8(&text, &left));
    return out;
  }
  // Text typed key by key through the desktop's keymap (US): on sway wtype's text; elsewhere
  // the characters of kTypedKeys only (a path into a dialog's field).
  ::testing::AssertionResult TypeKeys(const std::string& text) {
    if (sway_) return sway_->Wtype({text});
    for (const char ch : text) {
      const auto key = std::find_if(std::begin(kTypedKeys), std::end(kTypedKeys),
                                    [&](const TypedKey& k) { return k.ch == ch; });
      int code = 0;
      bool shift = false;
      if (key != std::end(kTypedKeys)) {
        code = key->code;
        shift = key->shift;
      } else if (const auto letter = LinuxKeyCodes().find(std::string(1, static_cast<char>(std::tolower(ch))));
                 std::isalpha(static_cast<unsigned char>(ch)) && letter != LinuxKeyCodes().end()) {
        code = letter->second;
        shift = std::isupper(static_cast<unsigned char>(ch)) != 0;
      } else {
        return ::testing::AssertionFailure() << "no key for '" << ch << "'";
      }
      if (shift) {
        if (auto r = compositor_->Key(LinuxKeyCodes().at("Shift_L"), true); !r) return r;
      }
      for (const bool pressed : {true, false}) {
        if (auto r = compositor_->Key(code, pressed); !r) return r;
      }
      if (shift) {
        if (auto r = compositor_->Key(LinuxKeyCodes().at("Shift_L"), false); !r) return r;
      }
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Key(int linux_code, bool pressed) {
    return sway_ ? sway_->Key(linux_code, pressed) : compositor_->Key(linux_code, pressed);
  }
  // One tap of a key (a name of LinuxKeyCodes()) on a keyboard of the seat that stays, which GTK
  // programs such as zenity take keys from (wtype's short-lived one they ignore).
  ::testing::AssertionResult PressKey(const std::string& name) {
    const auto code = LinuxKeyCodes().find(name);
    if (code == LinuxKeyCodes().end()) return ::testing::AssertionFailure() << "no key code for '" << name << "'";
    for (const bool pressed : {true, false}) {
      auto r = Key(code->second, pressed);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // The desktop asks the window to close: sway's kill; GNOME's and KDE's close shortcut, Alt+F4.
  ::testing::AssertionResult RequestClose() {
    if (sway_) return sway_->Command(Criteria() + " kill");
    return Type({"-P", "Alt_L", "-k", "F4", "-p", "Alt_L"});
  }
  ::testing::AssertionResult ClipboardCopy(const std::string& text) {
    auto pump = [&] { Pump(sink_, 0); };
    return sway_ ? sway_->ClipboardCopy(text, pump) : compositor_->ClipboardCopy(text, pump);
  }
  std::optional<std::string> ClipboardPaste() {
    auto pump = [&] { Pump(sink_, 0); };
    return sway_ ? sway_->ClipboardPaste(test::kToolTimeout, pump)
                 : compositor_->ClipboardPaste(test::kToolTimeout, pump);
  }
  // The desktop itself resizes the window, as its user would have it: the window floated and
  // sized by sway's command; its frame set by a kwin script (to the inside's size plus kwin's
  // decoration); on mutter, which takes no size, its keys to tile the window to the left half
  // (`step` 0) or to maximize it (1), through the window's focus.
  ::testing::AssertionResult ResizeByDesktop(int step, int w, int h) {
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    if (sway_) return sway_->Command(Criteria() + (step == 0 ? " floating enable," : "") + " resize set " + size);
    if (compositor_->kind() == test::Compositor::Mutter) {
      constexpr int kSuper = 125, kLeft = 105, kUp = 103;
      const int key = step == 0 ? kLeft : kUp;
      const std::pair<int, bool> presses[] = {{kSuper, true}, {key, true}, {key, false}, {kSuper, false}};
      for (const auto& [code, pressed] : presses) {
        if (auto r = compositor_->Key(code, pressed); !r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    const std::string pid = std::to_string(getpid());
    const std::string body =
        "var cs = workspace.clientList();\n"
        "for (var i = 0; i < cs.length; ++i) {\n"
        "  var c = cs[i];\n"
        "  if (c.pid != " +
        pid +
        " || c.caption != 'kiv events test') continue;\n"
        "  var f = c.frameGeometry, b = c.bufferGeometry;\n"
        "  c.frameGeometry = {x: f.x, y: f.y, width: " +
        std::to_string(w) + " + f.width - b.width, height: " + std::to_string(h) +
        " + f.height - b.height};\n"
        "  return 'resized from ' + JSON.stringify(f) + ' inside ' + JSON.stringify(b);\n"
        "}\n"
        "return 'no window';";
    std::string why;
    const std::optional<std::string> answer = compositor_->KwinScript(body, &why, [&] { Pump(sink_, 0); });
    if (!answer) return ::testing::AssertionFailure() << why;
    if (answer->rfind("resized", 0) != 0) return ::testing::AssertionFailure() << "kwin's script: " << *answer;
    return ::testing::AssertionSuccess();
  }
  // Whether a modifier's state can change without a key (wtype's "-M" on sway).
  bool ModifierStateWithoutKeys() const { return sway_ != nullptr && !xwayland_; }
  // Where the window's inside starts on the output, in output pixels. sway's tree says; on the
  // other desktops the pointer finds it: put on a spot of the output until the window reports
  // it, the window's origin is that spot less the position the window reports.
  std::optional<test::Point> Origin() {
    if (sway_) {
      auto mine = Mine();
      if (!mine) return std::nullopt;
      return test::Point{static_cast<int>(mine->rect.x * scale_), static_cast<int>(mine->rect.y * scale_)};
    }
    if (xwayland_) {
      // X windows are placed as the desktop likes (mutter: near the top left), and their place on
      // the root is theirs on the output.
      int x = 0, y = 0;
      if (!SDL_GetWindowPosition(window(), &x, &y)) return std::nullopt;
      return test::Point{static_cast<int>(x * window_pixel_), static_cast<int>(y * window_pixel_)};
    }
    const int w = compositor_->width(), h = compositor_->height();
    for (const auto& [fx, fy] : {std::pair{2, 2}, {1, 1}, {3, 1}, {1, 3}, {3, 3}, {2, 1}, {1, 2}, {3, 2}, {2, 3}}) {
      // A whole logical spot: its pixel is exact at a whole scale.
      const int lx = w * fx / 4 + 1, ly = h * fy / 4 + 1;
      sink_.Clear();
      if (!compositor_->PointerAt(lx, ly)) return std::nullopt;
      if (!PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }, 300ms)) continue;
      const InputEvent& e = sink_.inputs.back();
      const int px = static_cast<int>(std::floor(lx * scale_)), py = static_cast<int>(std::floor(ly * scale_));
      sink_.Clear();
      return test::Point{px - static_cast<int>(e.x * window_pixel_), py - static_cast<int>(e.y * window_pixel_)};
    }
    return std::nullopt;
  }
  SDL3UIDriver& driver() { return started_->driver; }
  SDL_Window* window() { return started_->Window(); }
  RecordingSink& sink() { return sink_; }
  SDL_Renderer* renderer() { return renderer_; }

  // One pump of the driver, and a fresh frame every 50 ms, as a host draws.
  void Pump(ui::IUIEventSink& sink, int wait_ms) {
    driver().PumpEvents(sink, wait_ms);
    const auto now = std::chrono::steady_clock::now();
    if (renderer_ != nullptr && now - last_frame_ >= 50ms) {
      SDL_SetRenderDrawColor(renderer_, kWindowColour.r, kWindowColour.g, kWindowColour.b, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
      last_frame_ = now;
    }
  }
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    return PumpUntil(sink_, done, timeout);
  }
  bool PumpUntil(ui::IUIEventSink& sink, const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      Pump(sink, 10);
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }
  void PumpFor(std::chrono::milliseconds duration) { PumpFor(sink_, duration); }
  void PumpFor(ui::IUIEventSink& sink, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) Pump(sink, 10);
  }
  bool PumpUntilInput(const std::function<bool(const InputEvent&)>& match, std::chrono::milliseconds timeout = 5s) {
    return PumpUntil(
        [&] {
          for (const InputEvent& e : sink_.inputs) {
            if (match(e)) return true;
          }
          return false;
        },
        timeout);
  }
  bool PumpUntilEvent(UIEventKind kind) {
    return PumpUntil([&] { return sink_.CountEvents(kind) > 0; });
  }
  // This window in sway's tree, now.
  std::optional<test::SwayWindow> Mine() {
    for (const test::SwayWindow& w : sway_->Windows()) {
      if (w.pid == getpid() && w.name == "kiv events test") return w;
    }
    return std::nullopt;
  }
  // Polls sway's tree, pumping, until this window matches.
  std::optional<test::SwayWindow> WaitForMine(const std::function<bool(const test::SwayWindow&)>& match,
                                              std::chrono::milliseconds timeout = test::kToolTimeout) {
    return sway_->WaitForWindow(
        [&](const test::SwayWindow& w) { return w.pid == getpid() && w.name == "kiv events test" && match(w); },
        timeout, [&] { Pump(sink_, 10); });
  }
  std::string Criteria() { return "[pid=" + std::to_string(getpid()) + " title=\"kiv events test\"]"; }

 private:
  // Neither mutter nor kwin lists its windows for a client: drawn and focused is shown.
  ::testing::AssertionResult AwaitFocus() {
    if (!PumpUntil([&] { return driver().HasFocus(); }, 10s)) {
      return ::testing::AssertionFailure() << "the window never got the focus on "
                                           << test::CompositorName(compositor_->kind());
    }
    PumpFor(100ms);
    sink_.Clear();
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<test::SwayDesktop> sway_;
  std::unique_ptr<test::CompositorDesktop> compositor_;
  bool driver_sees_bus_ = false;
  double scale_ = 1;
  double window_pixel_ = 1;
  bool xwayland_ = false;
  std::unique_ptr<test::ScopedEnv> env_;
  std::unique_ptr<events_test::Started> started_;
  SDL_Renderer* renderer_ = nullptr;
  RecordingSink sink_{nullptr};
  std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace kiv::ui::sdl3::wayland_test
