// kivhost: the SDK's host runtime driving the kivui-sdl3 module.
//
//   kivhost [run]    [options]   the demo: a window showing what the module delivers
//   kivhost report   [options] [--json]   the desktop as the module sees it
//   kivhost check    [MODULE]    verify a module file against the boundary contract
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "host/check.h"
#include "host/check_command.h"
#include "host/demo.h"
#include "host/module_loader.h"
#include "host/printable.h"
#include "host/report.h"
#include "host/settings_registry.h"
#include "host/shared_sdl.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

namespace {

using kiv::host::LoadedModule;
using kiv::host::Printable;

struct Options {
  std::string command = "run";
  std::vector<std::string> positional;
  std::filesystem::path module = kiv::host::DefaultModulePath();
  kiv::host::Configuration config;
  bool json = false;
  kiv::host::DemoOptions demo;
  kiv::host::CheckOptions check;
  std::string isolated_child;      // Windows: the records' handle of the checker's child
  bool headless_fallback = false;  // a video driver SDL does not have runs headless, as the driver would
};

constexpr char kHelp[] =
    "usage: kivhost [command] [options]\n"
    "\n"
    "commands:\n"
    "  run                    (default) open the demo window: events, keys held, a crosshair at\n"
    "                         the pointer and the driver's state; keys listed on screen drive\n"
    "                         every capability. Without a display it runs headless. Ctrl+C or\n"
    "                         SIGTERM end it as closing the window does (the driver shuts down)\n"
    "  report                 print the desktop as the module sees it (--json for JSON)\n"
    "  check [MODULE]         verify a module file against the SDK's boundary contract, in a\n"
    "                         child process (default: the --module file); exits 1 unless every\n"
    "                         check ran and passed\n"
    "\n"
    "options:\n"
    "  --module FILE          the module file (default: libkivui-sdl3.so beside kivhost)\n"
    "  --config FILE          run, report: a configuration file of 'group.key = value' lines\n"
    "                         ([group] sections, # comments)\n"
    "  --set group.key=value  run, report: set one setting, e.g. --set ui.sdl.video_driver=dummy\n"
    "  --headless-fallback    run, report: a ui.sdl.video_driver that SDL does not have runs\n"
    "                         headless with a warning, instead of being an error\n"
    "  --frames N             run: stop after N frames, 1 to 1000000000 (default: until the\n"
    "                         window closes)\n"
    "  --quiet                run: do not print every event\n"
    "  --json                 report: print JSON\n"
    "  --timeout SECONDS      check: the longest one step of the check may take (default 10)\n"
    "  --deadline SECONDS     check: the longest the whole check may take, however its steps\n"
    "                         go (default 60)\n"
    "  --help                 this text\n"
    "\n"
    "Each option is given once; --config and --set may be repeated (a later file wins over an\n"
    "earlier one, --set over the files, and --set takes each key once).\n";

// Each option, whether it takes a value, whether it may be repeated, and the commands that use it.
struct OptionRule {
  std::string_view name;
  bool takes_value;
  bool repeats;               // each occurrence adds (a file, an assignment); others come once
  std::string_view commands;  // space-separated
};
constexpr OptionRule kOptions[] = {
    {"--module", true, false, "run report check"},
    {"--config", true, true, "run report"},
    {"--set", true, true, "run report"},
    {"--headless-fallback", false, false, "run report"},
    {"--frames", true, false, "run"},
    {"--quiet", false, false, "run"},
    {"--json", false, false, "report"},
    {"--timeout", true, false, "check"},
    {"--deadline", true, false, "check"},
#if defined(_WIN32)
    {"--isolated-child", true, false, "check"},  // the checker's child, as its parent starts it
#endif
};

constexpr std::string_view kCommands[] = {"run", "report", "check"};

bool UsedBy(const OptionRule& rule, std::string_view command) {
  std::string_view rest = rule.commands;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == command) return true;
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return false;
}

std::string OptionsOf(std::string_view command) {
  std::string names;
  for (const OptionRule& r : kOptions) {
    if (UsedBy(r, command) && r.name != "--isolated-child") names += (names.empty() ? "" : ", ") + std::string(r.name);
  }
  return names;
}

