// A platform with nothing of its own beside SDL: no top-level windows of ours to minimise,
// SDL's one-button box, and no x11 error guard (a build without Xlib's headers, asked for
// with -DKIV_PLATFORM=none).
#include "ui/sdl3/platform.h"

namespace kiv::ui::sdl3 {
namespace {
class NonePlatform final : public IPlatform {};
}  // namespace

IPlatform& NativePlatform() {
  static NonePlatform platform;
  return platform;
}

}  // namespace kiv::ui::sdl3
