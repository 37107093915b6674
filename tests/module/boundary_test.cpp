// The module boundary, exercised the way a host meets it: through the built library file,
// loaded at run time. Nothing of the module is linked into this program.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "host/check.h"
#include "host/module_loader.h"
#include "module/interfaces.h"
#include "tests/support/driver_fixture.h"
#include "ui/driver.h"

namespace kiv {
namespace {

using host::LoadedModule;

// Each test gets a fixture object of its own, so each one loads the module through the host's
// loader again. The optional is empty until SetUp fills it; a failed ASSERT there keeps GoogleTest
// from running the test body, which is why the helpers dereference module_ without a check.
class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = LoadedModule::Load(KIV_MODULE_FILE);
    ASSERT_TRUE(m.has_value()) << m.error().message;
    module_.emplace(std::move(m.value()));
  }
  [[nodiscard]] const host::ModuleExports& E() const { return module_->Exports(); }
  // Takes the first descriptor without looking at the list's size.
  // OneDescriptorWhoseFactoryMakesIndependentDrivers is the test that holds the list to exactly
  // one entry.
  [[nodiscard]] DriverFactory Factory() const { return module_->DriverModule().Drivers()[0].factory; }
  std::optional<LoadedModule> module_;
};

// Compares the names as text: the module's strings and this program's literals live in different
// binaries, so equal names have different addresses.
bool Same(const InterfaceId& a, const InterfaceId& b) {
  return std::strcmp(a.name, b.name) == 0 && a.version == b.version;
}

TEST_F(Boundary, EnumerationCopiesWhatFitsAndReportsTheFullCount) {
  EXPECT_EQ(E().enumerate_interfaces(nullptr, 0), 2u);
  const InterfaceId sentinel{"sentinel", 77};
  const InterfaceId expected[] = {{"kiv::IModule", 2}, {"kiv::IDriverModule", 1}};
  for (uint32_t capacity : {0u, 1u, 2u, 5u}) {
    // The array has five elements whatever capacity is passed, so a write past the stated capacity
    // lands in valid memory and shows as a changed sentinel. With capacity 1, element 0 must be
    // the IModule record and elements 1 to 4 must be untouched; with capacity 5, elements 2 to 4
    // must be.
    std::vector<InterfaceId> out(5, sentinel);
    EXPECT_EQ(E().enumerate_interfaces(out.data(), capacity), 2u) << capacity;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const bool written = i < std::min<std::size_t>(capacity, 2);
      EXPECT_TRUE(Same(out[i], written ? expected[i] : sentinel)) << "capacity " << capacity << ", element " << i;
      // Untouched means not a byte written: the sentinel's own pointer is still there.
      if (!written) {
        EXPECT_EQ(out[i].name, sentinel.name);
      }
    }
  }
}

TEST_F(Boundary, InterfacesComeBackOnlyForTheirExactNameAndVersion) {
  void* const module = E().create_interface("kiv::IModule", 2);
  void* const driver_module = E().create_interface("kiv::IDriverModule", 1);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(driver_module, nullptr);
  EXPECT_NE(module, driver_module) << "two faces of one object, at different addresses";
  // Both sides are compared as untyped addresses, so this also shows that the loader uses the very
  // pointers the export returned, each for its own interface. Casting one interface's pointer to
  // the other's type through void* would not adjust the address.
  EXPECT_EQ(module, &module_->Module());
  EXPECT_EQ(driver_module, &module_->DriverModule());
  struct Case {
    const char* name;
    uint32_t version;
  };
  // Near misses in both parts of the key: versions on either side of the right one and very large
  // ones, then names that are cut short, lengthened, in another case, padded with a space, without
  // the namespace or empty. A match by prefix, or one that ignores case, would let some of them
  // through.
  const Case refused[] = {
      {"kiv::IModule", 1},
      {"kiv::IModule", 3},
      {"kiv::IModule", 0},
      {"kiv::IDriverModule", 2},
      {"kiv::IDriverModule", 0},
      {"kiv::IModul", 2},
      {"kiv::IModule2", 2},
      {"kiv::imodule", 2},
      {"KIV::IMODULE", 2},
      {" kiv::IModule", 2},
      {"kiv::IDriverModule ", 1},
      {"IDriverModule", 1},
      {"", 2},
      {"kiv::IModule", 0xFFFFFFFF},
      {"kiv::IDriverModule", 1u << 16},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(E().create_interface(c.name, c.version), nullptr) << '"' << c.name << "\" " << c.version;
  }
  EXPECT_EQ(E().create_interface("kiv::IModule", 2), module) << "the static object, every time";
  EXPECT_EQ(E().create_interface("kiv::IDriverModule", 1), driver_module);
}

