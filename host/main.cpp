// kivhost: the SDK's host runtime driving the kivui-sdl3 module.
//
//   kivhost [run] [--module FILE] [--config FILE] [--set group.key=value]...
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include "host/module_loader.h"
#include "host/settings_registry.h"

namespace {

struct Options {
  std::string command = "run";
  std::filesystem::path module = kiv::host::DefaultModulePath();
  kiv::host::Configuration config;
};

void PrintHelp() {
  std::puts(
      "usage: kivhost [run] [options]\n"
      "\n"
      "  run                    load the UI module, start its driver, report, shut down\n"
      "\n"
      "options:\n"
      "  --module FILE          the module file (default: libkivui-sdl3.so beside kivhost)\n"
      "  --config FILE          a configuration file of 'group.key = value' lines\n"
      "  --set group.key=value  set one setting, e.g. --set ui.sdl.video_driver=dummy\n"
      "  --help                 this text");
}

int Fail(const kiv::Error& e) {
  std::fprintf(stderr, "kivhost: %s\n", e.message.c_str());
  return 1;
}

// Returns an exit code when the arguments end the program (help or an error).
std::optional<int> Parse(int argc, char** argv, Options& o) {
  kiv::host::Configuration overrides;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    }
    if (a == "--module" || a == "--config" || a == "--set") {
      const char* v = next();
      if (v == nullptr) {
        std::fprintf(stderr, "kivhost: %s needs a value\n", argv[i]);
        return 2;
      }
      if (a == "--module") {
        o.module = v;
      } else if (a == "--config") {
        auto file = kiv::host::Configuration::FromFile(v);
        if (!file) return Fail(file.error()) + 1;
        o.config.Merge(file.value());
      } else if (auto r = overrides.Set(v); !r) {
        return Fail(r.error()) + 1;
      }
    } else if (i == 1 && a.substr(0, 1) != "-") {
      o.command = a;
    } else {
      std::fprintf(stderr, "kivhost: unknown argument '%s' (see --help)\n", argv[i]);
      return 2;
    }
  }
  o.config.Merge(overrides);  // the command line wins over the file
  return std::nullopt;
}

int Run(const Options& o) {
  auto module = kiv::host::LoadedModule::Load(o.module);
  if (!module) return Fail(module.error());
  std::printf("module: %s (%s)\n", o.module.string().c_str(), module->Exports().build_identity());
  if (auto loaded = module->Module().OnLoad(nullptr); !loaded) return Fail(loaded.error());

  kiv::host::SettingsRegistry registry(o.config);
  kiv::host::UIHost host(registry);
  auto driver = module->CreateUIDriver("sdl3");
  if (!driver) return Fail(driver.error());

  if (auto r = driver.value()->Initialize(host); !r) return Fail(r.error());
  for (const std::string& key : registry.UnclaimedKeys()) {
    std::fprintf(stderr, "kivhost: unknown setting '%s'\n", key.c_str());
    return 1;
  }
  const char* video = SDL_GetCurrentVideoDriver();
  std::printf("driver: %s\n", driver.value()->Name().str().c_str());
  std::printf("video driver: %s\n", video != nullptr ? video : "none (headless)");
  std::printf("HasDisplay: %s\n", driver.value()->HasDisplay() ? "true" : "false");
  driver.value()->Shutdown();
  driver.value().reset();
  module->Module().OnUnload();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto code = Parse(argc, argv, o)) return *code;
  if (o.command == "run") return Run(o);
  std::fprintf(stderr, "kivhost: unknown command '%s' (see --help)\n", o.command.c_str());
  return 2;
}