int Fail(const kiv::Error& e) {
  std::fprintf(stderr, "kivhost: %s\n", e.message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "kivhost: %s (see --help)\n", message.c_str());
  return 2;
}

// A whole number written as plain decimal digits, within [low, high].
std::optional<long long> WholeNumber(std::string_view text, long long low, long long high) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> Seconds(std::string_view text, double low, double high) {
  if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Warns about every item of KIV_LOG the base library would pass over without a word.
void CheckLogVariable() {
  const char* env = std::getenv("KIV_LOG");
  if (env == nullptr) return;
  std::vector<std::string> levels = {"off", "none", "all"};
  for (int l = 0; l <= static_cast<int>(kiv::log::Level::Fatal); ++l) {
    levels.emplace_back(kiv::log::LevelName(static_cast<kiv::log::Level>(l)));
  }
  auto is_level = [&](std::string_view w) { return std::find(levels.begin(), levels.end(), w) != levels.end(); };
  std::string_view rest(env);
  std::string bad;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t eq = item.find('=');
    const bool ok =
        item.empty() || (eq == std::string_view::npos ? is_level(item) : eq > 0 && is_level(item.substr(eq + 1)));
    if (!ok) bad += (bad.empty() ? "'" : ", '") + Printable(item) + "'";
  }
  if (bad.empty()) return;
  std::string all;
  for (const std::string& l : levels) all += (all.empty() ? "" : ", ") + l;
  std::fprintf(stderr,
               "kivhost: warning: KIV_LOG: %s not understood and ignored; the forms are LEVEL or CATEGORY=LEVEL, "
               "separated by commas, with LEVEL one of %s\n",
               bad.c_str(), all.c_str());
}

// Returns an exit code when the arguments end the program (help or an error).
std::optional<int> Parse(const std::vector<std::string>& args, Options& o) {
  kiv::host::Configuration overrides;
  std::vector<std::string> config_files;
  std::vector<std::string_view> given;
  bool command_given = false;  // the first word that is not an option
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a.size() > 1 && a.front() == '-') {
      const auto rule =
          std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionRule& r) { return r.name == a; });
      if (rule == std::end(kOptions)) return Usage(fmt::format("unknown option '{}'", Printable(a)));
      if (!rule->repeats && std::find(given.begin(), given.end(), rule->name) != given.end()) {
        return Usage(fmt::format("{} is given twice (only --config and --set may be repeated)", a));
      }
      given.push_back(rule->name);
      if (!rule->takes_value) {
        if (a == "--json") o.json = true;
        if (a == "--quiet") o.demo.print_events = false;
        if (a == "--headless-fallback") o.headless_fallback = true;
        continue;
      }
      if (i + 1 >= args.size()) return Usage(fmt::format("{} needs a value", a));
      const std::string& v = args[++i];
      if (a == "--module") {
        o.module = kiv::string::to_path(v);
      } else if (a == "--frames") {
        const auto n = WholeNumber(v, 1, 1000000000);
        if (!n) return Usage(fmt::format("--frames takes a whole number from 1 to 1000000000, not '{}'", Printable(v)));
        o.demo.frames = static_cast<int>(*n);
        o.demo.headless_frames = o.demo.frames;
      } else if (a == "--timeout") {
        const auto s = Seconds(v, 0.001, 3600);
        if (!s)
          return Usage(fmt::format("--timeout takes seconds, more than 0 and at most 3600, not '{}'", Printable(v)));
        o.check.timeout_seconds = *s;
      } else if (a == "--deadline") {
        const auto s = Seconds(v, 0.001, 86400);
        if (!s)
          return Usage(fmt::format("--deadline takes seconds, more than 0 and at most 86400, not '{}'", Printable(v)));
        o.check.deadline_seconds = *s;
      } else if (a == "--isolated-child") {
        o.isolated_child = v;
      } else if (a == "--config") {
        config_files.push_back(v);
      } else if (auto r = overrides.Set(v); !r) {
        return Fail(r.error()) + 1;
      }
    } else if (!command_given) {
      if (std::find(std::begin(kCommands), std::end(kCommands), a) == std::end(kCommands)) {
        return Usage(fmt::format("unknown command '{}'", Printable(a)));
      }
      o.command = a;
      command_given = true;
    } else {
      o.positional.emplace_back(a);
    }
  }
  for (const std::string_view name : given) {
    const auto rule =
        std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionRule& r) { return r.name == name; });
    if (!UsedBy(*rule, o.command)) {
      return Usage(fmt::format("{} is not an option of '{}' (its options: {})", name, o.command, OptionsOf(o.command)));
    }
  }
  if (o.command == "check" && !o.positional.empty() &&
      std::find(given.begin(), given.end(), "--module") != given.end()) {
    return Usage(fmt::format("check takes its MODULE once: --module '{}' and '{}' both name it",
                             kiv::host::ShownPath(o.module), Printable(o.positional.front())));
  }
  const std::size_t most_positional = o.command == "check" ? 1 : 0;
  if (o.positional.size() > most_positional) {
    return Usage(o.command == "check"
                     ? fmt::format("check takes one MODULE, not also '{}'", Printable(o.positional[1]))
                     : fmt::format("'{}' takes no arguments, not '{}'", o.command, Printable(o.positional.front())));
  }
  for (const std::string& file : config_files) {
    auto config = kiv::host::Configuration::FromFile(kiv::string::to_path(file));
    if (!config) return Fail(config.error()) + 1;
    o.config.Merge(config.value());  // a later file wins over an earlier one
  }
  o.config.Merge(overrides);  // the command line wins over the files
  return std::nullopt;
}

