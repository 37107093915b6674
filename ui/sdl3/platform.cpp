// The platform interface's one switch point, and its defaults: a platform with no top-level
// windows of ours to find and SDL's own one-button box.
#include "ui/sdl3/platform.h"

#include <atomic>

namespace kiv::ui::sdl3 {
namespace {
std::atomic<IPlatform*> replacement_for_testing{nullptr};
}  // namespace

IPlatform& Platform() {
  IPlatform* replacement = replacement_for_testing.load();
  return replacement != nullptr ? *replacement : NativePlatform();
}

IPlatform* SetPlatformForTesting(IPlatform* replacement) { return replacement_for_testing.exchange(replacement); }

void IPlatform::EnumerateTopLevel(Visitor /*visit*/, void* /*context*/) {}
WindowThreadProcess IPlatform::ThreadAndProcess(DesktopWindow /*window*/) { return {}; }
uint32_t IPlatform::CurrentProcess() { return 0; }
uint32_t IPlatform::CurrentThread() { return 0; }
bool IPlatform::IsVisible(DesktopWindow /*window*/) { return false; }
bool IPlatform::IsMinimized(DesktopWindow /*window*/) { return false; }
DesktopWindow IPlatform::Owner(DesktopWindow /*window*/) { return nullptr; }
void IPlatform::Show(DesktopWindow /*window*/, int /*command*/) {}
void IPlatform::ShowAsync(DesktopWindow /*window*/, int /*command*/) {}

Result<void> IPlatform::ShowOneButtonBox(MessageBoxKind kind, const std::string& title, const std::string& message) {
  if (!SDL_ShowSimpleMessageBox(KindRow(kind).sdl_flag, title.c_str(), message.c_str(), nullptr)) {
    return Fail(ErrorCode::PlatformFailure, SDL_GetError());
  }
  return Ok();
}

}  // namespace kiv::ui::sdl3
