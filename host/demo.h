// The demo host: one window that shows what the module delivers, and keys that drive every
// capability of the driver. Without a display it says so and runs headless, printing events.
#pragma once

#include <csignal>
#include <cstdint>

#include "ui/driver.h"

namespace kiv::host {

struct DemoOptions {
  int frames = 0;            // stop after this many frames; 0: until the window is closed
  int headless_frames = 60;  // how long a headless run pumps before it ends
  bool print_events = true;  // also print every event line on stdout
  // Set (to the signal's number) by a signal handler: the demo ends as when its window closes.
  const volatile std::sig_atomic_t* stop_signal = nullptr;
};

int RunDemo(ui::IUIDriver& driver, const DemoOptions& options);

// Text of one input record, in the record's own terms ("KeyDown 0x41 A [Shift]").
std::string DescribeInput(const ui::InputEvent& e);
std::string DescribeEvent(const ui::UIEvent& e);
// "A", "F5", "Shift", "0x5B"...
std::string KeyName(uint16_t key_code);

}  // namespace kiv::host
