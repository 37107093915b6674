// The contract and Xlib in one file: include this where a host needs the window's X11 handles.
//
// Xlib defines the macros `None`, `Bool`, `CursorShape` and `Success`, names that the contract's
// records use (NativeWindowKind::None, SettingType::Bool, the enum CursorShape). This header
// includes every contract header with those macros set aside and put back afterwards, then
// Xlib, so it works whether <X11/Xlib.h> came before it or not. Include the contract headers
// through it (or before Xlib), never after Xlib on their own.
//
// After Xlib, the macros rewrite those names in the host's own code too: use the aliases below
// (`x11::Cursor::Arrow`, `x11::kNoNativeWindow`, `x11::kBoolSetting`) in such a file.
#pragma once

#pragma push_macro("None")
#pragma push_macro("Bool")
#pragma push_macro("CursorShape")
#pragma push_macro("Success")
#undef None
#undef Bool
#undef CursorShape
#undef Success

#include "base/log.h"
#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/views.h"
#include "module/interfaces.h"
#include "settings/setting.h"
#include "ui/driver.h"

namespace kiv::ui::x11 {

using Cursor = CursorShape;
inline constexpr NativeWindowKind kNoNativeWindow = NativeWindowKind::None;
inline constexpr SettingType kBoolSetting = SettingType::Bool;

}  // namespace kiv::ui::x11

#pragma pop_macro("Success")
#pragma pop_macro("CursorShape")
#pragma pop_macro("Bool")
#pragma pop_macro("None")

#include <X11/Xlib.h>

namespace kiv::ui::x11 {

// The window's X11 connection, or null when `native` is not an X11 window. Valid while the
// window is open; the driver owns it (never XCloseDisplay it).
inline Display* DisplayOf(const NativeWindow& native) noexcept {
  return native.kind == NativeWindowKind::X11 ? static_cast<Display*>(native.display) : nullptr;
}

// The X11 window number, or 0 when `native` is not an X11 window.
inline ::Window WindowOf(const NativeWindow& native) noexcept {
  return native.kind == NativeWindowKind::X11 ? static_cast<::Window>(native.window) : 0;
}

}  // namespace kiv::ui::x11
