// The module in the latency benchmark (bench/latency.py): a host that loads the module file it
// is given, opens a window through the driver, draws it once as the raw SDL program does, and
// pumps with the same time-out; its listener stamps each key, button and motion record.
//
//   kiv_latency_module MODULE_FILE
//
// KIV_BENCH_LISTENER_DELAY_US=N makes the listener spin N µs before it stamps a record: a
// slower dispatch, so that a run can show the rows catching it.
#include <cstdlib>

#include "bench/latency_probe.h"
#include "bench/latency_window.h"
#include "bench/loaded_module.h"

namespace {

using kiv::bench::Input;
using kiv::ui::InputEventKind;

int64_t ListenerDelayNs() {
  const char* text = std::getenv("KIV_BENCH_LISTENER_DELAY_US");
  return text != nullptr ? std::atoll(text) * 1000 : 0;
}

constexpr Input kRecordOf[kiv::ui::kInputEventKindCount] = {
    Input::KeyDown,     // KeyDown
    Input::KeyUp,       // KeyUp
    Input::Count,       // Text
    Input::ButtonDown,  // MouseDown
    Input::ButtonUp,    // MouseUp
    Input::Motion,      // MouseMove
    Input::Count,       // MouseWheel
};

class Listener final : public kiv::ui::IUIEventSink {
 public:
  Listener(kiv::ui::IUIDriver& driver, kiv::bench::LatencyProbe& probe)
      : driver_(driver), probe_(probe), delay_ns_(ListenerDelayNs()) {}

  void OnEvent(const kiv::ui::UIEvent& e) override {
    if (e.kind == kiv::ui::UIEventKind::FocusChanged) probe_.Focused(driver_.HasFocus());
  }
  void OnInput(const kiv::ui::InputEvent& e) override {
    const auto kind = static_cast<std::size_t>(e.kind);
    if (kind >= kiv::ui::kInputEventKindCount || kRecordOf[kind] == Input::Count) return;
    if (delay_ns_ > 0) Spin();
    probe_.Record(kRecordOf[kind]);
  }

 private:
  void Spin() const {
    const int64_t until = kiv::bench::MonotonicNs() + delay_ns_;
    while (kiv::bench::MonotonicNs() < until) {}
  }

  kiv::ui::IUIDriver& driver_;
  kiv::bench::LatencyProbe& probe_;
  const int64_t delay_ns_;
};

int Run(kiv::bench::LoadedModule& loaded) {
  kiv::ui::IUIDriver& driver = loaded.driver();
  kiv::ui::WindowDesc desc;
  desc.title = "latency module";
  desc.width = 640;
  desc.height = 480;
  if (auto opened = driver.OpenWindow(desc); !opened) {
    loaded.Fail("OpenWindow", opened.error());
    return 1;
  }
  auto native = driver.GetNativeWindow();
  if (!native) {
    loaded.Fail("GetNativeWindow", native.error());
    return 1;
  }
  SDL_Renderer* renderer = kiv::bench::DrawOnce(native->sdl_window);
  int code = 0;
  {
    kiv::bench::LatencyProbe probe;
    Listener listener(driver, probe);
    probe.Focused(driver.HasFocus());
    probe.Ready(kiv::bench::X11WindowOf(native->sdl_window), static_cast<uint32_t>(SDL_GetVersion()));
    while (!probe.Quit() && driver.PumpEvents(listener, kiv::bench::kWaitMs)) {}
    code = probe.active() ? 0 : 1;
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  driver.CloseWindow();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kiv_latency_module MODULE_FILE\n");
    return 2;
  }
  kiv::bench::LoadedModule loaded("kiv_latency_module", argv[1]);
  return loaded.ok() ? Run(loaded) : 1;
}
