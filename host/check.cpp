#include "host/check.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "host/module_loader.h"
#include "ui/driver.h"

namespace kiv::host {

bool IsBuildIdentity(std::string_view text) {
  auto digits = [&](auto is_digit) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    text.remove_prefix(n);
    return n;
  };
  auto decimal = [](char c) { return c >= '0' && c <= '9'; };
  auto hex = [&](char c) { return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto literal = [&](std::string_view word) {
    if (!text.starts_with(word)) return false;
    text.remove_prefix(word.size());
    return true;
  };
  for (int i = 0; i < 4; ++i) {
    if ((i > 0 && !literal(".")) || digits(decimal) == 0) return false;
  }
  return literal("-dev.g") && digits(hex) == 8 && text.empty();
}

namespace {

// Elements the module must not write carry this mark.
constexpr InterfaceId kUntouched{"untouched", 0xDEADBEEF};
// More interfaces than this is not a plausible answer; the array would be the module's to size.
constexpr uint32_t kMostInterfaces = 1024;

using Lines = std::vector<CheckLine>;

void Add(Lines& lines, bool passed, std::string what, std::string detail = {}) {
  lines.push_back({passed, std::move(what), std::move(detail)});
}

bool Same(const InterfaceId& a, const InterfaceId& b) {
  return a.name != nullptr && b.name != nullptr && std::strcmp(a.name, b.name) == 0 && a.version == b.version;
}

bool IsUntouched(const InterfaceId& id) { return id.name == kUntouched.name && id.version == kUntouched.version; }

std::string Describe(const InterfaceId& id) {
  if (IsUntouched(id)) return "(not written)";
  return id.name == nullptr ? std::string("{null}") : fmt::format("{{\"{}\", {}}}", id.name, id.version);
}

std::string DescribeAll(const std::vector<InterfaceId>& ids, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < ids.size(); ++i) s += (i == 0 ? "" : ", ") + Describe(ids[i]);
  return s;
}

std::size_t WrittenAfter(const std::vector<InterfaceId>& ids, std::size_t from) {
  std::size_t written = 0;
  for (std::size_t i = from; i < ids.size(); ++i) written += IsUntouched(ids[i]) ? 0 : 1;
  return written;
}

void CheckIdentity(Lines& lines, const ModuleExports& e) {
  const char* identity = e.build_identity();
  Add(lines, identity != nullptr && IsBuildIdentity(identity), "build identity is N.N.N.N-dev.g and eight hex digits",
      identity == nullptr ? "null" : fmt::format("\"{}\"", identity));
}

// The two-call protocol and the short-array rule. Returns the enumerated list (empty when the
// count is not usable).
std::vector<InterfaceId> CheckEnumeration(Lines& lines, const ModuleExports& e) {
  const uint32_t count = e.enumerate_interfaces(nullptr, 0);
  std::vector<InterfaceId> probe(16, kUntouched);
  const uint32_t probed = e.enumerate_interfaces(probe.data(), 0);
  const bool usable = count >= 1 && count <= kMostInterfaces;
  Add(lines, usable && probed == count && WrittenAfter(probe, 0) == 0,
      "capacity 0 writes nothing and gives the full count",
      fmt::format("count {} with a null array, {} with an array; {} element(s) written", count, probed,
                  WrittenAfter(probe, 0)));
  if (!usable) return {};

  std::vector<InterfaceId> all(count, kUntouched);
  const uint32_t again = e.enumerate_interfaces(all.data(), count);
  const bool filled = WrittenAfter(all, 0) == count;
  Add(lines, again == count && filled, "capacity of the full count gets every record",
      fmt::format("returned {}: {}", again, DescribeAll(all, count)));

  std::vector<InterfaceId> short_array(count + 1, kUntouched);
  const uint32_t short_count = e.enumerate_interfaces(short_array.data(), count - 1);
  bool prefix = WrittenAfter(short_array, count - 1) == 0;
  for (uint32_t i = 0; i + 1 < count; ++i) prefix = prefix && Same(short_array[i], all[i]);
  Add(lines, short_count == count && prefix, "a short array gets the first records that fit and the full count",
      fmt::format("capacity {}: returned {}, {}", count - 1, short_count,
                  prefix ? "the records that fit" : "wrong or extra records written"));

  std::vector<InterfaceId> long_array(count + 3, kUntouched);
  const uint32_t long_count = e.enumerate_interfaces(long_array.data(), count + 3);
  Add(lines, long_count == count && WrittenAfter(long_array, count) == 0,
      "a larger array gets the records and nothing past them",
      fmt::format("capacity {}: returned {}, {} element(s) past the count written", count + 3, long_count,
                  WrittenAfter(long_array, count)));

  Add(lines, filled && Same(all[0], IModule::kId), "the first interface listed is {\"kiv::IModule\", 2}",
      Describe(all[0]));
  bool listed = false;
  for (const InterfaceId& id : all) listed = listed || Same(id, IDriverModule::kId);
  Add(lines, listed, "{\"kiv::IDriverModule\", 1} is listed", DescribeAll(all, count));
  return filled ? all : std::vector<InterfaceId>{};
}

// Requests that name an offered interface almost, but not exactly.
std::vector<InterfaceId> NearMisses(const InterfaceId& id, std::vector<std::string>& names) {
  const std::string name = id.name;
  std::string upper = name;
  for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  names = {name.substr(0, name.size() - 1), name + "X", name + " ", upper};
  std::vector<InterfaceId> misses = {{id.name, id.version - 1}, {id.name, id.version + 1}, {id.name, 0}};
  for (const std::string& n : names) misses.push_back({n.c_str(), id.version});
  return misses;
}

void CheckRequests(Lines& lines, const ModuleExports& e, const std::vector<InterfaceId>& listed) {
  for (const InterfaceId& id : {IModule::kId, IDriverModule::kId}) {
    void* first = e.create_interface(id.name, id.version);
    void* second = e.create_interface(id.name, id.version);
    Add(lines, first != nullptr && first == second,
        fmt::format("{} comes back, the same object every time", Describe(id)),
        first == nullptr ? "null" : (first == second ? "" : "two different pointers"));
    std::vector<std::string> storage;
    std::string accepted;
    for (const InterfaceId& miss : NearMisses(id, storage)) {
      if (e.create_interface(miss.name, miss.version) != nullptr) accepted += (accepted.empty() ? "" : ", ") + Describe(miss);
    }
    Add(lines, accepted.empty(), fmt::format("no other name or version gives {}", Describe(id)),
        accepted.empty() ? "" : "accepted " + accepted);
  }
  std::string missing;
  for (const InterfaceId& id : listed) {
    if (e.create_interface(id.name, id.version) == nullptr) missing += (missing.empty() ? "" : ", ") + Describe(id);
  }
  if (!listed.empty()) {
    Add(lines, missing.empty(), "every listed interface can be obtained", missing.empty() ? "" : "null for " + missing);
  }
}

void CheckQueryInterface(Lines& lines, const LoadedModule& m) {
  IModule& module = m.Module();
  void* via_export = m.Exports().create_interface(IDriverModule::kId.name, IDriverModule::kId.version);
  void* via_query = module.QueryInterface(IDriverModule::kId.name, IDriverModule::kId.version);
  Add(lines, via_query != nullptr && via_query == via_export,
      "QueryInterface gives the driver module, the object the export gives",
      via_query == nullptr ? "null" : (via_query == via_export ? "" : "another pointer"));
  Add(lines, module.QueryInterface(IModule::kId.name, IModule::kId.version) == nullptr,
      "QueryInterface gives null for {\"kiv::IModule\", 2}: only the export hands it out");
  Add(lines,
      module.QueryInterface(IDriverModule::kId.name, 2) == nullptr &&
          module.QueryInterface(StringView("kiv::IDriverModuleX", 19), 1) == nullptr &&
          module.QueryInterface(StringView("kiv::IDriverModule", 17), 1) == nullptr,
      "QueryInterface gives null for another version, a longer name and a prefix");
  Add(lines, !module.Name().empty(), "IModule::Name is not empty", fmt::format("\"{}\"", module.Name().view()));
}

void CheckDrivers(Lines& lines, const LoadedModule& m) {
  const ListView<DriverDescriptor> drivers = m.DriverModule().Drivers();
  Add(lines, drivers.size() == 1, "exactly one driver descriptor", fmt::format("{}", drivers.size()));
  if (drivers.size() != 1) return;
  const DriverDescriptor& d = drivers[0];
  Add(lines, d.kind == DriverKind::UI && d.name.view() == "sdl3" && d.reserved == 0 && d.factory != nullptr,
      "the descriptor is kind 3, named \"sdl3\", reserved 0, with a factory",
      fmt::format("kind {}, name \"{}\", reserved {}, factory {}", static_cast<uint64_t>(d.kind), d.name.view(),
                  d.reserved, d.factory != nullptr ? "set" : "null"));
  if (d.factory == nullptr) return;
  std::unique_ptr<IDriver> a = d.factory();
  std::unique_ptr<IDriver> b = d.factory();
  // A descriptor of kind 3 makes IUIDriver objects, whose one base is IDriver.
  auto name = [&](const std::unique_ptr<IDriver>& p) -> std::string {
    return d.kind == DriverKind::UI && p ? static_cast<ui::IUIDriver*>(p.get())->Name().str() : "";
  };
  Add(lines, a && b && a.get() != b.get() && name(a) == "sdl3" && name(b) == "sdl3",
      "two factory calls give two distinct drivers named \"sdl3\"",
      !a || !b ? "the factory gave no driver"
               : fmt::format("{}, names \"{}\" and \"{}\"", a.get() == b.get() ? "the same object" : "two objects",
                             name(a), name(b)));
  // Both are destroyed here through their virtual destructors, by the module's own code.
}

}  // namespace

