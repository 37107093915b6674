// libFuzzer target: the bytes become a run of SDL events of every type the dispatcher handles
// and of random types, for the driver's window or another, with random scancodes, buttons,
// modifiers, coordinates, wheel amounts, text and file names. Each goes through the real
// DriverState::DispatchEvent of a driver started on SDL's dummy video driver with its window
// open, to a listener that checks every record it is given and traps on the first bad one.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

// Turns one byte string into at most 256 SDL events and aborts at the first record that breaks a
// rule. For each event RunOne has MakeEvent fill it, tells the checker through Expect what the
// event may produce, attaches the checker, dispatches, detaches, and then judges the number of
// calls. Expect has to come before the dispatch, since it resets that count and sets what OnEvent
// and OnInput compare against. Driver, window and checker sit in one Harness shared by all inputs
// of the process, so driver state can carry over from one input to the next.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "record invariant broken: %s\n", what);
  std::abort();
}

void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Compares bits, not values: -0.0f equals 0.0f but has its sign bit set, so it fails here. Fields
// that must be untouched are held to exact zero bytes.
bool IsZero(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits == 0;
}

// NaN and the infinities pass, because rounding cannot make them whole and the fuzzer sends them
// on purpose.
bool Whole(float f) { return !std::isfinite(f) || f == std::trunc(f); }

// Tests for a whole number of 1/120 steps: 0.125 gives 15 and passes, 0.004 gives 0.48 and fails.
// The margin absorbs float rounding, as in 0.1, which gives slightly more than 12, and it grows
// with the value because the rounding error does.
bool WholeTwentieths(float f) {
  if (!std::isfinite(f)) return true;
  const double units = static_cast<double>(f) * 120.0;
  return std::fabs(units - std::round(units)) <= 1e-3 * std::fmax(1.0, std::fabs(units));
}

// A registry that keeps the group and applies nothing.
class FuzzRegistry final : public ISettingsRegistry {
 public:
  // Reports success without storing or touching the owner, so Unregister has nothing to undo.
  Result<void> Register(SettingOwner&) override { return Ok(); }
  bool Unregister(SettingOwner&) override { return true; }
};

class FuzzHost final : public IUIHost {
 public:
  // Points into this object, so the host has to live as long as anyone uses the registry.
  ISettingsRegistry* GetSettingsRegistry() override { return &registry_; }

 private:
  FuzzRegistry registry_;
};

// What one dispatched event may give, and the checks on each record.
class Checker final : public IUIEventSink {
 public:
  // Sets the expectation for one dispatch. drop_name is what a FileDropped record must carry,
  // empty when the event has no file name.
  void Expect(const SDL_Event& event, bool ours, std::string drop_name) {
    type_ = event.type;
    ours_ = ours;
    drop_name_ = std::move(drop_name);
    calls_ = 0;
  }
  [[nodiscard]] uint32_t calls() const { return calls_; }

  void OnEvent(const UIEvent& event) override {
    ++calls_;
    // Quit concerns the whole application rather than a window, so it may arrive whatever window
    // id the event holds.
    Require(type_ == SDL_EVENT_QUIT || ours_, "a UI event for another window");
    // The casts give null for another class, which lets the switch check that the kind and the
    // class of the record agree.
    const auto* setup = dynamic_cast<const UISetupEvent*>(&event);
    const auto* monitor = dynamic_cast<const MonitorUpdateEvent*>(&event);
    const auto* drop = dynamic_cast<const FileDropEvent*>(&event);
    switch (event.kind) {
      case UIEventKind::DisplayScaleChanged:
      case UIEventKind::Resized:
      case UIEventKind::FocusChanged:
        // A MonitorUpdateEvent under one of these kinds fails even where it also casts to
        // UISetupEvent.
        Require(setup != nullptr && monitor == nullptr && setup->setup_flag == 0, "setup event class or flag");
        break;
      case UIEventKind::MonitorChanged:
        Require(monitor != nullptr && monitor->setup_flag == 0 && monitor->update_flag == 1,
                "monitor event class or flags");
        break;
      case UIEventKind::Minimized:
      case UIEventKind::Restored:
      case UIEventKind::CloseRequested: Require(setup == nullptr && drop == nullptr, "plain event class"); break;
      case UIEventKind::FileDropped:
        Require(drop != nullptr && type_ == SDL_EVENT_DROP_FILE, "drop event class");
        // Compared as native bytes, so a name that is not valid UTF-8 has to come through
        // unchanged too.
        Require(drop->path.native() == drop_name_, "dropped name changed on the way");
        break;
      default: Fail("a UI event kind the driver never sends");
    }
  }

