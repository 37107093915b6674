// The base every driver kind derives from. The contract (ui/driver.h) and the module boundary
// (module/interfaces.h) both need it; it lives here so the module depends on the contract and
// the contract never on the module.
#pragma once

namespace kiv {

class IDriver {
 public:
  virtual ~IDriver() = default;
};

}  // namespace kiv
