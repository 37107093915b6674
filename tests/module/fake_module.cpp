// Module files that break the boundary contract in one way each, for the loader's and the
// checker's failure paths. KIV_FAKE_VARIANT picks the fault:
//   1  offers kiv::IModule but no kiv::IDriverModule
//   2  offers both interfaces, but its one driver is not a UI driver
//   3  sloppy: a malformed build identity, enumeration that ignores the capacity, requests
//      that ignore the version, QueryInterface handing out the module, a bad descriptor
#include <cstring>
#include <string_view>

#include "module/interfaces.h"

namespace {

using namespace kiv;

enum class Fault { NoDriverModule = 1, NoUIDriver = 2, Sloppy = 3 };
constexpr Fault kFault = static_cast<Fault>(KIV_FAKE_VARIANT);

constexpr InterfaceId kOffered[] = {IModule::kId, IDriverModule::kId};
constexpr uint32_t kOfferedCount = kFault == Fault::NoDriverModule ? 1 : 2;

constexpr DriverDescriptor kDrivers[] = {
    kFault == Fault::Sloppy ? DriverDescriptor{DriverKind::UI, StringView{"sdl3", 4}, 7, nullptr}
                            : DriverDescriptor{static_cast<DriverKind>(1), StringView{"audio", 5}, 0, nullptr},
};

class FakeModule final : public IModule, public IDriverModule {
 public:
  constexpr FakeModule() = default;
  [[nodiscard]] StringView Name() const override { return "fake"; }
  [[nodiscard]] ListView<InterfaceId> Dependencies() const override { return {}; }
  [[nodiscard]] ListView<InterfaceId> Interfaces() const override { return {kOffered + 1, kOfferedCount - 1}; }
  Result<void> OnLoad(void*) override { return Ok(); }
  void OnUnload() override {}
  Result<void> OnStart(void*) override { return Ok(); }
  void OnStop() override {}
  [[nodiscard]] void* QueryInterface(StringView name, uint32_t version) override {
    if (kFault == Fault::Sloppy) {
      if (name.view() == IModule::kId.name) return static_cast<IModule*>(this);
      return name.view() == IDriverModule::kId.name ? static_cast<IDriverModule*>(this) : nullptr;
    }
    const bool driver_module = name.view() == IDriverModule::kId.name && version == IDriverModule::kId.version;
    return driver_module && kOfferedCount > 1 ? static_cast<IDriverModule*>(this) : nullptr;
  }
  [[nodiscard]] ListView<DriverDescriptor> Drivers() const override { return {kDrivers, 1}; }
};

FakeModule g_module;

bool Offers(const char* name, uint32_t version, const InterfaceId& id) {
  return std::string_view(name) == id.name && (kFault == Fault::Sloppy || version == id.version);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* KivBuildIdentity() {
  return kFault == Fault::Sloppy ? "1.2.3-dev.gabc" : "0.1.0.0-dev.g00000000";
}

extern "C" __attribute__((visibility("default"))) void* KivCreateInterface(const char* name, uint32_t version) {
  if (Offers(name, version, kOffered[0])) return static_cast<IModule*>(&g_module);
  if (kOfferedCount > 1 && Offers(name, version, kOffered[1])) return static_cast<IDriverModule*>(&g_module);
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) uint32_t KivEnumerateInterfaces(InterfaceId* out, uint32_t capacity) {
  const uint32_t n = kFault == Fault::Sloppy ? kOfferedCount : (capacity < kOfferedCount ? capacity : kOfferedCount);
  if (out != nullptr && n != 0) std::memcpy(out, kOffered, n * sizeof(InterfaceId));
  return kOfferedCount;
}