std::vector<CheckLine> CheckModule(const std::filesystem::path& file) {
  Lines lines;
  Result<SharedLibrary> library = SharedLibrary::Open(file);
  Add(lines, library.has_value(), "the file loads as a shared library",
      library ? file.string() : library.error().message);
  if (!library) return lines;
  bool all_exports = true;
  for (const char* name : {"KivBuildIdentity", "KivCreateInterface", "KivEnumerateInterfaces"}) {
    const bool found = library.value().Symbol(name) != nullptr;
    all_exports = all_exports && found;
    Add(lines, found, fmt::format("export {} resolves", name), found ? "" : "missing");
  }
  Result<ModuleExports> exports = ResolveExports(library.value(), file);
  if (!all_exports || !exports) return lines;
  CheckIdentity(lines, exports.value());
  const std::vector<InterfaceId> listed = CheckEnumeration(lines, exports.value());
  CheckRequests(lines, exports.value(), listed);

  Result<LoadedModule> module = LoadedModule::Load(file);
  if (!module) {
    Add(lines, false, "the module and driver-module interfaces are offered", module.error().message);
    return lines;
  }
  CheckQueryInterface(lines, module.value());
  CheckDrivers(lines, module.value());
  return lines;
}

int PrintCheck(const std::vector<CheckLine>& lines) {
  std::size_t failed = 0;
  for (const CheckLine& l : lines) {
    std::printf("%s  %s%s%s\n", l.passed ? "pass" : "FAIL", l.what.c_str(), l.detail.empty() ? "" : ": ",
                l.detail.c_str());
    failed += l.passed ? 0 : 1;
  }
  std::printf("%zu passed, %zu failed\n", lines.size() - failed, failed);
  std::fflush(stdout);
  return failed == 0 && !lines.empty() ? 0 : 1;
}

}  // namespace kiv::host
