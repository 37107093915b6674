/*
 * Puts a module's shared library through a sequence of checks and hands one pass or fail line per
 * check to a CheckReport. CheckModule opens the file, requires all exports, then goes through
 * enumeration, requests, the module interface and the hooks, where the enumerated list and the
 * module pointer from one stage feed the next. A stage whose input could not be had is left out.
 * Values from the module are bounded before they are read, because a faulty module may return
 * anything. The library is released last, since names, lists and objects from the module depend on
 * it staying loaded.
 */
#include "host/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "host/check_plan.h"
#include "host/guarded_ids.h"
#include "host/module_loader.h"
#include "host/printable.h"
#include "ui/driver.h"

namespace kiv::host {

bool IsBuildIdentity(std::string_view text) {
  // Removes the leading run of matching characters from text and returns its length, 0 when there
  // is none.
  auto digits = [&](auto is_digit) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    text.remove_prefix(n);
    return n;
  };
  auto decimal = [](char c) { return c >= '0' && c <= '9'; };
  auto hex = [&](char c) { return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // Removes the word only on a match, and otherwise leaves text as it was.
  auto literal = [&](std::string_view word) {
    if (!text.starts_with(word)) return false;
    text.remove_prefix(word.size());
    return true;
  };
  for (int i = 0; i < 4; ++i) {
    if ((i > 0 && !literal(".")) || digits(decimal) == 0) return false;
  }
  // The whole run of hex digits is taken, so nine of them give 9 and fail. The last test rejects
  // anything after the eighth.
  return literal("-dev.g") && digits(hex) == 8 && text.empty();
}

namespace {

using plan::kMostDetailed;
namespace facts = plan::facts;

// Failed by default, so a check has to say explicitly that it passed.
struct Verdict {
  bool passed = false;
  std::string detail;
};

// Compares the name by address and does not read it, so it can be asked of a slot the module may
// have filled with a bad pointer.
bool IsUntouched(const InterfaceId& id) {
  return id.name == GuardedIds::kUntouched.name && id.version == GuardedIds::kUntouched.version;
}

// Gives no value when the name has no end within the limit, which keeps a missing terminator from
// sending the read on through memory.
std::optional<std::string_view> NameOf(const InterfaceId& id) { return BoundedText(id.name, kLongestModuleText); }

// Compares names as text, because the module has its own copy of the string at another address. A
// name that cannot be read equals nothing, not even itself.
bool Same(const InterfaceId& a, const InterfaceId& b) {
  const auto x = NameOf(a);
  const auto y = NameOf(b);
  return x && y && *x == *y && a.version == b.version;
}

std::string Describe(const InterfaceId& id) {
  // The marker is tested first, so an unwritten slot is reported as such and its name is not taken
  // for one from the module.
  if (IsUntouched(id)) return "(not written)";
  if (id.name == nullptr) return fmt::format("{{null, {}}}", id.version);
  const auto name = NameOf(id);
  if (!name) return fmt::format("{{(a name longer than {} bytes), {}}}", kLongestModuleText, id.version);
  return fmt::format("{{\"{}\", {}}}", Printable(*name), id.version);
}

// Lists at most eight ids: with n = 20 the text ends in ", ... (20 in all)", and with n = 8 there
// is no tail. The list may hold fewer than n when a call failed.
std::string DescribeAll(const std::vector<InterfaceId>& ids, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < ids.size(); ++i) {
    if (i == 8) return s + fmt::format(", ... ({} in all)", n);
    s += (i == 0 ? "" : ", ") + Describe(ids[i]);
  }
  return s;
}

// Counts written slots instead of stopping at the first empty one, so a gap in the middle lowers
// the result.
std::size_t WrittenFrom(const std::vector<InterfaceId>& ids, std::size_t from) {
  std::size_t written = 0;
  for (std::size_t i = from; i < ids.size(); ++i) written += IsUntouched(ids[i]) ? 0 : 1;
  return written;
}

// Rethrows the current exception to learn its type, so it must be called from inside a catch
// block. Without an active exception, throw would end the program.
std::string DescribeException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return "threw an exception: " + Printable(e.what());
  } catch (...) {
    return "threw an exception";
  }
}

