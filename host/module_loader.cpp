/*
 * Turns a module path into a usable UI driver in stages, stopping at the first failure with an
 * Error that names the file. LoadedModule::Load opens the library, resolves its exports, asks it
 * for two interfaces and bounds its driver list; CreateUIDriver later searches that list through
 * FindDriver and runs the factory found. ListInterfaces is a separate check on the exports that
 * Load does not run. Interfaces, descriptors and created drivers depend on code or data in the
 * library, so the object that owns its handle must outlive their use. The helpers at the top build
 * the reason shown when the system refuses a file.
 */
#include "host/module_loader.h"

#include <array>
#include <exception>
#include <fstream>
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

// What the first bytes of a binary say it is built for, as "x86-64 (ELF, 64-bit)"; empty when
// it is no binary this loader knows.
struct Machine {
  uint16_t number;
  std::string_view name;
};
// Keyed by the ELF header's e_machine field. A machine absent from the table is still reported, by
// number.
constexpr Machine kElfMachines[] = {
    {3, "x86"},  {8, "MIPS"},    {20, "PowerPC"},  {21, "PowerPC 64"}, {22, "s390"},
    {40, "ARM"}, {62, "x86-64"}, {183, "AArch64"}, {243, "RISC-V"},    {258, "LoongArch"},
};
constexpr Machine kPeMachines[] = {
    {0x014C, "x86"},
    {0x8664, "x86-64"},
    {0x01C4, "ARM"},
    {0xAA64, "ARM64"},
};

// An unlisted number becomes "machine N" in decimal, so two different unknown machines still give
// different texts for OtherMachineNote to compare.
template <std::size_t N>
std::string MachineName(const Machine (&table)[N], uint16_t number) {
  for (const Machine& m : table) {
    if (m.number == number) return std::string(m.name);
  }
  return fmt::format("machine {}", number);
}

// Gives 0 when the two bytes would run past the end. Going through unsigned char matters: a
// negative char would be sign-extended and spoil the other half. Bytes 3E 00 read little-endian,
// or 00 3E read big-endian, both give 62.
uint16_t Read16(std::string_view b, std::size_t at, bool big_endian) {
  if (at + 2 > b.size()) return 0;
  const auto lo = static_cast<unsigned char>(b[at + (big_endian ? 1 : 0)]);
  const auto hi = static_cast<unsigned char>(b[at + (big_endian ? 0 : 1)]);
  return static_cast<uint16_t>(lo | (hi << 8));
}

// Looks at no more than the first 4096 bytes. A file that cannot be opened yields zero bytes,
// fails every size test below and gives the empty text.
std::string BuiltFor(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Drops the unread zero padding, so that the size tests below count bytes really present in the
  // file.
  head.resize(static_cast<std::size_t>(in.gcount()));
  constexpr std::string_view kElfMagic("\x7F\x45\x4C\x46", 4);  // 0x7F "ELF"
  // 20 bytes reach just past the machine field, which sits at offsets 18 and 19.
  if (head.size() >= 20 && head.compare(0, 4, kElfMagic) == 0) {
    const bool big = head[5] == 2;  // EI_DATA: 2 is big-endian
    // The word size is part of the text because 32-bit and 64-bit files can share one machine
    // number.
    const char* bits = head[4] == 1 ? "32-bit" : head[4] == 2 ? "64-bit" : "unknown class";
    return fmt::format("{} (ELF, {}{})", MachineName(kElfMachines, Read16(head, 18, big)), bits,
                       big ? ", big-endian" : "");
  }
  // 64 bytes is the whole DOS header; its last four, at 0x3C, hold the offset of the PE header.
  if (head.size() >= 64 && head.compare(0, 2, "MZ") == 0) {
    // Joins two little-endian halves into a 32-bit offset: bytes 80 00 00 00 give 0x80, or 128.
    const std::size_t pe = Read16(head, 0x3C, false) | (static_cast<std::size_t>(Read16(head, 0x3E, false)) << 16);
    // Six bytes cover the signature and the machine number after it. The offset comes from the
    // file, so it must be held against what was read; a header further in falls through to the
    // plain MZ answer.
    if (pe + 6 <= head.size() && head.compare(pe, 4, std::string_view("PE\0\0", 4)) == 0) {
      return fmt::format("{} (Windows PE)", MachineName(kPeMachines, Read16(head, pe + 4, false)));
    }
    return "Windows or DOS (MZ)";
  }
  if (head.size() >= 4 &&
      (head.compare(0, 4, "\xCF\xFA\xED\xFE") == 0 || head.compare(0, 4, "\xCA\xFE\xBA\xBE") == 0)) {
    // No machine is read here, so two Mach-O files give equal texts and OtherMachineNote adds
    // nothing.
    return "macOS (Mach-O)";
  }
  return {};
}

