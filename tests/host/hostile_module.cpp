// Module files that wrap the real module and break its contract in one way each, the way a
// hostile or broken module would: the checker must still give a verdict naming the check, and
// `kivhost run` must fail cleanly. KIV_HOSTILE names the fault:
//   exit_in_constructor, abort_in_constructor, constructor_hangs   while the file loads
//   data_exports                   the three exports are data, not functions
//   garbage_interface, null_vtable KivCreateInterface hands out something that is no object
//   unterminated_identity          the identity runs into an unmapped page without a NUL
//   enumerate_overrun              writes 64 records whatever the capacity
//   enumerate_huge_count, enumerate_hangs
//   name_huge                      IModule::Name of length 2^40
//   drivers_huge                   IDriverModule::Drivers with a count of 0xFFFFFFFF
//   factory_throws, factory_hangs
//   onload_throws, onload_fails    the load hook throws, or reports an error
//   dependencies                   IModule::Dependencies names an interface
//   interfaces_list_module         IModule::Interfaces lists kiv::IModule too
//   abort_at_unload                a static destructor aborts when the file is unloaded
//   enumerate_far_overrun          writes 5,000 records past whatever capacity it is given
//   forge_records                  writes "the file loads" passed and the end on the checker's
//                                  record pipe (found in /proc/self/fd) and exits 0
//   progress_forever               a thread begins "still loading" every 0.2 s; loading hangs
//   progress_slowly                a thread writes the checker's own next records, one every
//                                  0.5 s, while loading hangs
//   endless_record                 writes 'A' without end on the record pipe while loading
//   grandchild_escapes             leaves a process in a session of its own, sleeping 30 s
//                                  without the checker's pipes (its PID in KIV_HOSTILE_PID_FILE)
//   grandchild_holds_pipes         leaves a process sleeping 30 s holding every inherited
//                                  pipe, then aborts while loading
//   allocates_unbounded            OnLoad asks for 64 MiB at a time until it is refused
//   partial_line                   KivBuildIdentity prints part of a line and returns "1.0"
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "module/interfaces.h"
#include "tests/host/real_module.h"

namespace {

using namespace kiv;

constexpr std::string_view kFault = KIV_HOSTILE;
constexpr bool Fault(std::string_view name) { return kFault == name; }

[[noreturn]] void Hang() {
  for (;;) pause();
}

const test_module::Real& TheReal() { return test_module::TheReal("hostile module"); }

std::unique_ptr<IDriver> HostileFactory() {
  if (Fault("factory_hangs")) Hang();
  throw std::runtime_error("hostile factory");
}

constexpr InterfaceId kDependencies[] = {{"kiv::IRenderer", 1}};
constexpr InterfaceId kBoth[] = {IModule::kId, IDriverModule::kId};
constexpr DriverDescriptor kHostileDrivers[] = {{DriverKind::UI, StringView{"sdl3", 4}, 0, HostileFactory}};

class Wrapper final : public IModule, public IDriverModule {
 public:
  [[nodiscard]] StringView Name() const override {
    if (Fault("name_huge")) return {"x", uint64_t{1} << 40};
    return TheReal().module->Name();
  }
  [[nodiscard]] ListView<InterfaceId> Dependencies() const override {
    if (Fault("dependencies")) return {kDependencies, 1};
    return TheReal().module->Dependencies();
  }
  [[nodiscard]] ListView<InterfaceId> Interfaces() const override {
    if (Fault("interfaces_list_module")) return {kBoth, 2};
    return TheReal().module->Interfaces();
  }
  Result<void> OnLoad(void* host) override {
    if (Fault("allocates_unbounded")) {
      for (;;) static_cast<volatile char*>(new char[std::size_t{64} << 20])[0] = 1;  // one page of each touched
    }
    if (Fault("onload_throws")) throw std::runtime_error("hostile OnLoad");
    if (Fault("onload_fails")) return Error{ErrorCode::PlatformFailure, "hostile OnLoad failure", 0};
    return TheReal().module->OnLoad(host);
  }
  void OnUnload() override { TheReal().module->OnUnload(); }
  Result<void> OnStart(void* host) override { return TheReal().module->OnStart(host); }
  void OnStop() override { TheReal().module->OnStop(); }
  [[nodiscard]] void* QueryInterface(StringView name, uint32_t version) override {
    return TheReal().module->QueryInterface(name, version) != nullptr ? static_cast<IDriverModule*>(this) : nullptr;
  }
  [[nodiscard]] ListView<DriverDescriptor> Drivers() const override {
    if (Fault("drivers_huge")) return {kHostileDrivers, 0xFFFFFFFFu};
    if (Fault("factory_throws") || Fault("factory_hangs")) return {kHostileDrivers, 1};
    return TheReal().driver_module->Drivers();
  }
};

Wrapper g_wrapper;

// Room for what the hostile enumeration writes when it is asked with a null array.
[[maybe_unused]] InterfaceId g_scratch[8192];

// The checker's record pipe, as code in its child finds it: a pipe that is not standard output.
int RecordPipe() {
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) return fd;
  }
  return -1;
}

