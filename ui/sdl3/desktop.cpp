// Desktop queries: monitors, locales, clipboard.
//
// None of them reports an error: what cannot be answered is an empty list or an empty string.
// Running out of memory while a list or a text is copied counts as such a case too, since
// nothing may be thrown across the driver interface; SDL's memory is freed on every way out.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "ui/sdl3/driver.h"
#include "ui/sdl3/video_scope.h"

namespace kiv::ui::sdl3 {
namespace {

// Filled in place in the list's own slot: no record is built aside and moved in.
void ReadMonitor(SDL_DisplayID id, int32_t index, MonitorInfo& info) {
  info.index = index;
  if (const char* name = SDL_GetDisplayName(id)) info.name = name;
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(id, &bounds)) {
    info.x = bounds.x;
    info.y = bounds.y;
    info.width = bounds.w;
    info.height = bounds.h;
  }
  if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(id)) info.refresh_rate = mode->refresh_rate;
  // Written so that NaN, like 0 and below, keeps the neutral scale.
  if (const float scale = SDL_GetDisplayContentScale(id); scale > 0.0f) info.content_scale = scale;
}

std::vector<MonitorInfo> ListMonitors() {
  int count = 0;
  const SdlArray<SDL_DisplayID> ids(SDL_GetDisplays(&count));
  std::vector<MonitorInfo> monitors;
  if (!ids || count <= 0) return monitors;
  monitors.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ReadMonitor(ids.get()[i], i + 1, monitors.emplace_back());
  return monitors;
}

std::vector<LocaleInfo> ListLocales() {
  int count = 0;
  const SdlArray<SDL_Locale*> locales(SDL_GetPreferredLocales(&count));
  std::vector<LocaleInfo> list;
  if (!locales || count <= 0) return list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const SDL_Locale* locale = locales.get()[i];
    if (locale == nullptr || locale->language == nullptr) continue;
    list.push_back({locale->language, locale->country != nullptr ? locale->country : ""});
  }
  return list;
}

// Text is UTF-8 throughout the contract, but the clipboard's owner may be any client with any
// bytes, and SDL hands them on as they are. Each maximal malformed sequence becomes one U+FFFD,
// as Unicode recommends and as the base library's decoder reads it; valid text is copied as is.
std::string ValidUTF8(std::string_view text) {
  if (string::IsValidUTF8(text)) return std::string(text);
  std::string valid;
  valid.reserve(text.size() + text.size() / 2);
  for (std::size_t pos = 0; pos < text.size();) string::detail::AppendUTF8(valid, string::DecodeUTF8(text, pos));
  return valid;
}

}  // namespace

std::vector<MonitorInfo> SDL3UIDriver::EnumerateMonitors() {
  const VideoScope video(*state);
  if (!video.initialized) return {};
  try {
    return ListMonitors();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<LocaleInfo> SDL3UIDriver::GetPreferredLocales() {
  try {
    return ListLocales();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string SDL3UIDriver::GetClipboardText() {
  const SdlArray<char> text(SDL_GetClipboardText());
  try {
    return text ? ValidUTF8(text.get()) : std::string();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void SDL3UIDriver::SetClipboardText(StringView text) {
  try {
    // SDL takes a terminated string, and the view need not be one.
    const std::string copy(text.view());
    (void)SDL_SetClipboardText(copy.c_str());
  } catch (const std::bad_alloc&) {
    // Like a write SDL refused: silent.
  }
}

}  // namespace kiv::ui::sdl3
