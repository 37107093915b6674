// The module's last words on an exception that nothing catches: what the C++ runtime's verbose
// terminate handler prints, less its demangler. The runtime the module carries would otherwise
// bring that demangler along (about 37 KB, a third of the module's code) to run only here; the
// type's mangled name reads back with c++filt.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {

// Defined here, the runtime's own definition (and the demangler it calls) is never linked.
void __verbose_terminate_handler() {
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    const char* name = type->name();
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", name + (*name == '*' ? 1 : 0));
    try {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "  what():  %s\n", e.what());
    } catch (...) {}
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}

}  // namespace __gnu_cxx