// The export and QueryInterface answer differently on purpose of the contract: the first gives
// both interfaces, the second refuses kiv::IModule even at its right version. Where both answer,
// they must give the same address.
TEST_F(Boundary, QueryInterfaceHandsOutOnlyTheDriverModule) {
  IModule& m = module_->Module();
  EXPECT_EQ(m.QueryInterface("kiv::IModule", 2), nullptr);
  EXPECT_NE(E().create_interface("kiv::IModule", 2), nullptr) << "while the export gives it";
  EXPECT_EQ(m.QueryInterface("kiv::IDriverModule", 1), E().create_interface("kiv::IDriverModule", 1));
  EXPECT_EQ(m.QueryInterface("kiv::IDriverModule", 2), nullptr);
  // The view's length counts, not a terminating NUL.
  EXPECT_EQ(m.QueryInterface(StringView("kiv::IDriverModuleX", 19), 1), nullptr);
  // The right name has 18 characters, so this view ends just before the X and must match, though
  // no NUL follows it. Length 19 takes in the X and length 17 loses the final e; both must be
  // refused.
  EXPECT_NE(m.QueryInterface(StringView("kiv::IDriverModuleX", 18), 1), nullptr);
  EXPECT_EQ(m.QueryInterface(StringView("kiv::IDriverModule", 17), 1), nullptr);
}

TEST_F(Boundary, ModuleHooksAndListsAreConstant) {
  IModule& m = module_->Module();
  EXPECT_EQ(m.Name().view(), "kivui-sdl3");
  EXPECT_EQ(m.Name().size, 10u);
  EXPECT_EQ(m.Dependencies().data, nullptr);
  EXPECT_EQ(m.Dependencies().count, 0u);
  ASSERT_EQ(m.Interfaces().size(), 1u);
  EXPECT_TRUE(Same(m.Interfaces()[0], {"kiv::IDriverModule", 1}));
  EXPECT_EQ(m.Interfaces().data, m.Interfaces().data) << "a view of constant data";

  EXPECT_TRUE(m.OnLoad(nullptr).has_value());
  // Read once straight after OnLoad and again after the other three hooks, so a change made by
  // OnStart, OnStop or OnUnload would show in the second reading.
  EXPECT_EQ(memory::GetTagName(5), "UI");
  EXPECT_TRUE(m.OnStart(nullptr).has_value());
  m.OnStop();
  m.OnUnload();
  EXPECT_EQ(memory::GetTagName(5), "UI") << "the other hooks change nothing";
  EXPECT_EQ(m.Name().view(), "kivui-sdl3");
}

