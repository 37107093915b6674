// `kivhost report`: the desktop as the module sees it, as text or JSON.
#pragma once

#include <string>
#include <vector>

#include "ui/driver.h"

namespace kiv::host {

struct DesktopReport {
  std::string video_driver;  // SDL's current driver, empty when headless
  bool has_display = false;
  std::vector<ui::MonitorInfo> monitors;
  std::vector<ui::LocaleInfo> locales;
  std::size_t clipboard_bytes = 0;
  std::string native_window;  // the kind GetNativeWindow gives for a window, or why there is none
};

// Opens a window briefly (when there is a display) to learn the native window kind.
DesktopReport ReadDesktop(ui::IUIDriver& driver);

std::string ReportText(const DesktopReport& report);
std::string ReportJson(const DesktopReport& report);

// `kivhost report [--json]` on a started driver: reads the desktop and prints it; returns the
// exit code.
int PrintReport(ui::IUIDriver& driver, bool json);

// "None", "Win32", "Cocoa", "Wayland", "X11".
std::string_view NativeKindName(ui::NativeWindowKind kind);
// A JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace kiv::host