// A module's text for a line of output: shown escaped, and only when it is of a sane length.
std::string ModuleText(kiv::StringView text) {
  if (text.size > kiv::host::kLongestModuleText || (text.size != 0 && text.data == nullptr)) {
    return fmt::format("(a text of length {})", text.size);
  }
  return Printable(text.view());
}

// Calls a hook of the module; an exception is an error, not the end of the host.
kiv::Result<void> CallHook(const char* name, const std::function<kiv::Result<void>()>& hook) {
  try {
    kiv::Result<void> r = hook();
    if (!r)
      return kiv::Fail(r.error().code, fmt::format("IModule::{} failed: {}", name, Printable(r.error().message, 300)));
    return kiv::Ok();
  } catch (const std::exception& e) {
    return kiv::Fail(kiv::ErrorCode::PlatformFailure,
                     fmt::format("IModule::{} threw an exception: {}", name, Printable(e.what())));
  } catch (...) {
    return kiv::Fail(kiv::ErrorCode::PlatformFailure, fmt::format("IModule::{} threw an exception", name));
  }
}

std::optional<int> PrintModule(const Options& o, const LoadedModule& m) {
  std::printf("module: %s\n", Printable(kiv::host::PathText(o.module), 4096).c_str());
  const auto identity = kiv::host::BoundedText(m.Exports().build_identity(), kiv::host::kLongestModuleText);
  std::printf("build identity: %s\n", identity ? Printable(*identity).c_str() : "(not a text of at most 256 bytes)");
  auto ids = kiv::host::ListInterfaces(m.Exports(), o.module);
  if (!ids) return Fail(ids.error());
  for (const kiv::InterfaceId& id : ids.value())
    std::printf("interface: %s %u\n", Printable(id.name).c_str(), id.version);
  for (const kiv::DriverDescriptor& d : m.DriverModule().Drivers()) {
    std::printf("driver: kind %llu \"%s\" reserved %llu\n", static_cast<unsigned long long>(d.kind),
                ModuleText(d.name).c_str(), static_cast<unsigned long long>(d.reserved));
  }
  return std::nullopt;
}

std::string UnknownKeys(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& k : keys) list += (list.empty() ? "'" : ", '") + Printable(k) + "'";
  return fmt::format("unknown setting{} {}", keys.size() == 1 ? "" : "s", list);
}