// Load errors shorten their path and keep their reason whole: a bound that only a module's own
// text reaches.
std::string ErrorText(const Error& e) { return Printable(e.message, 1024); }

// One run of the checks: every call into the module happens inside `Check`, announced first
// and guarded against exceptions.
class Checker {
 public:
  explicit Checker(CheckReport& report) : report_(report) {}

  bool Check(const std::string& what, const std::function<Verdict()>& body) {
    // Announced before the body runs, so that if the module crashes the process, the report
    // already names the check that was under way.
    report_.Begin(what);
    Verdict v;
    try {
      v = body();
    } catch (...) {
      // An exception becomes a failed line and the run goes on. Values the body had already stored
      // in captured variables stay as they were.
      v = {false, DescribeException()};
    }
    report_.Line({v.passed, what, v.detail});
    return v.passed;
  }
  void Note(std::string_view text) { report_.Note(text); }
  void Fact(std::string_view key, std::string_view value) { report_.Fact(key, value); }

 private:
  // Not owned; the report has to outlive this object.
  CheckReport& report_;
};

bool CheckExports(Checker& c, const SharedLibrary& library) {
  bool all = true;
  for (const char* name : plan::kExports) {
    // The call stands before "&& all", so later exports are still checked and reported after one
    // has failed.
    all = c.Check(plan::Export(name), [&]() -> Verdict {
      void* symbol = library.Symbol(name);
      if (symbol == nullptr) return {false, "missing"};
      // A variable can carry the expected name too, and calling it as a function would crash.
      if (!SharedLibrary::IsCode(symbol)) return {false, "a data symbol, not code"};
      return {true, ""};
    }) && all;
  }
  return all;
}

// A wrong identity gives a failed line but does not stop the checks that follow.
void CheckIdentity(Checker& c, const ModuleExports& e) {
  c.Check(plan::kIdentity, [&]() -> Verdict {
    const char* identity = e.build_identity();
    if (identity == nullptr) return {false, "null"};
    const auto text = BoundedText(identity, kLongestModuleText);
    if (!text) return {false, fmt::format("not terminated within {} bytes", kLongestModuleText)};
    return {IsBuildIdentity(*text), fmt::format("\"{}\"", Printable(*text))};
  });
}

// The enumeration's answer for one capacity: the array given, and what was written past it
// into the marked guard (a module writing past the capacity is seen writing, not corrupting
// the checker's heap).
struct Probe {
  std::vector<InterfaceId> slots;  // the capacity's elements
  std::size_t past = 0;            // elements written past the capacity
  uint32_t returned = 0;
};

Probe Enumerate(const ModuleExports& e, uint32_t capacity) {
  // The buffer is larger than the capacity the module is told, and each call gets a newly marked
  // one, so earlier writes cannot be mistaken for this call's.
  GuardedIds guarded(capacity);
  Probe p;
  p.returned = e.enumerate_interfaces(guarded.Data(), capacity);
  // Copied out because the guarded buffer is gone when this function returns.
  p.slots = guarded.Copy(capacity);
  p.past = guarded.WrittenFrom(capacity);
  return p;
}

