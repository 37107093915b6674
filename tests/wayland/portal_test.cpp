// The file-chooser portal on a real Wayland desktop, as a desktop with a session bus has it:
// SDL takes it before zenity when the bus offers it. A session bus of the desktop's own starts
// xdg-desktop-portal and its GTK back end on sway. The back end is chosen explicitly, whatever
// others the machine has: GNOME's, once installed, says it is for a "gnome" desktop too and
// would take the dialog. Debian 12's portal (1.16) takes its back ends from a folder the
// environment may name, later ones from a portals.conf; the test gives both. Debian 12's portal
// passes no starting folder to an open dialog, so the chooser opens in its Home, a folder of the
// test's own that holds one file, and is answered with the pointer.
//
// One test, one process: SDL connects to the session bus once per process and keeps that
// connection, so a second desktop's bus in the same process would not be seen (and SDL 3.2
// aborts in libdbus when a portal dialog finds its bus gone).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/wayland/file_dialog_calls.h"
#include "tests/wayland/wayland_support.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace wayland_test;

// GTK's back end as its package describes it to the portal.
constexpr const char* kGtkPortal = "/usr/share/xdg-desktop-portal/portals/gtk.portal";

class WaylandPortalFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    home_ = test::TempDir::Create("kiv-portal", &why);
    ASSERT_TRUE(home_) << why;
    file_ = home_->path() + "/bild \xC3\xBC #1.png";
    std::ofstream(file_) << "png";
    const std::string portals = home_->path() + "/portals", config = home_->path() + "/.config";
    std::error_code error;
    std::filesystem::create_directories(portals, error);
    std::filesystem::create_directories(config + "/xdg-desktop-portal", error);
    std::filesystem::copy_file(kGtkPortal, portals + "/gtk.portal", error);
    ASSERT_FALSE(error) << kGtkPortal << ": " << error.message();
    std::ofstream(config + "/xdg-desktop-portal/portals.conf") << "[preferred]\ndefault=gtk\n";
    test::SwayOptions options;
    options.width = 1920;
    options.height = 1200;
    options.config = {"for_window [app_id=\"xdg-desktop-portal-gtk\"] floating enable, move position 20 20"};
    const SessionBus bus{{{"XDG_CURRENT_DESKTOP", "gnome"},
                          {"GDK_BACKEND", "wayland"},
                          {"HOME", home_->path()},
                          {"XDG_CONFIG_HOME", config},
                          {"XDG_DESKTOP_PORTAL_DIR", portals}},
                         home_->path()};
    ASSERT_TRUE(d_.Start(1, options, bus));
  }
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
  // OK: Home in the side bar (the pointer moves onto it first: GTK takes a click only where the
  // pointer is known), the list showing its one file selected, then Select in the header bar.
  // Otherwise the window is closed by sway.
  std::function<void()> Answer(std::string title, bool ok) {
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
};

// Chosen from the UI thread, then chosen and closed from a worker while the UI thread pumps, and
// while it waits for the worker without pumping: SDL reads the portal's answer off the bus while
// its events are pumped, by whichever thread pumps.
TEST_F(WaylandPortalFileDialog, ChosenFromTheUiThreadAndChosenOrClosedFromAWorker) {
  {
    SCOPED_TRACE("UI thread");
    ExpectAnswer(FileDialogOnTheUiThread(d_, Request("kiv portal ui"), Answer("kiv portal ui", true)), true, file_);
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
    const auto r = FileDialogFromAWorker(d_, Request(c.title), Answer(c.title, c.ok), c.ui);
    ASSERT_TRUE(r);
    ExpectAnswer(*r, c.ok, file_);
  }
  // The pump went on meanwhile: the window is still there and answers.
  EXPECT_TRUE(d_.driver().PumpEvents(d_.sink(), 0));
}

}  // namespace
}  // namespace kiv::ui::sdl3
