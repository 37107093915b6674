// The file-chooser portal on a real Wayland desktop, as a desktop with a session bus has it:
// SDL takes it before zenity when the bus offers it. The desktop's session bus starts
// xdg-desktop-portal and the desktop's own back end: GTK's on sway, GNOME's on mutter, KDE's on
// kwin. The back end is chosen explicitly, whatever others the machine has: GNOME's and GTK's
// both say they are for a "gnome" desktop and either would take the dialog. Debian 12's portal
// (1.16) takes its back ends from a folder the environment may name, later ones from a
// portals.conf; the test gives both, with the one back end in them.
//
// Debian 12's portal passes no starting folder to an open dialog, so the chooser opens in its
// Home, a folder of the test's own that holds one file. On sway, where the chooser is a window in
// sway's tree, it is answered with the pointer; GNOME's and KDE's choosers are answered with
// their desktop's keyboard (neither desktop lists its windows for a client): the file's path
// typed into the location, or Escape.
//
// One test, one process: SDL connects to the session bus once per process and keeps that
// connection, so a second desktop's bus in the same process would not be seen (and SDL 3.2
// aborts in libdbus when a portal dialog finds its bus gone).
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sanitizer_hooks.h"
#include "tests/wayland/file_dialog_calls.h"
#include "tests/wayland/wayland_support.h"

// On GNOME, the caches of libdecor's cairo plugin (kLibdecorPluginLeaks).
const char* const kiv::test::kKnownSdlLeaks = kiv::ui::sdl3::wayland_test::kLibdecorPluginLeaks;

