// The event pump, window events, file drops and Wake.
#include <chrono>
#include <new>
#include <thread>

#include "base/text.h"
#include "ui/sdl3/driver.h"
#include "ui/sdl3/window_event_table.h"

namespace kiv::ui::sdl3 {
namespace {

// Holds the pump's listener for the length of the call, however it ends (a listener that
// throws is never called by a later pump). A pump called from inside a listener hands the outer
// pump its listener back rather than leaving it none.
class SinkScope {
 public:
  SinkScope(DriverState& state, IUIEventSink& sink) : state_(state), outer_(state.event_sink) {
    state_.event_sink = &sink;
  }
  ~SinkScope() { state_.event_sink = outer_; }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  DriverState& state_;
  IUIEventSink* outer_;
};

void SendWindowRecord(const DriverState& state, const WindowEventRow& row) {
  switch (row.cls) {
    case EventClass::Plain: state.Send(UIEvent(row.kind)); return;
    case EventClass::Setup: state.Send(UISetupEvent(row.kind)); return;
    case EventClass::MonitorUpdate: state.Send(MonitorUpdateEvent()); return;
  }
}

// Waits up to `timeout_ms` for the first event. SDL's wait returns at once, with no event, when
// its event queue is not running (a headless driver, or one not initialised or shut down); a host
// paces its loop by the time-out, so the rest of it is slept rather than handed back as a spin.
// Nothing can end that sleep early, but nothing could arrive either: `Wake` is false there. A
// negative time-out (wait for ever) is not slept, since no event could ever end it.
// While another thread is inside SDL's pump (a dialog's wait, when this thread had not pumped for
// a while), this pump takes nothing and sleeps its time-out, at most kBusyPumpSleep for ever.
constexpr std::chrono::milliseconds kBusyPumpSleep{10};

void SleepOut(std::chrono::steady_clock::time_point start, int32_t timeout_ms) {
  if (timeout_ms > 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(timeout_ms));
}

bool WaitFirstEvent(SDL_Event& event, int32_t timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  if (!PumpGate::TryEnter()) {
    SleepOut(start, timeout_ms < 0 ? static_cast<int32_t>(kBusyPumpSleep.count()) : timeout_ms);
    return false;
  }
  const bool have = SDL_WaitEventTimeout(&event, timeout_ms);
  PumpGate::Leave();
  if (have) return true;
  SleepOut(start, timeout_ms);
  return false;
}

// SDL pumps on every poll. The gate is held for the poll only, not while the listener runs, so
// a listener may pump, or wait for a dialog, itself.
bool PollEvent(SDL_Event& event) {
  if (!PumpGate::TryEnter()) return false;
  const bool have = SDL_PollEvent(&event);
  PumpGate::Leave();
  return have;
}

}  // namespace

bool SDL3UIDriver::PumpEvents(IUIEventSink& sink, int32_t timeout_ms) {
  DriverState& s = *state;
  SinkScope scope(s, sink);
  SDL_Event event;
  bool have = timeout_ms == 0 ? PollEvent(event) : WaitFirstEvent(event, timeout_ms);
  while (have) {
    s.DispatchEvent(event);
    have = PollEvent(event);
  }
  return !s.quit_requested;
}

bool SDL3UIDriver::Wake() {
  const uint32_t type = state->wake_event_type;
  if (type == 0) return false;
  SDL_Event event;
  SDL_zero(event);
  event.type = type;
  return SDL_PushEvent(&event);
}

void DriverState::DispatchEvent(const SDL_Event& event) {
  const uint32_t type = event.type;
  if (type == wake_event_type) return;
  switch (type) {
    case SDL_EVENT_QUIT:
      quit_requested = true;
      Send(UIEvent(UIEventKind::CloseRequested));
      return;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
      if (event.key.windowID == window_id) HandleKeyEvent(event.key);
      return;
    case SDL_EVENT_TEXT_INPUT:
      if (event.text.windowID == window_id) HandleTextInput(event.text);
      return;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
      // The four mouse events keep their window id at one place.
      if (event.motion.windowID == window_id) HandleMouseEvent(event);
      return;
    case SDL_EVENT_DROP_FILE:
      if (event.drop.windowID == window_id) HandleDropFile(event.drop);
      return;
    default: break;
  }
  if (type >= SDL_EVENT_WINDOW_FIRST && type <= SDL_EVENT_WINDOW_LAST) {
    if (event.window.windowID == window_id) HandleWindowEvent(event.window);
  } else if (type >= SDL_EVENT_DISPLAY_FIRST && type <= SDL_EVENT_DISPLAY_LAST) {
    pixel_density = 0.0f;
  }
}

void DriverState::HandleWindowEvent(const SDL_WindowEvent& event) {
  if (MayChangePixelDensity(event.type)) pixel_density = 0.0f;
  if (event.type == SDL_EVENT_WINDOW_MOVED || event.type == SDL_EVENT_WINDOW_RESIZED) KeepMouseLookAim();
  const WindowEventRow* row = FindWindowEventRow(event.type);
  if (row == nullptr) return;
  if (row->focus == FocusEffect::Gained) has_focus = true;
  if (row->focus == FocusEffect::Lost) has_focus = false;
  SendWindowRecord(*this, *row);
}

void DriverState::HandleDropFile(const SDL_DropEvent& event) {
  // SDL frees the name on the next poll; the event owns a converted copy for the listener.
  if (event.data == nullptr) return;
  try {
    const FileDropEvent drop(string::to_path(event.data));
    Send(drop);
  } catch (const std::bad_alloc&) {
    // No memory for the path: the drop is lost rather than the host's process.
  }
}

}  // namespace kiv::ui::sdl3