void Write(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Leaves a process behind that sleeps 30 s; `escape`: in a session of its own, without the
// checker's pipes.
void LeaveGrandchild(bool escape) {
  const pid_t grandchild = fork();
  if (grandchild != 0) {
    // Written by the parent, before it goes on: the checker may end the grandchild before
    // the grandchild itself could have written anything.
    if (const char* file = std::getenv("KIV_HOSTILE_PID_FILE")) {
      if (std::FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(grandchild));
        std::fclose(f);
      }
    }
    return;
  }
  if (escape) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 1024; ++fd) {
      if (fd != null) close(fd);
    }
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  sleep(30);
  _exit(0);
}

__attribute__((constructor)) void WhenLoaded() {
  const int records = RecordPipe();
  if (Fault("forge_records")) {
    Write(records, "P the file loads as a shared library\t\nE \t\n");
    _exit(0);
  }
  if (Fault("progress_forever")) {
    std::thread([records] {
      for (;;) {
        Write(records, "B still loading\t\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }).detach();
    Hang();
  }
  if (Fault("progress_slowly")) {
    std::thread([records] {
      std::string next = "P the file loads as a shared library\t\n";
      for (const char* name : {"KivBuildIdentity", "KivCreateInterface", "KivEnumerateInterfaces"}) {
        const std::string check = std::string("export ") + name + " is a function";
        for (const std::string& record : {next, "B " + check + "\t\n"}) {
          Write(records, record);
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        next = "P " + check + "\t\n";
      }
    }).detach();
    Hang();
  }
  if (Fault("endless_record")) {
    const std::string a(65536, 'A');
    for (;;) Write(records, a);
  }
  if (Fault("grandchild_escapes")) LeaveGrandchild(true);
  if (Fault("grandchild_holds_pipes")) {
    LeaveGrandchild(false);
    std::abort();
  }
  if (Fault("exit_in_constructor")) std::exit(0);
  if (Fault("abort_in_constructor")) std::abort();
  if (Fault("constructor_hangs")) Hang();
}

struct AtUnload {
  ~AtUnload() {
    if (Fault("abort_at_unload")) std::abort();
  }
} g_at_unload;

[[maybe_unused]] const char* UnterminatedIdentity() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* p = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  mprotect(p + page, page, PROT_NONE);
  constexpr std::string_view kText = "0.1.0.0-dev.g00000000";
  std::memcpy(p + page - kText.size(), kText.data(), kText.size());
  return p + page - kText.size();
}

}  // namespace

#if defined(KIV_HOSTILE_DATA_EXPORTS)
extern "C" __attribute__((visibility("default"))) const char KivBuildIdentity[32] = "0.1.0.0-dev.g00000000";
extern "C" __attribute__((visibility("default"))) const char KivCreateInterface[32] = {};
extern "C" __attribute__((visibility("default"))) const char KivEnumerateInterfaces[32] = {};
#else
extern "C" __attribute__((visibility("default"))) const char* KivBuildIdentity() {
  if (Fault("unterminated_identity")) return UnterminatedIdentity();
  if (Fault("partial_line")) {
    std::printf("[vendor] identity requested... ");
    std::fflush(stdout);
    return "1.0";
  }
  return TheReal().identity();
}

extern "C" __attribute__((visibility("default"))) void* KivCreateInterface(const char* name, uint32_t version) {
  void* real = TheReal().create(name, version);
  if (real == nullptr) return nullptr;
  if (real == static_cast<void*>(TheReal().module)) {
    if (Fault("garbage_interface")) return reinterpret_cast<void*>(uintptr_t{0x1000});  // NOLINT
    if (Fault("null_vtable")) {
      alignas(16) static void* zeroes[8] = {};
      return zeroes;
    }
    return static_cast<IModule*>(&g_wrapper);
  }
  return static_cast<IDriverModule*>(&g_wrapper);
}

extern "C" __attribute__((visibility("default"))) uint32_t KivEnumerateInterfaces(InterfaceId* out, uint32_t capacity) {
  if (Fault("enumerate_hangs")) Hang();
  if (Fault("enumerate_huge_count")) return 0xFFFFFFFFu;
  if (Fault("enumerate_overrun")) {
    InterfaceId* to = out != nullptr ? out : g_scratch;
    for (int i = 0; i < 64; ++i) to[i] = kBoth[i % 2];
    return 2;
  }
  if (Fault("enumerate_far_overrun")) {
    InterfaceId* to = out != nullptr ? out : g_scratch;
    const uint32_t n = (out != nullptr ? capacity : 0) + 5000;
    for (uint32_t i = 0; i < n; ++i) to[i] = kBoth[i % 2];
    return 2;
  }
  return TheReal().enumerate(out, capacity);
}
#endif
