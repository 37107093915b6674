// File dialogs: SDL's zenity back end through a stand-in zenity and through the real one on
// Xvfb, the parent window rule, calls from another thread, and the failure paths.
#include <fnmatch.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "tests/dialogs/dialogs_support.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sanitizer_hooks.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/driver.h"

// SDL 3.2.10's zenity back end never detaches the thread it runs zenity on, so each dialog
// leaves that thread's record behind. 3.4.14 detaches that thread (SDL_DetachThread after
// SDL_CreateThread): the suppression can go with 3.2.
const char* const kiv::test::kKnownSdlLeaks = "leak:SDL_Zenity_ShowFileDialogWithProperties\n";

namespace kiv::ui::sdl3 {
namespace {

using kiv::test::LogCapture;
using kiv::test::TestHost;
using Paths = std::vector<std::filesystem::path>;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// A driver on SDL's dummy video driver: enough for SDL's zenity back end, which needs no display.
class DummyDriver {
 public:
  DummyDriver() : host_(TestHost::VideoDriver("dummy")) { EXPECT_TRUE(driver.Initialize(host_).has_value()); }

 private:
  TestHost host_;  // outlives the driver, which unregisters from it

 public:
  SDL3UIDriver driver;
};

// The call made on this thread, with a deadline: a stand-in zenity answers at once, so only a
// fault can keep it waiting, and then the test fails rather than hangs.
std::optional<Result<Paths>> ShowWithDeadline(SDL3UIDriver& driver, const FileDialogRequest& request,
                                              test::BlockingCall options = {}) {
  return test::CallWithDeadline<Result<Paths>>([&] { return driver.ShowFileDialog(request); }, options);
}

// The paths when `paths` is given, else a PlatformFailure with `error` and detail 0.
void ExpectOutcome(const Result<Paths>& r, const std::optional<Paths>& paths, const std::string& error) {
  if (paths) {
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r.value(), *paths);
    return;
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r.error().message, error);
  EXPECT_EQ(r.error().detail, 0);
}

// ---------------------------------------------------------------------------------------------
// What SDL passes to zenity for each request, and what comes back.

struct ZenityCase {
  const char* name;
  int mode;
  std::string title;
  std::vector<FileFilter> filters;
  std::string location;
  std::string out;
  int exit_code;
  Args args;                   // everything after --file-selection --separator=\n but the filters
  std::optional<Paths> paths;  // nullopt: a failure is expected
  std::string error;
};
// Test names carry the case name; the whole record would be printed as bytes.
void PrintTo(const ZenityCase& c, std::ostream* os) { *os << c.name; }

// The filters as zenity shows them ("--file-filter=NAME | GLOB GLOB ..."), taken out of `args`.
struct ShownFilter {
  std::string name;
  std::vector<std::string> globs;
};
std::vector<ShownFilter> TakeFilters(Args& args) {
  std::vector<ShownFilter> filters;
  const std::string prefix = "--file-filter=";
  for (auto it = args.begin(); it != args.end();) {
    if (it->rfind(prefix, 0) != 0) {
      ++it;
      continue;
    }
    const std::string body = it->substr(prefix.size());
    const std::size_t bar = body.find(" | ");
    ShownFilter f{body.substr(0, bar), {}};
    std::istringstream globs(bar == std::string::npos ? "" : body.substr(bar + 3));
    for (std::string g; globs >> g;) f.globs.push_back(g);
    filters.push_back(std::move(f));
    it = args.erase(it);
  }
  return filters;
}

// What the user must see: each filter by its name, one glob per extension of its pattern that
// takes the files with that extension and no others ("*": any file with an extension). How SDL
// spells a glob is its own (3.2 writes *.png, 3.4 the case-free *.[pP][nN][gG]).
void ExpectFiltersShown(const std::vector<FileFilter>& asked, const std::vector<ShownFilter>& shown) {
  ASSERT_EQ(shown.size(), asked.size());
  const std::vector<std::string> samples = {"a.png", "b.jpg", "c.txt", "d.tar.gz"};
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(asked[i].name);
    EXPECT_EQ(shown[i].name, asked[i].name);
    std::vector<std::string> extensions;
    std::istringstream in(asked[i].pattern);
    for (std::string e; std::getline(in, e, ';');) extensions.push_back(e);
    ASSERT_EQ(shown[i].globs.size(), extensions.size());
    for (std::size_t k = 0; k < extensions.size(); ++k) {
      for (const std::string& file : samples) {
        const std::string suffix = "." + extensions[k];
        const bool wanted =
            extensions[k] == "*" ||
            (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0);
        EXPECT_EQ(fnmatch(shown[i].globs[k].c_str(), file.c_str(), 0) == 0, wanted)
            << shown[i].globs[k] << " and " << file;
      }
    }
  }
}

