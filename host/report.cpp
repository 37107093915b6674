/*
 * Takes a snapshot of the desktop through a started UI driver and prints it as aligned text or as
 * JSON. PrintReport fills one DesktopReport through ReadDesktop, then hands it to a single
 * renderer and writes the result to stdout. The struct holds strings as they were read, so
 * escaping happens in the renderers: Printable for text, JsonString for JSON.
 */
#include "host/report.h"

#include <cstdio>

#include <fmt/format.h>

#include "base/text.h"
#include "host/printable.h"
#include "host/shared_sdl.h"

namespace kiv::host {
namespace {
constexpr std::size_t kLongestField = 256;
}  // namespace

std::string_view NativeKindName(ui::NativeWindowKind kind) {
  // Indexed by the enum's numeric value, so the order here must follow NativeWindowKind. A value
  // past the end gives "unknown".
  constexpr std::string_view kNames[] = {"None", "Win32", "Cocoa", "Wayland", "X11"};
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "unknown";
}

std::string JsonString(std::string_view text) {
  // JSON is UTF-8: a malformed sequence (a locale read from the environment may hold one) is
  // written as U+FFFD, never as its raw bytes.
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t start = i;
      // DecodeUTF8 moves i past the sequence it read; the loop relies on that, since this branch
      // continues without reaching ++i.
      const char32_t cp = string::DecodeUTF8(text, i);
      // U+FFFD is ambiguous: the text may really contain it (bytes EF BF BD) or the decoder may
      // have put it in place of bad bytes. Comparing the source bytes tells the two apart.
      const bool replaced = cp == U'\uFFFD' && text.substr(start, i - start) != "\xEF\xBF\xBD";
      if (replaced) {
        out += "\\ufffd";
      } else if (IsInvisible(cp)) {
        // C1 controls (U+009B is a terminal's CSI) and marks that move text: escaped, as C0 is.
        out += fmt::format("\\u{:04x}", static_cast<uint32_t>(cp));
      } else {
        out += text.substr(start, i - start);
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

DesktopReport ReadDesktop(ui::IUIDriver& driver) {
  DesktopReport r;
  const char* video = shared_sdl::RunningVideoDriver();
  // A std::string cannot be built from null, so no running driver is stored as empty text.
  r.video_driver = video != nullptr ? video : "";
  r.has_display = driver.HasDisplay();
  r.monitors = driver.EnumerateMonitors();
  r.locales = driver.GetPreferredLocales();
  // Only the length is kept; the clipboard's content never enters the report.
  r.clipboard_bytes = driver.GetClipboardText().size();
  ui::WindowDesc desc;
  desc.title = "kivhost report";
  desc.width = 64;
  desc.height = 48;
  // A failed open does not fail the report: the reason takes the place of the kind, and there is
  // no window to close.
  if (Result<void> opened = driver.OpenWindow(desc); !opened) {
    r.native_window = "no window: " + opened.error().message;
    return r;
  }
  Result<ui::NativeWindow> native = driver.GetNativeWindow();
  r.native_window = native ? std::string(NativeKindName(native->kind)) : native.error().message;
  driver.CloseWindow();
  return r;
}

std::string ReportText(const DesktopReport& r) {
  std::string out;
  // Names, locales and messages come from the desktop and SDL: shown escaped.
  out += fmt::format("video driver:   {}\n", r.video_driver.empty() ? "none (headless)" : Printable(r.video_driver));
  out += fmt::format("HasDisplay:     {}\n", r.has_display);
  out += fmt::format("native window:  {}\n", Printable(r.native_window, kLongestField));
  out += fmt::format("clipboard:      {} bytes\n", r.clipboard_bytes);
  out += fmt::format("monitors:       {}\n", r.monitors.size());
  for (const ui::MonitorInfo& m : r.monitors) {
    // Three significant digits for rate and scale: 59.94 prints as 59.9. ReportJson writes these
    // two without that rounding.
    out += fmt::format("  {}: \"{}\" {}x{} at {},{} {:.3g} Hz scale {:.3g}\n", m.index,
                       Printable(m.name, kLongestField), m.width, m.height, m.x, m.y, m.refresh_rate, m.content_scale);
  }
  out += fmt::format("locales:        {}\n", r.locales.size());
  for (const ui::LocaleInfo& l : r.locales) {
    // The underscore appears only with a country: "en" and "US" give en_US, "en" alone gives en.
    out += fmt::format("  {}{}{}\n", Printable(l.language, kLongestField), l.country.empty() ? "" : "_",
                       Printable(l.country, kLongestField));
  }
  return out;
}

std::string ReportJson(const DesktopReport& r) {
  std::string out = "{\n";
  out += fmt::format("  \"video_driver\": {},\n", JsonString(r.video_driver));
  out += fmt::format("  \"has_display\": {},\n", r.has_display);
  out += fmt::format("  \"native_window\": {},\n", JsonString(r.native_window));
  out += fmt::format("  \"clipboard_bytes\": {},\n", r.clipboard_bytes);
  out += "  \"monitors\": [";
  for (std::size_t i = 0; i < r.monitors.size(); ++i) {
    const ui::MonitorInfo& m = r.monitors[i];
    out += fmt::format(
        "{}\n    {{\"index\": {}, \"name\": {}, \"x\": {}, \"y\": {}, \"width\": {}, \"height\": {}, "
        "\"refresh_rate\": {}, \"content_scale\": {}}}",
        i == 0 ? "" : ",", m.index, JsonString(m.name), m.x, m.y, m.width, m.height, m.refresh_rate, m.content_scale);
  }
  // An empty list closes on the same line as its opening bracket; otherwise the bracket goes on a
  // line of its own.
  out += r.monitors.empty() ? "],\n" : "\n  ],\n";
  out += "  \"locales\": [";
  for (std::size_t i = 0; i < r.locales.size(); ++i) {
    out += fmt::format("{}{{\"language\": {}, \"country\": {}}}", i == 0 ? "" : ", ", JsonString(r.locales[i].language),
                       JsonString(r.locales[i].country));
  }
  out += "]\n}\n";
  return out;
}

int PrintReport(ui::IUIDriver& driver, bool json) {
  const DesktopReport r = ReadDesktop(driver);
  const std::string text = json ? ReportJson(r) : ReportText(r);
  // fputs stops at the first NUL, which cannot cut the report short because both renderers escape
  // NUL bytes in the strings they insert.
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace kiv::host