// Takes note of the settings groups a driver registers, and refuses them.
class GroupProbe final : public kiv::ui::ISettingsRegistry {
 public:
  kiv::Result<void> Register(kiv::SettingOwner& group) override {
    for (const kiv::SettingBase* s : group.Settings()) keys.push_back(group.Name() + "." + s->Name());
    return kiv::Fail(kiv::ErrorCode::InvalidState, "kivhost is learning the driver's settings");
  }
  bool Unregister(kiv::SettingOwner&) override { return false; }
  std::vector<std::string> keys;
};

// Names every configured key the driver has no setting for, all at once and before anything
// starts. A UI driver registers its settings group first thing in Initialize, before it starts
// SDL, and hands a refusal back unchanged: a first driver, initialised with a registry that
// notes the group and refuses it, tells the keys without starting anything.
std::optional<int> CheckKeysBeforeStart(const LoadedModule& module, const kiv::host::Configuration& config) {
  if (config.Values().empty()) return std::nullopt;
  auto probe_driver = module.CreateUIDriver("sdl3");
  if (!probe_driver) return Fail(probe_driver.error());
  GroupProbe probe;
  kiv::host::UIHost probe_host(probe);
  if (probe_driver.value()->Initialize(probe_host)) probe_driver.value()->Shutdown();
  probe_driver.value().reset();
  std::vector<std::string> unknown;
  for (const auto& [key, value] : config.Values()) {
    if (std::find(probe.keys.begin(), probe.keys.end(), key) == probe.keys.end()) unknown.push_back(key);
  }
  if (unknown.empty()) return std::nullopt;
  std::fprintf(stderr, "kivhost: %s\n", UnknownKeys(unknown).c_str());
  return 1;
}