class ZenityFileDialog : public ::testing::TestWithParam<ZenityCase> {};

TEST_P(ZenityFileDialog, PassesTheRequestAndReturnsTheAnswer) {
  const ZenityCase& c = GetParam();
  test::FakeZenity zenity;
  zenity.Answer(c.out, c.exit_code);
  DummyDriver d;
  FileDialogRequest request{static_cast<FileDialogMode>(c.mode), c.title, c.filters, string::to_path(c.location)};
  test::seam::Recorder sdl;
  auto r = ShowWithDeadline(d.driver, request);
  ASSERT_TRUE(r.has_value()) << "the dialog ended before its deadline";
  ExpectOutcome(*r, c.paths, c.error);
  auto calls = zenity.Calls();
  ASSERT_EQ(calls.size(), 1u);
  ExpectFiltersShown(c.filters, TakeFilters(calls[0]));
  Args expected = {"--file-selection", "--separator=\n"};
  expected.insert(expected.end(), c.args.begin(), c.args.end());
  EXPECT_EQ(calls[0], expected);

  // The title is always set, the location only when there is one, the filters only when there
  // are some; there is no parent off the UI thread's window.
  EXPECT_EQ(sdl.Count("SDL_SetStringProperty"), c.location.empty() ? 1u : 2u);
  EXPECT_EQ(sdl.Count("SDL_SetBooleanProperty"), 1u);
  EXPECT_EQ(sdl.Count("SDL_SetPointerProperty"), c.filters.empty() ? 0u : 1u);
  EXPECT_EQ(sdl.Count("SDL_SetNumberProperty"), c.filters.empty() ? 0u : 1u);
  EXPECT_EQ(sdl.Count("SDL_CreateProperties"), 1u);
  EXPECT_EQ(sdl.Count("SDL_DestroyProperties"), 1u);
}