  void OnInput(const InputEvent& e) override {
    ++calls_;
    Require(ours_, "an input record for another window");
    // Padding must be zero so that equal records are also equal byte for byte.
    Require(e.pad0 == 0 && e.pad1[0] == 0 && e.pad1[1] == 0 && e.pad2[0] == 0 && e.pad2[1] == 0 && e.pad2[2] == 0,
            "padding");
    for (const uint8_t b : e.reserved) Require(b == 0, "reserved");
    Require(e.reserved2 == 0, "reserved2");
    const bool key = e.kind == InputEventKind::KeyDown || e.kind == InputEventKind::KeyUp;
    const bool button = e.kind == InputEventKind::MouseDown || e.kind == InputEventKind::MouseUp;
    const bool mouse = button || e.kind == InputEventKind::MouseMove || e.kind == InputEventKind::MouseWheel;
    // Seven kinds are named in this function, and 6 is the highest raw value let through. The cast
    // also catches a number the enumeration has no name for.
    Require(static_cast<uint8_t>(e.kind) <= 6, "kind");
    if (key) {
      Require(type_ == SDL_EVENT_KEY_DOWN || type_ == SDL_EVENT_KEY_UP, "key record from another event");
      Require(e.kind == (type_ == SDL_EVENT_KEY_DOWN ? InputEventKind::KeyDown : InputEventKind::KeyUp),
              "key direction");
      Require(e.key_code != 0, "key_code 0 in a key event");
      // Three low bits are allowed, so 0x05 passes and 0x08 fails, although MakeEvent fills all 16
      // bits of SDL's modifier field at random.
      Require((e.modifiers & ~0x07) == 0, "a modifier bit beyond Shift, Ctrl, Alt");
      Require(e.repeat <= 1, "repeat is a flag");
    } else {
      Require(e.key_code == 0 && e.modifiers == 0 && e.repeat == 0, "key fields outside a key event");
    }
    if (e.kind == InputEventKind::Text) {
      Require(type_ == SDL_EVENT_TEXT_INPUT, "text record from another event");
      // Unicode ends at 0x10FFFF, and 0xD800 to 0xDFFF are surrogate halves, which are not
      // characters by themselves.
      Require(e.code_point <= 0x10FFFF && (e.code_point < 0xD800 || e.code_point > 0xDFFF), "not a code point");
    } else {
      Require(e.code_point == 0, "code_point outside text");
    }
    if (button) {
      // The event's button is a random byte, so values far above 5 go in and must not come out.
      // Zero is accepted here as well.
      Require(static_cast<uint8_t>(e.button) <= 5, "button value");
    } else {
      Require(static_cast<uint8_t>(e.button) == 0, "button outside a button event");
    }
    if (mouse) {
      Require(type_ == SDL_EVENT_MOUSE_MOTION || type_ == SDL_EVENT_MOUSE_BUTTON_DOWN ||
                  type_ == SDL_EVENT_MOUSE_BUTTON_UP || type_ == SDL_EVENT_MOUSE_WHEEL,
              "mouse record from another event");
      Require(Whole(e.x) && Whole(e.y), "x, y not whole");
    } else {
      Require(IsZero(e.x) && IsZero(e.y), "x, y outside a mouse event");
    }
    // Relative movement belongs to MouseMove records, where its value is not restricted.
    if (e.kind != InputEventKind::MouseMove) Require(IsZero(e.dx) && IsZero(e.dy), "dx, dy outside motion");
    if (e.kind == InputEventKind::MouseWheel) {
      Require(WholeTwentieths(e.wheel_x) && WholeTwentieths(e.wheel_y), "wheel not in 1/120ths");
    } else {
      Require(IsZero(e.wheel_x) && IsZero(e.wheel_y), "wheel outside a wheel event");
    }
  }

 private:
  uint32_t type_ = 0;
  bool ours_ = false;
  // Held as a copy, so it does not depend on the event's own text.
  std::string drop_name_;
  uint32_t calls_ = 0;
};