// Why a value of ui.sdl.video_driver names no video driver of this SDL, or empty. SDL takes a
// comma-separated list; its dummy and offscreen drivers answer only to their exact names, so
// names are compared exactly. A name SDL does not have would only be a warning and a headless
// run, which a mistyped value should not be.
std::string VideoDriverProblem(std::string_view value) {
  if (value.empty()) return {};
  const std::vector<std::string> names = kiv::host::shared_sdl::VideoDrivers();
  auto known = [&](std::string_view item) { return std::find(names.begin(), names.end(), item) != names.end(); };
  std::string_view rest = value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (!known(item)) {
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      return fmt::format("SDL has no video driver '{}' (it has {}; --headless-fallback runs headless instead)",
                         Printable(item), list.empty() ? "none" : list);
    }
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

// Log lines carry text from configuration files, the desktop and SDL: shown escaped, one line
// each, like every other text from outside. Restores the previous sink when it ends.
class EscapedLog {
 public:
  EscapedLog()
      : previous_(
            kiv::log::SetSink([](const kiv::log::LogCategory& category, kiv::log::Level level, std::string_view text) {
              std::fprintf(stderr, "[%s] %s: %s\n", std::string(kiv::log::LevelName(level)).c_str(),
                           Printable(category.name != nullptr ? category.name : "", 64).c_str(),
                           Printable(text, kLongestLine).c_str());
            })) {}
  ~EscapedLog() { kiv::log::SetSink(std::move(previous_)); }
  EscapedLog(const EscapedLog&) = delete;
  EscapedLog& operator=(const EscapedLog&) = delete;

 private:
  static constexpr std::size_t kLongestLine = 16384;
  kiv::log::Sink previous_;
};

// Runs a function when it goes out of scope: each hook that succeeded gets its pair on every
// way out of WithDriver, in the reverse order of the starts.
class AtExit {
 public:
  explicit AtExit(std::function<void()> f) : f_(std::move(f)) {}
  ~AtExit() {
    if (f_) f_();
  }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  std::function<void()> f_;
};

// Calls a hook that returns nothing; an exception is named, not the end of the host.
void CallFinalHook(const char* name, const std::function<void()>& hook) {
  const kiv::Result<void> r = CallHook(name, [&] {
    hook();
    return kiv::Result<void>(kiv::Ok());
  });
  if (!r) std::fprintf(stderr, "kivhost: %s\n", r.error().message.c_str());
}

// Loads the module, starts its driver with our settings registry, runs `body`, shuts down.
// Every path out pairs what was started: Shutdown for Initialize, OnStop for a successful
// OnStart, OnUnload for a successful OnLoad, then the module is unloaded.
int WithDriver(const Options& o, bool announce, const std::function<int(kiv::ui::IUIDriver&)>& body) {
  const EscapedLog escaped_log;
  auto module = LoadedModule::Load(o.module);
  if (!module) return Fail(module.error());
  if (announce) {
    if (auto code = PrintModule(o, *module)) return *code;
  } else if (auto ids = kiv::host::ListInterfaces(module->Exports(), o.module); !ids) {
    return Fail(ids.error());
  }
  kiv::IModule& m = module->Module();
  if (auto loaded = CallHook("OnLoad", [&] { return m.OnLoad(nullptr); }); !loaded) return Fail(loaded.error());
  const AtExit unload([&] { CallFinalHook("OnUnload", [&] { m.OnUnload(); }); });
  if (auto started = CallHook("OnStart", [&] { return m.OnStart(nullptr); }); !started) return Fail(started.error());
  const AtExit stop([&] { CallFinalHook("OnStop", [&] { m.OnStop(); }); });

  if (auto code = CheckKeysBeforeStart(*module, o.config)) return *code;
  kiv::host::SettingsRegistry registry(o.config);
  if (!o.headless_fallback) registry.SetValueCheck("ui.sdl.video_driver", VideoDriverProblem);
  kiv::host::UIHost host(registry);
  auto driver = module->CreateUIDriver("sdl3");
  if (!driver) return Fail(driver.error());
  const AtExit shutdown([&] {
    driver.value()->Shutdown();
    driver.value().reset();  // through the driver's virtual destructor
  });
  if (auto r = driver.value()->Initialize(host); !r) return Fail(r.error());
  if (const auto unknown = registry.UnclaimedKeys(); !unknown.empty()) {
    std::fprintf(stderr, "kivhost: %s\n", UnknownKeys(unknown).c_str());
    return 1;
  }
  if (announce) {
    const char* video = kiv::host::shared_sdl::RunningVideoDriver();
    std::printf("video driver: %s\n", video != nullptr ? Printable(video).c_str() : "none (headless)");
    std::printf("HasDisplay: %s\n", driver.value()->HasDisplay() ? "true" : "false");
    std::fflush(stdout);
  }
  return body(*driver.value());
}

// SIGINT and SIGTERM end the demo as a closed window does, so that the driver shuts down and
// the desktop is left as it was found (a display mode, a grabbed pointer). A second signal
// ends the process at once: the handler puts the default back.
volatile std::sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signal) {
  g_stop_signal = signal;
  std::signal(signal, SIG_DFL);
}

int Run(Options o) {
  o.demo.stop_signal = &g_stop_signal;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  const int code = WithDriver(o, true, [&](kiv::ui::IUIDriver& d) { return kiv::host::RunDemo(d, o.demo); });
  if (const int signal = g_stop_signal; signal != 0) {
    std::fprintf(stderr, "kivhost: stopped by signal %d; the driver was shut down\n", signal);
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // the parent learns how it ended, as from any program a signal stops
  }
  return code;
}

int Report(const Options& o) {
  return WithDriver(o, false, [&](kiv::ui::IUIDriver& d) { return kiv::host::PrintReport(d, o.json); });
}

int Check(const Options& o) {
  const std::filesystem::path file = o.positional.empty() ? o.module : kiv::string::to_path(o.positional.front());
  return kiv::host::RunCheckCommand({file, o.check, o.isolated_child});
}

// The arguments as UTF-8. Windows hands a program's main its arguments in the ANSI code page,
// which cannot hold every character: take them as UTF-16 and convert once.
std::vector<std::string> Arguments(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    args.push_back(std::move(utf8));
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CheckLogVariable();
  Options o;
  if (auto code = Parse(Arguments(argc, argv), o)) return *code;
  if (o.command == "run") return Run(o);
  if (o.command == "report") return Report(o);
  return Check(o);
}