const std::vector<FileFilter> kFilters = {{"Images", "png;jpg"}, {"Everything", "*"}, {"Archives", "gz"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ZenityFileDialog,
    ::testing::Values(
        ZenityCase{"OpenFile", 0, "Open", {}, "", "/tmp/a.txt\n", 0, {"--title", "Open"}, Paths{"/tmp/a.txt"}, ""},
        ZenityCase{"OpenFilesInOrder",
                   1,
                   "Pick",
                   kFilters,
                   "",
                   "/z/one.png\n/b c/two.jpg\n/a/three.png\n",
                   0,
                   {"--multiple", "--title", "Pick"},
                   Paths{"/z/one.png", "/b c/two.jpg", "/a/three.png"},
                   ""},
        ZenityCase{"OpenFolderAtLocation",
                   2,
                   "Folder",
                   {},
                   "/srv/start",
                   "/srv/start/sub\n",
                   0,
                   {"--directory", "--filename", "/srv/start", "--title", "Folder"},
                   Paths{"/srv/start/sub"},
                   ""},
        ZenityCase{"SaveFile",
                   3,
                   "Save as",
                   kFilters,
                   "/tmp/out.png",
                   "/tmp/out.png\n",
                   0,
                   {"--save", "--confirm-overwrite", "--filename", "/tmp/out.png", "--title", "Save as"},
                   Paths{"/tmp/out.png"},
                   ""},
        ZenityCase{
            "Mode9OpensOneFile", 9, "Nine", {}, "", "/tmp/nine\n", 0, {"--title", "Nine"}, Paths{"/tmp/nine"}, ""},
        ZenityCase{"EmptyTitle", 0, "", {}, "", "/tmp/x\n", 0, {"--title", ""}, Paths{"/tmp/x"}, ""},
        ZenityCase{"NonAsciiPaths",
                   1,
                   "Größe",
                   {},
                   "/home/jörg/",
                   "/home/jörg/Grüße.txt\n/home/jörg/データ.txt\n",
                   0,
                   {"--multiple", "--filename", "/home/jörg/", "--title", "Größe"},
                   Paths{string::to_path("/home/jörg/Grüße.txt"), string::to_path("/home/jörg/データ.txt")},
                   ""},
        // zenity's cancel reaches SDL's callback as one empty name: that is no path.
        ZenityCase{"Cancel", 0, "Open", {}, "", "", 1, {"--title", "Open"}, Paths{}, ""},
        ZenityCase{"ErrorExit",
                   0,
                   "Open",
                   {},
                   "",
                   "",
                   5,
                   {"--title", "Open"},
                   std::nullopt,
                   "Could not run zenity: exit code 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures without a dialog.

TEST(FileDialogFailure, NoBackEndAnswersAtOnceWithoutPumping) {
  // No portal (the session bus is disabled) and no zenity on PATH.
  test::ScopedEnv env(test::EnvChanges{{"PATH", "/nonexistent"}});
  DummyDriver d;
  test::seam::Recorder sdl;
  auto r = ShowWithDeadline(d.driver, FileDialogRequest{FileDialogMode::OpenFile, "T", {}, {}});
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(r->error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r->error().message.rfind("File dialog driver unsupported", 0), 0u) << r->error().message;
  EXPECT_EQ(sdl.Count("SDL_ShowFileDialogWithProperties"), 1u);
  EXPECT_EQ(sdl.Count("SDL_PumpEvents"), 0u);
  EXPECT_EQ(sdl.Count("SDL_Delay"), 0u);
}

TEST(FileDialogFailure, NoVideoDriverShowsNothingAndLogsNothing) {
  SDL3UIDriver driver;  // no DISPLAY, nothing named: SDL has no video driver to start
  LogCapture logs;
  test::seam::Recorder sdl;
  auto r = ShowWithDeadline(driver, FileDialogRequest{});
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(r->error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r->error().message, "No available video device");
  EXPECT_EQ(sdl.Count("SDL_CreateProperties"), 0u);
  EXPECT_EQ(sdl.Count("SDL_ShowFileDialogWithProperties"), 0u);
  EXPECT_TRUE(logs.LinesNotFromWayland().empty());
}

// SDL's callback, made by an override: from another thread after a while, or at once.
struct InjectedCase {
  const char* name;
  bool null_list;
  std::string sdl_error;  // set just before the callback
  bool later;             // from another thread, after the caller has started waiting
  std::optional<Paths> paths;
  std::string error;
};
// Test names carry the case name; the whole record would be printed as bytes.
void PrintTo(const InjectedCase& c, std::ostream* os) { *os << c.name; }

class FileDialogCallback : public ::testing::TestWithParam<InjectedCase> {};

TEST_P(FileDialogCallback, IsAFailureExactlyWhenSdlGivesNoList) {
  const InjectedCase& c = GetParam();
  DummyDriver d;
  std::thread late;
  auto show = test::seam::Override<decltype(SDL_ShowFileDialogWithProperties)>(
      "SDL_ShowFileDialogWithProperties",
      [&](SDL_FileDialogType, SDL_DialogFileCallback callback, void* userdata, SDL_PropertiesID) {
        auto answer = [c, callback, userdata] {
          static const char* const kNames[] = {"/first", "", "/second", nullptr};
          if (c.sdl_error.empty()) SDL_ClearError();
          else SDL_SetError("%s", c.sdl_error.c_str());
          callback(userdata, c.null_list ? nullptr : kNames, -1);
        };
        if (!c.later) {
          answer();
          return;
        }
        late = std::thread([answer] {
          std::this_thread::sleep_for(50ms);
          answer();
          SDL_CleanupTLS();  // this thread set SDL's error text
        });
      });
  test::RecordingSink sink;
  test::BlockingCall pumping;
  pumping.while_waiting = [&] { d.driver.PumpEvents(sink, 0); };
  test::seam::Recorder sdl;
  auto r = ShowWithDeadline(d.driver, FileDialogRequest{}, pumping);
  if (late.joinable()) late.join();
  ASSERT_TRUE(r.has_value()) << "the dialog ended before its deadline";
  ExpectOutcome(*r, c.paths, c.error);
  // The call runs on a worker while the UI thread pumps: it waits in 10 ms passes and leaves
  // SDL's pump to the UI thread.
  if (c.later) EXPECT_GT(sdl.Count("SDL_Delay"), 0u) << "the caller waits in passes";
  else EXPECT_EQ(sdl.Count("SDL_Delay"), 0u);
  EXPECT_EQ(sdl.Count("SDL_PumpEvents"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDialogCallback,
    ::testing::Values(
        InjectedCase{"NullListWithText", true, "the portal went away", false, std::nullopt, "the portal went away"},
        InjectedCase{"NullListWithoutText", true, "", false, std::nullopt, "SDL_ShowFileDialogWithProperties failed"},
        InjectedCase{"NullListLater", true, "", true, std::nullopt, "SDL_ShowFileDialogWithProperties failed"},
        // A stale error text does not turn a list into a failure, and empty names are dropped.
        InjectedCase{"ListDespiteErrorText", false, "stale", true, Paths{"/first", "/second"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Who pumps while a dialog waits. A back end like the portal answers only while SDL's events are
// pumped (SDL reads the answer off the session bus there): once the user has answered, the next
// pumping SDL call on any thread delivers it. Every pumping call is watched for a second thread
// inside at once; each stays inside a moment, so that an overlap is not missed.

class PumpedBackEnd {
 public:
  PumpedBackEnd()
      : show_(test::seam::Override<decltype(SDL_ShowFileDialogWithProperties)>(
            "SDL_ShowFileDialogWithProperties",
            [this](SDL_FileDialogType, SDL_DialogFileCallback callback, void* userdata, SDL_PropertiesID) {
              const std::lock_guard hold(lock_);
              callback_ = callback;
              userdata_ = userdata;
              shown_.store(true);
            })),
        pump_(test::seam::Override<decltype(SDL_PumpEvents)>(
            "SDL_PumpEvents", [this] { Watched([] { __real_SDL_PumpEvents(); }, true); })),
        poll_(test::seam::Override<decltype(SDL_PollEvent)>("SDL_PollEvent",
                                                            [this](SDL_Event* e) {
                                                              bool have = false;
                                                              Watched([&] { have = __real_SDL_PollEvent(e); }, false);
                                                              return have;
                                                            })),
        wait_(test::seam::Override<decltype(SDL_WaitEventTimeout)>(
            "SDL_WaitEventTimeout", [this](SDL_Event* e, Sint32 timeout) {
              bool have = false;
              Watched([&] { have = __real_SDL_WaitEventTimeout(e, timeout); }, false);
              return have;
            })) {}

  // The user answers; a pump passes it on.
  void Answer() { answered_.store(true); }
  [[nodiscard]] bool Shown() const { return shown_.load(); }
  [[nodiscard]] int MostInside() const { return most_inside_.load(); }
  // SDL_PumpEvents calls (a dialog's own pumps; the driver's pump polls) on `thread`.
  [[nodiscard]] int PumpsOn(std::thread::id thread) const {
    const std::lock_guard hold(lock_);
    return static_cast<int>(std::count(pumpers_.begin(), pumpers_.end(), thread));
  }

 private:
  void Watched(const std::function<void()>& call, bool record) {
    const int inside = inside_.fetch_add(1) + 1;
    for (int most = most_inside_.load(); inside > most && !most_inside_.compare_exchange_weak(most, inside);) {}
    if (record) {
      const std::lock_guard hold(lock_);
      pumpers_.push_back(std::this_thread::get_id());
    }
    call();
    std::this_thread::sleep_for(1ms);
    Deliver();
    inside_.fetch_sub(1);
  }
  void Deliver() {
    SDL_DialogFileCallback callback = nullptr;
    void* userdata = nullptr;
    {
      const std::lock_guard hold(lock_);
      if (!answered_.load() || callback_ == nullptr) return;
      callback = std::exchange(callback_, nullptr);
      userdata = userdata_;
    }
    static const char* const kChosen[] = {"/portal/chosen", nullptr};
    callback(userdata, kChosen, -1);
  }

  mutable std::mutex lock_;
  SDL_DialogFileCallback callback_ = nullptr;
  void* userdata_ = nullptr;
  std::vector<std::thread::id> pumpers_;
  std::atomic<bool> shown_{false};
  std::atomic<bool> answered_{false};
  std::atomic<int> inside_{0};
  std::atomic<int> most_inside_{0};
  test::seam::OverrideGuard show_, pump_, poll_, wait_;
};

// The dialog on a worker of its own; Result() joins it, with a deadline.
class WorkerDialog {
 public:
  explicit WorkerDialog(SDL3UIDriver& driver)
      : watchdog_(20s, {}), thread_([this, &driver] {
          result_.emplace(driver.ShowFileDialog(FileDialogRequest{}));
          SDL_CleanupTLS();  // the host's, as its thread ends
          done_.store(true);
        }) {}
  ~WorkerDialog() {
    if (thread_.joinable()) thread_.join();
  }
  WorkerDialog(const WorkerDialog&) = delete;
  WorkerDialog& operator=(const WorkerDialog&) = delete;
  [[nodiscard]] bool Done() const { return done_.load(); }
  // The UI thread waits for the worker, as a host joins it or waits on its future.
  Result<Paths> Join() {
    const std::thread::id id = thread_.get_id();
    thread_.join();
    worker_ = id;
    return std::move(*result_);
  }
  [[nodiscard]] std::thread::id Worker() const { return worker_; }

 private:
  test::detail::Watchdog watchdog_;
  std::optional<Result<Paths>> result_;
  std::atomic<bool> done_{false};
  std::thread::id worker_;
  std::thread thread_;
};

void WaitUntil(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(ready());
}

TEST(DialogWait, ReturnsWhileTheUiThreadJoinsTheWorker) {
  PumpedBackEnd portal;
  DummyDriver d;
  WorkerDialog worker(d.driver);
  WaitUntil([&] { return portal.Shown(); });
  portal.Answer();
  // Nobody pumps on the UI thread from here: it waits for the worker.
  const Result<Paths> r = worker.Join();
  ExpectOutcome(r, Paths{"/portal/chosen"}, "");
  EXPECT_GT(portal.PumpsOn(worker.Worker()), 0) << "the worker had to pump for itself";
  EXPECT_EQ(portal.MostInside(), 1);
}

TEST(DialogWait, SurvivesTheDriverDestroyedMeanwhile) {
  PumpedBackEnd portal;
  auto d = std::make_unique<DummyDriver>();
  WorkerDialog worker(d->driver);
  WaitUntil([&] { return portal.Shown(); });
  d.reset();                           // the host ends its UI while the worker's dialog is open
  std::this_thread::sleep_for(100ms);  // the wait's passes go on meanwhile
  portal.Answer();
  ExpectOutcome(worker.Join(), Paths{"/portal/chosen"}, "");
}

// The UI thread pumps in bursts with pauses longer than a waiting dialog tolerates: the worker
// pumps in the pauses, never beside the UI thread's pump.
TEST(DialogWait, NeverPumpsBesideTheUiThread) {
  PumpedBackEnd portal;
  DummyDriver d;
  test::RecordingSink sink;
  WorkerDialog worker(d.driver);
  WaitUntil([&] { return portal.Shown(); });
  for (int burst = 0; burst < 12; ++burst) {
    const auto pause = std::chrono::steady_clock::now() + 40ms;
    while (std::chrono::steady_clock::now() < pause) d.driver.PumpEvents(sink, 1);
    std::this_thread::sleep_for(90ms);
  }
  portal.Answer();
  ExpectOutcome(worker.Join(), Paths{"/portal/chosen"}, "");
  EXPECT_GT(portal.PumpsOn(worker.Worker()), 0) << "the worker pumped in the pauses";
  EXPECT_EQ(portal.MostInside(), 1) << "two threads were inside SDL's pump at once";
}

// Two drivers: a worker's dialog on the stopped one, while the other's UI thread pumps, leaves
// the pump to that thread.
TEST(DialogWait, OnAStoppedDriverLeavesThePumpToAnotherDriversUiThread) {
  PumpedBackEnd portal;
  DummyDriver stopped;
  DummyDriver running;
  stopped.driver.Shutdown();
  test::RecordingSink sink;
  WorkerDialog worker(stopped.driver);
  WaitUntil([&] { return portal.Shown(); });
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) running.driver.PumpEvents(sink, 1);
  portal.Answer();
  while (!worker.Done()) running.driver.PumpEvents(sink, 1);
  ExpectOutcome(worker.Join(), Paths{"/portal/chosen"}, "");
  EXPECT_EQ(portal.PumpsOn(worker.Worker()), 0) << "the running driver's UI thread kept SDL moving";
  EXPECT_EQ(portal.MostInside(), 1) << "two threads were inside SDL's pump at once";
}

// SDL keeps one memory per thread, with the host's own values in it (SDL_SetTLS, a current GL
// context): a box or a dialog, on the UI thread or a worker, leaves it as it was.
TEST(ThreadMemory, AHostsSdlValueSurvivesBoxesAndDialogsOnEveryThread) {
  auto box =
      test::seam::Override<decltype(SDL_ShowMessageBox)>("SDL_ShowMessageBox", [](const SDL_MessageBoxData*, int* id) {
        SDL_SetError("the box's own text");  // SDL's memory for this thread is in use by the call
        *id = 0;
        return true;
      });
  test::ScopedEnv env(test::EnvChanges{{"PATH", "/nonexistent"}});  // a dialog with no back end
  DummyDriver d;
  static SDL_TLSID host_value;
  const auto calls_keep_it = [&](const char* thread) {
    SCOPED_TRACE(thread);
    void* const mine = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));
    ASSERT_TRUE(SDL_SetTLS(&host_value, mine, nullptr));
    const std::vector<std::string> buttons{"a", "b"};
    EXPECT_TRUE(d.driver.ShowMessageBox(MessageBoxKind::Info, "t", "m", buttons).has_value());
    EXPECT_EQ(SDL_GetTLS(&host_value), mine) << "after a box";
    EXPECT_FALSE(d.driver.ShowFileDialog(FileDialogRequest{}).has_value());
    EXPECT_EQ(SDL_GetTLS(&host_value), mine) << "after a dialog";
  };
  calls_keep_it("UI thread");
  // A worker's memory is freed as the worker ends: the value's own destructor runs then.
  static std::atomic<int> destroyed{0};
  static SDL_TLSID worker_value;
  std::thread([&] {
    calls_keep_it("worker");
    ASSERT_TRUE(
        SDL_SetTLS(&worker_value, &destroyed, [](void* flag) { static_cast<std::atomic<int>*>(flag)->fetch_add(1); }));
    EXPECT_TRUE(
        d.driver.ShowMessageBox(MessageBoxKind::Info, "t", "m", std::vector<std::string>{"a", "b"}).has_value());
    EXPECT_EQ(destroyed.load(), 0) << "freed while the thread lives";
  }).join();
  EXPECT_EQ(destroyed.load(), 1) << "the worker's SDL memory was not freed as it ended";
}

TEST(FileDialogFailure, PropertySetRefusedShowsNoDialog) {
  DummyDriver d;
  auto refuse = test::seam::Override<decltype(SDL_CreateProperties)>("SDL_CreateProperties", [] {
    SDL_SetError("Out of memory");
    return SDL_PropertiesID{0};
  });
  test::seam::Recorder sdl;
  auto r = ShowWithDeadline(d.driver, FileDialogRequest{});
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(r->error().message, "Out of memory");
  EXPECT_EQ(sdl.Count("SDL_ShowFileDialogWithProperties"), 0u);
  EXPECT_EQ(sdl.Count("SDL_DestroyProperties"), 0u);
  EXPECT_EQ(sdl.Count("SDL_PumpEvents"), 0u);
}

// ---------------------------------------------------------------------------------------------
// On a real X server: the parent window, calls from another thread, the real zenity.

// A driver on Xvfb with openbox, initialised on this (the UI) thread.
class X11Driver {
 public:
  X11Driver() : server(test::StartDialogServer()) {
    if (!server) return;
    env = std::make_unique<test::ScopedEnv>(test::EnvChanges{
        {"DISPLAY", server->display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}});
    EXPECT_TRUE(driver.Initialize(host).has_value());
  }
  ~X11Driver() { driver.Shutdown(); }
  X11Driver(const X11Driver&) = delete;
  X11Driver& operator=(const X11Driver&) = delete;

  bool OpenWindow() {
    WindowDesc desc;
    desc.title = "Dialog parent";
    desc.width = 320;
    desc.height = 240;
    Result<void> r = driver.OpenWindow(desc);
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return r.has_value();
  }
  std::string WindowXid() {
    const Sint64 xid =
        SDL_GetNumberProperty(SDL_GetWindowProperties(driver.State().Window()), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    return fmt::format("0x{:x}", xid);
  }
  // The UI thread's frame: the host's pump, and SDL's own in case the pump gathers nothing yet.
  void Pump() {
    driver.PumpEvents(sink, 0);
    SDL_PumpEvents();
  }
  test::BlockingCall WhilePumping(std::function<void()> answer = {}) {
    test::BlockingCall call = server ? test::AnsweredBy(std::move(answer), *server) : test::BlockingCall{};
    call.while_waiting = [this] { Pump(); };
    return call;
  }

  std::unique_ptr<test::XServer> server;
  std::unique_ptr<test::ScopedEnv> env;
  TestHost host;
  SDL3UIDriver driver;
  test::RecordingSink sink;
};

bool HasAttach(const Args& args) { return std::find(args.begin(), args.end(), "--attach") != args.end(); }

TEST(FileDialogParent, IsTheWindowOnlyOnTheUiThreadWithAWindowOpen) {
  test::FakeZenity zenity;
  zenity.Answer("/tmp/chosen\n");
  X11Driver x;
  ASSERT_TRUE(x.server);
  const FileDialogRequest request{FileDialogMode::OpenFile, "Parent", {}, {}};

  // The UI thread, before any window: no parent.
  Result<Paths> before = x.driver.ShowFileDialog(request);
  ASSERT_TRUE(before.has_value()) << before.error().message;

  ASSERT_TRUE(x.OpenWindow());
  // The UI thread with the window open: the window is the parent.
  test::seam::Recorder sdl;
  Result<Paths> on_ui = x.driver.ShowFileDialog(request);
  ASSERT_TRUE(on_ui.has_value()) << on_ui.error().message;
  EXPECT_EQ(sdl.Count("SDL_CleanupTLS"), 0u) << "the UI thread's SDL memory is SDL's to free";

  // Another thread, while the UI thread pumps: no parent, whatever is open.
  sdl.Clear();
  auto off_ui = test::CallWithDeadline<Result<Paths>>(
      [&] {
        Result<Paths> r = x.driver.ShowFileDialog(request);
        EXPECT_EQ(sdl.Count("SDL_CleanupTLS"), 0u) << "a worker thread's SDL memory is the host's to free";
        return r;
      },
      x.WhilePumping());
  ASSERT_TRUE(off_ui.has_value());
  ASSERT_TRUE(off_ui->has_value()) << off_ui->error().message;
  EXPECT_EQ(off_ui->value(), Paths{"/tmp/chosen"});

  const auto calls = zenity.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(HasAttach(calls[0]));
  const Args attach = {"--modal", "--attach", x.WindowXid()};
  EXPECT_NE(std::search(calls[1].begin(), calls[1].end(), attach.begin(), attach.end()), calls[1].end())
      << "the parent is passed as " << attach[2];
  EXPECT_FALSE(HasAttach(calls[2]));
}

TEST(DialogsFromAnotherThread, MessageBoxIsAnsweredWhileTheUiThreadPumps) {
  X11Driver x;
  ASSERT_TRUE(x.server);
  ASSERT_TRUE(x.OpenWindow());
  const std::string display = x.server->display();
  const std::vector<std::string> buttons = {"Keep", "Discard", "Cancel"};
  auto r = test::CallWithDeadline<Result<int32_t>>(
      [&] { return x.driver.ShowMessageBox(MessageBoxKind::Warning, "From a worker", "Unsaved changes", buttons); },
      x.WhilePumping([&] {
        // Waits outside the fork fence: SDL 3.2 forks the box.
        auto box = test::WaitForDialogWindow(
            display, [](const test::WindowInfo& w) { return w.name == "From a worker" && w.viewable; });
        ASSERT_TRUE(box.has_value());
        // Repeated until the box has gone: a key sent before it listens is lost.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (test::WindowGeometry(display, box->xid).viewable && std::chrono::steady_clock::now() < deadline) {
          test::ForkFence::Sleep(200ms);
          test::PressOnWindow(display, box->xid, "Return");
          test::ForkFence::Sleep(300ms);
        }
      }));
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value()) << r->error().message;
  EXPECT_EQ(**r, 0);
  EXPECT_NE(x.driver.State().Window(), nullptr) << "the window stays open";
}

// A Wayland desktop: SDL's boxes and file dialogs both go to zenity, run without a fork.
TEST(DialogsFromAnotherThread, WaylandBoxAndDialogWhileTheUiThreadPumps) {
  std::string why;
  auto desktop = test::WestonDesktop::Start(test::WestonDesktopOptions{}, &why);
  ASSERT_TRUE(desktop) << why;
  test::ScopedWaylandEnv wayland(desktop->wayland_display(), desktop->runtime_dir());
  test::FakeZenity zenity;
  TestHost host;
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  WindowDesc desc;
  desc.title = "Wayland parent";
  desc.width = 320;
  desc.height = 240;
  ASSERT_TRUE(driver.OpenWindow(desc).has_value());
  test::RecordingSink sink;
  test::BlockingCall pumping;
  pumping.while_waiting = [&] {
    driver.PumpEvents(sink, 0);
    SDL_PumpEvents();
  };
  pumping.spare = {desktop->weston_pid()};

  zenity.Answer("Discard\n");
  const std::vector<std::string> buttons = {"Keep", "Discard", "Cancel"};
  auto box = test::CallWithDeadline<Result<int32_t>>(
      [&] { return driver.ShowMessageBox(MessageBoxKind::Warning, "From a worker", "Unsaved changes", buttons); },
      pumping);
  ASSERT_TRUE(box.has_value());
  ASSERT_TRUE(box->has_value()) << box->error().message;
  EXPECT_EQ(**box, 1);

  zenity.Answer("/srv/a\n/srv/b\n");
  const FileDialogRequest request{FileDialogMode::OpenFiles, "Worker files", {}, {}};
  auto files = test::CallWithDeadline<Result<Paths>>([&] { return driver.ShowFileDialog(request); }, pumping);
  ASSERT_TRUE(files.has_value());
  ASSERT_TRUE(files->has_value()) << files->error().message;
  EXPECT_EQ(files->value(), (Paths{"/srv/a", "/srv/b"}));

  const auto calls = zenity.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].front(), "--question");
  EXPECT_EQ(calls[1].front(), "--file-selection");
  EXPECT_FALSE(HasAttach(calls[1]));
  EXPECT_NE(driver.State().Window(), nullptr);
  driver.Shutdown();
}

// The real zenity: its GTK chooser, driven with the keyboard.
class RealZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    files_ = test::TempDir::Create("kiv-chooser", &why);
    ASSERT_TRUE(files_) << why;
    chosen_ = files_->path() + "/chosen-file.txt";
    std::ofstream(chosen_) << "x";
    ASSERT_TRUE(x_.server);
  }

  // Waits for the chooser titled `title`, then sends `keys` to it.
  std::function<void()> Answer(const std::string& title, std::function<void(const std::string&)> keys) {
    return [this, title, keys] {
      const std::string display = x_.server->display();
      auto chooser = test::WaitForWindow(
          display, [&](const test::WindowInfo& w) { return w.name == title && w.viewable; }, 20000ms);
      ASSERT_TRUE(chooser.has_value()) << "zenity's chooser did not appear";
      // GTK maps the window before its widgets take keys, so the keys are sent again, as a
      // whole, until the chooser has gone.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (test::WindowGeometry(display, chooser->xid).viewable && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1000ms);
        test::XdoActivate(display, chooser->xid);
        keys(display);
        std::this_thread::sleep_for(1000ms);
      }
    };
  }

  X11Driver x_;
  std::unique_ptr<test::TempDir> files_;
  std::string chosen_;
};

TEST_F(RealZenity, TypedPathIsChosen) {
  const FileDialogRequest request{FileDialogMode::OpenFile, "Choose a file", {}, string::to_path(files_->path() + "/")};
  test::BlockingCall call = x_.WhilePumping(Answer("Choose a file", [this](const std::string& display) {
    // The location entry, emptied, then the whole path.
    test::XdoKey(display, 0, "ctrl+l");
    test::XdoKey(display, 0, "ctrl+a");
    test::XdoType(display, 0, chosen_);
    test::XdoKey(display, 0, "Return");
  }));
  call.timeout = 40000ms;
  auto r = test::CallWithDeadline<Result<Paths>>([&] { return x_.driver.ShowFileDialog(request); }, call);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value()) << r->error().message;
  EXPECT_EQ(r->value(), Paths{chosen_});
}

TEST_F(RealZenity, EscapeCancelsWithAnEmptyList) {
  const FileDialogRequest request{
      FileDialogMode::SaveFile, "Save it", {{"Text", "txt"}}, string::to_path(files_->path() + "/")};
  test::BlockingCall call =
      x_.WhilePumping(Answer("Save it", [](const std::string& display) { test::XdoKey(display, 0, "Escape"); }));
  call.timeout = 40000ms;
  auto r = test::CallWithDeadline<Result<Paths>>([&] { return x_.driver.ShowFileDialog(request); }, call);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value()) << r->error().message;
  EXPECT_TRUE(r->value().empty());
}

}  // namespace
}  // namespace kiv::ui::sdl3