TEST_F(Boundary, OneDescriptorWhoseFactoryMakesIndependentDrivers) {
  const ListView<DriverDescriptor> drivers = module_->DriverModule().Drivers();
  ASSERT_EQ(drivers.size(), 1u);
  // The loader's messages use the same number: a module without such a descriptor "offers no
  // driver of kind 3". The casts from IDriver to IUIDriver below rest on this kind, as nothing
  // checks them at run time.
  EXPECT_EQ(static_cast<uint64_t>(drivers[0].kind), 3u);
  EXPECT_EQ(drivers[0].name.view(), "sdl3");
  EXPECT_EQ(drivers[0].name.size, 4u);
  EXPECT_EQ(drivers[0].reserved, 0u);
  ASSERT_NE(drivers[0].factory, nullptr);
  std::unique_ptr<IDriver> a = drivers[0].factory();
  std::unique_ptr<IDriver> b = drivers[0].factory();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(static_cast<ui::IUIDriver*>(a.get())->Name().view(), "sdl3");
  EXPECT_EQ(static_cast<ui::IUIDriver*>(b.get())->Name().view(), "sdl3");
  a.reset();  // one driver gone leaves the other whole
  EXPECT_EQ(static_cast<ui::IUIDriver*>(b.get())->Name().view(), "sdl3");
  EXPECT_FALSE(static_cast<ui::IUIDriver*>(b.get())->HasDisplay());
}

TEST_F(Boundary, ModuleAllocatesThroughTheBlockAllocatorAndTheHostDoesNot) {
  // The counters are running totals that may already be above zero here, so every check in this
  // test compares with this snapshot and not with fixed numbers.
  const memory::Counters start = memory::GetCounters();
  auto* host_block = new std::vector<int>(1000);
  EXPECT_EQ(memory::GetCounters().allocations, start.allocations) << "the host's new is its own";
  delete host_block;
  EXPECT_EQ(memory::GetCounters().releases, start.releases) << "and so is its delete";

  std::unique_ptr<IDriver> driver = Factory()();
  const memory::Counters with_driver = memory::GetCounters();
  EXPECT_GT(with_driver.allocations, start.allocations) << "the module's new goes through the block allocator";
  EXPECT_GT(with_driver.live_blocks, start.live_blocks);
  EXPECT_GT(with_driver.live_bytes, start.live_bytes);
  driver.reset();  // the module's delete, reached through the virtual destructor
  const memory::Counters after = memory::GetCounters();
  EXPECT_EQ(after.live_blocks, start.live_blocks);
  EXPECT_EQ(after.live_bytes, start.live_bytes);
  // Stricter than the live counts: the releases up to the end must equal the allocations made
  // while creating the driver. A destructor that allocated and freed a block of its own would
  // leave the live counts even but make the releases one too many.
  EXPECT_EQ(after.releases - start.releases, with_driver.allocations - start.allocations);
}

