#include "host/module_loader.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "host/messages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kiv::host {
namespace {

std::string LastLoadError() {
#if defined(_WIN32)
  return fmt::format(messages::kWindowsError, GetLastError());
#else
  const char* e = dlerror();
  return e != nullptr ? e : messages::kUnknownLoadError;
#endif
}

template <class Fn>
Fn As(void* symbol) {
  return reinterpret_cast<Fn>(symbol);  // NOLINT: the loader's one cast from a symbol address
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kModuleMissing, file.string()));
  }
  // A bare file name would send the system loader down its search path to some namesake:
  // the file meant is the one given.
  std::filesystem::path full = std::filesystem::absolute(file, ec);
  if (ec) full = file;
#if defined(_WIN32)
  void* handle = LoadLibraryW(full.c_str());
#else
  void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (handle == nullptr) {
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kCannotLoad, file.string(), LastLoadError()));
  }
  return SharedLibrary(handle);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

SharedLibrary::~SharedLibrary() { Close(); }

void SharedLibrary::Close() noexcept {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

void* SharedLibrary::Symbol(const char* name) const {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));  // NOLINT
#else
  return dlsym(handle_, name);
#endif
}

Result<ModuleExports> ResolveExports(const SharedLibrary& library, const std::filesystem::path& file) {
  struct Export {
    const char* name;
    void* symbol;
  };
  std::array<Export, 3> exports = {
      Export{"KivBuildIdentity", nullptr}, Export{"KivCreateInterface", nullptr}, Export{"KivEnumerateInterfaces", nullptr}};
  for (Export& e : exports) {
    e.symbol = library.Symbol(e.name);
    if (e.symbol == nullptr) {
      return Fail(ErrorCode::InvalidArgument,
                  fmt::format(messages::kExportMissing, file.string(), e.name));
    }
  }
  return ModuleExports{As<BuildIdentityFn>(exports[0].symbol), As<CreateInterfaceFn>(exports[1].symbol),
                       As<EnumerateInterfacesFn>(exports[2].symbol)};
}

Result<LoadedModule> LoadedModule::Load(const std::filesystem::path& file) {
  Result<SharedLibrary> library = SharedLibrary::Open(file);
  if (!library) return std::move(library.error());
  LoadedModule m(std::move(library.value()), file);
  Result<ModuleExports> exports = ResolveExports(m.library_, file);
  if (!exports) return std::move(exports.error());
  m.exports_ = exports.value();

  m.module_ = static_cast<IModule*>(m.exports_.create_interface(IModule::kId.name, IModule::kId.version));
  if (m.module_ == nullptr) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kNoModuleInterface, file.string()));
  }
  m.driver_module_ =
      static_cast<IDriverModule*>(m.exports_.create_interface(IDriverModule::kId.name, IDriverModule::kId.version));
  if (m.driver_module_ == nullptr) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverModuleInterface, file.string()));
  }
  return m;
}

Result<const DriverDescriptor*> LoadedModule::FindDriver(DriverKind kind, std::string_view name) const {
  bool kind_seen = false;
  for (const DriverDescriptor& d : driver_module_->Drivers()) {
    if (d.kind != kind) continue;
    if (d.name.view() == name) return &d;
    kind_seen = true;
  }
  const auto k = static_cast<uint64_t>(kind);
  if (!kind_seen) return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverOfKind, file_.string(), k));
  return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverNamed, file_.string(), k, name));
}

Result<std::unique_ptr<ui::IUIDriver>> LoadedModule::CreateUIDriver(std::string_view name) const {
  Result<const DriverDescriptor*> d = FindDriver(DriverKind::UI, name);
  if (!d) return std::move(d.error());
  if (d.value()->factory == nullptr) {
    return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kNoFactory, name, file_.string()));
  }
  std::unique_ptr<IDriver> driver = d.value()->factory();
  if (!driver) {
    return Fail(ErrorCode::PlatformFailure,
                fmt::format(messages::kDriverNotCreated, name, file_.string()));
  }
  // A driver of kind UI is an IUIDriver, whose one base is IDriver: the face is the same
  // object. No RTTI across the boundary: the module's type information is its own.
  return std::unique_ptr<ui::IUIDriver>(static_cast<ui::IUIDriver*>(driver.release()));
}

std::filesystem::path DefaultModulePath() {
#if defined(_WIN32)
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path() / "kivui-sdl3.dll";
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
  // Beside the executable in a build tree; in lib/ beside bin/ once installed.
  const std::filesystem::path beside = dir / "libkivui-sdl3.so";
  const std::filesystem::path installed = dir.parent_path() / "lib" / "libkivui-sdl3.so";
  return !std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec) ? installed : beside;
#endif
}

}  // namespace kiv::host
