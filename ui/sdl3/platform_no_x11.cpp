// The x11 and Wayland pieces of a platform that has neither (win32, none): SDL picks no such
// video driver there, so there is nothing to guard, filter or route.
#include "ui/sdl3/platform.h"

namespace kiv::ui::sdl3 {

namespace x11 {
void InstallErrorGuard() {}
void RemoveErrorGuard() {}
void InstallButtonCopyFilter() {}
void RemoveButtonCopyFilter() {}
void AttachButtonCopyFilter(SDL_Window* /*window*/) {}
void SetUtf8Title(SDL_Window* /*window*/, const char* /*title*/) {}
}  // namespace x11

namespace wayland {
void RouteClientLog() {}
void* StartShowWakeup(const char* /*video_driver*/) { return nullptr; }
void StopShowWakeup(void* /*wakeup*/) {}
void ReadAnswersBeforeClose(const char* /*video_driver*/) {}
}  // namespace wayland

}  // namespace kiv::ui::sdl3