// The counters a host reads of the module it loaded: what kivbase builds for the module (the
// path of a dropped file, the parsed setting) is released by the module, so it must be counted
// by the same allocator at both ends.
TEST_F(Boundary, CountersOfTheLoadedModuleStayExactThroughDropsAndSettings) {
  // The SDL the module loaded, reached without linking it.
  void* sdl = dlopen(KIV_SDL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only for a library that is already in the process. Null therefore
  // means the module did not bring in this SDL, and events pushed into another copy would never
  // reach the driver.
  ASSERT_NE(sdl, nullptr) << dlerror();
  auto* push = reinterpret_cast<bool (*)(SDL_Event*)>(dlsym(sdl, "SDL_PushEvent"));
  auto* window_id = reinterpret_cast<SDL_WindowID (*)(SDL_Window*)>(dlsym(sdl, "SDL_GetWindowID"));
  ASSERT_TRUE(push != nullptr && window_id != nullptr);

  // A host that keeps the group it is given, to drive the setting itself.
  struct Registry final : ui::ISettingsRegistry {
    // Only stores the address, so the test can change the setting between two starts of the
    // driver. The group is read again after Shutdown, so it has to live as long as the driver and
    // not just while it is registered.
    Result<void> Register(SettingOwner& g) override {
      group = &g;
      return Ok();
    }
    bool Unregister(SettingOwner&) override { return true; }
    SettingOwner* group = nullptr;
  };
  struct Host final : ui::IUIHost {
    ui::ISettingsRegistry* GetSettingsRegistry() override { return &registry; }
    Registry registry;
  } host;  // outlives the driver
  std::unique_ptr<IDriver> driver = Factory()();
  auto* ui = static_cast<ui::IUIDriver*>(driver.get());
  ASSERT_TRUE(ui->Initialize(host).has_value());
  // The first start serves only to obtain the group. The driver is shut down before the setting
  // changes, so that the second Initialize is the one that starts with "dummy".
  ui->Shutdown();
  ASSERT_NE(host.registry.group, nullptr);
  SettingBase* setting = host.registry.group->Find("video_driver");
  ASSERT_NE(setting, nullptr);
  ASSERT_TRUE(setting->Parse("dummy"));
  setting->Apply();
  ASSERT_TRUE(ui->Initialize(host).has_value());
  ui::WindowDesc desc;
  desc.width = 64;
  desc.height = 64;
  ASSERT_TRUE(ui->OpenWindow(desc).has_value());
  const Result<ui::NativeWindow> native = ui->GetNativeWindow();
  ASSERT_TRUE(native.has_value());
  // The pushed drop events carry this id, which ties them to the driver's own window.
  const SDL_WindowID id = window_id(static_cast<SDL_Window*>(native->sdl_window));
  test::RecordingSink sink;
  while (ui->PumpEvents(sink, 0) && !sink.events.empty()) sink.Clear();  // the window's own events

  // Taken after the window is open and its first events are drained, so what those steps allocate
  // and keep stays out of the comparison. Only the drops and the setting changes lie between the
  // two snapshots.
  const memory::Counters start = memory::GetCounters();
  // The path has spaces and two-byte UTF-8 characters. It is static because the event holds only
  // the pointer, which must still be valid when the event is pumped. A hex escape swallows every
  // hex digit that follows, so the characters after \xa9 must not be hex digits; here they are p
  // and a full stop.
  static const char kName[] = "/tmp/a folder of kiv/d\xc3\xa9pos\xc3\xa9.txt";
  std::size_t drops = 0;
  for (int i = 0; i < 100; ++i) {
    SDL_Event e{};
    e.type = SDL_EVENT_DROP_FILE;
    e.drop.windowID = id;
    e.drop.data = kName;
    ASSERT_TRUE(push(&e));
    sink.Clear();
    (void)ui->PumpEvents(sink, 0);
    // The sink is cleared before each pump, so a drop is counted once. Other events that arrive in
    // the same pump are ignored.
    for (const test::RecordedEvent& r : sink.events) drops += r.kind == ui::UIEventKind::FileDropped ? 1 : 0;
  }
  EXPECT_EQ(drops, 100u);
  // The setting, parsed and applied the host's way.
  for (int i = 0; i < 100; ++i) {
    // Even rounds set "offscreen" and odd rounds "dummy". The last round, 99, is odd, so the
    // setting ends on the value it had at the start; ending on a text of another length could
    // leave live_bytes different without any leak.
    ASSERT_TRUE(setting->Parse(i % 2 == 0 ? "offscreen" : "dummy"));
    setting->Apply();
  }
  const memory::Counters end = memory::GetCounters();
  EXPECT_EQ(end.live_blocks, start.live_blocks);
  EXPECT_EQ(end.live_bytes, start.live_bytes);
  // Without this, the equalities around it would also hold if nothing had been counted at all.
  EXPECT_GT(end.allocations, start.allocations) << "the module did allocate";
  EXPECT_EQ(end.allocations - start.allocations, end.releases - start.releases);
}

TEST_F(Boundary, AnInitialisedDriverIsDestroyedThroughItsVirtualDestructor) {
  test::TestHost host(test::TestHost::VideoDriver("dummy"));  // outlives the driver
  // The host is built before the snapshot, and the driver is created and destroyed after it, so
  // the live count has to return exactly to this value.
  const memory::Counters start = memory::GetCounters();
  std::unique_ptr<IDriver> driver = Factory()();
  auto* ui = static_cast<ui::IUIDriver*>(driver.get());
  ASSERT_TRUE(ui->Initialize(host).has_value());
  EXPECT_EQ(host.registry.register_calls, 1);
  driver.reset();  // runs Shutdown first: the group is unregistered
  EXPECT_EQ(host.registry.unregister_calls, 1);
  EXPECT_EQ(memory::GetCounters().live_blocks, start.live_blocks) << "everything the module allocated is back";
}

TEST_F(Boundary, ModuleMadeStringsAreFreedByAHostWithItsOwnAllocator) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reports every block freed by another allocator than its own, by design here";
#endif
  // Initialize is expected to succeed even with this video driver name. No window is opened
  // afterwards, so GetNativeWindow has to answer with an Error.
  test::TestHost host(test::TestHost::VideoDriver("nonsense"));  // outlives the driver
  std::unique_ptr<IDriver> driver = Factory()();
  auto* ui = static_cast<ui::IUIDriver*>(driver.get());
  ASSERT_TRUE(ui->Initialize(host).has_value());
  Result<ui::NativeWindow> native = ui->GetNativeWindow();  // the module builds the Error's message
  ASSERT_FALSE(native.has_value());
  // Moving takes over the heap block of the message instead of copying it, as the text is too long
  // for the string's internal buffer. The append then outgrows that block, so this program's code
  // releases memory that the module allocated.
  std::string moved = std::move(native.error().message);
  moved.append(4096, '.');  // the host's allocator grows and frees the module's block
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(moved.rfind("the window is not open", 0), 0u);
}