// A note when the file is a binary for another machine than kivhost's: the system loader's
// own text often does not say so (glibc says "cannot open shared object file").
std::string OtherMachineNote(const std::filesystem::path& file) {
  const std::string theirs = BuiltFor(file);
  const std::string ours = BuiltFor(ExecutablePath());
  // Compares the whole texts, so another format, word size or byte order counts as a difference
  // too. If either side is unknown there is no note, as nothing can be claimed.
  if (theirs.empty() || ours.empty() || theirs == ours) return {};
  return fmt::format(messages::kOtherMachine, theirs, ours);
}

#if defined(_WIN32)
// Windows' own text for an error code, as UTF-8 on one line.
std::string SystemText(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER Windows allocates the text and stores its address here,
  // hence the cast below and the LocalFree at the end. Inserts are ignored because there are no
  // arguments to fill them.
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);  // NOLINT
  std::string out;
  if (n != 0 && text != nullptr) {
    // The first call measures and the second converts. Passing n as the length keeps the
    // terminator out of the count.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  }
  LocalFree(text);
  // System messages usually end in a full stop and a line break, which would look wrong inside the
  // parentheses LastLoadError puts around them.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

// What the codes LoadLibrary gives for a module mean for whoever wrote it.
struct LoadErrorMeaning {
  DWORD code;
  std::string_view meaning;
};
constexpr LoadErrorMeaning kLoadErrorMeanings[] = {
    {ERROR_NOACCESS, "the library crashed while it loaded (in DllMain or a static constructor)"},
    {ERROR_DLL_INIT_FAILED, "the library's DllMain refused to load (it returned FALSE)"},
    {ERROR_MOD_NOT_FOUND, "the file, or a library it needs, cannot be found"},
    {ERROR_PROC_NOT_FOUND, "a library it needs lacks a function it imports"},
    {ERROR_BAD_EXE_FORMAT, "it is not a Windows library for this machine"},
};
#endif

// Call it straight after the failed load: a later system call may replace the Windows error code,
// and dlerror clears its message once it has returned it.
std::string LastLoadError() {
#if defined(_WIN32)
  const DWORD code = GetLastError();
  std::string text = fmt::format(messages::kWindowsError, code);
  if (const std::string system = SystemText(code); !system.empty()) text += " (" + system + ")";
  for (const LoadErrorMeaning& m : kLoadErrorMeanings) {
    // A known code gets its meaning after the system's text, as in "Windows error 126 (...): the
    // file, or a library it needs, cannot be found". Other codes add nothing.
    if (m.code == code) text += fmt::format(": {}", m.meaning);
  }
  return text;
#else
  const char* e = dlerror();
  return e != nullptr ? e : messages::kUnknownLoadError;
#endif
}

// The system loader's reason, whole and escaped, without the path it starts with (the message
// names it already) and with any other mention of it shortened.
std::string LoadReason(const std::filesystem::path& full) {
  // Fetched before any other work, while the loader's error is still the latest one.
  std::string reason = LastLoadError();
  const std::string path = PathText(full);
  // For path "/m/a.so", "/m/a.so: file too short" becomes "file too short"; the 2 is the colon and
  // the space.
  if (!path.empty() && reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
  std::string out;
  // Alternates between the text before a mention of the path, which is escaped whole, and the
  // mention itself, which is shortened. An empty path skips the search, since it would be found at
  // the same place forever.
  for (std::size_t at = 0;;) {
    const std::size_t found = path.empty() ? std::string::npos : reason.find(path, at);
    // Escaping yields at most four characters per input byte, so this limit is not reached and the
    // reason is not cut.
    out += Printable(std::string_view(reason).substr(at, found - at), reason.size() * 12 + 16);
    if (found == std::string::npos) break;
    out += PrintablePath(path);
    at = found + path.size();
  }
  return out;
}

template <class Fn>
Fn As(void* symbol) {
  return reinterpret_cast<Fn>(symbol);  // NOLINT: the loader's one cast from a symbol address
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& file) {
  const std::string shown = ShownPath(file);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  // Tested before ec, which may be set for a missing file as well.
  if (status.type() == std::filesystem::file_type::not_found) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kModuleMissing, shown));
  }
  if (ec) {  // a loop of symbolic links, a folder it may not enter...: not "missing"
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kCannotLoad, shown, ec.message()));
  }
  // A bare file name would send the system loader down its search path to some namesake:
  // the file meant is the one given.
  std::filesystem::path full = std::filesystem::absolute(file, ec);
  // Without an absolute form the path is tried as it was given.
  if (ec) full = file;
