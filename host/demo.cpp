/*
 * Runs an interactive demo of a UI driver: it opens a window, shows the events delivered and lets
 * keys try the driver's functions. Each frame of Demo::Run pumps events into the Listener, runs
 * the actions whose keys were pressed, collects the answer of a message box and draws the state.
 * Without a display or a window it only pumps and prints events. The message box runs on a second
 * thread, which hands its text over in box_result_ under box_lock_; the demo's other state is not
 * locked and belongs to the thread that calls Run.
 */
#include "host/demo.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/printable.h"
#include "host/shared_sdl.h"
#include "ui/key_codes.h"

namespace kiv::host {
namespace {

namespace vk = ui::vk;
using ui::InputEvent;

// The longest line the demo prints: its lines carry text from the desktop (the clipboard, paths,
// dropped files) and from SDL, shown escaped and shortened.
constexpr std::size_t kLongestPrintedLine = 4096;
using ui::InputEventKind;

// These tables are indexed by the enum's value, so their order must follow the enum. The size
// comes from the enum's count: a name too many does not compile, while a missing one leaves an
// empty name at the end.
constexpr std::array<std::string_view, ui::kInputEventKindCount> kInputKindNames = {
    "KeyDown", "KeyUp", "Text", "MouseDown", "MouseUp", "MouseMove", "MouseWheel"};
constexpr std::array<std::string_view, ui::kMouseButtonCount> kButtonNames = {"Left", "Right", "Middle",
                                                                              "X1",   "X2",    "Other"};
constexpr std::array<std::string_view, ui::kCursorShapeCount> kCursorNames = {
    "Arrow", "IBeam", "Move", "ResizeNS", "ResizeEW", "ResizeNESW", "ResizeNWSE", "Hand", "NotAllowed"};
constexpr std::array<std::string_view, ui::kAspectRatioCount> kAspectNames = {"Free",  "4:3",  "5:4",  "3:2",
                                                                              "16:10", "16:9", "21:9", "32:9"};

struct NamedKey {
  uint16_t code;
  std::string_view name;
};
// Holds only keys that KeyName does not work out from a range: digits, letters, the number pad's
// digits and the F keys are handled before this table is searched.
constexpr NamedKey kKeyNames[] = {
    {vk::Back, "Backspace"},
    {vk::Tab, "Tab"},
    {vk::Return, "Enter"},
    {vk::Shift, "Shift"},
    {vk::Control, "Ctrl"},
    {vk::Menu, "Alt"},
    {vk::Pause, "Pause"},
    {vk::Capital, "CapsLock"},
    {vk::Escape, "Escape"},
    {vk::Space, "Space"},
    {vk::Prior, "PageUp"},
    {vk::Next, "PageDown"},
    {vk::End, "End"},
    {vk::Home, "Home"},
    {vk::Left, "Left"},
    {vk::Up, "Up"},
    {vk::Right, "Right"},
    {vk::Down, "Down"},
    {vk::Snapshot, "PrintScreen"},
    {vk::Insert, "Insert"},
    {vk::Delete, "Delete"},
    {vk::LWin, "LeftWin"},
    {vk::RWin, "RightWin"},
    {vk::Apps, "Apps"},
    {vk::Multiply, "Num*"},
    {vk::Add, "Num+"},
    {vk::Subtract, "Num-"},
    {vk::Decimal, "Num."},
    {vk::Divide, "Num/"},
    {vk::NumLock, "NumLock"},
    {vk::Scroll, "ScrollLock"},
    {vk::Oem1, ";"},
    {vk::OemPlus, "="},
    {vk::OemComma, ","},
    {vk::OemMinus, "-"},
    {vk::OemPeriod, "."},
    {vk::Oem2, "/"},
    {vk::Oem3, "`"},
    {vk::Oem4, "["},
    {vk::Oem5, "\\"},
    {vk::Oem6, "]"},
    {vk::Oem7, "'"},
};

std::string Modifiers(uint8_t m) {
  std::string s;
  if (m & ui::KeyModifiers::Shift) s += "Shift+";
  if (m & ui::KeyModifiers::Ctrl) s += "Ctrl+";
  if (m & ui::KeyModifiers::Alt) s += "Alt+";
  // Drops the last plus sign, so Shift and Ctrl together give "Shift+Ctrl". No modifier gives "-",
  // which keeps the field from being empty in the printed line.
  if (!s.empty()) s.pop_back();
  return s.empty() ? "-" : s;
}

std::string Utf8(uint32_t cp) {
  // A character takes at most 4 bytes in UTF-8. SDL returns the position after the last byte
  // written, so the length is the difference: 3 for U+20AC.
  char buf[5] = {};
  const char* end = SDL_UCS4ToUTF8(cp, buf);
  return std::string(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace

std::string KeyName(uint16_t code) {
  // The cast relies on these codes being the characters' own ASCII codes.
  if ((code >= vk::Digit0 && code <= vk::Digit9) || (code >= vk::A && code <= vk::Z)) {
    return std::string(1, static_cast<char>(code));
  }
  if (code >= vk::Numpad0 && code <= vk::Numpad9) return fmt::format("Num{}", code - vk::Numpad0);
  // The name counts from 1 and the offset from 0, so the code 4 above F1 gives "F5".
  if (code >= vk::F1 && code <= vk::F24) return fmt::format("F{}", code - vk::F1 + 1);
  for (const NamedKey& k : kKeyNames) {
    if (k.code == code) return std::string(k.name);
  }
  // A code with no name is still shown, with at least two hex digits: 7 gives "0x07".
  return fmt::format("0x{:02X}", code);
}

std::string DescribeInput(const InputEvent& e) {
  const auto kind = static_cast<std::size_t>(e.kind);
  // A kind outside the table is shown as "?", and the return after the switch covers it, so an
  // unexpected value never indexes past the names. The mouse buttons below are guarded in the same
  // way.
  const std::string_view name = kind < kInputKindNames.size() ? kInputKindNames[kind] : "?";
  switch (e.kind) {
    case InputEventKind::KeyDown:
    case InputEventKind::KeyUp:
      // A first press of code 0x41 with Ctrl held reads "KeyDown 0x41 A mods=Ctrl"; a repeated one
      // has " repeat" at the end.
      return fmt::format("{} 0x{:02X} {} mods={}{}", name, e.key_code, KeyName(e.key_code), Modifiers(e.modifiers),
                         e.repeat ? " repeat" : "");
    case InputEventKind::Text: return fmt::format("{} U+{:04X} '{}'", name, e.code_point, Utf8(e.code_point));
    case InputEventKind::MouseDown:
    case InputEventKind::MouseUp: {
      const auto b = static_cast<std::size_t>(e.button);
      return fmt::format("{} {} at {},{}", name, b < kButtonNames.size() ? kButtonNames[b] : "?", e.x, e.y);
    }
    case InputEventKind::MouseMove: return fmt::format("{} {},{} d={:.2f},{:.2f}", name, e.x, e.y, e.dx, e.dy);
    case InputEventKind::MouseWheel:
      return fmt::format("{} {},{} notches x={:.3f} y={:.3f}", name, e.x, e.y, e.wheel_x, e.wheel_y);
  }
  return std::string(name);
}

std::string DescribeEvent(const ui::UIEvent& e) {
  switch (e.kind) {
    case ui::UIEventKind::DisplayScaleChanged: return "DisplayScaleChanged";
    case ui::UIEventKind::MonitorChanged: return "MonitorChanged";
    case ui::UIEventKind::Minimized: return "Minimized";
    case ui::UIEventKind::Restored: return "Restored";
    // The cast is not checked at run time: an event of this kind has to be a FileDropEvent, or the
    // path is read from an object that has none.
    case ui::UIEventKind::FileDropped: return "FileDropped " + static_cast<const ui::FileDropEvent&>(e).path.string();
    case ui::UIEventKind::Resized: return "Resized";
    case ui::UIEventKind::CloseRequested: return "CloseRequested";
    case ui::UIEventKind::FocusChanged: return "FocusChanged";
  }
  return fmt::format("UIEvent {}", static_cast<int>(e.kind));
}

namespace {

// Collects what the driver delivers: the last lines, the keys held, the pointer.
class Listener final : public ui::IUIEventSink {
 public:
  Listener(ui::IUIDriver& driver, bool print) : driver_(driver), print_(print) {}

  // Focus and size are asked of the driver while the event is being delivered, so the line shows
  // the driver's state at that moment. The driver must therefore be able to answer from within its
  // own callback.
  void OnEvent(const ui::UIEvent& e) override {
    if (e.kind == ui::UIEventKind::CloseRequested) close_requested = true;
    std::string line = DescribeEvent(e);
    if (e.kind == ui::UIEventKind::FocusChanged) line += driver_.HasFocus() ? " (focused)" : " (unfocused)";
    if (e.kind == ui::UIEventKind::Resized) {
      const ui::DrawableSize s = driver_.GetDrawableSize();
      line += fmt::format(" {}x{} px", s.width, s.height);
    }
    Add(std::move(line));
  }

  void OnInput(const InputEvent& e) override {
    // Repeats leave held unchanged, as it is a set, and stay out of pressed, so holding a key down
    // runs its action once and not on each repeat.
    if (e.kind == InputEventKind::KeyDown) {
      held.insert(e.key_code);
      if (!e.repeat) pressed.push_back(e);
    }
    if (e.kind == InputEventKind::KeyUp) held.erase(e.key_code);
    // Key and text events leave the pointer's position alone, so typing does not move the
    // crosshair that Draw puts there.
    if (e.kind != InputEventKind::Text && e.kind != InputEventKind::KeyDown && e.kind != InputEventKind::KeyUp) {
      pointer_x = e.x;
      pointer_y = e.y;
    }
    Add(DescribeInput(e));
  }

  void Add(std::string line) {
    if (print_) {
      std::printf("event: %s\n", Printable(line, kLongestPrintedLine).c_str());
      std::fflush(stdout);  // the lines are for a person or a pipe watching now
    }
    // The line is moved only after it has been printed. The list keeps the newest 18 lines: the
    // nineteenth pushes out the first.
    lines.push_back(std::move(line));
    while (lines.size() > 18) lines.pop_front();
  }

  std::deque<std::string> lines;
  std::set<uint16_t> held;
  std::vector<InputEvent> pressed;  // key presses of this frame, for the actions
  float pointer_x = -1, pointer_y = -1;
  bool close_requested = false;

 private:
  ui::IUIDriver& driver_;
  bool print_;
};

// One entry of the key list. The label is both printed at the start and drawn in the window, and
// run does the work on the thread of the main loop and gives the text for Result.
struct Action {
  uint16_t key;
  // Compared for equality with the Ctrl and Alt bits of the press. Shift is masked out before
  // that, so an entry that asks for Shift would never match.
  uint8_t modifiers;
  std::string_view label;
  std::function<std::string()> run;  // returns the result line
};

// Holds the driver by reference, so the driver must outlive it, and owns the renderer and the
// message box thread.
class Demo {
 public:
  Demo(ui::IUIDriver& driver, const DemoOptions& options)
      : d_(driver), options_(options), listener_(driver, options.print_events) {}
  // The thread uses box_lock_ and box_result_, so it has to end before the members go. Destroying
  // a std::thread that is still joinable would also end the program through std::terminate.
  ~Demo() {
    if (box_thread_.joinable()) box_thread_.join();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }

  int Run();

 private:
  void BuildActions();
  // Only the printed copy is escaped and shortened; result_ keeps the line as it came, for Draw.
  void Result(std::string line) {
    std::printf("result: %s\n", Printable(line, kLongestPrintedLine).c_str());
    std::fflush(stdout);
    result_ = std::move(line);
  }
  void Draw();
  std::string Status() const;
  int RunHeadless(const std::string& why);
  // Without a stop_signal the demo ends only by its frame limit, a close request or the driver's
  // own word.
  bool Stopped() const { return options_.stop_signal != nullptr && *options_.stop_signal != 0; }
  SDL_Renderer* CreateRenderer(SDL_Window* window);

  ui::IUIDriver& d_;
  DemoOptions options_;
  Listener listener_;
  std::vector<Action> actions_;
  SDL_Renderer* renderer_ = nullptr;
  std::string renderer_name_ = "none";
  std::string result_ = "press a key from the list";
  // Stays 0 until Ctrl+N is pressed; after that it counts monitors from 1.
  int monitor_ = 0;
  // These hold what the demo last asked for. They are not read back from the driver, so they do
  // not show whether a request took effect.
  bool fullscreen_ = false, exclusive_ = false, look_ = false, hidden_ = false, captured_ = false, text_ = false;
  int cursor_ = 0, aspect_ = 0, size_index_ = 0;
  std::thread box_thread_;
  std::mutex box_lock_;
  std::string box_result_;
};

void Demo::BuildActions() {
  using ui::FileDialogMode;
  // Makes the action for one kind of file dialog. The inner lambda is kept in actions_ long after
  // this call, so it copies mode and name; name is only a view and must point to text that lasts,
  // such as the literals passed below.
  auto dialog = [this](FileDialogMode mode, std::string_view name) {
    return [this, mode, name] {
      ui::FileDialogRequest r;
      r.mode = mode;
      r.title = fmt::format("kivhost: {}", name);
      r.filters = {{"Images", "png;jpg"}, {"All files", "*"}};
      auto paths = d_.ShowFileDialog(r);
      // An error and an empty choice read differently: the first says "failed" with the message,
      // the second "0 path(s)".
      if (!paths) return fmt::format("{}: failed: {}", name, paths.error().message);
      std::string s = fmt::format("{}: {} path(s)", name, paths->size());
      for (const auto& p : *paths) s += " " + p.string();
      return s;
    };
  };
  const uint8_t ctrl = ui::KeyModifiers::Ctrl;
  actions_ = {
      {vk::F1, 0, "F1  message box, three buttons (another thread)",
       [this] {
         // The thread stays joinable until Run has collected its result, so this also refuses a
         // second box in that short time. Assigning to a joinable std::thread would end the
         // program.
         if (box_thread_.joinable()) return std::string("message box: one is open already");
         box_thread_ = std::thread([this] {
           const std::vector<std::string> buttons = {"Yes", "No", "Cancel"};
           auto r = d_.ShowMessageBox(ui::MessageBoxKind::Info, "kivhost", "Pick one", buttons);
           // The lock is taken only after the box has been answered. Run takes the same lock in
           // every frame, so holding it while the box is open would stop the window from updating.
           std::lock_guard guard(box_lock_);
           // The index is checked against the three buttons before use; a value outside 0 to 2 is
           // reported as "none".
           box_result_ = r ? fmt::format("message box: button {} ({})", *r,
                                         *r >= 0 && *r < 3 ? buttons[static_cast<std::size_t>(*r)] : "none")
                           : "message box: failed: " + r.error().message;
           d_.Wake();
         });
         return std::string("message box: shown");
       }},
      {vk::F2, 0, "F2  open file", dialog(FileDialogMode::OpenFile, "open file")},
      {vk::F3, 0, "F3  open files", dialog(FileDialogMode::OpenFiles, "open files")},
      {vk::F4, 0, "F4  open folder", dialog(FileDialogMode::OpenFolder, "open folder")},
      {vk::F5, 0, "F5  save file", dialog(FileDialogMode::SaveFile, "save file")},
      {vk::F6, 0, "F6  borderless fullscreen on/off",
       [this] {
         // Turns fullscreen off only if it is on and already borderless. From exclusive fullscreen
         // the key switches to borderless instead: !(true && !true) is true.
         fullscreen_ = !(fullscreen_ && !exclusive_);
         exclusive_ = false;
         d_.SetFullscreen(fullscreen_, false, monitor_, 0, 0);
         return fmt::format("borderless fullscreen {} on monitor {}", fullscreen_ ? "on" : "off", monitor_);
       }},
      {vk::F7, 0, "F7  exclusive fullscreen 800x600 on/off",
       [this] {
         // The mirror of F6: pressed in borderless fullscreen it changes to exclusive, and only a
         // second press leaves fullscreen.
         fullscreen_ = !(fullscreen_ && exclusive_);
         exclusive_ = true;
         d_.SetFullscreen(fullscreen_, true, monitor_, 800, 600);
         return fmt::format("exclusive fullscreen {} on monitor {}", fullscreen_ ? "on" : "off", monitor_);
       }},
      {vk::N, ctrl, "Ctrl+N next monitor",
       [this] {
         const int count = static_cast<int>(d_.EnumerateMonitors().size());
         // With two monitors this goes 0, 1, 2, 1 and so on. The test for 0 comes first because
         // the remainder of a division by 0 is undefined.
         monitor_ = count == 0 ? 0 : monitor_ % count + 1;
         // Passes on the current mode as well, so changing the monitor neither enters nor leaves
         // fullscreen; the size is given only for exclusive mode.
         d_.SetFullscreen(fullscreen_, exclusive_, monitor_, exclusive_ ? 800 : 0, exclusive_ ? 600 : 0);
         return fmt::format("monitor {} of {}", monitor_, count);
       }},
      {vk::F8, 0, "F8  mouse look on/off",
       [this] {
         look_ = !look_;
         d_.SetMouseMode(look_ ? ui::MouseMode::Look : ui::MouseMode::Normal);
         return fmt::format("mouse look {}", look_ ? "on" : "off");
       }},
      {vk::F9, 0, "F9  next cursor shape",
       [this] {
         cursor_ = (cursor_ + 1) % static_cast<int>(ui::kCursorShapeCount);
         // Visibility and shape go to the driver in one call, so both are sent each time and a
         // hidden pointer stays hidden while its shape changes.
         d_.SetCursor(!hidden_, static_cast<ui::CursorShape>(cursor_));
         return fmt::format("cursor {}", kCursorNames[static_cast<std::size_t>(cursor_)]);
       }},
      {vk::F10, 0, "F10 hide/show pointer",
       [this] {
         hidden_ = !hidden_;
         d_.SetCursor(!hidden_, static_cast<ui::CursorShape>(cursor_));
         return fmt::format("pointer {}", hidden_ ? "hidden" : "shown");
       }},
      {vk::F11, 0, "F11 capture the mouse on/off",
       [this] {
         captured_ = !captured_;
         d_.CaptureMouse(captured_);
         return fmt::format("capture {}", captured_ ? "on" : "off");
       }},
      {vk::F12, 0, "F12 text input on/off",
       [this] {
         text_ = !text_;
         d_.SetTextInput(text_);
         return fmt::format("text input {}", text_ ? "on" : "off");
       }},
      {vk::C, ctrl, "Ctrl+C copy the last event line",
       [this] {
         // Before the first event there is no line, and back() on an empty deque is undefined, so
         // an empty text is copied then.
         const std::string text = listener_.lines.empty() ? std::string() : listener_.lines.back();
         d_.SetClipboardText(text);
         return fmt::format("copied {} bytes", text.size());
       }},
      {vk::V, ctrl, "Ctrl+V paste", [this] { return "clipboard: " + d_.GetClipboardText(); }},
      {vk::R, ctrl, "Ctrl+R raise",
       [this] {
         d_.RaiseWindow();
         return std::string("raised");
       }},
      {vk::S, ctrl, "Ctrl+S next size",
       [this] {
         constexpr std::array<std::pair<int, int>, 3> sizes = {{{800, 600}, {1024, 700}, {640, 480}}};
         // The index moves before it is used, so the first press asks for 1024x700 and 800x600
         // comes third.
         size_index_ = (size_index_ + 1) % static_cast<int>(sizes.size());
         const auto [w, h] = sizes[static_cast<std::size_t>(size_index_)];
         d_.SetWindowSize(w, h);
         return fmt::format("size {}x{} asked", w, h);
       }},
      {vk::A, ctrl, "Ctrl+A next aspect lock",
       [this] {
         aspect_ = (aspect_ + 1) % static_cast<int>(ui::kAspectRatioCount);
         // The smallest size is sent again with each lock; it is the same 320x240 that Run gives
         // when it opens the window.
         d_.SetSizeLimits(320, 240, static_cast<ui::AspectRatio>(aspect_));
         return fmt::format("aspect {}", kAspectNames[static_cast<std::size_t>(aspect_)]);
       }},
      {vk::Escape, 0, "Esc quit",
       [this] {
         // Only sets the flag that a close request sets; Run still draws this frame and then
         // leaves its loop.
         listener_.close_requested = true;
         return std::string("quit");
       }},
  };
}

std::string Demo::Status() const {
  const ui::DrawableSize s = d_.GetDrawableSize();
  const char* video = shared_sdl::RunningVideoDriver();
  // Stays 0 in the status line when the driver gives no native window.
  int on = 0;
  if (auto native = d_.GetNativeWindow()) on = shared_sdl::DisplayNumberOf(native->sdl_window);
  return fmt::format("video {} | {} | {}x{} px | scale {:.2f} | {} | look {} | monitor {}", video ? video : "none",
                     renderer_name_, s.width, s.height, d_.GetDisplayScale(), d_.HasFocus() ? "focused" : "unfocused",
                     look_ ? "on" : "off", on);
}

void Demo::Draw() {
  if (renderer_ == nullptr) return;
  SDL_SetRenderDrawColor(renderer_, 16, 20, 28, 255);
  SDL_RenderClear(renderer_);
  // The renderer draws in pixels: the text is laid out in the desktop's units and scaled by the
  // window's display scale (8-pixel glyphs would be half-size at scale 2).
  const float scale = std::max(1.0f, d_.GetDisplayScale());
  SDL_SetRenderScale(renderer_, scale, scale);
  float y = 8;
  // Draws one line and moves y down by 11 units, 3 more than the height of a glyph. Since y is
  // shared by reference, the order of the calls is the layout.
  auto text = [&](float x, const std::string& s, Uint8 r, Uint8 g, Uint8 b) {
    SDL_SetRenderDrawColor(renderer_, r, g, b, 255);
    SDL_RenderDebugText(renderer_, x, y, s.c_str());
    y += 11;
  };
  text(8, Status(), 255, 220, 120);
  text(8, "result: " + result_, 120, 255, 160);
  std::string held = "held:";
  for (uint16_t k : listener_.held) held += " " + KeyName(k);
  text(8, held, 200, 200, 255);
  y += 6;
  // Kept so that the list of keys at x = 440 starts level with the event lines: y goes back here
  // once the first column is drawn.
  const float events_top = y;
  for (const std::string& line : listener_.lines) text(8, line, 230, 230, 230);
  y = events_top;
  for (const Action& a : actions_) text(440, std::string(a.label), 150, 170, 200);
  // Must come before the crosshair. At scale 2 a pointer at pixel 100 would otherwise be drawn at
  // pixel 200.
  SDL_SetRenderScale(renderer_, 1.0f, 1.0f);
  // The position starts at -1, so no crosshair is drawn until the first mouse event.
  if (listener_.pointer_x >= 0) {
    // Pointer positions come in window pixels, the unit SDL's renderer draws in by default.
    SDL_SetRenderDrawColor(renderer_, 255, 80, 80, 255);
    SDL_RenderLine(renderer_, listener_.pointer_x - 12, listener_.pointer_y, listener_.pointer_x + 12,
                   listener_.pointer_y);
    SDL_RenderLine(renderer_, listener_.pointer_x, listener_.pointer_y - 12, listener_.pointer_x,
                   listener_.pointer_y + 12);
  }
  SDL_RenderPresent(renderer_);
}

// Debug text needs no GPU: SDL's software renderer draws it on X11, Xvfb included, and keeps
// the software OpenGL stack out of the process. SDL's Wayland back end has no framebuffer of its
// own, so the software renderer fails there ("software not available") and a Wayland window
// that never commits a buffer is never shown: then the renderer SDL offers draws instead.
SDL_Renderer* Demo::CreateRenderer(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  if (renderer == nullptr) {
    // Copied at once, because the next SDL call that fails replaces the error text and both
    // reasons are printed below.
    const std::string why = SDL_GetError();
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    renderer = SDL_CreateRenderer(window, nullptr);
    if (renderer == nullptr) {
      std::printf("no renderer (software: %s; SDL's choice: %s): events are printed only\n", Printable(why).c_str(),
                  Printable(SDL_GetError()).c_str());
      return nullptr;
    }
    std::printf("software renderer not available (%s): drawing with %s\n", Printable(why).c_str(),
                Printable(SDL_GetRendererName(renderer)).c_str());
  }
  renderer_name_ = SDL_GetRendererName(renderer);
  return renderer;
}

// Prints events until the frame limit, a close request, the stop signal or a false from
// PumpEvents. Actions are not built on this path, so keys are printed but run nothing.
int Demo::RunHeadless(const std::string& why) {
  std::printf("no display (%s): running headless, printing events\n", Printable(why, kLongestPrintedLine).c_str());
  for (int frame = 0; frame < options_.headless_frames && !listener_.close_requested && !Stopped(); ++frame) {
    if (!d_.PumpEvents(listener_, 16)) break;
  }
  std::printf("headless run ended\n");
  return 0;
}

int Demo::Run() {
  if (!d_.HasDisplay()) return RunHeadless("the video driver has no display");
  ui::WindowDesc desc;
  desc.title = "kivhost demo";
  desc.width = 900;
  desc.height = 600;
  desc.min_width = 320;
  desc.min_height = 240;
  // A window that cannot be opened is not an error of the demo: it goes on headless and still
  // returns 0.
  if (auto opened = d_.OpenWindow(desc); !opened) return RunHeadless(opened.error().message);
  if (auto native = d_.GetNativeWindow()) renderer_ = CreateRenderer(native->sdl_window);
  BuildActions();
  if (renderer_ != nullptr) std::printf("renderer: %s\n", renderer_name_.c_str());
  std::printf("demo window open; keys:\n");
  for (const Action& a : actions_) std::printf("  %s\n", std::string(a.label).c_str());
  std::fflush(stdout);

  // A limit of 0 frames means no limit.
  for (int frame = 0; options_.frames == 0 || frame < options_.frames; ++frame) {
    // Emptied before each pump, or the presses of the last frame would run their actions again.
    listener_.pressed.clear();
    const bool running = d_.PumpEvents(listener_, 16);
    for (const InputEvent& key : listener_.pressed) {
      // Shift is dropped and Ctrl and Alt must match exactly: Shift+F2 still opens the file
      // dialog, while Alt+F4 does not run the F4 action.
      const uint8_t mods = key.modifiers & (ui::KeyModifiers::Ctrl | ui::KeyModifiers::Alt);
      for (const Action& a : actions_) {
        if (a.key == key.key_code && a.modifiers == mods) Result(a.run());
      }
    }
    {
      // Joining under the lock cannot deadlock: the text is set under that lock, and the thread
      // releases it only as it leaves its function, so by the time the text is seen here the
      // thread needs the lock no more.
      std::lock_guard guard(box_lock_);
      if (!box_result_.empty()) {
        Result(std::move(box_result_));
        // A string that has been moved from may hold anything, so it is emptied explicitly;
        // otherwise the next frame could report the same box again.
        box_result_.clear();
        if (box_thread_.joinable()) box_thread_.join();
      }
    }
    Draw();
    if (!running || listener_.close_requested || Stopped()) break;
  }
  // The thread calls the driver, so it has to end before the window is closed; a box still open is
  // waited for here.
  if (box_thread_.joinable()) box_thread_.join();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  // Set to null so that the destructor does not destroy the renderer a second time. The renderer
  // goes before CloseWindow because it draws into that window.
  renderer_ = nullptr;
  d_.CloseWindow();
  return 0;
}

}  // namespace

// Blocks until the demo ends and returns 0 for a windowed and for a headless run alike.
int RunDemo(ui::IUIDriver& driver, const DemoOptions& options) {
  Demo demo(driver, options);
  return demo.Run();
}

}  // namespace kiv::host
