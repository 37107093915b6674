// kivhost: the SDK's host runtime driving the kivui-sdl3 module.
//
//   kivhost [run]    [options]   the demo: a window showing what the module delivers
//   kivhost report   [options] [--json]   the desktop as the module sees it
//   kivhost check    [MODULE]    verify a module file against the boundary contract
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/check.h"
#include "host/demo.h"
#include "host/module_loader.h"
#include "host/report.h"
#include "host/settings_registry.h"
#include "host/shared_sdl.h"

namespace {

using kiv::host::LoadedModule;

struct Options {
  std::string command = "run";
  std::vector<std::string> positional;
  std::filesystem::path module = kiv::host::DefaultModulePath();
  kiv::host::Configuration config;
  bool json = false;
  kiv::host::DemoOptions demo;
};

constexpr char kHelp[] =
    "usage: kivhost [command] [options]\n"
    "\n"
    "commands:\n"
    "  run                    (default) open the demo window: events, keys held, a crosshair at\n"
    "                         the pointer and the driver's state; keys listed on screen drive\n"
    "                         every capability. Without a display it runs headless.\n"
    "  report                 print the desktop as the module sees it (--json for JSON)\n"
    "  check [MODULE]         verify a module file against the SDK's boundary contract\n"
    "                         (default: the --module file); exits 1 when a check fails\n"
    "\n"
    "options:\n"
    "  --module FILE          the module file (default: libkivui-sdl3.so beside kivhost)\n"
    "  --config FILE          a configuration file of 'group.key = value' lines ([group] sections)\n"
    "  --set group.key=value  set one setting, e.g. --set ui.sdl.video_driver=dummy\n"
    "  --frames N             run: stop after N frames (default: until the window closes)\n"
    "  --quiet                run: do not print every event\n"
    "  --json                 report: print JSON\n"
    "  --help                 this text\n";

int Fail(const kiv::Error& e) {
  std::fprintf(stderr, "kivhost: %s\n", e.message.c_str());
  return 1;
}

// Returns an exit code when the arguments end the program (help or an error).
std::optional<int> Parse(int argc, char** argv, Options& o) {
  kiv::host::Configuration overrides;
  bool command_given = false;  // the first word that is not an option
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 < argc) return argv[++i];
      std::fprintf(stderr, "kivhost: %s needs a value\n", argv[i]);
      return nullptr;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--quiet") {
      o.demo.print_events = false;
    } else if (a == "--module" || a == "--config" || a == "--set" || a == "--frames") {
      const char* v = value();
      if (v == nullptr) return 2;
      if (a == "--module") {
        o.module = v;
      } else if (a == "--frames") {
        o.demo.frames = std::atoi(v);
        o.demo.headless_frames = o.demo.frames;
      } else if (a == "--config") {
        auto file = kiv::host::Configuration::FromFile(v);
        if (!file) return Fail(file.error()) + 1;
        o.config.Merge(file.value());
      } else if (auto r = overrides.Set(v); !r) {
        return Fail(r.error()) + 1;
      }
    } else if (!a.empty() && a.front() == '-') {
      std::fprintf(stderr, "kivhost: unknown option '%s' (see --help)\n", argv[i]);
      return 2;
    } else if (!command_given) {
      o.command = a;
      command_given = true;
    } else {
      o.positional.emplace_back(a);
    }
  }
  o.config.Merge(overrides);  // the command line wins over the file
  return std::nullopt;
}

void PrintModule(const Options& o, const LoadedModule& m) {
  std::printf("module: %s\n", o.module.string().c_str());
  std::printf("build identity: %s\n", m.Exports().build_identity());
  const uint32_t count = m.Exports().enumerate_interfaces(nullptr, 0);
  std::vector<kiv::InterfaceId> ids(count);
  m.Exports().enumerate_interfaces(ids.data(), count);
  for (const kiv::InterfaceId& id : ids) std::printf("interface: %s %u\n", id.name, id.version);
  for (const kiv::DriverDescriptor& d : m.DriverModule().Drivers()) {
    std::printf("driver: kind %llu \"%s\" reserved %llu\n", static_cast<unsigned long long>(d.kind),
                d.name.str().c_str(), static_cast<unsigned long long>(d.reserved));
  }
}

// Loads the module, starts its driver with our settings registry, runs `body`, shuts down.
int WithDriver(const Options& o, bool announce, const std::function<int(kiv::ui::IUIDriver&)>& body) {
  auto module = LoadedModule::Load(o.module);
  if (!module) return Fail(module.error());
  if (announce) PrintModule(o, *module);
  if (auto loaded = module->Module().OnLoad(nullptr); !loaded) return Fail(loaded.error());
  if (auto started = module->Module().OnStart(nullptr); !started) return Fail(started.error());

  kiv::host::SettingsRegistry registry(o.config);
  kiv::host::UIHost host(registry);
  auto driver = module->CreateUIDriver("sdl3");
  if (!driver) return Fail(driver.error());
  if (auto r = driver.value()->Initialize(host); !r) return Fail(r.error());
  if (const auto unknown = registry.UnclaimedKeys(); !unknown.empty()) {
    std::fprintf(stderr, "kivhost: unknown setting '%s'\n", unknown.front().c_str());
    return 1;
  }
  if (announce) {
    const char* video = kiv::host::shared_sdl::RunningVideoDriver();
    std::printf("video driver: %s\n", video != nullptr ? video : "none (headless)");
    std::printf("HasDisplay: %s\n", driver.value()->HasDisplay() ? "true" : "false");
    std::fflush(stdout);
  }
  const int code = body(*driver.value());
  driver.value()->Shutdown();
  driver.value().reset();  // through the driver's virtual destructor
  module->Module().OnStop();
  module->Module().OnUnload();
  return code;
}

int Run(const Options& o) {
  return WithDriver(o, true, [&](kiv::ui::IUIDriver& d) { return kiv::host::RunDemo(d, o.demo); });
}

int Report(const Options& o) {
  return WithDriver(o, false, [&](kiv::ui::IUIDriver& d) {
    const kiv::host::DesktopReport r = kiv::host::ReadDesktop(d);
    const std::string text = o.json ? kiv::host::ReportJson(r) : kiv::host::ReportText(r);
    std::fputs(text.c_str(), stdout);
    return 0;
  });
}

int Check(const Options& o) {
  if (o.positional.size() > 1) {
    std::fprintf(stderr, "usage: kivhost check [MODULE]\n");
    return 2;
  }
  const std::filesystem::path file = o.positional.empty() ? o.module : std::filesystem::path(o.positional.front());
  std::printf("checking %s\n", file.string().c_str());
  return kiv::host::PrintCheck(kiv::host::CheckModule(file));
}

struct Command {
  std::string_view name;
  int (*run)(const Options&);
};
constexpr Command kCommands[] = {{"run", Run}, {"report", Report}, {"check", Check}};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto code = Parse(argc, argv, o)) return *code;
  for (const Command& c : kCommands) {
    if (c.name == o.command) return c.run(o);
  }
  std::fprintf(stderr, "kivhost: unknown command '%s' (see --help)\n", o.command.c_str());
  return 2;
}