#if defined(_WIN32)
  void* handle = LoadLibraryW(full.c_str());
#else
  // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first call.
  // RTLD_LOCAL keeps the module's symbols from satisfying those of libraries loaded later.
  void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (handle == nullptr) {
    // Must come before OtherMachineNote, whose file reads could replace the system's last error.
    const std::string reason = LoadReason(full);
    const std::string other = OtherMachineNote(full);
    return Fail(ErrorCode::PlatformFailure, other.empty()
                                                ? fmt::format(messages::kCannotLoad, shown, reason)
                                                : fmt::format(messages::kCannotLoadOther, shown, other, reason));
  }
  return SharedLibrary(handle);
}

// Releases its own library before taking the other's, and leaves the other null so that one object
// unloads each handle. Without the self test, a self-move would unload the library it is meant to
// keep.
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
  // Null marks an object that has been moved from; it has nothing to unload.
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

// Needs an object that still holds a library: glibc's dlsym takes a null handle as a search of the
// global scope.
void* SharedLibrary::Symbol(const char* name) const {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));  // NOLINT
#else
  return dlsym(handle_, name);
#endif
}

bool SharedLibrary::IsCode(const void* address) {
#if defined(_WIN32)
  // Windows exports carry no symbol type, so the protection of the memory page decides.
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof(info)) == 0) return false;
  constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  // Protect has a meaning for committed memory alone. It is tested by mask because modifier bits
  // may be set beside the access value.
  return info.State == MEM_COMMIT && (info.Protect & kExecutable) != 0;
#else
  Dl_info info{};
  void* entry = nullptr;
  // Asks for the ELF symbol entry behind the address; 0 means the address lies in no loaded
  // object.
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) return false;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  if (symbol == nullptr) return true;  // no symbol entry to tell: the loader found it, let it be
  // The type is the low four bits in both ELF classes, so the 64-bit macro also serves a 32-bit
  // build.
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC;
#endif
}