// The two-call protocol and the short-array rule. Returns the enumerated list (empty when the
// count is not usable or the records are not all written).
std::vector<InterfaceId> CheckEnumeration(Checker& c, const ModuleExports& e) {
  uint32_t count = 0;
  c.Check(plan::kCapacityZero, [&]() -> Verdict {
    // The count is asked for twice, with a null array and with a real one of capacity 0. Both
    // answers must agree, and the second call must write nothing.
    count = e.enumerate_interfaces(nullptr, 0);
    const Probe probe = Enumerate(e, 0);
    const std::size_t written = probe.past;
    // The upper limit matters before the next calls, which allocate arrays of this size.
    const bool usable = count >= 1 && count <= kMostInterfaces;
    std::string detail = fmt::format("count {} with a null array, {} with an array; {} element(s) written", count,
                                     probe.returned, written);
    if (!usable) detail += fmt::format(" (a count must be 1 to {})", kMostInterfaces);
    return {usable && probe.returned == count && written == 0, detail};
  });
  c.Fact(facts::kCount, fmt::format("{}", count));
  // Without a plausible count there is no array size to try, so the remaining enumeration checks
  // are left out.
  if (count < 1 || count > kMostInterfaces) return {};

  std::vector<InterfaceId> all;
  const bool filled = c.Check(plan::kFullCount, [&]() -> Verdict {
    const Probe p = Enumerate(e, count);
    const std::size_t past = p.past;
    // The returned number alone does not prove the records were filled in, so the slots are
    // counted as well.
    const bool every = WrittenFrom(p.slots, 0) == count;
    // Kept even when the check fails, so that the checks below can still describe what was
    // written.
    all = p.slots;
    std::string detail = fmt::format("returned {}: {}", p.returned, DescribeAll(all, count));
    if (past != 0) detail += fmt::format("; {} element(s) past the capacity written", past);
    return {p.returned == count && every && past == 0, detail};
  });

  c.Check(plan::kNamesAreText, [&]() -> Verdict {
    std::string bad;
    for (const InterfaceId& id : all) {
      const auto name = IsUntouched(id) ? std::nullopt : NameOf(id);
      if (!name || name->empty()) bad += (bad.empty() ? "" : ", ") + Describe(id);
    }
    // Fails after an incomplete enumeration even when no bad name was found, because the list may
    // then be empty or partly unwritten.
    return {filled && bad.empty(), bad};
  });

  // With a count of 1 the short array would have capacity 0, which has been checked already.
  if (count > 1) {
    c.Check(plan::kShortArray, [&]() -> Verdict {
      // For a count of 4 the array has 3 places: the module must still return 4, write the same
      // first three records as before, and leave the guard alone.
      const Probe p = Enumerate(e, count - 1);
      bool prefix = p.past == 0;
      for (uint32_t i = 0; i + 1 < count && i < all.size(); ++i) prefix = prefix && Same(p.slots[i], all[i]);
      return {p.returned == count && prefix,
              fmt::format("capacity {}: returned {}, {}", count - 1, p.returned,
                          prefix ? "the records that fit" : "wrong or extra records written")};
    });
  }

  c.Check(plan::kLargerArray, [&]() -> Verdict {
    const Probe p = Enumerate(e, count + 3);
    // Covers the three spare places inside the array and the guard behind it. The module may write
    // as many records as it has, not as many as fit.
    const std::size_t past = WrittenFrom(p.slots, count) + p.past;
    return {p.returned == count && past == 0,
            fmt::format("capacity {}: returned {}, {} element(s) past the count written", count + 3, p.returned, past)};
  });

  c.Check(plan::kFirstIsModule, [&]() -> Verdict {
    // A passed enumeration has at least one record, so testing filled first makes all[0] valid.
    return {filled && Same(all[0], IModule::kId), all.empty() ? "" : Describe(all[0])};
  });
  return filled ? all : std::vector<InterfaceId>{};
}

// Requests that name an offered interface almost, but not exactly.
std::vector<std::pair<std::string, uint32_t>> NearMisses(std::string_view name, uint32_t version) {
  std::string upper(name);
  for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  // For version 1 this asks for 0, 2 and 0 again. For version 0 the subtraction wraps to
  // 4294967295, which is still a wrong version.
  std::vector<std::pair<std::string, uint32_t>> misses = {
      {std::string(name), version - 1}, {std::string(name), version + 1}, {std::string(name), 0}};
  // The last entry would be the exact request here, and a module is right to accept that one.
  if (version == 0) misses.pop_back();
  for (std::string n :
       {std::string(name.substr(0, name.size() - 1)), std::string(name) + "X", std::string(name) + " ", upper}) {
    // Drops a variant equal to the real name, such as the upper-case form of a name already in
    // upper case.
    if (n != name) misses.emplace_back(std::move(n), version);
  }
  return misses;
}