// Reads the fuzzer's bytes; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Uses >= because Take can move pos_ past the end.
  [[nodiscard]] bool empty() const { return pos_ >= size_; }
  template <class T>
  T Take() {
    // Starting from zero gives a short read a defined value: with two bytes left, a uint32_t gets
    // those two and two zero bytes. The position still moves by the full four, after which empty()
    // is true. T has to be a type that can be filled by memcpy.
    T value{};
    const size_t n = std::min(sizeof(T), size_ - std::min(pos_, size_));
    std::memcpy(&value, data_ + pos_, n);
    pos_ += sizeof(T);
    return value;
  }
  // One length byte comes first, so a text has at most 255 bytes. They are arbitrary and need not
  // be valid UTF-8.
  std::string Text() {
    const size_t n = std::min<size_t>(Take<uint8_t>(), size_ - std::min(pos_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + std::min(pos_, size_)), n);
    pos_ += n;
    return s;
  }
  // A float that is mostly ordinary, sometimes any bit pattern (NaN, infinities, huge).
  float Coordinate() {
    // 200 of 256 values lead to the ordinary case, a multiple of 1/8 from -4096 to 4095.875; a raw
    // 12 becomes 1.5.
    const uint8_t how = Take<uint8_t>();
    if (how < 200) return static_cast<float>(Take<int16_t>()) / 8.0f;
    return Take<float>();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint32_t kTypes[] = {
    SDL_EVENT_QUIT,
    SDL_EVENT_KEY_DOWN,
    SDL_EVENT_KEY_UP,
    SDL_EVENT_TEXT_INPUT,
    SDL_EVENT_TEXT_EDITING,
    SDL_EVENT_MOUSE_MOTION,
    SDL_EVENT_MOUSE_BUTTON_DOWN,
    SDL_EVENT_MOUSE_BUTTON_UP,
    SDL_EVENT_MOUSE_WHEEL,
    SDL_EVENT_DROP_FILE,
    SDL_EVENT_DROP_TEXT,
    SDL_EVENT_DROP_BEGIN,
    SDL_EVENT_DROP_COMPLETE,
    SDL_EVENT_DROP_POSITION,
    SDL_EVENT_DISPLAY_ORIENTATION,
    SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED,
    SDL_EVENT_KEYMAP_CHANGED,
};

// The text must stay alive until the dispatch is over, which RunOne ensures by keeping the whole
// struct for the loop step.
struct Fuzzed {
  SDL_Event event;
  std::string text;  // the event points into it
};

Fuzzed MakeEvent(Bytes& in, uint32_t window_id, uint32_t wake_type) {
  Fuzzed f;
  // Clears the whole union, so fields not filled below are the same on each run and a crash can be
  // replayed.
  SDL_zero(f.event);
  SDL_Event& e = f.event;
  // One byte splits the choice: 0 to 149 takes a listed type (20 % 17 is 3, text input), 150 to
  // 219 a type in the window range, 220 to 229 the driver's wake type, and the rest any 32-bit
  // number.
  const uint8_t pick = in.Take<uint8_t>();
  if (pick < 150) e.type = kTypes[pick % std::size(kTypes)];
  else if (pick < 220) e.type = SDL_EVENT_WINDOW_FIRST + pick % (SDL_EVENT_WINDOW_LAST - SDL_EVENT_WINDOW_FIRST + 1);
  else if (pick < 230) e.type = wake_type;
  else e.type = in.Take<uint32_t>();
  // Every event type keeps its window id at the same place, right after the timestamp.
  e.window.windowID = (in.Take<uint8_t>() & 7) != 0 ? window_id : in.Take<uint32_t>();
  // Switches on the final type, so a random number that happens to be a key or mouse type gets its
  // proper fields too.
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
      // Any value the enumeration can hold (0 to 1023 in C++), most of them without a key.
      e.key.scancode = static_cast<SDL_Scancode>(in.Take<uint16_t>() % 1024);
      e.key.mod = in.Take<uint16_t>();
      e.key.repeat = (in.Take<uint8_t>() & 1) != 0;
      // Kept in step with the type, as SDL itself does.
      e.key.down = e.type == SDL_EVENT_KEY_DOWN;
      break;
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_TEXT_EDITING:
    case SDL_EVENT_DROP_FILE:
    case SDL_EVENT_DROP_TEXT:
      f.text = in.Text();
      // The driver sees a C string that ends at the first NUL. Cutting the text there makes its
      // size and content match what was sent, which the record limit and the drop name check rely
      // on. In one case of 16 a drop gets a null pointer instead.
      if (const size_t nul = f.text.find('\0'); nul != std::string::npos) f.text.resize(nul);
      if (e.type == SDL_EVENT_TEXT_INPUT) e.text.text = f.text.c_str();
      else if (e.type == SDL_EVENT_TEXT_EDITING) e.edit.text = f.text.c_str();
      else e.drop.data = (in.Take<uint8_t>() & 15) != 0 ? f.text.c_str() : nullptr;
      break;
    case SDL_EVENT_MOUSE_MOTION:
      e.motion.x = in.Coordinate();
      e.motion.y = in.Coordinate();
      e.motion.xrel = in.Coordinate();
      e.motion.yrel = in.Coordinate();
      e.motion.state = in.Take<uint32_t>();
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      e.button.button = in.Take<uint8_t>();
      e.button.clicks = in.Take<uint8_t>();
      e.button.x = in.Coordinate();
      e.button.y = in.Coordinate();
      break;
    case SDL_EVENT_MOUSE_WHEEL:
      e.wheel.x = in.Coordinate();
      e.wheel.y = in.Coordinate();
      e.wheel.mouse_x = in.Coordinate();
      e.wheel.mouse_y = in.Coordinate();
      e.wheel.direction = static_cast<SDL_MouseWheelDirection>(in.Take<uint8_t>() & 1);
      break;
    default:
      // Reached by the types without a case of their own, such as window, display and wake events.
      e.window.data1 = in.Take<int32_t>();
      e.window.data2 = in.Take<int32_t>();
      break;
  }
  return f;
}

