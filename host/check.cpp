#include "host/check.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <regex>

#include <fmt/format.h>

#include "host/module_loader.h"
#include "ui/driver.h"

namespace kiv::host {
namespace {

constexpr uint32_t kSentinelVersion = 0xDEADBEEF;
const char* const kSentinelName = "untouched";

class Checker {
 public:
  void Add(bool passed, std::string what, std::string detail = {}) {
    lines.push_back({passed, std::move(what), std::move(detail)});
  }
  std::vector<CheckLine> lines;
};

std::string Describe(const InterfaceId& id) {
  return id.name == nullptr ? std::string("{null}") : fmt::format("{{\"{}\", {}}}", id.name, id.version);
}

void CheckIdentity(Checker& c, const ModuleExports& e) {
  const char* identity = e.build_identity();
  static const std::regex kForm(R"(^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+-dev\.g[0-9a-fA-F]{8}$)");
  const std::string text = identity == nullptr ? "" : identity;
  c.Add(identity != nullptr && std::regex_match(text, kForm), "build identity is N.N.N.N-dev.g + 8 hex digits",
        identity == nullptr ? "null" : fmt::format("\"{}\"", text));
}

void CheckEnumeration(Checker& c, const ModuleExports& e) {
  const uint32_t count = e.enumerate_interfaces(nullptr, 0);
  c.Add(count >= 2, "enumeration with capacity 0 gives the full count", fmt::format("{}", count));
  if (count == 0 || count > 64) return;

  std::vector<InterfaceId> out(count + 3, InterfaceId{kSentinelName, kSentinelVersion});
  const uint32_t again = e.enumerate_interfaces(out.data(), count + 3);
  bool tail_untouched = true;
  for (uint32_t i = count; i < count + 3; ++i) tail_untouched &= out[i].name == kSentinelName && out[i].version == kSentinelVersion;
  c.Add(again == count && tail_untouched, "a larger array gets exactly count records, the rest untouched",
        fmt::format("returned {}, tail {}", again, tail_untouched ? "untouched" : "written"));
  const bool first_is_module = out[0].name != nullptr && std::strcmp(out[0].name, IModule::kId.name) == 0 &&
                               out[0].version == IModule::kId.version;
  c.Add(first_is_module, "the first interface is {\"kiv::IModule\", 2}", Describe(out[0]));
  bool has_driver_module = false;
  for (uint32_t i = 0; i < count; ++i) {
    has_driver_module |= out[i].name != nullptr && std::strcmp(out[i].name, IDriverModule::kId.name) == 0 &&
                         out[i].version == IDriverModule::kId.version;
  }
  c.Add(has_driver_module, "{\"kiv::IDriverModule\", 1} is listed", fmt::format("{} interface(s)", count));

  std::array<InterfaceId, 2> shortlist = {InterfaceId{kSentinelName, kSentinelVersion},
                                          InterfaceId{kSentinelName, kSentinelVersion}};
  const uint32_t short_count = e.enumerate_interfaces(shortlist.data(), 1);
  c.Add(short_count == count && shortlist[0].name != kSentinelName && shortlist[1].name == kSentinelName,
        "a short array gets what fits and the full count", fmt::format("returned {}", short_count));

  for (uint32_t i = 0; i < count; ++i) {
    const InterfaceId& id = out[i];
    if (id.name == nullptr) continue;
    const bool exact = e.create_interface(id.name, id.version) != nullptr;
    const bool lower = e.create_interface(id.name, id.version - 1) != nullptr;
    const bool higher = e.create_interface(id.name, id.version + 1) != nullptr;
    const std::string name(id.name);
    const bool prefix = e.create_interface(name.substr(0, name.size() - 1).c_str(), id.version) != nullptr;
    const bool longer = e.create_interface((name + "X").c_str(), id.version) != nullptr;
    c.Add(exact && !lower && !higher && !prefix && !longer,
          fmt::format("{} comes back for its exact name and version only", Describe(id)),
          fmt::format("exact {}, version-1 {}, version+1 {}, prefix {}, longer {}", exact, lower, higher, prefix, longer));
  }
}

void CheckQueryInterface(Checker& c, const LoadedModule& m) {
  IModule& module = m.Module();
  void* via_export = m.Exports().create_interface(IDriverModule::kId.name, IDriverModule::kId.version);
  void* via_query = module.QueryInterface(IDriverModule::kId.name, IDriverModule::kId.version);
  c.Add(via_query != nullptr && via_query == via_export, "QueryInterface gives the driver module, as the export does");
  c.Add(module.QueryInterface(IModule::kId.name, IModule::kId.version) == nullptr,
        "QueryInterface gives null for kiv::IModule (the export alone hands it out)");
  c.Add(module.QueryInterface(IDriverModule::kId.name, 2) == nullptr, "QueryInterface refuses another version");
  c.Add(module.Name().size > 0, "IModule::Name is not empty", fmt::format("\"{}\"", module.Name().view()));
}

void CheckDrivers(Checker& c, const LoadedModule& m) {
  const ListView<DriverDescriptor> drivers = m.DriverModule().Drivers();
  c.Add(drivers.size() == 1, "exactly one driver descriptor", fmt::format("{}", drivers.size()));
  if (drivers.size() != 1) return;
  const DriverDescriptor& d = drivers[0];
  c.Add(d.kind == DriverKind::UI && d.name.view() == "sdl3" && d.reserved == 0 && d.factory != nullptr,
        "the descriptor is kind 3, named \"sdl3\", reserved 0, with a factory",
        fmt::format("kind {}, name \"{}\", reserved {}", static_cast<uint64_t>(d.kind), d.name.view(), d.reserved));
  if (d.factory == nullptr) return;
  std::unique_ptr<IDriver> a = d.factory();
  std::unique_ptr<IDriver> b = d.factory();
  const bool named = a && b && static_cast<ui::IUIDriver*>(a.get())->Name().view() == "sdl3" &&
                     static_cast<ui::IUIDriver*>(b.get())->Name().view() == "sdl3";
  c.Add(a && b && a.get() != b.get() && named, "two factory calls give two distinct drivers named \"sdl3\"");
}

}  // namespace

std::vector<CheckLine> CheckModule(const std::filesystem::path& file) {
  Checker c;
  Result<SharedLibrary> library = SharedLibrary::Open(file);
  c.Add(library.has_value(), "the file loads", library ? file.string() : library.error().message);
  if (!library) return c.lines;
  bool all_exports = true;
  for (const char* name : {"KivBuildIdentity", "KivCreateInterface", "KivEnumerateInterfaces"}) {
    const bool found = library->Symbol(name) != nullptr;
    all_exports &= found;
    c.Add(found, fmt::format("export {} resolves", name));
  }
  if (!all_exports) return c.lines;
  Result<LoadedModule> module = LoadedModule::Load(file);
  c.Add(module.has_value(), "kiv::IModule 2 and kiv::IDriverModule 1 are offered", module ? "" : module.error().message);
  if (!module) return c.lines;
  CheckIdentity(c, module->Exports());
  CheckEnumeration(c, module->Exports());
  CheckQueryInterface(c, *module);
  CheckDrivers(c, *module);
  return c.lines;
}

int PrintCheck(const std::vector<CheckLine>& lines) {
  int failed = 0;
  for (const CheckLine& l : lines) {
    std::printf("%s  %s%s%s\n", l.passed ? "pass" : "FAIL", l.what.c_str(), l.detail.empty() ? "" : ": ",
                l.detail.c_str());
    failed += l.passed ? 0 : 1;
  }
  std::printf("%zu passed, %d failed\n", lines.size() - static_cast<std::size_t>(failed), failed);
  return failed == 0 && !lines.empty() ? 0 : 1;
}

}  // namespace kiv::host
