#include "module/provider.h"

#include <array>
#include <string_view>

#include "base/memory.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

constexpr uint32_t kUiMemoryTag = 5;

constexpr std::array<InterfaceId, 1> kInterfaces = {IDriverModule::kId};

constexpr bool IsModuleId(const InterfaceId& id) { return std::string_view(id.name) == IModule::kId.name; }

constexpr std::size_t CountNonModule() {
  std::size_t n = 0;
  for (const InterfaceId& id : kInterfaces) n += IsModuleId(id) ? 0 : 1;
  return n;
}

// The enumeration is fixed when the module is built, so handing it out needs no memory and
// cannot fail inside an export.
constexpr auto kEnumerated = [] {
  std::array<InterfaceId, 1 + CountNonModule()> list{};
  list[0] = IModule::kId;
  std::size_t n = 1;
  for (const InterfaceId& id : kInterfaces) {
    if (!IsModuleId(id)) list[n++] = id;
  }
  return list;
}();

constexpr std::array<DriverDescriptor, 1> kDrivers = {
    DriverDescriptor{DriverKind::UI, StringView{"sdl3", 4}, 0, &CreateDriver},
};

// Holds the module object without ever destroying it: the host may keep its faces until the
// very end of the process, exit handlers included. Constant-initialised, so no start-up code
// builds it (the empty destructor is all that is registered for exit).
template <class T>
union NeverDestroyed {
  constexpr NeverDestroyed() : object() {}
  ~NeverDestroyed() {}  // NOLINT: deliberately does not destroy `object`
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  T object;
};

constinit NeverDestroyed<SDL3UIProvider> g_provider;

bool Matches(StringView name, uint32_t version, const InterfaceId& id) {
  return version == id.version && name.view() == std::string_view(id.name);
}

}  // namespace

SDL3UIProvider& Provider() { return g_provider.object; }

ListView<InterfaceId> EnumeratedInterfaces() { return {kEnumerated.data(), kEnumerated.size()}; }

std::unique_ptr<IDriver> CreateDriver() {
  try {
    return std::make_unique<SDL3UIDriver>();
  } catch (...) {
    // Out of memory while building the driver: what was built is released, and the host
    // sees no handle rather than an exception from another runtime.
    return nullptr;
  }
}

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
