/*
 * Works out which check is due next by replaying the order of a run over the verdicts and facts
 * known so far. ExpectedChecks starts a fresh Walk on each call, and Run and the functions under
 * it branch on the answers the Walk gives. The first answer not yet known throws Pending, which
 * unwinds the walk and leaves the list built so far in due. The order here must match the order in
 * which the checks are really made, or a good run is reported as out of order.
 */
#include "host/check_plan.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "host/check.h"
#include "host/module_loader.h"

namespace kiv::host::plan {

std::string Export(std::string_view name) { return fmt::format("export {} is a function", name); }
std::string ModuleName() { return fmt::format("IModule::Name is not empty and at most {} bytes", kLongestModuleText); }
std::string Hook(std::string_view name) { return fmt::format("IModule::{} succeeds", name); }
std::string ComesBack(std::string_view id) { return fmt::format("{} comes back, the same object every time", id); }
std::string NoOtherGives(std::string_view id) { return fmt::format("no other name or version gives {}", id); }
std::string DriversAtMost() { return fmt::format("IDriverModule::Drivers lists at most {} descriptors", kMostDrivers); }
std::string TwoDrivers(std::string_view driver) {
  return fmt::format("driver \"{}\": two factory calls give two distinct drivers", driver);
}
std::string NameOfEach(std::string_view driver) {
  return fmt::format("driver \"{}\": IUIDriver::Name of each is \"{}\"", driver, driver);
}
std::string Destroyed(std::string_view driver) {
  return fmt::format("driver \"{}\": the drivers are destroyed through their virtual destructors", driver);
}

namespace {

// Thrown by the walk when the next step needs a verdict or a fact not yet told.
struct Pending {};

// Walks the checker's order of checks over what is known, recording each check it comes to.
class Walk {
 public:
  explicit Walk(const Progress& made) : made_(made) {}

  // The name is recorded before its verdict is looked up, so the list ends with the check now due.
  // With a single verdict, true for kLoads, it holds kLoads and the export check of
  // KivBuildIdentity, and the walk stops there.
  bool Check(std::string name) {
    due.checks.push_back(std::move(name));
    const std::size_t i = due.checks.size() - 1;
    if (i >= made_.verdicts.size()) throw Pending{};
    return made_.verdicts[i];
  }
  const std::string& Fact(std::string_view key) {
    const auto told = made_.facts.find(key);
    std::size_t& used = used_[std::string(key)];
    if (told == made_.facts.end() || used >= told->second.size()) throw Pending{};
    return told->second[used++];
  }
  uint64_t Number(std::string_view key) {
    const std::string& text = Fact(key);
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Text that is not wholly a decimal number, such as "12x", or that overflows counts as 0,
    // which the callers take as nothing to check.
    return ec == std::errc() && end == text.data() + text.size() ? n : 0;
  }

  Expected due;

 private:
  const Progress& made_;
  std::map<std::string, std::size_t> used_;
};

void Enumeration(Walk& w) {
  w.Check(kCapacityZero);
  const uint64_t count = w.Number(facts::kCount);
  if (count < 1 || count > kMostInterfaces) return;
  w.Check(kFullCount);
  w.Check(kNamesAreText);
  if (count > 1) w.Check(kShortArray);
  w.Check(kLargerArray);
  w.Check(kFirstIsModule);
}

void Requests(Walk& w) {
  const uint64_t requests = w.Number(facts::kRequests);
  // With 40 requests the first 32 are walked one by one and kEveryListed stands for the rest. An
  // empty form brings no checks but still uses up its value, so the next turn reads the next
  // request.
  for (uint64_t i = 0; i < std::min<uint64_t>(requests, kMostDetailed); ++i) {
    const std::string id = w.Fact(facts::kRequest);
    if (id.empty()) continue;
    w.Check(ComesBack(id));
    w.Check(NoOtherGives(id));
  }
  if (requests > kMostDetailed) w.Check(kEveryListed);
}

void ModuleInterface(Walk& w) {
  for (std::string name :
       {ModuleName(), std::string(kDependencies), std::string(kInterfaces), std::string(kInterfacesNotModule),
        std::string(kQueryGives), std::string(kQueryNotModule), std::string(kQueryNearMisses)}) {
    w.Check(std::move(name));
  }
}

void DriverModule(Walk& w) {
  if (w.Fact(facts::kDriverModule) != "obtained") return;
  if (!w.Check(DriversAtMost())) return;
  w.Check(kDescriptors);
  const uint64_t drivers = w.Number(facts::kUIDrivers);
  // Each turn needs a fact of its own, so a count larger than the names told stops the walk at the
  // first missing name.
  for (uint64_t i = 0; i < drivers; ++i) {
    const std::string driver = w.Fact(facts::kUIDriver);
    w.Check(TwoDrivers(driver));
    if (w.Fact(facts::kMade) == "1") w.Check(NameOfEach(driver));
    w.Check(Destroyed(driver));
  }
}

void Hooks(Walk& w) {
  // A failed OnLoad ends the hooks with no OnUnload due, while a failed OnStart skips only the
  // driver checks and OnStop.
  if (!w.Check(Hook("OnLoad"))) return;
  if (w.Check(Hook("OnStart"))) {
    DriverModule(w);
    w.Check(kOnStop);
  }
  w.Check(kOnUnload);
}

void Run(Walk& w) {
  if (!w.Check(kLoads)) return;
  bool all = true;
  // Check stands before "&& all" so that every export is still checked after one has failed.
  for (const char* name : kExports) all = w.Check(Export(name)) && all;
  if (all) {
    w.Check(kIdentity);
    Enumeration(w);
    Requests(w);
    if (w.Fact(facts::kModule) == "1") {
      ModuleInterface(w);
      Hooks(w);
    }
  }
  w.Check(kUnloads);
}

}  // namespace

Expected ExpectedChecks(const Progress& made) {
  Walk w(made);
  try {
    Run(w);
    w.due.complete = true;
  } catch (const Pending&) {}
  return std::move(w.due);
}

}  // namespace kiv::host::plan