Result<ModuleExports> ResolveExports(const SharedLibrary& library, const std::filesystem::path& file) {
  struct Export {
    const char* name;
    void* symbol;
  };
  // The order is a contract with the return below, which picks the symbols by index. It also
  // settles which export an error names when several are unusable.
  std::array<Export, 3> exports = {Export{"KivBuildIdentity", nullptr}, Export{"KivCreateInterface", nullptr},
                                   Export{"KivEnumerateInterfaces", nullptr}};
  for (Export& e : exports) {
    e.symbol = library.Symbol(e.name);
    // The null test comes first, so IsCode is not asked about a null address.
    if (e.symbol == nullptr || !SharedLibrary::IsCode(e.symbol)) {
      return Fail(ErrorCode::InvalidArgument, e.symbol == nullptr
                                                  ? fmt::format(messages::kExportMissing, ShownPath(file), e.name)
                                                  : fmt::format(messages::kExportNotCode, ShownPath(file), e.name));
    }
  }
  return ModuleExports{As<BuildIdentityFn>(exports[0].symbol), As<CreateInterfaceFn>(exports[1].symbol),
                       As<EnumerateInterfacesFn>(exports[2].symbol)};
}

Result<std::vector<InterfaceId>> ListInterfaces(const ModuleExports& exports, const std::filesystem::path& file) {
  // First call of the protocol: no array and no room, just the count.
  const uint32_t count = exports.enumerate_interfaces(nullptr, 0);
  if (count == 0 || count > kMostInterfaces) {
    return Fail(ErrorCode::InvalidArgument,
                fmt::format(messages::kInterfaceCount, ShownPath(file), count, kMostInterfaces));
  }
  // Room past the count: a module that writes more than it was given writes into the guard, and
  // is named instead of corrupting the host's memory.
  GuardedIds guarded(count);
  const uint32_t again = exports.enumerate_interfaces(guarded.Data(), count);
  // Checked before the returned count: writing past the array is the graver fault and is the one
  // reported when both occur.
  if (guarded.WrittenFrom(count) != 0) {
    return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kInterfaceOverrun, ShownPath(file)));
  }
  if (again != count) {
    return Fail(ErrorCode::InvalidArgument,
                fmt::format(messages::kInterfaceCountChanged, ShownPath(file), count, again));
  }
  const std::vector<InterfaceId> ids = guarded.Copy(count);
  for (const InterfaceId& id : ids) {
    // Reads at most 257 bytes, so a name without a terminator is not followed further. An empty
    // name passes.
    if (!BoundedText(id.name, 256)) {
      return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kInterfaceName, ShownPath(file), 256));
    }
  }
  return ids;
}

Result<LoadedModule> LoadedModule::Load(const std::filesystem::path& file) {
  Result<SharedLibrary> library = SharedLibrary::Open(file);
  if (!library) return std::move(library.error());
  // From here m owns the library, so each early return below unloads it.
  LoadedModule m(std::move(library.value()), file);
  Result<ModuleExports> exports = ResolveExports(m.library_, file);
  if (!exports) return std::move(exports.error());
  m.exports_ = exports.value();

  // The cast checks nothing at run time: the name and version requested are what tie the pointer
  // to the type.
  m.module_ = static_cast<IModule*>(m.exports_.create_interface(IModule::kId.name, IModule::kId.version));
  if (m.module_ == nullptr) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kNoModuleInterface, ShownPath(file)));
  }
  m.driver_module_ =
      static_cast<IDriverModule*>(m.exports_.create_interface(IDriverModule::kId.name, IDriverModule::kId.version));
  if (m.driver_module_ == nullptr) {
    return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverModuleInterface, ShownPath(file)));
  }
  const ListView<DriverDescriptor> drivers = m.driver_module_->Drivers();
  // An empty list may have a null address. FindDriver walks the list without testing it again, so
  // a bad one has to be refused here. Exactly kMostDrivers is still accepted.
  if (drivers.size() > kMostDrivers || (drivers.size() != 0 && drivers.data == nullptr)) {
    return Fail(ErrorCode::InvalidArgument,
                drivers.data == nullptr
                    ? fmt::format(messages::kDriversAtNull, ShownPath(file), drivers.size())
                    : fmt::format(messages::kTooManyDrivers, ShownPath(file), drivers.size(), kMostDrivers));
  }
  // Moving hands over the library's handle without reloading, so the interface pointers stay good.
  return m;
}