// Each listed interface comes back the same every time, and nothing else does. Returns the
// module interface, or null when it is not offered.
IModule* CheckRequests(Checker& c, const ModuleExports& e, std::vector<InterfaceId> listed) {
  // When the enumeration gave nothing usable, the module interface is still requested, so the
  // later checks can run.
  if (listed.empty()) listed.push_back(IModule::kId);
  IModule* module = nullptr;
  std::string missing;
  c.Fact(facts::kRequests, fmt::format("{}", listed.size()));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const InterfaceId& id = listed[i];
    // The requests use this copy, so a module that compares addresses instead of text does not
    // find its own name.
    const std::string name(NameOf(id).value_or(""));
    // Recorded with an empty value for an unreadable name too, so the facts keep step with the
    // positions in the list.
    if (i < kMostDetailed) c.Fact(facts::kRequest, name.empty() ? "" : Describe(id));
    if (name.empty()) continue;
    // Past the detailed limit an interface gets one request and no line of its own; a null answer
    // is collected for the summary below.
    if (i >= kMostDetailed) {
      if (e.create_interface(name.c_str(), id.version) == nullptr)
        missing += (missing.empty() ? "" : ", ") + Describe(id);
      continue;
    }
    // Declared outside the check because it is needed after it. It stays null when the first
    // request throws.
    void* first = nullptr;
    c.Check(plan::ComesBack(Describe(id)), [&]() -> Verdict {
      first = e.create_interface(name.c_str(), id.version);
      void* second = e.create_interface(name.c_str(), id.version);
      return {first != nullptr && first == second,
              first == nullptr ? "null" : (first == second ? "" : "two different pointers")};
    });
    if (first == nullptr) missing += (missing.empty() ? "" : ", ") + Describe(id);
    // Only the first place can supply the module interface, matching the rule that the enumeration
    // starts with it. The pointer may still be null.
    if (i == 0 && Same(id, IModule::kId)) module = static_cast<IModule*>(first);
    c.Check(plan::NoOtherGives(Describe(id)), [&]() -> Verdict {
      std::string accepted;
      for (const auto& [n, v] : NearMisses(name, id.version)) {
        if (e.create_interface(n.c_str(), v) != nullptr) {
          accepted += (accepted.empty() ? "" : ", ") + Describe(InterfaceId{n.c_str(), v});
        }
      }
      return {accepted.empty(), accepted.empty() ? "" : "accepted " + accepted};
    });
  }
  if (listed.size() > kMostDetailed) {
    c.Check(plan::kEveryListed, [&]() -> Verdict {
      return {missing.empty(), missing.empty() ? "" : "null for " + missing};
    });
  }
  return module;
}

// A list view from the module: bounded, and readable when it is not empty.
template <class T>
std::optional<std::string> BadList(const ListView<T>& list, uint64_t most) {
  // The count is judged before the pointer, and a null pointer with a count of 0 is a valid empty
  // list. No value means the list can be walked.
  if (list.count > most) return fmt::format("a count of {} (at most {} is plausible)", list.count, most);
  if (list.count != 0 && list.data == nullptr) return fmt::format("a null pointer with a count of {}", list.count);
  return std::nullopt;
}

