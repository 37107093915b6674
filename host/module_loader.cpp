#include "host/module_loader.h"

#include <array>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "host/guarded_ids.h"
#include "host/messages.h"
#include "host/printable.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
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
    return Fail(ErrorCode::NotFound, fmt::format(messages::kModuleMissing, PathText(file)));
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
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kCannotLoad, PathText(file), LastLoadError()));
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

bool SharedLibrary::IsCode(const void* address) {
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof(info)) == 0) return false;
  constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return info.State == MEM_COMMIT && (info.Protect & kExecutable) != 0;
#else
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) return false;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  if (symbol == nullptr) return true;  // no symbol entry to tell: the loader found it, let it be
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC;
#endif
}

Result<ModuleExports> ResolveExports(const SharedLibrary& library, const std::filesystem::path& file) {
  struct Export {
    const char* name;
    void* symbol;
  };
  std::array<Export, 3> exports = {Export{"KivBuildIdentity", nullptr}, Export{"KivCreateInterface", nullptr},
                                   Export{"KivEnumerateInterfaces", nullptr}};
  for (Export& e : exports) {
    e.symbol = library.Symbol(e.name);
    if (e.symbol == nullptr || !SharedLibrary::IsCode(e.symbol)) {
      return Fail(ErrorCode::InvalidArgument, e.symbol == nullptr
                                                  ? fmt::format(messages::kExportMissing, PathText(file), e.name)
                                                  : fmt::format(messages::kExportNotCode, PathText(file), e.name));
    }
  }
  return ModuleExports{As<BuildIdentityFn>(exports[0].symbol), As<CreateInterfaceFn>(exports[1].symbol),
                       As<EnumerateInterfacesFn>(exports[2].symbol)};
}

Result<std::vector<InterfaceId>> ListInterfaces(const ModuleExports& exports, const std::filesystem::path& file) {
  const uint32_t count = exports.enumerate_interfaces(nullptr, 0);
  if (count == 0 || count > kMostInterfaces) {
    return Fail(ErrorCode::InvalidArgument,
                fmt::format(messages::kInterfaceCount, PathText(file), count, kMostInterfaces));
  }
  // Room past the count: a module that writes more than it was given writes into the guard, and
  // is named instead of corrupting the host's memory.
  GuardedIds guarded(count);
  const uint32_t again = exports.enumerate_interfaces(guarded.Data(), count);
  if (guarded.WrittenFrom(count) != 0) {
    return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kInterfaceOverrun, PathText(file)));
  }
  if (again != count) {
    return Fail(ErrorCode::InvalidArgument,
                fmt::format(messages::kInterfaceCountChanged, PathText(file), count, again));
  }
  const std::vector<InterfaceId> ids = guarded.Copy(count);
  for (const InterfaceId& id : ids) {
    if (!BoundedText(id.name, 256)) {
      return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kInterfaceName, PathText(file), 256));
    }
  }
  return ids;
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
    return Fail(ErrorCode::NotFound, fmt::format(messages::kNoModuleInterface, PathText(file)));
  }
  m.driver_module_ =
      static_cast<IDriverModule*>(m.exports_.create_interface(IDriverModule::kId.name, IDriverModule::kId.version));
  if (m.driver_module_ == nullptr) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverModuleInterface, PathText(file)));
  }
  const ListView<DriverDescriptor> drivers = m.driver_module_->Drivers();
  if (drivers.size() > kMostDrivers || (drivers.size() != 0 && drivers.data == nullptr)) {
    return Fail(ErrorCode::InvalidArgument,
                drivers.data == nullptr
                    ? fmt::format(messages::kDriversAtNull, PathText(file), drivers.size())
                    : fmt::format(messages::kTooManyDrivers, PathText(file), drivers.size(), kMostDrivers));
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
  if (!kind_seen) return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverOfKind, PathText(file_), k));
  return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverNamed, PathText(file_), k, name));
}

Result<std::unique_ptr<ui::IUIDriver>> LoadedModule::CreateUIDriver(std::string_view name) const {
  Result<const DriverDescriptor*> d = FindDriver(DriverKind::UI, name);
  if (!d) return std::move(d.error());
  if (d.value()->factory == nullptr) {
    return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kNoFactory, name, PathText(file_)));
  }
  std::unique_ptr<IDriver> driver;
  try {
    driver = d.value()->factory();
  } catch (const std::exception& e) {
    return Fail(ErrorCode::PlatformFailure,
                fmt::format(messages::kFactoryThrewWhat, name, PathText(file_), Printable(e.what())));
  } catch (...) {
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kFactoryThrew, name, PathText(file_)));
  }
  if (!driver) {
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kDriverNotCreated, name, PathText(file_)));
  }
  // A driver of kind UI is an IUIDriver, whose one base is IDriver: the face is the same
  // object. No RTTI across the boundary: the module's type information is its own.
  return std::unique_ptr<ui::IUIDriver>(static_cast<ui::IUIDriver*>(driver.release()));
}

std::filesystem::path ExecutablePath() {
#if defined(_WIN32)
  // The path may be longer than MAX_PATH: grow the buffer until it fits (a full buffer means
  // the name was cut).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768 * 2) return {};
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
#endif
}

std::string PathText(const std::filesystem::path& path) { return kiv::string::PathToUTF8(path); }

std::filesystem::path DefaultModulePath() {
#if defined(_WIN32)
  return ExecutablePath().parent_path() / "kivui-sdl3.dll";
#else
  std::error_code ec;
  const auto exe = ExecutablePath();
  const std::filesystem::path dir = exe.empty() ? std::filesystem::current_path(ec) : exe.parent_path();
  // Beside the executable in a build tree; in lib/ beside bin/ once installed.
  const std::filesystem::path beside = dir / "libkivui-sdl3.so";
  const std::filesystem::path installed = dir.parent_path() / "lib" / "libkivui-sdl3.so";
  return !std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec) ? installed : beside;
#endif
}

}  // namespace kiv::host