// The blocks that use up memory, chained through their first bytes, so that none of the
// allocations can be dropped as unused.
void* g_kept = nullptr;

// Fills the address space this process may have, so that every further allocation fails.
// Returns false when that could not be arranged.
// The system loader gives a loaded library its thread-local block on first use, from the
// heap; a thread that has ever run the module's exception handling has it. Claimed here, so
// that the starved heap below fails the factory, not the loader.
extern "C" void* __tls_get_addr(void*);  // NOLINT: glibc's entry for dynamic thread-local data
// RTLD_NOLOAD finds the copy that is already loaded, and dlinfo gives its thread-local module id,
// which is 0 when the library has no such data. The index pair is the id and an offset; looking up
// offset 0 makes the loader create the block for the calling thread. The dlclose gives back only
// the reference taken here.
void ClaimModuleThreadLocals() {
  void* handle = dlopen(KIV_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
  std::size_t module_id = 0;
  if (handle != nullptr && dlinfo(handle, RTLD_DI_TLS_MODID, &module_id) == 0 && module_id != 0) {
    std::size_t index[2] = {module_id, 0};
    __tls_get_addr(index);
  }
  if (handle != nullptr) dlclose(handle);
}

bool ExhaustMemory() {
  ClaimModuleThreadLocals();
  rlimit limit{};
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || pages <= 0) return false;
  // The first number in statm is the size of the whole address space in pages. Setting the soft
  // limit to exactly that stops new mappings, but free room inside the existing heap remains, and
  // the loop below uses it up.
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  // From 1 MiB down to 16 bytes: the large sizes take most of the room in few calls, and the small
  // ones fill the gaps that are left. Even the smallest block must hold the pointer of the chain.
  for (std::size_t size :
       {std::size_t{1} << 20, std::size_t{1} << 16, std::size_t{1} << 12, std::size_t{256}, std::size_t{16}}) {
    for (void* block = std::malloc(size); block != nullptr; block = std::malloc(size)) {
      *static_cast<void**>(block) = g_kept;
      g_kept = block;
    }
  }
  return std::malloc(16) == nullptr;
}