void CheckModuleInterface(Checker& c, IModule& module, const ModuleExports& e, const std::vector<InterfaceId>& listed) {
  c.Check(plan::ModuleName(), [&]() -> Verdict {
    const StringView name = module.Name();
    // Length and pointer are tested before view() is printed, since a wrong length would send the
    // read past the string.
    if (name.size > kLongestModuleText) return {false, fmt::format("a length of {}", name.size)};
    if (name.size != 0 && name.data == nullptr) return {false, "a null pointer with a length"};
    return {name.size != 0, fmt::format("\"{}\"", Printable(name.view()))};
  });
  c.Check(plan::kDependencies, [&]() -> Verdict {
    const ListView<InterfaceId> deps = module.Dependencies();
    if (auto bad = BadList(deps, kMostInterfaces)) return {false, *bad};
    // A module passes only with no dependencies at all; the detail names those it lists.
    return {
        deps.empty(),
        deps.empty() ? "" : "lists " + DescribeAll(std::vector<InterfaceId>(deps.begin(), deps.end()), deps.size())};
  });
  // Shared by the checks that follow. It stays empty when the list is unusable, and their loops
  // then have nothing to visit.
  std::vector<InterfaceId> interfaces;
  c.Check(plan::kInterfaces, [&]() -> Verdict {
    const ListView<InterfaceId> list = module.Interfaces();
    if (auto bad = BadList(list, kMostInterfaces)) return {false, *bad};
    interfaces.assign(list.begin(), list.end());
    // The module's own list leaves out the module interface, which is first in the enumeration.
    // With {module, A, B} listed it must be exactly {A, B}, so element i is compared with listed[i
    // + 1].
    bool same = !listed.empty() && interfaces.size() + 1 == listed.size();
    for (std::size_t i = 0; same && i < interfaces.size(); ++i) same = Same(interfaces[i], listed[i + 1]);
    return {same,
            "lists " + (interfaces.empty() ? std::string("nothing") : DescribeAll(interfaces, interfaces.size()))};
  });
  c.Check(plan::kInterfacesNotModule, [&]() -> Verdict {
    for (const InterfaceId& id : interfaces) {
      // Compares the name and not the version, so the module interface under another version
      // number is refused as well.
      if (NameOf(id) == std::optional<std::string_view>(IModule::kId.name)) return {false, "lists " + Describe(id)};
    }
    return {true, ""};
  });
  c.Check(plan::kQueryGives, [&]() -> Verdict {
    std::string wrong;
    for (std::size_t i = 0; i < interfaces.size() && i < kMostDetailed; ++i) {
      const auto name = NameOf(interfaces[i]);
      // The module interface is skipped because the two routes differ for it: the export gives it,
      // and QueryInterface must return null.
      if (!name || Same(interfaces[i], IModule::kId)) continue;
      const std::string n(*name);
      void* via_export = e.create_interface(n.c_str(), interfaces[i].version);
      void* via_query = module.QueryInterface(StringView(n), interfaces[i].version);
      // Both routes must lead to the same object. Null from both counts as wrong too, since the
      // module listed the interface.
      if (via_query == nullptr || via_query != via_export) {
        wrong += (wrong.empty() ? "" : ", ") + Describe(interfaces[i]) +
                 (via_query == nullptr ? ": null" : ": another pointer");
      }
    }
    return {wrong.empty(), wrong};
  });
  c.Check(plan::kQueryNotModule, [&]() -> Verdict {
    // Here null is the passing answer.
    return {module.QueryInterface(IModule::kId.name, IModule::kId.version) == nullptr, ""};
  });
  c.Check(plan::kQueryNearMisses, [&]() -> Verdict {
    std::string accepted;
    for (std::size_t i = 0; i < interfaces.size() && i < kMostDetailed; ++i) {
      const auto name = NameOf(interfaces[i]);
      if (!name || name->empty()) continue;
      for (const auto& [n, v] : NearMisses(*name, interfaces[i].version)) {
        // Repeats the near misses on this second route, as it may have its own comparison of
        // names.
        if (module.QueryInterface(StringView(n), v) != nullptr) {
          accepted += (accepted.empty() ? "" : ", ") + Describe(InterfaceId{n.c_str(), v});
        }
      }
    }
    return {accepted.empty(), accepted.empty() ? "" : "accepted " + accepted};
  });
}

// Prints descriptors that may be malformed, so the name is read only when its length is within the
// limit and its pointer is usable. Otherwise the length is shown in its place.
std::string DescribeDescriptor(std::size_t i, const DriverDescriptor& d) {
  const std::string name = d.name.size <= kLongestModuleText && (d.name.data != nullptr || d.name.size == 0)
                               ? "\"" + Printable(d.name.view()) + "\""
                               : fmt::format("(a name of length {})", d.name.size);
  return fmt::format("driver {}: kind {}, name {}, reserved {}, factory {}", i, static_cast<uint64_t>(d.kind), name,
                     d.reserved, d.factory != nullptr ? "set" : "null");
}

// The kind is not judged, so a driver of a kind unknown here can still be well formed.
bool ValidDescriptor(const DriverDescriptor& d) {
  return d.reserved == 0 && d.factory != nullptr && d.name.size != 0 && d.name.size <= kLongestModuleText &&
         d.name.data != nullptr;
}

