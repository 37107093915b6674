// A listener that only counts: it keeps nothing, so a long run costs no memory of its own.
#pragma once

#include <cstdint>

#include "ui/events.h"

namespace kiv::ui::sdl3::soak_test {

class CountingSink final : public IUIEventSink {
 public:
  void OnEvent(const UIEvent&) override { ++events; }
  void OnInput(const InputEvent&) override { ++inputs; }
  uint64_t events = 0;
  uint64_t inputs = 0;
};

}  // namespace kiv::ui::sdl3::soak_test
