// What the event tests share: a started driver with its window, SDL events built by hand, and
// pumping with a deadline.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "tests/support/started_driver.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3::events_test {

using namespace std::chrono_literals;

// A started driver with its window open when `open` holds.
struct Started : test::StartedDriver {
  Started(const std::string& video_driver, bool open) : StartedDriver(video_driver) {
    if (!initialized || !open) return;
    opened = Open(test::TestWindow("kiv events test"));
  }
  uint32_t WindowId() { return driver.State().window_id; }

  bool opened = false;
};

// Pumps the driver (10 ms waits) until `done` holds; false when the deadline passed first. A
// single pass may miss an event pushed a moment ago, so this keeps pumping.
inline bool PumpUntil(SDL3UIDriver& driver, IUIEventSink& sink, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    driver.PumpEvents(sink, 10);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// Pumps for a while, for tests that check that nothing arrives.
inline void PumpFor(SDL3UIDriver& driver, IUIEventSink& sink, std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) driver.PumpEvents(sink, 10);
}

inline SDL_Event Blank(uint32_t type) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  return e;
}

inline SDL_Event Key(uint32_t type, uint32_t window, SDL_Scancode scancode, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e = Blank(type);
  e.key.windowID = window;
  e.key.scancode = scancode;
  e.key.mod = mod;
  e.key.repeat = repeat;
  e.key.down = type == SDL_EVENT_KEY_DOWN;
  return e;
}

// SDL does not copy the text of a pushed event: `text` must outlive the pump that takes it.
inline SDL_Event Text(uint32_t window, const char* text) {
  SDL_Event e = Blank(SDL_EVENT_TEXT_INPUT);
  e.text.windowID = window;
  e.text.text = text;
  return e;
}

inline SDL_Event Motion(uint32_t window, float x, float y, float xrel, float yrel) {
  SDL_Event e = Blank(SDL_EVENT_MOUSE_MOTION);
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = xrel;
  e.motion.yrel = yrel;
  return e;
}

inline SDL_Event Button(uint32_t type, uint32_t window, uint8_t button, float x, float y) {
  SDL_Event e = Blank(type);
  e.button.windowID = window;
  e.button.button = button;
  e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.clicks = 2;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event Wheel(uint32_t window, float x, float y, float mouse_x, float mouse_y,
                       SDL_MouseWheelDirection direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e = Blank(SDL_EVENT_MOUSE_WHEEL);
  e.wheel.windowID = window;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.mouse_x = mouse_x;
  e.wheel.mouse_y = mouse_y;
  e.wheel.direction = direction;
  return e;
}

inline SDL_Event WindowEvent(uint32_t type, uint32_t window) {
  SDL_Event e = Blank(type);
  e.window.windowID = window;
  e.window.data1 = 640;
  e.window.data2 = 480;
  return e;
}

// SDL keeps the pointer of a pushed drop: `name` must outlive the pump that takes it.
inline SDL_Event Drop(uint32_t type, uint32_t window, const char* name) {
  SDL_Event e = Blank(type);
  e.drop.windowID = window;
  e.drop.data = name;
  return e;
}

inline ::testing::AssertionResult Push(SDL_Event event) {
  if (SDL_PushEvent(&event)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "SDL_PushEvent(0x" << std::hex << event.type << "): " << SDL_GetError();
}

// Every byte of the record, for "every field the kind does not use is 0".
inline bool SameBytes(const InputEvent& a, const InputEvent& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::string Describe(const InputEvent& e) {
  return "kind " + std::to_string(int{static_cast<uint8_t>(e.kind)}) + " key " + std::to_string(e.key_code) + " mods " +
         std::to_string(e.modifiers) + " repeat " + std::to_string(e.repeat) + " cp " + std::to_string(e.code_point) +
         " button " + std::to_string(int{static_cast<uint8_t>(e.button)}) + " x " + std::to_string(e.x) + " y " +
         std::to_string(e.y) + " dx " + std::to_string(e.dx) + " dy " + std::to_string(e.dy) + " wheel " +
         std::to_string(e.wheel_x) + "," + std::to_string(e.wheel_y);
}

}  // namespace kiv::ui::sdl3::events_test
