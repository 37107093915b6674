// The module boundary of the SDK: interface ids, the module and driver-module interfaces, and
// the driver descriptor. Hosts read these layouts and call these slots across the boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/views.h"
#include "ui/driver_base.h"
#include "ui/result.h"

namespace kiv {

// One interface and the exact version offered; also the element of KivEnumerateInterfaces.
struct InterfaceId {
  const char* name;  // NUL-terminated ASCII
  uint32_t version;  // a request must name exactly this version
};
static_assert(sizeof(InterfaceId) == 16 && offsetof(InterfaceId, name) == 0 && offsetof(InterfaceId, version) == 8);

class IInterface : NonCopyable {
 public:
  virtual ~IInterface() = default;

 protected:
  constexpr IInterface() = default;
};

enum class DriverKind : uint64_t { UI = 3 };

using DriverFactory = std::unique_ptr<IDriver> (*)();

struct DriverDescriptor {
  DriverKind kind;        // 3: a UI driver
  StringView name;        // "sdl3"
  uint64_t reserved;      // 0
  DriverFactory factory;  // makes a new driver the caller owns
};
static_assert(sizeof(DriverDescriptor) == 40 && offsetof(DriverDescriptor, kind) == 0 &&
              offsetof(DriverDescriptor, name) == 8 && offsetof(DriverDescriptor, reserved) == 24 &&
              offsetof(DriverDescriptor, factory) == 32);
static_assert(sizeof(std::unique_ptr<IDriver>) == sizeof(void*));

class IModule : public IInterface {
 public:
  static constexpr InterfaceId kId{"kiv::IModule", 2};

  ~IModule() override = default;
  [[nodiscard]] virtual StringView Name() const = 0;
  [[nodiscard]] virtual ListView<InterfaceId> Dependencies() const = 0;
  [[nodiscard]] virtual ListView<InterfaceId> Interfaces() const = 0;
  // `host` is whatever the host passes; modules of this SDK do not read it.
  virtual Result<void> OnLoad(void* host) = 0;
  virtual void OnUnload() = 0;
  virtual Result<void> OnStart(void* host) = 0;
  virtual void OnStop() = 0;
  [[nodiscard]] virtual void* QueryInterface(StringView name, uint32_t version) = 0;

 protected:
  constexpr IModule() = default;
};

class IDriverModule : public IInterface {
 public:
  static constexpr InterfaceId kId{"kiv::IDriverModule", 1};

  ~IDriverModule() override = default;
  [[nodiscard]] virtual ListView<DriverDescriptor> Drivers() const = 0;

 protected:
  constexpr IDriverModule() = default;
};

// The three exports of every module, with plain C names.
extern "C" {
using BuildIdentityFn = const char* (*)();
using CreateInterfaceFn = void* (*)(const char* name, uint32_t version);
using EnumerateInterfacesFn = uint32_t (*)(InterfaceId* out, uint32_t capacity);
}

}  // namespace kiv
