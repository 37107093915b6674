// Leaks that are SDL's own, named by the test binary that meets them. A binary whose tests
// meet one defines this list (LeakSanitizer's suppression lines) and is given the sanitizer
// hooks by kiv_sanitizer_hooks() in tests/CMakeLists.txt.
#pragma once

namespace kiv::test {
extern const char* const kKnownSdlLeaks;
}  // namespace kiv::test
