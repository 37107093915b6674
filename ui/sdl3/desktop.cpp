// Desktop queries: monitors, locales, clipboard.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

std::vector<MonitorInfo> SDL3UIDriver::EnumerateMonitors() { return {}; }
std::vector<LocaleInfo> SDL3UIDriver::GetPreferredLocales() { return {}; }
std::string SDL3UIDriver::GetClipboardText() { return {}; }
void SDL3UIDriver::SetClipboardText(StringView) {}

}  // namespace kiv::ui::sdl3