// The UI-driver checks for one descriptor of kind 3.
void CheckUIDriver(Checker& c, const DriverDescriptor& d) {
  // Reads the name without testing it, which relies on the caller passing only descriptors that
  // ValidDescriptor accepts.
  const std::string name = d.name.str();
  c.Note(fmt::format("UI-driver checks for driver \"{}\" (kind 3)", Printable(name)));
  c.Fact(facts::kUIDriver, Printable(name));
  // Held outside the checks so that destruction gets a check of its own. If the second factory
  // call throws, the first driver is still here to be examined and destroyed.
  std::unique_ptr<IDriver> a;
  std::unique_ptr<IDriver> b;
  const bool made = c.Check(plan::TwoDrivers(Printable(name)), [&]() -> Verdict {
    a = d.factory();
    b = d.factory();
    if (!a || !b) return {false, "the factory gave no driver"};
    return {a.get() != b.get(), a.get() == b.get() ? "the same object twice" : ""};
  });
  // Set when at least one driver exists, which is also the condition for the name check below.
  c.Fact(facts::kMade, a || b ? "1" : "0");
  if (a || b) {
    c.Check(plan::NameOfEach(Printable(name)), [&]() -> Verdict {
      // A descriptor of kind 3 makes IUIDriver objects, whose one base is IDriver.
      std::string seen;
      // Starts from the earlier result, so a lone driver with the right name still fails.
      bool same = made;
      for (const auto* p : {&a, &b}) {
        if (!*p) continue;
        const StringView n = static_cast<ui::IUIDriver*>(p->get())->Name();
        const bool bounded = n.size <= kLongestModuleText && (n.data != nullptr || n.size == 0);
        same = same && bounded && n.view() == name;
        seen += (seen.empty() ? "" : ", ") +
                (bounded ? "\"" + Printable(n.view()) + "\"" : fmt::format("a name of length {}", n.size));
      }
      return {same, seen};
    });
  }
  c.Check(plan::Destroyed(Printable(name)), [&]() -> Verdict {
    // The destructors are module code, so they run inside a check and while the library is loaded.
    a.reset();
    b.reset();
    return {true, ""};
  });
}

void CheckDriverModule(Checker& c, const ModuleExports& e, const std::vector<InterfaceId>& listed) {
  // Decided from the enumerated list. A module without this interface is not at fault and gets a
  // note instead of a failed line.
  const bool offered =
      std::any_of(listed.begin(), listed.end(), [](const InterfaceId& id) { return Same(id, IDriverModule::kId); });
  if (!offered) {
    c.Fact(facts::kDriverModule, "absent");
    c.Note("the module offers no {\"kiv::IDriverModule\", 1}: the driver checks do not apply");
    return;
  }
  auto* dm = static_cast<IDriverModule*>(e.create_interface(IDriverModule::kId.name, IDriverModule::kId.version));
  c.Fact(facts::kDriverModule, dm == nullptr ? "null" : "obtained");
  if (dm == nullptr) return;  // named by the requests above
  // A view of the module's own array, not a copy, so the later loops read module memory.
  ListView<DriverDescriptor> drivers;
  const bool listable = c.Check(plan::DriversAtMost(), [&]() -> Verdict {
    drivers = dm->Drivers();
    if (auto bad = BadList(drivers, kMostDrivers)) return {false, *bad};
    return {true, fmt::format("{}", drivers.size())};
  });
  // A count out of range or a null pointer makes the list unfit to walk, so the rest is left out.
  if (!listable) return;
  c.Check(plan::kDescriptors, [&]() -> Verdict {
    std::string bad;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
      if (!ValidDescriptor(drivers[i])) bad += (bad.empty() ? "" : "; ") + DescribeDescriptor(i, drivers[i]);
    }
    return {bad.empty(), bad};
  });
  // Requires a well-formed descriptor as well as the kind, because the UI checks call its factory
  // and read its name.
  auto is_ui = [](const DriverDescriptor& d) { return d.kind == DriverKind::UI && ValidDescriptor(d); };
  const auto ui_drivers = std::count_if(drivers.begin(), drivers.end(), is_ui);
  // Recorded before any UI driver is made, so the number is known even if one of them crashes.
  c.Fact(facts::kUIDrivers, fmt::format("{}", ui_drivers));
  const bool any_ui = ui_drivers > 0;
  for (const DriverDescriptor& d : drivers) {
    if (is_ui(d)) CheckUIDriver(c, d);
  }
  if (!any_ui) c.Note("the module offers no UI driver (kind 3): the UI-driver checks do not apply");
}