struct Harness {
  Harness() {
    (void)driver.VideoDriverSetting().Parse("dummy");
    // The video driver has to be chosen before Initialize, and the window needs an initialized
    // driver. A failure at either step aborts, because no input could then be tested.
    driver.VideoDriverSetting().Apply();
    if (!driver.Initialize(host).has_value()) Fail("Initialize on the dummy driver");
    WindowDesc desc;
    desc.title = "fuzz";
    desc.width = 320;
    desc.height = 240;
    if (!driver.OpenWindow(desc).has_value()) Fail("OpenWindow on the dummy driver");
  }
  // Declared before the driver, so it is already built when the driver is constructed.
  FuzzHost host;
  SDL3UIDriver driver;
  Checker checker;
};

Harness& TheHarness() {
  // Never destroyed: the driver stays up for every input of the run.
  static Harness* harness = new Harness();
  return *harness;
}

void RunOne(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  DriverState& s = h.driver.State();
  Bytes in(data, size);
  // The first byte picks the mode, so mouse look (with its recentring) is fuzzed too.
  h.driver.SetMouseMode((in.Take<uint8_t>() & 3) == 0 ? MouseMode::Look : MouseMode::Normal);
  // The driver outlives the input, so this is put back to the same starting value each time.
  s.pixel_density = 0.0f;
  // The cap bounds the time one long input can take.
  for (int n = 0; n < 256 && !in.empty(); ++n) {
    const Fuzzed f = MakeEvent(in, s.window_id, s.wake_event_type);
    // Read from the finished event, since a random window id can happen to equal the real one.
    const bool ours = f.event.window.windowID == s.window_id;
    h.checker.Expect(f.event, ours, f.event.type == SDL_EVENT_DROP_FILE && f.event.drop.data != nullptr ? f.text : "");
    // Attached just for the dispatch, so nothing sent at another moment is judged by an old
    // expectation.
    s.event_sink = &h.checker;
    s.DispatchEvent(f.event);
    s.event_sink = nullptr;
    const uint32_t calls = h.checker.calls();
    // A code point takes at least one byte, so the byte count is an upper limit: a two-byte
    // character may give at most two records, and empty text none.
    if (f.event.type == SDL_EVENT_TEXT_INPUT) Require(calls <= f.text.size(), "more text records than bytes");
    else Require(calls <= 1, "one SDL event, at most one record");
    // The wake type is known at run time, so it is compared here and not in the checker.
    if (f.event.type == s.wake_event_type) Require(calls == 0, "a wake reached the listener");
  }
}

}  // namespace
}  // namespace kiv::ui::sdl3

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiv::ui::sdl3::RunOne(data, size);
  return 0;
}