TEST_F(Boundary, FactoryOutOfMemoryGivesNoDriverAndNoException) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit starves the sanitizer's own allocator";
#endif
  // Fetched before the heap is starved, so that the factory call is the only module code run
  // without memory. EXPECT_EXIT runs its block in a child process, so neither the limit nor the
  // used-up heap reaches the other tests.
  const DriverFactory factory = Factory();
  EXPECT_EXIT(
      {
        if (!ExhaustMemory()) std::_Exit(2);  // memory could not be used up: nothing would be shown
        try {
          // Exit code 0 means the factory returned null and 3 that it still made a driver. _Exit
          // leaves without running destructors or exit handlers, which might need memory
          // themselves.
          std::_Exit(factory() ? 3 : 0);
        } catch (...) {
          std::_Exit(4);  // an exception came out of the module
        }
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Loader, EachWayOfFailingIsNamed) {
  const std::string not_a_library = ::testing::TempDir() + "kiv-not-a-library-" + std::to_string(getpid()) + ".so";
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before the loader opens it. The process id in the name keeps test programs running at the same
  // time apart.
  std::ofstream(not_a_library) << "this is text, not a shared library\n";
  const std::string file = KIV_MODULE_FILE;
  struct Case {
    std::string file;
    ErrorCode code;
    // Only the start is compared, since the text after "cannot load '...': " is the system's own
    // and can differ between systems.
    std::string message_start;
  };
  const Case cases[] = {
      {"/nonexistent/libmissing.so", ErrorCode::NotFound, "module file '/nonexistent/libmissing.so' does not exist"},
      {not_a_library, ErrorCode::PlatformFailure, "cannot load '" + not_a_library + "': "},
      {KIV_BASE_LIBRARY, ErrorCode::InvalidArgument,
       std::string("'") + KIV_BASE_LIBRARY + "' is not a kiv module: export KivBuildIdentity is missing"},
      {KIV_SDL_LIBRARY, ErrorCode::InvalidArgument,
       std::string("'") + KIV_SDL_LIBRARY + "' is not a kiv module: export KivBuildIdentity is missing"},
      {KIV_FAKE_NO_DRIVER_MODULE, ErrorCode::NotFound,
       std::string("'") + KIV_FAKE_NO_DRIVER_MODULE + "' offers no kiv::IDriverModule version 1"},
  };
  for (const Case& c : cases) {
    auto m = LoadedModule::Load(c.file);
    ASSERT_FALSE(m.has_value()) << c.file;
    EXPECT_EQ(m.error().code, c.code) << c.file;
    EXPECT_EQ(m.error().message.rfind(c.message_start, 0), 0u) << m.error().message;
  }
  std::remove(not_a_library.c_str());
}

TEST(Loader, ABareFileNameIsNotLookedUpOnTheSearchPath) {
  // libz is on the system loader's search path, but not in this folder.
  const std::string bare = "libz.so.1";
  // Guards the premise: with a file of that name in the working folder, the load could succeed
  // without any search.
  ASSERT_FALSE(std::filesystem::exists(bare));
  auto m = LoadedModule::Load(bare);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().code, ErrorCode::NotFound) << m.error().message;
}

TEST(Loader, AModuleWithoutTheUiDriverIsRefused) {
  struct Case {
    const char* file;
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {KIV_FAKE_NO_UI_DRIVER, "sdl3", std::string("'") + KIV_FAKE_NO_UI_DRIVER + "' offers no driver of kind 3"},
      {KIV_MODULE_FILE, "sdl2", std::string("'") + KIV_MODULE_FILE + "' offers no driver of kind 3 named 'sdl2'"},
  };
  // Loading must succeed for both files, as each offers a driver module; the refusal comes only
  // when a driver is asked for. The two messages tell a missing kind from a kind that is there
  // under another name.
  for (const Case& c : cases) {
    auto m = LoadedModule::Load(c.file);
    ASSERT_TRUE(m.has_value()) << m.error().message;
    auto d = m->CreateUIDriver(c.name);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().code, ErrorCode::NotFound);
    EXPECT_EQ(d.error().message, c.message);
  }
}

