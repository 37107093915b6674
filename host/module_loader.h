// Loads a module file of the SDK at run time and finds its UI driver.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "module/interfaces.h"
#include "ui/driver.h"

namespace kiv::host {

// What the loader (and the checker) accept from a module: more is a broken module, and nothing
// is copied from it.
inline constexpr uint32_t kMostInterfaces = 1024;
inline constexpr uint64_t kMostDrivers = 1024;

// A loaded shared library; unloads it when destroyed.
class SharedLibrary {
 public:
  // NotFound when the file does not exist, PlatformFailure when the system cannot load it (or
  // cannot tell: a loop of symbolic links), with the system's reason whole and the path
  // shortened, and a note when the file is a binary for another machine.
  static Result<SharedLibrary> Open(const std::filesystem::path& file);
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of an exported symbol, or null.
  [[nodiscard]] void* Symbol(const char* name) const;
  // Whether `address` is code (a function symbol, or executable memory where the symbol's type
  // cannot be learnt): calling a data symbol would jump into its bytes.
  [[nodiscard]] static bool IsCode(const void* address);

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void Close() noexcept;
  void* handle_;
};

struct ModuleExports {
  BuildIdentityFn build_identity = nullptr;
  CreateInterfaceFn create_interface = nullptr;
  EnumerateInterfacesFn enumerate_interfaces = nullptr;
};

// The three exports of a module, or InvalidArgument "'F' is not a kiv module: export X is
// missing" (or "... export X is not a function") naming the first one that is not usable.
Result<ModuleExports> ResolveExports(const SharedLibrary& library, const std::filesystem::path& file);

// The interfaces the module lists, by the two-call protocol, with the count capped at
// kMostInterfaces and a guard past the array; InvalidArgument naming the fault otherwise.
Result<std::vector<InterfaceId>> ListInterfaces(const ModuleExports& exports, const std::filesystem::path& file);

// A module with its exports resolved and its module and driver-module interfaces obtained.
class LoadedModule {
 public:
  // Errors, one for each way loading fails:
  //   NotFound         "module file 'F' does not exist"
  //   PlatformFailure  "cannot load 'F': why" (not a shared library, or one that cannot load)
  //   InvalidArgument  "'F' is not a kiv module: export X is missing"
  //   NotFound         "'F' offers no kiv::IModule version 2" / "... no kiv::IDriverModule version 1"
  //   InvalidArgument  "'F' lists N drivers, more than 1024" (or a null list with a count)
  static Result<LoadedModule> Load(const std::filesystem::path& file);

  [[nodiscard]] const ModuleExports& Exports() const { return exports_; }
  [[nodiscard]] IModule& Module() const { return *module_; }
  [[nodiscard]] IDriverModule& DriverModule() const { return *driver_module_; }
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

  // The descriptor of the driver of `kind` named `name`. NotFound "'F' offers no driver of kind
  // K" when there is none of that kind, "'F' offers no driver of kind K named 'N'" otherwise.
  [[nodiscard]] Result<const DriverDescriptor*> FindDriver(DriverKind kind, std::string_view name) const;
  // Creates the UI driver named `name` through its factory; PlatformFailure when the factory
  // gives no driver or throws.
  [[nodiscard]] Result<std::unique_ptr<ui::IUIDriver>> CreateUIDriver(std::string_view name) const;

 private:
  LoadedModule(SharedLibrary library, std::filesystem::path file)
      : library_(std::move(library)), file_(std::move(file)) {}
  SharedLibrary library_;
  std::filesystem::path file_;
  ModuleExports exports_;
  IModule* module_ = nullptr;
  IDriverModule* driver_module_ = nullptr;
};

// The module file next to the running executable ("libkivui-sdl3.so" / "kivui-sdl3.dll").
std::filesystem::path DefaultModulePath();
// The running executable.
std::filesystem::path ExecutablePath();
// A path as UTF-8 text (the system's own bytes on POSIX).
std::string PathText(const std::filesystem::path& path);
// A path for a message: escaped, and shortened in the middle when it is long.
std::string ShownPath(const std::filesystem::path& path);

}  // namespace kiv::host