// The hooks a host calls, in its order, around the driver checks.
void CheckHooksAndDrivers(Checker& c, IModule& module, const ModuleExports& e, const std::vector<InterfaceId>& listed) {
  // Turns a hook's error result into a failed line and returns whether it succeeded, which decides
  // how far the sequence goes.
  auto hook = [&](const char* name, auto call) {
    return c.Check(plan::Hook(name), [&]() -> Verdict {
      Result<void> r = call();
      return {r.has_value(), r.has_value() ? "" : "error: " + ErrorText(r.error())};
    });
  };
  // After a failed OnLoad no further hook is called. After a failed OnStart the driver checks and
  // OnStop are skipped, but OnUnload still runs to match the successful OnLoad.
  if (!hook("OnLoad", [&] { return module.OnLoad(nullptr); })) return;
  if (hook("OnStart", [&] { return module.OnStart(nullptr); })) {
    CheckDriverModule(c, e, listed);
    c.Check(plan::kOnStop, [&]() -> Verdict {
      module.OnStop();
      return {true, ""};
    });
  }
  c.Check(plan::kOnUnload, [&]() -> Verdict {
    module.OnUnload();
    return {true, ""};
  });
}

// Keeps the finished lines and drops announcements and notes, for callers that want the results as
// a list.
class Collect final : public CheckReport {
 public:
  void Begin(std::string_view) override {}
  void Line(const CheckLine& line) override { lines.push_back(line); }
  void Note(std::string_view) override {}
  std::vector<CheckLine> lines;
};

}  // namespace

void PrintLine(const CheckLine& l) {
  std::printf("%s  %s%s%s\n", l.passed ? "pass" : "FAIL", l.what.c_str(), l.detail.empty() ? "" : ": ",
              l.detail.c_str());
  // Flushed line by line, so finished results are not lost in the buffer if the next check crashes
  // the process.
  std::fflush(stdout);
}

void CheckModule(const std::filesystem::path& file, CheckReport& report) {
  Checker c(report);
  // Lives outside the first check, because every later stage calls code or reads data inside the
  // library.
  std::optional<SharedLibrary> library;
  c.Check(plan::kLoads, [&]() -> Verdict {
    Result<SharedLibrary> opened = SharedLibrary::Open(file);
    if (!opened) return {false, ErrorText(opened.error())};
    library.emplace(std::move(opened.value()));
    return {true, Printable(PathText(file), 300)};
  });
  // A file that does not load ends the run with that one failed line.
  if (!library) return;
  if (CheckExports(c, *library)) {
    // value() relies on CheckExports having found every export just before.
    const ModuleExports e = ResolveExports(*library, file).value();
    CheckIdentity(c, e);
    const std::vector<InterfaceId> listed = CheckEnumeration(c, e);
    IModule* module = CheckRequests(c, e, listed);
    c.Fact(facts::kModule, module != nullptr ? "1" : "0");
    if (module != nullptr) {
      CheckModuleInterface(c, *module, e, listed);
      CheckHooksAndDrivers(c, *module, e, listed);
    }
  }
  // Also reached when exports are missing, so a loaded library has its unloading checked. It must
  // stay last: after the reset, the module's pointers no longer lead to loaded code or data.
  c.Check(plan::kUnloads, [&]() -> Verdict {
    library.reset();
    return {true, ""};
  });
}

std::vector<CheckLine> CheckModule(const std::filesystem::path& file) {
  Collect collect;
  CheckModule(file, collect);
  // The move is written out because a member of a local object is not moved automatically on
  // return.
  return std::move(collect.lines);
}

// Returns a process exit code: 0 when nothing failed and there was at least one line, otherwise 1.
// Twelve lines with two failures print "10 passed, 2 failed" and give 1, and an empty list gives 1
// because nothing was checked.
int PrintCheck(const std::vector<CheckLine>& lines) {
  std::size_t failed = 0;
  for (const CheckLine& l : lines) {
    PrintLine(l);
    failed += l.passed ? 0 : 1;
  }
  std::printf("%zu passed, %zu failed\n", lines.size() - failed, failed);
  std::fflush(stdout);
  return failed == 0 && !lines.empty() ? 0 : 1;
}

}  // namespace kiv::host
