// The module boundary, exercised the way a host meets it: through the built library file.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>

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

class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = LoadedModule::Load(KIV_MODULE_FILE);
    ASSERT_TRUE(m.has_value()) << m.error().message;
    module_.emplace(std::move(m.value()));
  }
  const host::ModuleExports& E() const { return module_->Exports(); }
  std::optional<LoadedModule> module_;
};

bool Same(const InterfaceId& a, const InterfaceId& b) {
  return std::strcmp(a.name, b.name) == 0 && a.version == b.version;
}

TEST_F(Boundary, EnumerationCopiesWhatFitsAndReportsTheFullCount) {
  EXPECT_EQ(E().enumerate_interfaces(nullptr, 0), 2u);
  const InterfaceId sentinel{"sentinel", 77};
  for (uint32_t capacity : {1u, 2u, 5u}) {
    std::vector<InterfaceId> out(5, sentinel);
    EXPECT_EQ(E().enumerate_interfaces(out.data(), capacity), 2u) << capacity;
    EXPECT_TRUE(Same(out[0], {"kiv::IModule", 2}));
    EXPECT_TRUE(Same(out[1], capacity >= 2 ? InterfaceId{"kiv::IDriverModule", 1} : sentinel)) << capacity;
    for (std::size_t i = 2; i < out.size(); ++i) EXPECT_TRUE(Same(out[i], sentinel)) << "element " << i << " untouched";
  }
}