// Collects the failed rules by their text, so that the order of the lines does not matter and a
// rule that fails twice appears once.
std::set<std::string> Failed(const std::vector<host::CheckLine>& lines) {
  std::set<std::string> failed;
  for (const host::CheckLine& l : lines) {
    if (!l.passed) failed.insert(l.what);
  }
  return failed;
}

TEST(Checker, BuildIdentityForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The valid form is four groups of digits of any length shown here, then "-dev.g" and exactly
  // eight hex digits in either case. The refused texts each break one part of it, down to a
  // trailing newline, which a check that stops at the last digit would miss.
  const Case cases[] = {
      {"0.1.0.0-dev.g00000000", true},
      {"12.345.6.7890-dev.g87e0f6b3", true},
      {"1.2.3.4-dev.gABCDEF01", true},
      {"1.2.3-dev.g00000000", false},
      {"1.2.3.4.5-dev.g00000000", false},
      {"1.2.3.4-dev.g0000000", false},
      {"1.2.3.4-dev.g000000000", false},
      {"1.2.3.4-dev.g0000000g", false},
      {"1.2.3.4-rel.g00000000", false},
      {"1..3.4-dev.g00000000", false},
      {"a.2.3.4-dev.g00000000", false},
      {"1.2.3.4-dev.g00000000\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::IsBuildIdentity(c.text), c.valid) << '"' << c.text << '"';
}

TEST(Checker, PassesOnOurModule) {
  const auto lines = host::CheckModule(KIV_MODULE_FILE);
  // A lower bound on the number of lines, because a check that stopped early could return a short
  // list in which everything passed.
  ASSERT_GE(lines.size(), 20u);
  for (const host::CheckLine& l : lines) EXPECT_TRUE(l.passed) << l.what << ": " << l.detail;
}

TEST(Checker, NamesEachBrokenRule) {
  const std::string not_a_library = ::testing::TempDir() + "kiv-check-text-" + std::to_string(getpid()) + ".so";
  std::ofstream(not_a_library) << "this is text, not a shared library\n";
  struct Case {
    std::string file;
    std::set<std::string> failed;
  };
  const Case cases[] = {
      {"/nonexistent/libmissing.so", {"the file loads as a shared library"}},
      {not_a_library, {"the file loads as a shared library"}},
      {KIV_BASE_LIBRARY,
       {"export KivBuildIdentity is a function", "export KivCreateInterface is a function",
        "export KivEnumerateInterfaces is a function"}},
      // A module that is no driver module keeps the general contract: nothing fails.
      {KIV_FAKE_NO_DRIVER_MODULE, {}},
      {KIV_FAKE_NO_UI_DRIVER, {"every descriptor has reserved 0, a name of 1 to 256 bytes and a factory"}},
      {KIV_FAKE_SLOPPY,
       {"build identity is N.N.N.N-dev.g and eight hex digits", "capacity 0 writes nothing and gives the full count",
        "a short array gets the first records that fit and the full count",
        "no other name or version gives {\"kiv::IModule\", 2}",
        "no other name or version gives {\"kiv::IDriverModule\", 1}",
        "QueryInterface gives null for {\"kiv::IModule\", 2}: only the export hands it out",
        "QueryInterface gives null for another version, a longer name and a prefix",
        "every descriptor has reserved 0, a name of 1 to 256 bytes and a factory"}},
  };
  for (const Case& c : cases) {
    const auto lines = host::CheckModule(c.file);
    // The sets must be equal, so a rule that fails unexpectedly counts against the checker as much
    // as one it overlooks. PrintCheck must agree with the set: 0 when nothing failed, otherwise 1.
    EXPECT_EQ(Failed(lines), c.failed) << c.file;
    EXPECT_EQ(host::PrintCheck(lines), c.failed.empty() ? 0 : 1) << c.file;
  }
  std::remove(not_a_library.c_str());
}

}  // namespace
}  // namespace kiv
