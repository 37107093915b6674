// The sanitizer hooks of a test binary that meets leaks of SDL's own. SDL is built without
// frame pointers, so only the slow unwinder sees a leak's stack down to the SDL frame its
// suppression names.
#include "tests/support/sanitizer_hooks.h"

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return kiv::test::kKnownSdlLeaks;
}
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