namespace kiv::ui::sdl3 {
namespace {

using namespace wayland_test;

// A desktop's own back end: the file its package describes it in to the portal, the desktop it
// is for, and the program the bus starts.
struct BackEnd {
  const char* portal;
  const char* desktop;
  const char* program;
};
const BackEnd& BackEndOf(Desktop desktop) {
  static constexpr BackEnd kBackEnds[] = {{"gtk", "gnome", "xdg-desktop-portal-gtk"},
                                          {"gnome", "GNOME", "xdg-desktop-portal-gnome"},
                                          {"kde", "KDE", "xdg-desktop-portal-kde"}};
  return kBackEnds[static_cast<int>(desktop)];
}
constexpr const char* kPortalsDir = "/usr/share/xdg-desktop-portal/portals/";

class WaylandPortalFileDialog : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override {
    std::string why;
    home_ = test::TempDir::Create("kiv-portal", &why);
    ASSERT_TRUE(home_) << why;
    // The keyed choosers take the path typed on a US keymap: no character beyond it.
    file_ = home_->path() + (OnSway() ? "/bild \xC3\xBC #1.png" : "/bild #1.png");
    std::ofstream(file_) << "png";
    const BackEnd& back_end = BackEndOf(GetParam().desktop);
    const std::string portals = home_->path() + "/portals", config = home_->path() + "/.config";
    const std::string portal_file = kPortalsDir + std::string(back_end.portal) + ".portal";
    std::error_code error;
    std::filesystem::create_directories(portals, error);
    std::filesystem::create_directories(config + "/xdg-desktop-portal", error);
    std::filesystem::copy_file(portal_file, portals + "/" + back_end.portal + ".portal", error);
    ASSERT_FALSE(error) << portal_file << ": " << error.message();
    std::ofstream(config + "/xdg-desktop-portal/portals.conf") << "[preferred]\ndefault=" << back_end.portal << "\n";
    test::SwayOptions options;
    options.width = 1920;
    options.height = 1200;
    options.config = {"for_window [app_id=\"xdg-desktop-portal-gtk\"] floating enable, move position 20 20"};
    const SessionBus bus{{{"XDG_CURRENT_DESKTOP", back_end.desktop},
                          {"GDK_BACKEND", "wayland"},
                          {"QT_QPA_PLATFORM", "wayland"},
                          {"HOME", home_->path()},
                          {"XDG_CONFIG_HOME", config},
                          {"XDG_DESKTOP_PORTAL_DIR", portals}},
                         home_->path()};
    ASSERT_TRUE(d_.Start(GetParam(), {options, bus}));
  }
  bool OnSway() const { return GetParam().desktop == Desktop::Sway; }
  std::function<void()> Answer(std::string title, bool ok) { return OnSway() ? Pointed(title, ok) : Keyed(ok); }
  // The list's first row is drawn selected: not the list's white where its Name column ends
  // (the Home folder's one file; Recent, which GTK opens in, has its row higher up).
  bool ShowsTheFileSelected(const test::Rect& chooser) {
    const std::optional<test::Image> shot = d_.sway().Capture();
    return shot && !(shot->at(chooser.x + 400, chooser.y + 129) == test::Image::Pixel{255, 255, 255});
  }
  // The chooser's window, floated at its place.
  std::optional<test::SwayWindow> WaitForChooser(const std::string& title) {
    auto chooser = d_.sway().WaitForWindow(
        [&](const test::SwayWindow& w) {
          return w.app_id == "xdg-desktop-portal-gtk" && w.name == title && w.floating;
        },
        15s);
    if (!chooser) ADD_FAILURE() << "the portal's '" << title << "' never appeared on sway";
    return chooser;
  }
  // Whether the process at `proc` was started by this desktop's bus: the bus gives the services
  // it starts its address (they are not its children: it starts them detached).
  bool OfTheDesktopsBus(const std::filesystem::path& proc) {
    const std::string wanted = "DBUS_SESSION_BUS_ADDRESS=" + d_.compositor().bus_address();
    std::ifstream environ_file(proc / "environ");
    std::string variable;
    while (std::getline(environ_file, variable, '\0')) {
      // The bus adds its guid: "unix:path=...,guid=...".
      if (variable.rfind(wanted, 0) == 0 && (variable.size() == wanted.size() || variable[wanted.size()] == ',')) {
        return true;
      }
    }
    return false;
  }
  // The CPU time the back end of the desktop's bus has used (-1: not running).
  long BackEndTicks() {
    const std::string program = BackEndOf(GetParam().desktop).program;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string argv0;
      if (!std::getline(cmdline, argv0, '\0') || std::filesystem::path(argv0).filename() != program) continue;
      if (!OfTheDesktopsBus(entry.path())) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(") ") + 2));
      std::string state, skip;
      rest >> state;
      if (state == "Z") continue;
      for (int field = 4; field < 14; ++field) rest >> skip;  // up to utime, the 14th field
      long user = 0, system = 0;
      rest >> user >> system;
      return user + system;
    }
    return -1;
  }
  // Whether SDL runs zenity, a child of this process: the file dialog it falls back to.
  static bool ZenityRuns() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.find(" (zenity) ") == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(") ") + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == getpid() && state != "Z") return true;
    }
    return false;
  }
  // Waits until the back end has used no CPU for a while: its chooser is drawn and waits for
  // keys. A key pressed before that goes to this test's window.
  void WaitUntilTheBackEndIdles(std::chrono::steady_clock::time_point deadline) {
    long before = -2;
    while (std::chrono::steady_clock::now() < deadline && !returned_.load()) {
      const long now = BackEndTicks();
      if (now >= 0 && now == before) return;
      before = now;
      std::this_thread::sleep_for(400ms);
    }
  }
  // The file's path typed into the chooser's location (GTK's opens with Ctrl+L; KDE's has the
  // focus in it) over whatever it held, then Return.
  ::testing::AssertionResult TypeThePath() {
    if (GetParam().desktop == Desktop::Mutter) {
      if (auto r = d_.Type({"-M", "ctrl", "-k", "l", "-m", "ctrl"}); !r) return r;
    }
    if (auto r = d_.Type({"-M", "ctrl", "-k", "a", "-m", "ctrl"}); !r) return r;
    if (auto r = d_.TypeKeys(file_); !r) return r;
    return d_.Type({"-k", "Return"});
  }
  // On GNOME and KDE: once the back end has worked on the request and settled, the path and
  // Return, or Escape; again until the call has returned (a key the chooser was not ready for
  // is lost on a loaded machine).
  std::function<void()> Keyed(bool ok) {
    return [this, ok] {
      const auto started = std::chrono::steady_clock::now(), deadline = started + 40s;
      const long before = BackEndTicks();
      while (BackEndTicks() <= before && !returned_.load() && std::chrono::steady_clock::now() < started + 5s) {
        std::this_thread::sleep_for(50ms);
      }
      while (!returned_.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ADD_FAILURE() << "the chooser stayed after " << (ok ? "its path and Return" : "Escape");
          return;
        }
        WaitUntilTheBackEndIdles(deadline);
        if (returned_.load()) return;
        if (BackEndTicks() < 0 || ZenityRuns()) {
          ADD_FAILURE() << "the dialog did not reach " << BackEndOf(GetParam().desktop).program
                        << (ZenityRuns() ? ": SDL showed zenity" : "");
          return;
        }
        EXPECT_TRUE(ok ? TypeThePath() : d_.Type({"-k", "Escape"}));
        for (int i = 0; i < 30 && !returned_.load(); ++i) std::this_thread::sleep_for(100ms);
      }
    };
  }
  // OK: Home in the side bar (the pointer moves onto it first: GTK takes a click only where the
  // pointer is known), the list showing its one file selected, then Select in the header bar.
  // Otherwise the window is closed by sway.
  std::function<void()> Pointed(std::string title, bool ok) {
    return [this, title, ok] {
      const std::optional<test::SwayWindow> chooser = WaitForChooser(title);
      if (!chooser) return;
      const test::Rect r = chooser->rect;
      if (!ok) {
        EXPECT_TRUE(d_.sway().Command("[con_id=" + std::to_string(chooser->id) + "] kill"));
        return;
      }
      // Again until the list shows: a click that came before GTK was ready for it is lost.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!ShowsTheFileSelected(r)) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ADD_FAILURE() << "the chooser never showed its Home with the file selected";
          return;
        }
        EXPECT_TRUE(d_.sway().PointerTo(r.x + 56, r.y + 100));
        EXPECT_TRUE(d_.sway().PointerTo(r.x + 60, r.y + 106));
        EXPECT_TRUE(d_.sway().Click(kBtnLeft));
        for (int i = 0; i < 10 && !ShowsTheFileSelected(r); ++i) std::this_thread::sleep_for(100ms);
      }
      // Select, and again until the chooser has gone, for the same reason.
      for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_TRUE(d_.sway().PointerTo(r.x + r.w - 50, r.y + 20));
        EXPECT_TRUE(d_.sway().PointerTo(r.x + r.w - 45, r.y + 22));
        EXPECT_TRUE(d_.sway().Click(kBtnLeft));
        if (Gone(title)) return;
      }
      ADD_FAILURE() << "the chooser stayed after Select";
    };
  }
  // Waits up to 2 s until sway shows no window of that title.
  bool Gone(const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    do {
      const std::vector<test::SwayWindow> windows = d_.sway().Windows();
      if (std::none_of(windows.begin(), windows.end(), [&](const test::SwayWindow& w) { return w.name == title; })) {
        return true;
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  FileDialogRequest Request(const std::string& title) {
    FileDialogRequest r;
    r.mode = FileDialogMode::OpenFile;
    r.title = title;
    r.location = home_->path();
    return r;
  }
  std::unique_ptr<test::TempDir> home_;  // outlives the desktop, whose bus's services use it
  WaylandDesktop d_;
  std::string file_;
  std::atomic<bool> returned_{false};  // the dialog call of the case has returned
};

// Chosen from the UI thread, then chosen and closed from a worker while the UI thread pumps, and
// while it waits for the worker without pumping: SDL reads the portal's answer off the bus while
// its events are pumped, by whichever thread pumps.
TEST_P(WaylandPortalFileDialog, ChosenFromTheUiThreadAndChosenOrClosedFromAWorker) {
  {
    SCOPED_TRACE("UI thread");
    returned_ = false;
    ExpectAnswer(FileDialogOnTheUiThread(d_, Request("kiv portal ui"), Answer("kiv portal ui", true), &returned_),
                 true, file_);
  }
  struct WorkerCase {
    const char* title;
    bool ok;
    UiThread ui;
  };
  for (const WorkerCase& c : {WorkerCase{"kiv portal worker", true, UiThread::Pumps},
                              WorkerCase{"kiv portal closed", false, UiThread::Pumps},
                              WorkerCase{"kiv portal joined", true, UiThread::WaitsForTheWorker},
                              WorkerCase{"kiv portal joined closed", false, UiThread::WaitsForTheWorker}}) {
    SCOPED_TRACE(c.title);
    returned_ = false;
    const auto r = FileDialogFromAWorker(d_, Request(c.title), Answer(c.title, c.ok), c.ui, &returned_);
    ASSERT_TRUE(r);
    ExpectAnswer(*r, c.ok, file_);
  }
  // The pump went on meanwhile: the window is still there and answers.
  EXPECT_TRUE(d_.driver().PumpEvents(d_.sink(), 0));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandPortalFileDialog,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Mutter, 1},
                                           DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);

}  // namespace
}  // namespace kiv::ui::sdl3
