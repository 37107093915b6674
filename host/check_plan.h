// The checks a run makes, in order: their names, and what the checker's parent expects of the
// child's records. The checks (check.cpp) and the parent's plan use the same names, so that the
// parent knows which check is due next and a stream of records that ends early, skips, repeats
// or reorders checks is seen.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::host::plan {

inline constexpr char kLoads[] = "the file loads as a shared library";
inline constexpr char kIdentity[] = "build identity is N.N.N.N-dev.g and eight hex digits";
inline constexpr char kCapacityZero[] = "capacity 0 writes nothing and gives the full count";
inline constexpr char kFullCount[] = "capacity of the full count gets every record and nothing past it";
inline constexpr char kNamesAreText[] = "every listed name is NUL-terminated text of at most 256 bytes";
inline constexpr char kShortArray[] = "a short array gets the first records that fit and the full count";
inline constexpr char kLargerArray[] = "a larger array gets the records and nothing past them";
inline constexpr char kFirstIsModule[] = "the first interface listed is {\"kiv::IModule\", 2}";
inline constexpr char kEveryListed[] = "every listed interface can be obtained";
inline constexpr char kDependencies[] = "IModule::Dependencies is empty: kivhost provides no interfaces to depend on";
inline constexpr char kInterfaces[] = "IModule::Interfaces is what KivEnumerateInterfaces lists after kiv::IModule";
inline constexpr char kInterfacesNotModule[] =
    "IModule::Interfaces does not list kiv::IModule: the export alone hands it out";
inline constexpr char kQueryGives[] = "QueryInterface gives each of IModule::Interfaces, the object the export gives";
inline constexpr char kQueryNotModule[] =
    "QueryInterface gives null for {\"kiv::IModule\", 2}: only the export hands it out";
inline constexpr char kQueryNearMisses[] = "QueryInterface gives null for another version, a longer name and a prefix";
inline constexpr char kOnStop[] = "IModule::OnStop returns";
inline constexpr char kOnUnload[] = "IModule::OnUnload returns";
inline constexpr char kDescriptors[] = "every descriptor has reserved 0, a name of 1 to 256 bytes and a factory";
inline constexpr char kUnloads[] = "the module unloads: its static destructors run cleanly";
inline constexpr const char* kExports[] = {"KivBuildIdentity", "KivCreateInterface", "KivEnumerateInterfaces"};
// Requests of at most this many listed interfaces are checked one by one; the rest together.
inline constexpr std::size_t kMostDetailed = 32;

std::string Export(std::string_view name);
std::string ModuleName();
std::string Hook(std::string_view name);  // "IModule::OnLoad succeeds"
std::string ComesBack(std::string_view id);
std::string NoOtherGives(std::string_view id);
std::string DriversAtMost();
std::string TwoDrivers(std::string_view driver);
std::string NameOfEach(std::string_view driver);
std::string Destroyed(std::string_view driver);

// What the child told, as facts the order of the checks depends on (a count, the interfaces
// requested, whether an interface was obtained), each key with its values in the order told.
namespace facts {
inline constexpr char kCount[] = "count";                 // the count the enumeration gave
inline constexpr char kRequests[] = "requests";           // how many interfaces are requested
inline constexpr char kRequest[] = "request";             // one of the first kMostDetailed: its form, or "" for none
inline constexpr char kModule[] = "module";               // "1" when kiv::IModule was obtained
inline constexpr char kDriverModule[] = "driver module";  // "absent", "null" or "obtained"
inline constexpr char kUIDrivers[] = "ui drivers";        // how many UI drivers get their checks
inline constexpr char kUIDriver[] = "ui driver";          // the name of the next, as shown
inline constexpr char kMade[] = "made";                   // "1" when its factory gave a driver
}  // namespace facts

struct Progress {
  std::vector<bool> verdicts;  // passed or not, in the order the checks were made
  std::map<std::string, std::vector<std::string>, std::less<>> facts;
};

struct Expected {
  std::vector<std::string> checks;  // the checks due from the first, as far as they are known
  bool complete = false;            // no check is due after them
};

// The checks due, given the verdicts and facts so far.
Expected ExpectedChecks(const Progress& made);

}  // namespace kiv::host::plan
