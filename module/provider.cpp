#include "module/provider.h"

#include <array>
#include <cstring>

#include "base/memory.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

constexpr uint32_t kUiMemoryTag = 5;

constexpr std::array<InterfaceId, 1> kInterfaces = {IDriverModule::kId};

constexpr std::array<DriverDescriptor, 1> kDrivers = {
    DriverDescriptor{DriverKind::UI, StringView{"sdl3", 4}, 0, &CreateDriver},
};

constinit SDL3UIProvider g_provider;

bool Matches(StringView name, uint32_t version, const InterfaceId& id) {
  return version == id.version && name.view() == std::string_view(id.name);
}

}  // namespace

SDL3UIProvider& Provider() { return g_provider; }

std::unique_ptr<IDriver> CreateDriver() { return std::make_unique<SDL3UIDriver>(); }

StringView SDL3UIProvider::Name() const { return {"kivui-sdl3", 10}; }

ListView<InterfaceId> SDL3UIProvider::Dependencies() const { return {}; }

ListView<InterfaceId> SDL3UIProvider::Interfaces() const { return {kInterfaces.data(), kInterfaces.size()}; }

Result<void> SDL3UIProvider::OnLoad(void* /*host*/) {
  memory::SetTagName(kUiMemoryTag, "UI");
  return Ok();
}

void SDL3UIProvider::OnUnload() {}

Result<void> SDL3UIProvider::OnStart(void* /*host*/) { return Ok(); }

void SDL3UIProvider::OnStop() {}

void* SDL3UIProvider::QueryInterface(StringView name, uint32_t version) {
  // The module face is only handed out by the export.
  if (Matches(name, version, IDriverModule::kId)) return static_cast<IDriverModule*>(this);
  return nullptr;
}

ListView<DriverDescriptor> SDL3UIProvider::Drivers() const { return {kDrivers.data(), kDrivers.size()}; }

}  // namespace kiv::ui::sdl3