Result<const DriverDescriptor*> LoadedModule::FindDriver(DriverKind kind, std::string_view name) const {
  bool kind_seen = false;
  for (const DriverDescriptor& d : driver_module_->Drivers()) {
    if (d.kind != kind) continue;
    // The first match wins when a name is listed twice. The result points into the module's own
    // list, so it must not be used after the library is unloaded.
    if (d.name.view() == name) return &d;
    // Reached on the right kind with the wrong name, which selects the second message below.
    kind_seen = true;
  }
  const auto k = static_cast<uint64_t>(kind);
  if (!kind_seen) return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverOfKind, ShownPath(file_), k));
  return Fail(ErrorCode::NotFound, fmt::format(messages::kNoDriverNamed, ShownPath(file_), k, name));
}

Result<std::unique_ptr<ui::IUIDriver>> LoadedModule::CreateUIDriver(std::string_view name) const {
  // Searching for kind UI is what justifies the downcast at the end.
  Result<const DriverDescriptor*> d = FindDriver(DriverKind::UI, name);
  if (!d) return std::move(d.error());
  if (d.value()->factory == nullptr) {
    return Fail(ErrorCode::InvalidArgument, fmt::format(messages::kNoFactory, name, ShownPath(file_)));
  }
  std::unique_ptr<IDriver> driver;
  // An exception from the factory becomes an Error here instead of reaching the caller.
  try {
    driver = d.value()->factory();
  } catch (const std::exception& e) {
    // The text is copied into the message inside the handler, while the exception still exists,
    // and escaped because it comes from the module.
    return Fail(ErrorCode::PlatformFailure,
                fmt::format(messages::kFactoryThrewWhat, name, ShownPath(file_), Printable(e.what())));
  } catch (...) {
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kFactoryThrew, name, ShownPath(file_)));
  }
  if (!driver) {
    return Fail(ErrorCode::PlatformFailure, fmt::format(messages::kDriverNotCreated, name, ShownPath(file_)));
  }
  // A driver of kind UI is an IUIDriver, whose one base is IDriver: the face is the same
  // object. No RTTI across the boundary: the module's type information is its own.
  return std::unique_ptr<ui::IUIDriver>(static_cast<ui::IUIDriver*>(driver.release()));
}

// An empty path means it could not be learnt; BuiltFor and DefaultModulePath both cope with that.
std::filesystem::path ExecutablePath() {
#if defined(_WIN32)
  // The path may be longer than MAX_PATH: grow the buffer until it fits (a full buffer means
  // the name was cut).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A cut name returns the full buffer size, so a strict "less than" is what proves that it
    // fitted.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Bounds the doubling: from 260 the sizes run 520, 1040 and so on, and 66560 is the last one
    // tried.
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

// For messages alone: the text may be escaped and shortened, so it must not be used to open the
// file.
std::string ShownPath(const std::filesystem::path& path) { return PrintablePath(PathText(path)); }

std::filesystem::path DefaultModulePath() {
#if defined(_WIN32)
  return ExecutablePath().parent_path() / "kivui-sdl3.dll";
#else
  std::error_code ec;
  const auto exe = ExecutablePath();
  const std::filesystem::path dir = exe.empty() ? std::filesystem::current_path(ec) : exe.parent_path();
  // Beside the executable in a build tree; in lib/ beside bin/ once installed.
  const std::filesystem::path beside = dir / "libkivui-sdl3.so";
  // From /opt/kiv/bin this gives /opt/kiv/lib/libkivui-sdl3.so.
  const std::filesystem::path installed = dir.parent_path() / "lib" / "libkivui-sdl3.so";
  // The installed file is chosen when it exists and the one beside does not. With neither present
  // the path beside is returned, and Open then reports it missing.
  return !std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec) ? installed : beside;
#endif
}

}  // namespace kiv::host
