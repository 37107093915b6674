// Loads the installed module by hand and starts its driver on SDL's dummy video driver.
#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "module/interfaces.h"
#include "ui/driver.h"

namespace {

// Accepts whatever group the driver registers and sets video_driver to dummy inside the Register
// call itself. A group without that setting is accepted unchanged; a refused value turns into an
// error for the caller. No reference to the group is kept, so Unregister has nothing to undo.
struct Registry final : kiv::ui::ISettingsRegistry {
  kiv::Result<void> Register(kiv::SettingOwner& group) override {
    if (auto* s = group.Find("video_driver")) {
      if (!s->Parse("dummy")) return kiv::Error{kiv::ErrorCode::InvalidArgument, "rejected", 0};
      s->Apply();
    }
    return kiv::Ok();
  }
  bool Unregister(kiv::SettingOwner&) override { return true; }
};

struct Host final : kiv::ui::IUIHost {
  Registry registry;
  kiv::ui::ISettingsRegistry* GetSettingsRegistry() override { return &registry; }
};

}  // namespace

// Each failing step returns its own code, 1 to 4, so the exit status alone tells how far the start
// got.
int main() {
  void* lib = dlopen(KIVUI_SDL3_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  auto create = reinterpret_cast<kiv::CreateInterfaceFn>(dlsym(lib, "KivCreateInterface"));
  auto identity = reinterpret_cast<kiv::BuildIdentityFn>(dlsym(lib, "KivBuildIdentity"));
  if (create == nullptr || identity == nullptr) return 2;
  auto* drivers = static_cast<kiv::IDriverModule*>(create("kiv::IDriverModule", 1));
  if (drivers == nullptr || drivers->Drivers().size() != 1) return 3;
  std::unique_ptr<kiv::IDriver> driver = drivers->Drivers()[0].factory();
  auto* ui = static_cast<kiv::ui::IUIDriver*>(driver.get());
  Host host;
  if (!ui->Initialize(host)) return 4;
  std::printf("consumer: %s %s HasDisplay=%d\n", identity(), ui->Name().str().c_str(), ui->HasDisplay() ? 1 : 0);
  // The host is declared after the driver, so at the end of the scope it would be destroyed first;
  // the reset ends the driver while its registry still exists.
  driver.reset();
  return 0;
}