TEST_F(Boundary, InterfacesComeBackOnlyForTheirExactNameAndVersion) {
  struct Case {
    const char* name;
    uint32_t version;
    bool found;
  };
  const Case cases[] = {
      {"kiv::IModule", 2, true},        {"kiv::IDriverModule", 1, true}, {"kiv::IModule", 1, false},
      {"kiv::IModule", 3, false},       {"kiv::IDriverModule", 2, false}, {"kiv::IDriverModule", 0, false},
      {"kiv::IModul", 2, false},        {"kiv::IModule2", 2, false},     {"kiv::imodule", 2, false},
      {"", 2, false},                   {"kiv::IDriverModule ", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(E().create_interface(c.name, c.version) != nullptr, c.found) << c.name << " " << c.version;
  }
  EXPECT_EQ(E().create_interface("kiv::IModule", 2), E().create_interface("kiv::IModule", 2)) << "the static object";
}

TEST_F(Boundary, QueryInterfaceHandsOutOnlyTheDriverModule) {
  IModule& m = module_->Module();
  EXPECT_EQ(m.QueryInterface("kiv::IModule", 2), nullptr);
  EXPECT_NE(E().create_interface("kiv::IModule", 2), nullptr);
  EXPECT_EQ(m.QueryInterface("kiv::IDriverModule", 1), E().create_interface("kiv::IDriverModule", 1));
  // The view's length counts, not a terminating NUL.
  EXPECT_EQ(m.QueryInterface(StringView("kiv::IDriverModuleX", 19), 1), nullptr);
  EXPECT_NE(m.QueryInterface(StringView("kiv::IDriverModuleX", 18), 1), nullptr);
  EXPECT_EQ(m.Name().view(), "kivui-sdl3");
  EXPECT_TRUE(m.Dependencies().empty());
  ASSERT_EQ(m.Interfaces().size(), 1u);
  EXPECT_TRUE(Same(m.Interfaces()[0], {"kiv::IDriverModule", 1}));
  EXPECT_TRUE(m.OnLoad(nullptr).has_value());
  EXPECT_EQ(memory::GetTagName(5), "UI");
  EXPECT_TRUE(m.OnStart(nullptr).has_value());
  m.OnStop();
  m.OnUnload();
}

TEST_F(Boundary, OneDescriptorWhoseFactoryMakesIndependentDrivers) {
  const ListView<DriverDescriptor> drivers = module_->DriverModule().Drivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(static_cast<uint64_t>(drivers[0].kind), 3u);
  EXPECT_EQ(drivers[0].name.view(), "sdl3");
  EXPECT_EQ(drivers[0].name.size, 4u);
  EXPECT_EQ(drivers[0].reserved, 0u);
  std::unique_ptr<IDriver> a = drivers[0].factory();
  std::unique_ptr<IDriver> b = drivers[0].factory();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(static_cast<ui::IUIDriver*>(a.get())->Name().view(), "sdl3");
  EXPECT_EQ(static_cast<ui::IUIDriver*>(b.get())->Name().view(), "sdl3");
}

TEST_F(Boundary, ModuleAllocatesThroughTheBlockAllocatorAndTheHostDoesNot) {
  const memory::Counters start = memory::GetCounters();
  auto* host_block = new std::vector<int>(1000);
  EXPECT_EQ(memory::GetCounters().allocations, start.allocations) << "the host's new is its own";
  delete host_block;

  std::unique_ptr<IDriver> driver = module_->DriverModule().Drivers()[0].factory();
  const memory::Counters with_driver = memory::GetCounters();
  EXPECT_GT(with_driver.allocations, start.allocations) << "the module's new goes through the block allocator";
  EXPECT_GT(with_driver.live_blocks, start.live_blocks);
  driver.reset();  // the module's delete, through the virtual destructor
  EXPECT_EQ(memory::GetCounters().live_blocks, start.live_blocks);
  EXPECT_EQ(memory::GetCounters().live_bytes, start.live_bytes);
}

TEST_F(Boundary, ModuleMadeStringsAreFreedByAHostWithItsOwnAllocator) {
  test::TestHost host(test::TestHost::VideoDriver("nonsense"));  // outlives the driver
  std::unique_ptr<IDriver> driver = module_->DriverModule().Drivers()[0].factory();
  auto* ui = static_cast<ui::IUIDriver*>(driver.get());
  ASSERT_TRUE(ui->Initialize(host).has_value());
  Result<ui::NativeWindow> native = ui->GetNativeWindow();  // the module builds the Error's message
  ASSERT_FALSE(native.has_value());
  std::string moved = std::move(native.error().message);
  moved.append(4096, '.');  // the host's allocator grows and frees the module's block
  EXPECT_EQ(moved.rfind("the window is not open", 0), 0u);
}

TEST(Loader, EachWayOfFailingIsNamed) {
  const std::string not_a_library = ::testing::TempDir() + "/kiv-not-a-library.so";
  std::ofstream(not_a_library) << "this is text, not a shared library\n";
  struct Case {
    std::string file;
    ErrorCode code;
    std::string message_start;
  };
  const Case cases[] = {
      {"/nonexistent/libmissing.so", ErrorCode::NotFound, "module file '/nonexistent/libmissing.so' does not exist"},
      {not_a_library, ErrorCode::PlatformFailure, "cannot load '" + not_a_library + "': "},
      {KIV_UNRELATED_LIBRARY, ErrorCode::InvalidArgument,
       std::string("'") + KIV_UNRELATED_LIBRARY + "' is not a kiv module: export KivBuildIdentity is missing"},
  };
  for (const Case& c : cases) {
    auto m = LoadedModule::Load(c.file);
    ASSERT_FALSE(m.has_value()) << c.file;
    EXPECT_EQ(m.error().code, c.code) << c.file;
    EXPECT_EQ(m.error().message.rfind(c.message_start, 0), 0u) << m.error().message;
  }
}

TEST(Loader, ModuleWithoutAUiDriverOfThatNameIsRefused) {
  auto m = LoadedModule::Load(KIV_MODULE_FILE);
  ASSERT_TRUE(m.has_value());
  auto d = m->CreateUIDriver("sdl2");
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().code, ErrorCode::NotFound);
  EXPECT_NE(d.error().message.find("no driver of kind 3 named 'sdl2'"), std::string::npos);
}

TEST(Checker, PassesOnOurModuleAndFailsOnAnUnrelatedLibrary) {
  const auto ours = host::CheckModule(KIV_MODULE_FILE);
  ASSERT_GE(ours.size(), 15u);
  for (const host::CheckLine& l : ours) EXPECT_TRUE(l.passed) << l.what << ": " << l.detail;
  const auto other = host::CheckModule(KIV_UNRELATED_LIBRARY);
  EXPECT_TRUE(std::any_of(other.begin(), other.end(), [](const host::CheckLine& l) { return !l.passed; }));
}

}  // namespace
}  // namespace kiv
