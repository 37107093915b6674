/*
 * Chooses between the platform's desktop windows and a replacement swapped in atomically.
 */
#include <atomic>

#include "ui/sdl3/desktop_windows.h"

namespace kiv::ui::sdl3 {
namespace {
std::atomic<IDesktopWindows*> replacement_for_testing{nullptr};
}  // namespace

IDesktopWindows& DesktopWindows() {
  // Loaded once, so the null test and the dereference see the same pointer.
  IDesktopWindows* replacement = replacement_for_testing.load();
  return replacement != nullptr ? *replacement : PlatformDesktopWindows();
}

IDesktopWindows* SetDesktopWindowsForTesting(IDesktopWindows* replacement) {
  return replacement_for_testing.exchange(replacement);
}

}  // namespace kiv::ui::sdl3
